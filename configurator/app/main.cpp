// ConfKDX: the configurator program.
#include "common/CloseSignals.h"
#include "mainwindow/UKDX.h"

#include <QApplication>
#include <QMessageBox>
#include <cstdio>
#include <cstring>

using namespace conf;

namespace {

const char kUsage[] =
    "Usage: ConfKDX [-cSETTINGS] [-bBATCH]\n"
    "Configurator of RAVKO kiln controllers.\n"
    "\n"
    "  -cSETTINGS     settings file (.cli); without a folder it lies in the working folder\n"
    "  -bBATCH        batch file to run (batches are not available yet)\n"
    "  -h, --help     show this help and end\n"
    "  -v, --version  show the version and end\n";

// --help and --version are answered before any window exists, so they work without a display.
bool answeredWithoutWindow(int argc, char** argv, int* exitCode)
{
    for (int i = 1; i < argc; ++i) {
        const char* a = argv[i];
        if (!std::strcmp(a, "--help") || !std::strcmp(a, "-h") || !std::strcmp(a, "-?")) {
            std::fputs(kUsage, stdout);
            *exitCode = 0;
            return true;
        }
        if (!std::strcmp(a, "--version") || !std::strcmp(a, "-v")) {
            std::printf("ConfKDX %s\n", KILN_VERSION);
            *exitCode = 0;
            return true;
        }
    }
    return false;
}

} // namespace

int main(int argc, char** argv)
{
    // Before anything that takes time: a close request during start-up is kept, not fatal.
    common::catchCloseSignals();
    int exitCode = 0;
    if (answeredWithoutWindow(argc, argv, &exitCode))
        return exitCode;
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("ConfKDX"));
    QApplication::setApplicationDisplayName(QStringLiteral("Konfiguracioni program za RAVKO automate"));
    QApplication::setApplicationVersion(QStringLiteral(KILN_VERSION));

    TFormConfigKDX window(StartupContext::fromApplication());
    if (!window.started()) {
        QMessageBox::critical(nullptr, QApplication::applicationDisplayName(), window.startError());
        return 1;
    }
    common::onCloseSignal([&window] { window.closeOnRequestFromOutside(); });
    window.show();
    return app.exec();
}
