// langedit: the editor of the controllers' language text files.
//   langedit [--codepage N] [FILE]                    the window, with FILE open
//   langedit [--codepage N] --print-pdf OUT.pdf FILE  prints FILE into OUT.pdf, no window
// The code page: --codepage, else the one last chosen in the window (its settings file), else the
// locale's ANSI code page, else 1250.
#include "langedit/CodePage.h"
#include "langedit/PagePrinter.h"
#include "langedit/TextFile.h"
#include "langedit/UEdit.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QFileInfo>
#include <QPdfWriter>
#include <QSaveFile>
#include <QSettings>
#include <QStandardPaths>
#include <QStringList>
#include <cstdio>
#include <variant>

using namespace langedit;

namespace {

void printLine(FILE* stream, const QString& text)
{
    std::fputs(qUtf8Printable(text + QLatin1Char('\n')), stream);
}

QStringList codePageNames()
{
    QStringList names;
    for (const int n : CodePage::supportedNumbers())
        names.append(QString::number(n));
    return names;
}

int printToPdf(const QString& out, const QString& in, const CodePage& codePage)
{
    const TextFileResult r = readTextFile(in, codePage);
    if (!r.ok) {
        printLine(stderr, QStringLiteral("langedit: ") + r.error);
        return 1;
    }
    // Through QSaveFile: a PDF that could not be finished does not replace an older one.
    QSaveFile file(out);
    if (!file.open(QIODevice::WriteOnly)) {
        printLine(stderr, QStringLiteral("langedit: cannot write %1: %2").arg(out, file.errorString()));
        return 1;
    }
    int pages = -1;
    {
        QPdfWriter writer(&file);
        writer.setPageSize(QPageSize(QPageSize::A4));
        writer.setPageMargins(QMarginsF(0, 0, 0, 0));
        writer.setTitle(QFileInfo(in).fileName());
        writer.setCreator(QStringLiteral("langedit"));
        pages = printText(writer, defaultTextFont(), linesOf(r.text));
    }
    if (pages < 0 || !file.commit()) {
        printLine(stderr, QStringLiteral("langedit: cannot write %1: %2").arg(out, file.errorString()));
        return 1;
    }
    printLine(stdout, QStringLiteral("%1: %2 page(s)").arg(out).arg(pages));
    return 0;
}

// Where the window keeps the code page chosen under "Options": $XDG_CONFIG_HOME/kiln/langedit.ini
// (on Windows the user's application data folder).
QString settingsFile()
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation))
        .filePath(QStringLiteral("kiln/langedit.ini"));
}

// The code page when --codepage names none: the one kept in the settings, else the locale's own,
// else 1250. A kept value that names no code page of text files is passed over.
CodePage defaultCodePage()
{
    const QString kept =
        QSettings(settingsFile(), QSettings::IniFormat).value(QStringLiteral("CodePage")).toString();
    if (const std::optional<CodePage> cp = CodePage::byName(kept);
        cp && CodePage::supportedNumbers().contains(cp->number()))
        return *cp;
    if (const std::optional<CodePage> cp = CodePage::ansiOf(QLocale()))
        return *cp;
    return *CodePage::byNumber(1250);
}

// What the command line asks for; nothing when it was answered or refused already (exit code).
struct Request
{
    CodePage codePage;
    QString file; // may be empty for the window
    QString pdf;  // print into this PDF instead of opening the window
};

std::variant<Request, int> readCommandLine()
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Edit language: the editor of language text files."));
    parser.addHelpOption();
    parser.addVersionOption();
    const CodePage fallback = defaultCodePage();
    const QCommandLineOption codePageOption(
        QStringLiteral("codepage"),
        QStringLiteral("Code page of the text files (%1). Default: the one last chosen in the window, "
                       "else the locale's, else 1250; now %2.")
            .arg(codePageNames().join(QStringLiteral(", ")))
            .arg(fallback.number()),
        QStringLiteral("N"), QString::number(fallback.number()));
    const QCommandLineOption pdfOption(QStringLiteral("print-pdf"),
                                       QStringLiteral("Print FILE into the PDF file OUT, without a window."),
                                       QStringLiteral("OUT"));
    parser.addOption(codePageOption);
    parser.addOption(pdfOption);
    parser.addPositionalArgument(
        QStringLiteral("FILE"),
        QStringLiteral("The text file to open (optional) or, with --print-pdf, to print."),
        QStringLiteral("[FILE]"));
    if (!parser.parse(QCoreApplication::arguments())) {
        printLine(stderr, QStringLiteral("langedit: ") + parser.errorText());
        return 2;
    }
    if (parser.isSet(QStringLiteral("help")))
        parser.showHelp(0);
    if (parser.isSet(QStringLiteral("version")))
        parser.showVersion();

    const std::optional<CodePage> codePage = CodePage::byName(parser.value(codePageOption));
    if (!codePage || !CodePage::supportedNumbers().contains(codePage->number())) {
        printLine(stderr, QStringLiteral("langedit: no code page \"%1\"; known: %2")
                              .arg(parser.value(codePageOption), codePageNames().join(QStringLiteral(", "))));
        return 2;
    }
    const QStringList files = parser.positionalArguments();
    if (files.size() > 1 || (parser.isSet(pdfOption) && files.size() != 1)) {
        printLine(stderr, QStringLiteral("usage: langedit [--codepage N] [FILE]\n"
                                         "       langedit [--codepage N] --print-pdf OUT.pdf FILE"));
        return 2;
    }
    return Request{*codePage, files.value(0), parser.value(pdfOption)};
}

void nameTheProgram()
{
    // The program's title. Not set as Qt's display name: that would be appended to every window
    // title ("Edit Language - Edit language").
    QCoreApplication::setApplicationName(QStringLiteral("Edit language"));
    QCoreApplication::setApplicationVersion(QStringLiteral(KILN_VERSION));
}

} // namespace

int main(int argc, char** argv)
{
    // The command line is read before any screen is needed, so that --help, --version and a
    // wrong argument answer in a terminal without a display.
    std::variant<Request, int> request = 0;
    {
        QCoreApplication core(argc, argv);
        nameTheProgram();
        request = readCommandLine();
    }
    if (const int* exitCode = std::get_if<int>(&request))
        return *exitCode;
    const Request& r = std::get<Request>(request);

    if (!r.pdf.isEmpty()) {
        // Printing to a PDF needs fonts but no screen: without a chosen platform it runs offscreen.
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        QGuiApplication app(argc, argv);
        nameTheProgram();
        return printToPdf(r.pdf, r.file, r.codePage);
    }

    QApplication app(argc, argv);
    nameTheProgram();
    TForm1 form(r.codePage, settingsFile());
    form.show();
    if (!r.file.isEmpty())
        form.openFile(r.file);
    return app.exec();
}
