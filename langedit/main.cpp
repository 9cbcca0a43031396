// langedit: the editor of the controllers' language text files.
//   langedit [--codepage N] [FILE]                    the window, with FILE open
//   langedit [--codepage N] --print-pdf OUT.pdf FILE  prints FILE into OUT.pdf, no window
#include "langedit/CodePage.h"
#include "langedit/PagePrinter.h"
#include "langedit/TextFile.h"
#include "langedit/UEdit.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QFileInfo>
#include <QPdfWriter>
#include <QSaveFile>
#include <QStringList>
#include <cstdio>
#include <cstring>
#include <memory>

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

} // namespace

int main(int argc, char** argv)
{
    // Printing to a PDF needs fonts but no screen: without a chosen platform it runs offscreen,
    // so that it works in a terminal without a display.
    bool toPdf = false;
    for (int i = 1; i < argc; ++i)
        toPdf = toPdf || std::strcmp(argv[i], "--print-pdf") == 0 ||
                std::strncmp(argv[i], "--print-pdf=", 12) == 0;
    if (toPdf && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");

    std::unique_ptr<QGuiApplication> app;
    if (toPdf)
        app = std::make_unique<QGuiApplication>(argc, argv);
    else
        app = std::make_unique<QApplication>(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("langedit"));
    QCoreApplication::setApplicationVersion(QStringLiteral(KILN_VERSION));
    QGuiApplication::setApplicationDisplayName(QStringLiteral("Edit language"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Edit language: the editor of language text files."));
    parser.addHelpOption();
    parser.addVersionOption();
    const QCommandLineOption codePageOption(QStringLiteral("codepage"),
                                            QStringLiteral("Code page of the text files (%1; default 1250).")
                                                .arg(codePageNames().join(QStringLiteral(", "))),
                                            QStringLiteral("N"), QStringLiteral("1250"));
    const QCommandLineOption pdfOption(QStringLiteral("print-pdf"),
                                       QStringLiteral("Print FILE into the PDF file OUT, without a window."),
                                       QStringLiteral("OUT"));
    parser.addOption(codePageOption);
    parser.addOption(pdfOption);
    parser.addPositionalArgument(QStringLiteral("FILE"), QStringLiteral("The text file to open or print."));
    if (!parser.parse(QCoreApplication::arguments())) {
        printLine(stderr, QStringLiteral("langedit: ") + parser.errorText());
        return 2;
    }
    if (parser.isSet(QStringLiteral("help")))
        parser.showHelp(0);
    if (parser.isSet(QStringLiteral("version")))
        parser.showVersion();

    const std::optional<CodePage> codePage = CodePage::byName(parser.value(codePageOption));
    if (!codePage) {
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
    if (parser.isSet(pdfOption))
        return printToPdf(parser.value(pdfOption), files.first(), *codePage);

    TForm1 form(*codePage);
    form.show();
    if (!files.isEmpty())
        form.openFile(files.first());
    return app->exec();
}
