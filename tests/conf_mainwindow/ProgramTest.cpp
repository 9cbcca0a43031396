// The ConfKDX program itself, started as a user or a service manager would start it.
#include "common/IniFile.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

using namespace common;

namespace {
QString programPath()
{
    return qEnvironmentVariable("KILN_BUILD_DIR") + "/configurator/app/ConfKDX";
}
} // namespace

TEST(ConfKDXProgram, EndedBySigtermLeavesCompleteSettingsAndASessionLog)
{
#ifndef Q_OS_UNIX
    GTEST_SKIP() << "signals are a Unix matter";
#endif
    QTemporaryDir dir;
    const QString cli = dir.filePath("x.cli");
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("HOME", dir.path());
    p.setProcessEnvironment(env);
    p.start(programPath(), {"-c" + cli});
    ASSERT_TRUE(p.waitForStarted(10000)) << programPath().toStdString();
    // The start has written the settings file once the window is up.
    for (int i = 0; i < 200 && !IniFile(cli).sectionExists("Config"); ++i)
        QTest::qWait(50);
    ASSERT_TRUE(IniFile(cli).sectionExists("Config"));
    p.terminate(); // SIGTERM
    ASSERT_TRUE(p.waitForFinished(10000));
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p.exitCode(), 0);

    IniFile ini(cli);
    EXPECT_EQ(ini.sections(), (QStringList{"Comm", "Protocol", "Block", "Config"}));
    EXPECT_EQ(ini.keys("Comm").size(), 17);
    EXPECT_EQ(ini.readString("Comm", "Connected"), QString("0"));
    const QStringList logs = QDir(dir.filePath("Log")).entryList({"Conf_KD_*.log"}, QDir::Files);
    ASSERT_EQ(logs.size(), 1);
    QFile log(dir.filePath("Log/" + logs[0]));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QByteArray text = log.readAll();
    EXPECT_TRUE(text.startsWith("Start session: "));
    EXPECT_TRUE(text.contains("\r\nEnd session: "));
}
