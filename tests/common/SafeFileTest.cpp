#include "common/SafeFile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace common;

namespace {
QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}
} // namespace

TEST(SafeFile, BackupLiesBesideTheFileWithItsExtensionReplaced)
{
    EXPECT_EQ(SafeFile::backupName("/a/b/x.bin"), QString("/a/b/x.BAK"));
    EXPECT_EQ(SafeFile::backupName("/a/b/x.tar.val"), QString("/a/b/x.tar.BAK"));
    EXPECT_EQ(SafeFile::backupName("/a/b/noext"), QString("/a/b/noext.BAK"));
}

TEST(SafeFile, SavingTwiceKeepsThePreviousContentsAsBackup)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("x.bin");
    ASSERT_TRUE(SafeFile::save(path, "one", true).ok());
    EXPECT_FALSE(QFile::exists(dir.filePath("x.BAK")));
    ASSERT_TRUE(SafeFile::save(path, "two", true).ok());
    EXPECT_EQ(readAll(dir.filePath("x.BAK")), QByteArray("one"));
    ASSERT_TRUE(SafeFile::save(path, "three", true).ok());
    EXPECT_EQ(readAll(dir.filePath("x.BAK")), QByteArray("two"));
    EXPECT_EQ(readAll(path), QByteArray("three"));
    // Nothing else is left in the folder: the temporary copies were renamed into place.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::System),
              (QStringList{"x.BAK", "x.bin"}));
}

// The old backup is replaced by a complete copy, never removed before the copy exists: when the
// copy cannot be made, the old backup is still there.
TEST(SafeFile, AFailedCopyKeepsTheOldBackup)
{
    QTemporaryDir dir;
    const QString bak = dir.filePath("x.BAK");
    ASSERT_TRUE(SafeFile::save(bak, "older backup").ok());
    // A folder of the file's name exists but cannot be copied as a file.
    ASSERT_TRUE(QDir(dir.path()).mkdir("x.bin"));
    const SafeFile::Result r = SafeFile::save(dir.filePath("x.bin"), "new", true);
    EXPECT_EQ(r.status, SafeFile::Status::BackupCreateFailed);
    EXPECT_TRUE(r.detail.startsWith(dir.filePath("x.bin") + ": ")) << r.detail.toStdString();
    EXPECT_EQ(readAll(bak), QByteArray("older backup"));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), (QStringList{"x.BAK"}));
}

TEST(SafeFile, AFailedWriteLeavesTheOldFileAlone)
{
    QTemporaryDir dir;
    const SafeFile::Result r = SafeFile::save(dir.filePath("missing/x.bin"), "data", true);
    EXPECT_EQ(r.status, SafeFile::Status::WriteFailed);
    EXPECT_FALSE(r.detail.isEmpty());
}
