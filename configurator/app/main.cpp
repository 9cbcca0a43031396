// ConfKDX: the configurator program.
#include "common/CloseSignals.h"
#include "mainwindow/UKDX.h"

#include <QApplication>
#include <QMessageBox>

using namespace conf;

int main(int argc, char** argv)
{
    // Before anything that takes time: a close request during start-up is kept, not fatal.
    common::catchCloseSignals();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("ConfKDX"));
    QApplication::setApplicationDisplayName(QStringLiteral("Konfiguracioni program za RAVKO automate"));
    QApplication::setApplicationVersion(QStringLiteral(KILN_VERSION));

    TFormConfigKDX window(StartupContext::fromApplication());
    if (!window.started()) {
        QMessageBox::critical(nullptr, QApplication::applicationDisplayName(), window.startError());
        return 1;
    }
    common::onCloseSignal([&window] {
        window.closeWithoutQuestions();
        // A close that waits for a transfer ends the program when the transfer is over.
        if (!window.isVisible())
            QApplication::quit();
    });
    window.show();
    return app.exec();
}
