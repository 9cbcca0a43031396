// Monivar: the operator's monitor. Its one argument is the ".cli" settings file (without one, the
// program's own name with ".cli"); a close request from outside ends it as closing the window does.
#include "common/CloseSignals.h"
#include "core/ClientSettings.h"
#include "ui/ClientCommunications.h"

#include <QApplication>
#include <QPointer>

using namespace monitor;

int main(int argc, char** argv)
{
    // Before anything that takes time: a close request during start-up is kept, not fatal.
    common::catchCloseSignals();
    QApplication app(argc, argv);
    app.setApplicationName(QStringLiteral("Monivar"));
    app.setApplicationVersion(QStringLiteral(KILN_VERSION));

    const QString settings = SettingsFileName(app.arguments().mid(1), app.applicationFilePath());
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
