// The ConfKDX program itself, started as a user or a service manager would start it.
#include "common/IniFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>
#include <gtest/gtest.h>

using namespace common;

namespace {
QString programPath()
{
    return qEnvironmentVariable("KILN_BUILD_DIR") + "/configurator/app/ConfKDX";
}

// The sign that a program has taken over SIGTERM (Linux): its bit in SigCgt of /proc/PID/status.
bool catchesSigterm(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return false;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("SigCgt:"))
            return (line.mid(7).trimmed().toULongLong(nullptr, 16) >> (SIGTERM - 1)) & 1;
    }
    return false;
}

// Starts ConfKDX offscreen with HOME in the test folder; ready once it catches SIGTERM.
bool startCatching(QProcess& p, const QString& home, const QStringList& args)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("HOME", home);
    p.setProcessEnvironment(env);
    p.start(programPath(), args);
    if (!p.waitForStarted(10000))
        return false;
    for (int i = 0; i < 2000 && p.state() == QProcess::Running && !catchesSigterm(p.processId()); ++i)
        p.waitForFinished(5); // a bounded look every few milliseconds, ends early if the program does
    return p.state() == QProcess::Running && catchesSigterm(p.processId());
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

// A close request that comes while the program is still starting (its window not built yet, or
// just built) is kept and ends the program through its closing steps once it can act on it.
TEST(ConfKDXProgram, SigtermRightAfterStartEndsThroughTheClosingSteps)
{
#ifndef Q_OS_LINUX
    GTEST_SKIP() << "the sign of a caught signal is read from /proc";
#endif
    QTemporaryDir dir;
    const QString cli = dir.filePath("x.cli");
    QProcess p;
    ASSERT_TRUE(startCatching(p, dir.path(), {"-c" + cli}));
    p.terminate();
    ASSERT_TRUE(p.waitForFinished(20000));
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit) << p.readAllStandardError().constData();
    EXPECT_EQ(p.exitCode(), 0);
    EXPECT_EQ(IniFile(cli).readInteger("Config", "Width", 0) > 0, true);
    const QStringList logs = QDir(dir.filePath("Log")).entryList({"Conf_KD_*.log"}, QDir::Files);
    ASSERT_EQ(logs.size(), 1);
    QFile log(dir.filePath("Log/" + logs[0]));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    EXPECT_TRUE(log.readAll().contains("\r\nEnd session: "));
}

// Closed from outside, nobody may be there to read a message box: what could not be saved goes
// to stderr. Here the settings file's name is taken by a folder and "Log" by a file.
TEST(ConfKDXProgram, WhatCouldNotBeSavedOnASignalCloseGoesToStderr)
{
#ifndef Q_OS_LINUX
    GTEST_SKIP() << "the sign of a caught signal is read from /proc";
#endif
    QTemporaryDir dir;
    const QString cli = dir.filePath("x.cli");
    ASSERT_TRUE(QDir().mkpath(cli));
    QFile blocker(dir.filePath("Log"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    QProcess p;
    ASSERT_TRUE(startCatching(p, dir.path(), {"-c" + cli}));
    p.terminate();
    ASSERT_TRUE(p.waitForFinished(20000));
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
    const QString err = QString::fromLocal8Bit(p.readAllStandardError());
    EXPECT_TRUE(err.contains("ConfKDX: Settings not saved: " + cli)) << err.toStdString();
    EXPECT_TRUE(err.contains("ConfKDX: Session log not saved: " + dir.filePath("Log/Conf_KD_")))
        << err.toStdString();
}

// --help and --version answer without a display (no platform plugin can start here), and no
// option is taken for a file.
TEST(ConfKDXProgram, HelpAndVersionNeedNoDisplay)
{
    QTemporaryDir dir;
    struct Case
    {
        QString option;
        QString expected;
    } cases[] = {
        {"--help", "Usage: ConfKDX [-cSETTINGS] [-bBATCH]"},
        {"-h", "Usage: ConfKDX"},
        {"--version", QStringLiteral("ConfKDX ") + KILN_VERSION},
        {"-v", QStringLiteral("ConfKDX ") + KILN_VERSION},
    };
    for (const Case& c : cases) {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove("DISPLAY");
        env.remove("WAYLAND_DISPLAY");
        env.insert("QT_QPA_PLATFORM", "xcb");
        env.insert("HOME", dir.path());
        p.setProcessEnvironment(env);
        p.setWorkingDirectory(dir.path());
        p.start(programPath(), {c.option});
        ASSERT_TRUE(p.waitForFinished(20000)) << c.option.toStdString();
        EXPECT_EQ(p.exitStatus(), QProcess::NormalExit) << c.option.toStdString();
        EXPECT_EQ(p.exitCode(), 0) << c.option.toStdString() << p.readAllStandardError().constData();
        EXPECT_TRUE(QString::fromLocal8Bit(p.readAllStandardOutput()).startsWith(c.expected))
            << c.option.toStdString();
    }
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
}

namespace {
// ConfKDX run where no display can be opened; its exit code, stdout and stderr.
struct Answer
{
    int exitCode = -1;
    QProcess::ExitStatus status = QProcess::CrashExit;
    QString out, err;
};
Answer runWithoutDisplay(const QString& home, const QStringList& args)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove("DISPLAY");
    env.remove("WAYLAND_DISPLAY");
    env.insert("QT_QPA_PLATFORM", "xcb");
    env.insert("HOME", home);
    p.setProcessEnvironment(env);
    p.setWorkingDirectory(home);
    p.start(programPath(), args);
    Answer a;
    if (!p.waitForFinished(20000)) {
        p.kill();
        p.waitForFinished(5000);
        return a;
    }
    a.exitCode = p.exitCode();
    a.status = p.exitStatus();
    a.out = QString::fromLocal8Bit(p.readAllStandardOutput());
    a.err = QString::fromLocal8Bit(p.readAllStandardError());
    return a;
}
} // namespace

// A command line the program cannot follow is answered on stderr with exit code 2 before any
// window or folder exists, display or not: nothing starts silently on the default folder.
TEST(ConfKDXProgram, UnknownOptionsAndStrayArgumentsAreRefusedWithoutADisplay)
{
    QTemporaryDir dir;
    struct Case
    {
        QStringList args;
        QString said;
    } cases[] = {
        {{"--bogus"}, "unknown option '--bogus'"},
        {{"-x"}, "unknown option '-x'"},
        {{"-platform", "offscreen", "--config=k.cli"}, "unknown option '--config=k.cli'"},
        {{"kiln.cli"}, "unexpected argument 'kiln.cli' (a settings file is given as -ckiln.cli)"},
        {{"-c"}, "-c needs a file name right after it"},
        {{"-cok.cli", "-b"}, "-b needs a file name right after it"},
    };
    for (const Case& c : cases) {
        const Answer a = runWithoutDisplay(dir.path(), c.args);
        const std::string args = c.args.join(' ').toStdString();
        EXPECT_EQ(a.status, QProcess::NormalExit) << args;
        EXPECT_EQ(a.exitCode, 2) << args << a.err.toStdString();
        EXPECT_TRUE(a.err.startsWith("ConfKDX: " + c.said)) << args << a.err.toStdString();
        EXPECT_TRUE(a.err.contains("ConfKDX --help")) << args;
        EXPECT_TRUE(a.out.isEmpty()) << args;
    }
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
}

// A settings file in a folder that does not exist is told; the folder, Log and Vals are not made.
TEST(ConfKDXProgram, ASettingsFileInAMissingFolderIsToldAndNothingIsCreated)
{
    QTemporaryDir dir;
    const QString missing = dir.filePath("nonexistent/dir");
    const Answer a = runWithoutDisplay(dir.path(), {"-c" + missing + "/x.cli"});
    EXPECT_EQ(a.status, QProcess::NormalExit);
    EXPECT_EQ(a.exitCode, 1) << a.err.toStdString();
    EXPECT_EQ(a.err.trimmed(), "ConfKDX: the folder of the settings file does not exist: " + missing);
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("nonexistent")));
}

// The help says what -b does today.
TEST(ConfKDXProgram, HelpTellsWhatABatchOnTheCommandLineDoes)
{
    QTemporaryDir dir;
    const Answer a = runWithoutDisplay(dir.path(), {"--help"});
    EXPECT_EQ(a.exitCode, 0);
    EXPECT_TRUE(a.out.contains("-bBATCH        batch file (.ini) to run at start; the batch window shows it"))
        << a.out.toStdString();
    EXPECT_FALSE(a.out.contains("not available")) << a.out.toStdString();
}
