// The langedit program itself, started as a user starts it.
#include "LangeditTestSupport.h"
#include "PdfText.h"
#include "support/KilnPrograms.h"
#include "support/TestFiles.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace langedittest;
using kilntest::writeFile;

namespace {

// langedit in a terminal without a display: no QT_QPA_PLATFORM, no DISPLAY.
kilntest::ProgramRun runHeadless(const QStringList& args)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"})
        env.remove(QLatin1String(name));
    p.setProcessEnvironment(env);
    p.start(kilntest::builtProgram(QStringLiteral("langedit/langedit")), args);
    kilntest::ProgramRun r;
    if (!p.waitForFinished(60000)) {
        p.kill();
        p.waitForFinished(5000);
        return r;
    }
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

} // namespace

TEST(LangeditProgram, PrintsAFileToAPdfWithoutAWindow)
{
    QTemporaryDir dir;
    struct Case
    {
        QStringList codePage; // extra arguments
        QByteArray file;
        QStringList words; // on the first page after "Page 1"
    };
    const Case cases[] = {
        {{}, sampleLanguageFile(), {QStringLiteral(";"), QStringLiteral("KD-520"), QStringLiteral("jezik:")}},
        {{},
         "\xC8"
         "ekanje\r\n",
         {QStringLiteral("Čekanje")}}, // 1250 unless told otherwise
        {{QStringLiteral("--codepage"), QStringLiteral("1251")},
         "\xC6\xE4\xE0\xED\xE5\r\n",
         {QStringLiteral("Ждане")}},
        {{}, "", {}},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(n);
        const QString in = dir.filePath(QStringLiteral("in%1.txt").arg(n));
        const QString pdf = dir.filePath(QStringLiteral("out%1.pdf").arg(n++));
        ASSERT_TRUE(writeFile(in, c.file));
        const kilntest::ProgramRun r =
            runHeadless(c.codePage + QStringList{QStringLiteral("--print-pdf"), pdf, in});
        ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
        EXPECT_TRUE(r.out.contains(QStringLiteral("1 page"))) << r.out.toStdString();
        const PdfReading read = readPdf(pdf);
        ASSERT_TRUE(read.ok) << read.error.toStdString();
        ASSERT_EQ(read.pageCount, 1);
        EXPECT_EQ(read.pages.first().texts().mid(0, 2 + c.words.size()),
                  QStringList({QStringLiteral("Page"), QStringLiteral("1")}) + c.words);
    }
}

TEST(LangeditProgram, AnswersTheCommandLineWithoutADisplay)
{
    QTemporaryDir dir;
    const QString in = dir.filePath(QStringLiteral("in.txt"));
    ASSERT_TRUE(writeFile(in, "tekst\r\n"));
    const QString pdf = dir.filePath(QStringLiteral("out.pdf"));
    struct Case
    {
        QStringList args;
        int exitCode;
        QString said; // on stdout or stderr
    };
    const Case cases[] = {
        {{QStringLiteral("--print-pdf"), pdf, dir.filePath(QStringLiteral("missing.txt"))},
         1,
         QStringLiteral("missing.txt")},
        {{QStringLiteral("--codepage"), QStringLiteral("65001"), QStringLiteral("--print-pdf"), pdf, in},
         2,
         QStringLiteral("no code page \"65001\"")},
        {{QStringLiteral("--print-pdf"), pdf}, 2, QStringLiteral("usage")},
        {{QStringLiteral("--print-pdf"), dir.filePath(QStringLiteral("no/such/folder/out.pdf")), in},
         1,
         QStringLiteral("cannot write")},
        {{QStringLiteral("--bogus"), QStringLiteral("--print-pdf"), pdf, in}, 2, QStringLiteral("bogus")},
        // Without --print-pdf the window would need a screen; these answer before that.
        {{QStringLiteral("--codepage"), QStringLiteral("9"), in},
         2,
         QStringLiteral("known: 1250, 1251, 1252")},
        {{in, in}, 2, QStringLiteral("usage")},
        {{QStringLiteral("--version")}, 0, QStringLiteral("Edit language")},
        {{QStringLiteral("--help")}, 0, QStringLiteral("--codepage")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        const kilntest::ProgramRun r = runHeadless(c.args);
        EXPECT_EQ(r.exitCode, c.exitCode);
        EXPECT_TRUE((r.out + r.err).contains(c.said)) << (r.out + r.err).toStdString();
    }
    EXPECT_FALSE(QFileInfo::exists(pdf));
}
