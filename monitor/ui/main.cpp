// monivar-window: Monivar's window, started by Monivar (which answers the options that need no
// window itself). Its one argument is the ".cli" settings file (without one, Monivar's own name
// with ".cli"); a close request from outside ends it as closing the window does.
#include "common/CloseSignals.h"
#include "core/ClientSettings.h"
#include "core/MonivarOptions.h"
#include "ui/ClientCommunications.h"

#include <QApplication>
#include <QCoreApplication>
#include <QFileInfo>
#include <QPointer>
#include <cstdio>

using namespace monitor;

int main(int argc, char** argv)
{
    // Before anything that takes time: a close request during start-up is kept, not fatal.
    common::catchCloseSignals();

    // The usage and the version need no display: answered before the application object exists.
    QStringList raw;
    for (int i = 1; i < argc; ++i)
        raw << QString::fromLocal8Bit(argv[i]);
    switch (EarlyMonivarAction(raw)) {
    case TMonivarOptions::Help:
        std::fputs(qPrintable(MonivarUsage()), stdout);
        return 0;
    case TMonivarOptions::Version:
        std::printf("Monivar %s\n", KILN_VERSION);
        return 0;
    case TMonivarOptions::Export: {
        // The export needs no display either: a core application loads the SQL driver.
        QCoreApplication core(argc, argv);
        return RunMonivarExport(raw);
    }
    default:
        break;
    }
    // A wrong option and the help page's name need no display either: answered before the
    // toolkit starts (which ends the program when there is no display).
    const TMonivarOptions early = ParseMonivarOptions(WithoutToolkitOptions(raw));
    if (early.action == TMonivarOptions::Error) {
        std::fprintf(stderr, "Monivar: %s\n%s", qPrintable(early.error), qPrintable(MonivarUsage()));
        return 2;
    }
    if (early.action == TMonivarOptions::Headless) {
        std::fprintf(stderr, "Monivar: --headless is an option of Monivar, not of its window\n");
        return 2;
    }
    if (early.action == TMonivarOptions::HelpPage) {
        QCoreApplication core(argc, argv);
        const QString page = TClientMain::HelpFileName();
        if (!QFileInfo::exists(page)) {
            std::fprintf(stderr, "Monivar: Help page not found: %s\n", qPrintable(page));
            return 1;
        }
        std::printf("%s\n", qPrintable(page));
        return 0;
    }

    QApplication app(argc, argv);
    app.setApplicationName(QStringLiteral("Monivar"));
    app.setApplicationVersion(QStringLiteral(KILN_VERSION));

    // Qt's own options (-platform, -style ...) are gone from the arguments by now.
    const TMonivarOptions options = ParseMonivarOptions(app.arguments().mid(1));
    if (options.action != TMonivarOptions::Run) {
        std::fprintf(stderr, "Monivar: %s\n%s", qPrintable(options.error), qPrintable(MonivarUsage()));
        return 2;
    }
    // Started by Monivar: the default settings file is named after Monivar, not after this program.
    QString program = qEnvironmentVariable("KILN_MONIVAR_PROGRAM");
    qunsetenv("KILN_MONIVAR_PROGRAM");
    if (program.isEmpty())
        program = app.applicationFilePath();
    const QString settings = SettingsFileName(options.fileWords, program);
    auto* window = new TClientMain(settings);
    window->setAttribute(Qt::WA_DeleteOnClose);
    QPointer<TClientMain> guard(window);
    common::onCloseSignal([guard] {
        if (guard)
            guard->close();
    });
    window->show();
    return app.exec();
}
