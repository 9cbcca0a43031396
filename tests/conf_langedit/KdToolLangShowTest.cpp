// kdtool lang show on image files of both shapes, a damaged page and wrong command lines.
#include "LangTestSupport.h"
#include "model/LanguageSlot.h"
#include "support/KilnPrograms.h"
#include "support/TestFiles.h"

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

// A slot of 7200 bytes lies over 29 pages; lang show checks every one of them, as the slot rows of
// the main window do, so the two never disagree.
TEST(KdToolLangShow, EveryPageOfALongerSlotIsChecked)
{
    QTemporaryDir dir;
    TBlockSetup block;
    block.LenLang = 7200;
    const QString settings = dir.filePath("kiln.cli");
    ASSERT_TRUE(kilntest::writeFile(settings, "[Config]\r\nUnit=520\r\n[Block]\r\nLenLang=7200\r\n"));
    MemoryImage image;
    putSlot(image, block, 2, sampleSlot(520, 2, 7200));
    ASSERT_EQ(LanguageSlot::PageCount(block), 29);
    ASSERT_TRUE(LanguageSlot::PagesValid(image, block, 2));
    const QString whole = dir.filePath("image.bin");
    struct Case
    {
        int page; // of the slot, 0 ... 28; -1: none damaged
        const char* check;
    };
    const Case cases[] = {{-1, "ok"}, {28, "error"}, {27, "error"}, {0, "error"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.page);
        // A byte of the page's data changed, its trailer left as it was (and put back after).
        const uint16_t p = uint16_t(block.MinLang2 + std::max(c.page, 0));
        const uint8_t was = image.ImageByte(p, 3);
        if (c.page >= 0)
            image.SetImageByte(p, 3, uint8_t(was ^ 0x10));
        const bool written = writeImage(whole, image, 0, 0, true);
        const bool flagged = LanguageSlot::Fields(image, block, 520, 2).id == "error";
        image.SetImageByte(p, 3, was);
        ASSERT_TRUE(written);
        EXPECT_EQ(flagged, c.page >= 0); // the main window's row
        const kilntest::ProgramRun r = kdtool({"lang", "show", "-c", settings, "--slot", "2", whole});
        EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
        EXPECT_TRUE(r.out.startsWith(QStringLiteral("slot 2: pages 712 ... 740\ncheck: %1\n").arg(c.check)))
            << r.out.toStdString();
    }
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
        {{"lang", "show", "--slot", "1", "--codepage", "65001", shortFile}, 2},
        {{"lang", "show", "--slot", "1", "--codepage", "1255", shortFile}, 2},
        {{"lang", "list", "--slot", "1", shortFile}, 2},
    };
    for (const Case& c : cases) {
        const kilntest::ProgramRun r = kdtool(c.args);
        EXPECT_EQ(r.exitCode, c.exit) << c.args.join(' ').toStdString() << r.err.toStdString();
        EXPECT_TRUE(r.out.isEmpty()) << r.out.toStdString();
        EXPECT_FALSE(r.err.isEmpty());
    }
}
