// kdtool: the configurator's operations from the command line.
#include "cli/KdTool.h"

#include <QCoreApplication>

using namespace conf;

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("kdtool"));
    QCoreApplication::setApplicationVersion(QStringLiteral(KILN_VERSION));
    return RunKdTool(QCoreApplication::arguments().mid(1));
}
