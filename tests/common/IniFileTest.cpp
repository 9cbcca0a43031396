#include "common/IniFile.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace common;

namespace {

QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void writeAll(const QString& path, const QByteArray& data)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(data);
}

} // namespace

TEST(IniFile, MissingFileReadsEmptyAndSavesWhatWasWritten)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("new.cli");
    IniFile ini(path);
    EXPECT_FALSE(ini.sectionExists("Comm"));
    EXPECT_TRUE(ini.loadError().isEmpty());
    ini.writeInteger("Comm", "TimeOut", 100);
    ini.writeBool("Comm", "EnableKD", false);
    ini.writeString("Protocol", "File", "x.txt");
    EXPECT_TRUE(ini.modified());
    ASSERT_TRUE(ini.save());
    EXPECT_EQ(readAll(path),
              QByteArray("[Comm]\r\nTimeOut=100\r\nEnableKD=0\r\n\r\n[Protocol]\r\nFile=x.txt\r\n"));
}

TEST(IniFile, KeepsOrderCommentsAndUnknownKeysAndAppendsNewKeysToTheirSection)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("a.cli");
    writeAll(path, "; settings of kiln 3\r\n[Comm]\r\nZeta=1\r\n; the answer wait\r\nTimeOut=250\r\n"
                   "[Other]\r\nkeep=me\r\n");
    IniFile ini(path);
    ini.writeInteger("Comm", "Alpha", 7);
    ini.writeInteger("Comm", "TimeOut", 300);
    ASSERT_TRUE(ini.save());
    const QByteArray text = readAll(path);
    EXPECT_EQ(text, QByteArray("; settings of kiln 3\r\n\r\n[Comm]\r\nZeta=1\r\n\r\n; the answer wait\r\n"
                               "TimeOut=300\r\nAlpha=7\r\n\r\n[Other]\r\nkeep=me\r\n"));
}

TEST(IniFile, FindsSectionsAndKeysRegardlessOfCase)
{
    IniFile ini;
    ini.loadFromData("[COMM]\ntimeout=250\n");
    EXPECT_TRUE(ini.sectionExists("Comm"));
    EXPECT_TRUE(ini.valueExists("comm", "TimeOut"));
    EXPECT_EQ(ini.readInteger("Comm", "TIMEOUT", 0), 250);
    ini.writeInteger("Comm", "TimeOut", 1);
    EXPECT_EQ(ini.keys("Comm"), QStringList{"timeout"});
}

TEST(IniFile, NumbersAndBooleansFallBackToTheDefaultWhenNotNumbers)
{
    IniFile ini;
    ini.loadFromData("[S]\na=12\nb=abc\nc=\nd= -5 \ne=$1F\nf=0\ng=1\nh=true\ni=maybe\nj=99999999999\n");
    EXPECT_EQ(ini.readInteger("S", "a", 3), 12);
    EXPECT_EQ(ini.readInteger("S", "b", 3), 3);
    EXPECT_EQ(ini.readInteger("S", "c", 3), 3);
    EXPECT_EQ(ini.readInteger("S", "d", 3), -5);
    EXPECT_EQ(ini.readInteger("S", "e", 3), 31);
    EXPECT_EQ(ini.readInteger("S", "missing", 3), 3);
    EXPECT_EQ(ini.readInteger("S", "j", 3), 99999999999LL);
    EXPECT_FALSE(ini.readBool("S", "f", true));
    EXPECT_TRUE(ini.readBool("S", "g", false));
    EXPECT_TRUE(ini.readBool("S", "h", false));
    EXPECT_FALSE(ini.readBool("S", "i", false));
    EXPECT_TRUE(ini.readBool("S", "missing", true));
}

TEST(IniFile, CodePage1250TextRoundTripsByteForByte)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("cp.ini");
    QByteArray high;
    for (int b = 0x80; b <= 0xFF; ++b)
        high.append(static_cast<char>(b));
    writeAll(path, "[Tekst]\r\nsve=" + high + "\r\n");
    {
        IniFile ini(path);
        const QString value = ini.readString("Tekst", "sve");
        ASSERT_EQ(value.size(), 128);
        EXPECT_EQ(value.at(0x68), QChar(0x010D)); // 0xE8 is č
        ini.writeString("Tekst", "kopija", value);
        ASSERT_TRUE(ini.save());
    }
    EXPECT_EQ(readAll(path), "[Tekst]\r\nsve=" + high + "\r\nkopija=" + high + "\r\n");
}

TEST(IniFile, LineBreaksInValuesCannotSplitTheLine)
{
    IniFile ini;
    ini.writeString("S", "k", "a\r\n[Injected]\nx=1");
    EXPECT_FALSE(ini.toData().contains("\n[Injected]"));
    IniFile again;
    again.loadFromData(ini.toData());
    EXPECT_FALSE(again.sectionExists("Injected"));
}

TEST(IniFile, SaveIntoMissingFolderFailsWithAReason)
{
    QTemporaryDir dir;
    IniFile ini(dir.filePath("no/such/folder/x.cli"));
    ini.writeInteger("S", "k", 1);
    QString error;
    EXPECT_FALSE(ini.save(&error));
    EXPECT_FALSE(error.isEmpty());
}
