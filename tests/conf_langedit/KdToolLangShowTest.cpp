// kdtool lang show on image files of both shapes, a damaged page and wrong command lines.
#include "LangTestSupport.h"
#include "support/KilnPrograms.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace conf;
using namespace conf::langtest;

namespace {

// The pages first ... first + count - 1 of the image as a file: a whole image (page p in slot p)
// or a range file (the first page in slot 0).
bool writeImage(const QString& path, const MemoryImage& image, uint16_t first, int count, bool whole)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    const int from = whole ? 0 : first;
    const int to = whole ? 4096 : first + count;
    for (int p = from; p < to; ++p)
        f.write(image.SlotBytes(uint16_t(p)));
    return f.error() == QFile::NoError;
}

// A text stored in one code page as read in another.
QString readAs(int stored, int read, const QString& text)
{
    return common::CodePage::byNumber(read)->decode(
        common::CodePage::byNumber(stored)->encodeOrQuestionMark(text));
}

kilntest::ProgramRun kdtool(const QStringList& args)
{
    return kilntest::runProgram(kilntest::builtProgram(QStringLiteral("configurator/cli/kdtool")), args);
}

} // namespace

TEST(KdToolLangShow, PrintsHeaderCheckAndStringsOfEitherFileShape)
{
    QTemporaryDir dir;
    MemoryImage image;
    TBlockSetup block;
    putSlot(image, block, 2, sampleSlot(520, 2));
    putSlot(image, block, 3, sampleSlot(160, 3));
    const QString range = dir.filePath("lang2.bin");
    const QString whole = dir.filePath("image.bin");
    ASSERT_TRUE(writeImage(range, image, block.MinLang2, 28, false));
    ASSERT_TRUE(writeImage(whole, image, 0, 0, true));

    const QString kd520 = QStringLiteral("slot 2: pages 712 ... 739\ncheck: ok\nversion: 1\nrevision: 2\n"
                                         "name: LANG2 \ndate: Jan 02 2026\nstrings: 7\n4\tMeni\n5\tStart\n"
                                         "4\tStop\n11\tTemperatura\n5\t%1\n11\t%2\n7\tVlaga %\n");
    struct Case
    {
        QStringList args;
        QString out;
    };
    const Case cases[] = {
        // Code page 1251 unless told: the Cyrillic string reads right, the Serbian one does not.
        {{"lang", "show", "--slot", "2", "--model", "520", range},
         kd520.arg(QStringLiteral("Сушка"), readAs(1250, 1251, QStringLiteral("Sušenje ćđž")))},
        {{"lang", "show", "--slot", "2", "--model", "520", "--codepage", "1250", whole},
         kd520.arg(readAs(1251, 1250, QStringLiteral("Сушка")), QStringLiteral("Sušenje ćđž"))},
        // A KD-160 slot: the strings start at 95.
        {{"lang", "show", "--slot", "3", "--model", "160", "--codepage", "1250", whole},
         QStringLiteral("slot 3: pages 744 ... 771\ncheck: ok\nversion: 1\nrevision: 3\nname: LANG3 \n"
                        "date: Jan 02 2026\nstrings: 7\n4\tMeni\n5\tStart\n4\tStop\n11\tTemperatura\n"
                        "5\t%1\n11\tSušenje ćđž\n7\tVlaga %\n")
             .arg(readAs(1251, 1250, QStringLiteral("Сушка")))},
    };
    for (const Case& c : cases) {
        const kilntest::ProgramRun r = kdtool(c.args);
        EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
        EXPECT_EQ(r.out, c.out) << c.args.join(' ').toStdString();
    }

    // The language file that lang read (and save --slot) writes: the slot's 7168 bytes.
    const QString language = dir.filePath("lang2.lng");
    const kilntest::ProgramRun saved = kdtool({"save", "--slot", "2", whole, language});
    ASSERT_EQ(saved.exitCode, 0) << saved.err.toStdString();
    ASSERT_EQ(QFileInfo(language).size(), 7168);
    const kilntest::ProgramRun fromFile = kdtool({"lang", "show", "--slot", "2", "--model", "520", language});
    EXPECT_EQ(fromFile.exitCode, 0) << fromFile.err.toStdString();
    EXPECT_EQ(fromFile.out, cases[0].out);

    // One byte changed in the middle of a slot page, its trailer left alone.
    image.SetImageByte(uint16_t(block.MinLang2 + 10), 100,
                       uint8_t(image.ImageByte(uint16_t(block.MinLang2 + 10), 100) ^ 1));
    ASSERT_TRUE(writeImage(whole, image, 0, 0, true));
    const kilntest::ProgramRun damaged = kdtool({"lang", "show", "--slot", "2", "--model", "520", whole});
    EXPECT_EQ(damaged.exitCode, 0);
    EXPECT_TRUE(damaged.out.contains(QStringLiteral("\ncheck: error\n"))) << damaged.out.toStdString();
}

TEST(KdToolLangShow, WrongFilesAndCommandLinesAreRefused)
{
    QTemporaryDir dir;
    const QString shortFile = dir.filePath("short.bin");
    QFile f(shortFile);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QByteArray(1024 * 5, '\xFF'));
    f.close();
    struct Case
    {
        QStringList args;
        int exit;
    };
    const Case cases[] = {
        {{"lang", "show", "--slot", "2", shortFile}, 1},
        {{"lang", "show", "--slot", "2", dir.filePath("missing.bin")}, 1},
        {{"lang", "show", "--slot", "6", shortFile}, 2},
        {{"lang", "show", shortFile}, 2},
        {{"lang", "show", "--slot", "1", "--codepage", "866", shortFile}, 2},
        {{"lang", "list", "--slot", "1", shortFile}, 2},
    };
    for (const Case& c : cases) {
        const kilntest::ProgramRun r = kdtool(c.args);
        EXPECT_EQ(r.exitCode, c.exit) << c.args.join(' ').toStdString() << r.err.toStdString();
        EXPECT_TRUE(r.out.isEmpty()) << r.out.toStdString();
        EXPECT_FALSE(r.err.isEmpty());
    }
}
