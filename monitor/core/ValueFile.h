#pragma once
// Value files (".val"): one INI section named by the description's SectionName, one key per
// variable Name with the value text as shown in the list. Saving keeps the old file as ".BAK".
#include "core/UCommands.h"

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

namespace monitor {

// The value texts of variables 1..Count (element 0 is variable 1): the file's text under the
// variable's name, or its DefaultValue in decimal when the file lacks the section or key.
QStringList ReadValueFile(const QString& path, const TProtocol& protocol);

struct TValueFileResult
{
    bool ok = true;
    QString message; // why the save stopped, for the person
};

// Writes the rows (name, value text) into the section; an existing file becomes the backup first.
TValueFileResult WriteValueFile(const QString& path, const QString& section,
                                const QList<QPair<QString, QString>>& rows);

} // namespace monitor
