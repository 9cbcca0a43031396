#pragma once
// kdtool: the configurator's page and file operations without a window, for scripts and cron.
#include <QStringList>

namespace conf {

// Runs one kdtool command line (arguments without the program name); the process exit status:
// 0 when the operation succeeded, 1 when it failed, 2 for a wrong command line.
int RunKdTool(const QStringList& arguments);

} // namespace conf
