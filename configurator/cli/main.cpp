// kdtool: the configurator's operations from the command line.
#include "cli/KdTool.h"

#include <QGuiApplication>
#include <memory>

using namespace conf;

int main(int argc, char** argv)
{
    // A chart needs the fonts of a GUI application (no widgets); it draws offscreen, so kdtool stays
    // usable where no display is.
    bool chart = false;
    for (int i = 1; i + 1 < argc; ++i)
        chart = chart || (qstrcmp(argv[i], "history") == 0 && qstrcmp(argv[i + 1], "chart") == 0);
    std::unique_ptr<QCoreApplication> app;
    if (chart) {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        app = std::make_unique<QGuiApplication>(argc, argv);
    } else {
        app = std::make_unique<QCoreApplication>(argc, argv);
    }
    QCoreApplication::setApplicationName(QStringLiteral("kdtool"));
    QCoreApplication::setApplicationVersion(QStringLiteral(KILN_VERSION));
    return RunKdTool(QCoreApplication::arguments().mid(1));
}
