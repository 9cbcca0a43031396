// kdtool: the configurator's operations from the command line.
#include "KdTool.h"

#include <QCoreApplication>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("kdtool"));
    QCoreApplication::setApplicationVersion(QStringLiteral(KILN_VERSION));
    return RunKdTool(QCoreApplication::arguments().mid(1));
}
