#pragma once
// The text archive: tab-separated lines of the enabled variables' values, one line per archive
// time, appended to a daily file; the header is written when the file is created. Also used by
// the board panel's save button.
#include "core/UCommands.h"

#include <QDate>
#include <QDateTime>
#include <QString>

namespace monitor {

// The daily file of an archive named xcl: xcl without its extension, "_", yyyyMMdd, ".txt".
QString TextArchiveName(const QString& xcl, const QDate& date);

// Appends one data line (date and time of now in the locale's short date and time formats, then
// each enabled variable's text, or "error" without a valid value). False when the file cannot be
// opened or written.
bool WriteTextArchive(const QString& fileName, const TProtocol& protocol, const QDateTime& now);

} // namespace monitor
