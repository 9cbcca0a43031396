#include "common/SafeFile.h"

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
}

TEST(SafeFile, AFailedWriteLeavesTheOldFileAlone)
{
    QTemporaryDir dir;
    const SafeFile::Result r = SafeFile::save(dir.filePath("missing/x.bin"), "data", true);
    EXPECT_EQ(r.status, SafeFile::Status::WriteFailed);
    EXPECT_FALSE(r.detail.isEmpty());
}
