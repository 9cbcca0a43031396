#pragma once
// Where a program of the suite finds its data files (help pages, example descriptions), counted
// from the folder of the running program, never from where it was built:
//   1. beside the program: <program folder>/<relative> (the build tree copies them there);
//   2. the installed layout: <program folder>/../share/kiln-suite/<relative>.
#include <QString>
#include <QStringList>

namespace common {

// The folders searched, first one first, for a program in programDir.
QStringList dataFolders(const QString& programDir);

// The first existing file or folder for relative ("help/Monivar.htm") below dataFolders(programDir);
// when none exists, the installed place (what a message about the missing file names).
QString findDataFile(const QString& programDir, const QString& relative);

// findDataFile() for the running program (QCoreApplication::applicationDirPath()).
QString findDataFile(const QString& relative);

} // namespace common
