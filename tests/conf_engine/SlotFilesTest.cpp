// Image files and slot files between the memory image and real files in a temporary folder.
#include "engine/PageTransfers.h"
#include "support/ScriptedOperator.h"
#include "support/TestFiles.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace conf;

namespace {

class Files : public ::testing::Test
{
protected:
    QTemporaryDir dir;
    ConfState state;
    ScriptedOperator op;
    PageTransfers transfers{state, op};

    QString put(const QString& name, const QByteArray& data)
    {
        const QString path = dir.filePath(name);
        EXPECT_TRUE(kilntest::writeFile(path, data));
        return path;
    }
    QByteArray read(const QString& name) const { return kilntest::readFile(dir.filePath(name), "<missing>"); }
};

QByteArray pattern(int size, int seed)
{
    QByteArray b(size, 0);
    for (int i = 0; i < size; ++i)
        b[i] = static_cast<char>((i * 7 + seed) & 0xFF);
    return b;
}

} // namespace

TEST_F(Files, AShortBinFileFillsOnlyWhatItHoldsAndPartSlotsAreNotAnImage)
{
    state.PageImage.SetImageByte(102, 500, 0x11);
    const QString odd = put("odd.bin", pattern(2500, 1));
    EXPECT_EQ(transfers.OpenBlocks(odd, 100, 4), 0);
    EXPECT_TRUE(op.questions.last().contains("is not an image"));
    EXPECT_FALSE(state.BufferChanged);
    const QString path = put("short.bin", pattern(2048, 1));
    EXPECT_EQ(transfers.OpenBlocks(path, 100, 4), 2048);
    const MemoryImage& m = state.PageImage;
    EXPECT_EQ(m.SlotBytes(100), pattern(2048, 1).left(1024));
    EXPECT_EQ(m.SlotBytes(101), pattern(2048, 1).mid(1024, 1024));
    EXPECT_EQ(m.ImageByte(102, 500), 0x11); // beyond the file: kept
    EXPECT_TRUE(state.BufferChanged);
    EXPECT_EQ(op.log.at(op.log.size() - 2), "Open file " + path + " from 100 len 4 blocks = 2048 bytes");
    EXPECT_EQ(op.log.last(), QString("     only 2 of 4 pages loaded"));

    EXPECT_EQ(transfers.OpenBlocks(dir.filePath("none.bin"), 0, 1), 0);
    EXPECT_EQ(op.questions.size(), 2); // each reason was shown
}

TEST_F(Files, SavingKeepsTheOldFileAsBackupBesideIt)
{
    state.PageImage.SetImageByte(0, 0, 0x01);
    const QString path = dir.filePath("x.bin");
    EXPECT_EQ(transfers.SaveBlocks(path, 0, 2), 2048);
    EXPECT_EQ(op.log.last(), "Save file " + path + " from 0 len 2 blocks = 2048 bytes");
    const QByteArray first = read("x.bin");
    state.PageImage.SetImageByte(0, 0, 0x02);
    EXPECT_EQ(transfers.SaveBlocks(path, 0, 2), 2048);
    EXPECT_EQ(read("x.BAK"), first);
    EXPECT_EQ(static_cast<uint8_t>(read("x.bin")[0]), 0x02);
    state.PageImage.SetImageByte(0, 0, 0x03);
    transfers.SaveBlocks(path, 0, 2);
    EXPECT_EQ(static_cast<uint8_t>(read("x.BAK")[0]), 0x02); // the backup is replaced

    // A folder in the way of the backup stops the save before anything is written.
    QDir(dir.path()).mkdir("y.BAK");
    QDir(dir.path() + "/y.BAK").mkdir("inside");
    put("y.bin", "old");
    EXPECT_EQ(transfers.SaveBlocks(dir.filePath("y.bin"), 0, 1), 0);
    EXPECT_TRUE(
        op.questions.last().startsWith("Unable to delete backup file. " + dir.filePath("y.BAK") + ": "))
        << op.questions.last().toStdString();
    EXPECT_EQ(read("y.bin"), QByteArray("old"));
}

TEST_F(Files, DefaultImageFileNamesFollowTheModel)
{
    EXPECT_EQ(PageTransfers::DefaultBinName(520, 7), QString("KD-520_007_RAVKO.bin"));
    EXPECT_EQ(PageTransfers::DefaultBinName(520, 1234), QString("KD-520_1234_RAVKO.bin"));
    EXPECT_EQ(PageTransfers::DefaultBinName(48, 0), QString("TRV-48_000_RAVKO.bin"));
    EXPECT_EQ(PageTransfers::DefaultBinName(999, 1), QString());
}

TEST_F(Files, ALongCodeFileIsTruncatedToTheSlot)
{
    const QByteArray code = pattern(70000, 3);
    const QString path = put("code.bin", code);
    ASSERT_TRUE(transfers.OpenSlotFile(path, 120, 57312, 65535, 256));
    EXPECT_EQ(op.log[0], "Open file " + path + " from 120 block = 70000 bytes");
    EXPECT_EQ(op.log[1], QString("     truncate to 65535 bytes"));
    MemoryImage& m = state.PageImage;
    EXPECT_TRUE(m.CheckPages(120, 256, 256 * 264, 256));
    EXPECT_EQ(m.ImageByte(375, 255), static_cast<uint8_t>(code[65535]));
    EXPECT_TRUE(m.IsUntouched(376)); // 256 pages, no more
    // Every page carries the four bytes at the code information position as its stamp.
    EXPECT_EQ(m.ImageDWord(200, 256), uint32_t(uint8_t(code[57312])) << 24 | uint8_t(code[57313]) << 16 |
                                          uint8_t(code[57314]) << 8 | uint8_t(code[57315]));
}

TEST_F(Files, SlotFilesRoundTripAndDamagedPagesAreLogged)
{
    const QByteArray lang = pattern(7000, 9);
    ASSERT_TRUE(transfers.OpenSlotFile(put("lang.txt", lang), 680, 0, 7168, 256));
    EXPECT_EQ(state.PageImage.ImageByte(707, 100), 0xFF); // past the file: erased
    state.PageImage.SetImageByte(681, 3, state.PageImage.ImageByte(681, 3) ^ 0x40);
    op.log.clear();
    const QString out = dir.filePath("lang_out.txt");
    ASSERT_TRUE(transfers.SaveSlotFile(out, 680, 7168, 256));
    EXPECT_EQ(op.log,
              (QStringList{"page error csm681", "Save file " + out + " from 680 block = 7168 bytes"}));
    const QByteArray saved = read("lang_out.txt");
    ASSERT_EQ(saved.size(), 7168);
    EXPECT_EQ(saved.left(256), lang.left(256));
    EXPECT_EQ(saved.mid(512, 7000 - 512), lang.mid(512));
    EXPECT_EQ(saved.mid(7000), QByteArray(168, char(0xFF)));

    op.log.clear();
    EXPECT_FALSE(transfers.OpenSlotFile(dir.filePath("missing.txt"), 680, 0, 7168, 256));
    EXPECT_EQ(op.log, QStringList{"Error open file " + dir.filePath("missing.txt")});
}
