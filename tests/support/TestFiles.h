#pragma once
// Real files for tests: the bytes of a file, and a file written with given bytes.
#include <QByteArray>
#include <QString>

namespace kilntest {

// The whole file; ifMissing when it cannot be read.
QByteArray readFile(const QString& path, const QByteArray& ifMissing = QByteArray());
// Writes the bytes as the whole file (created or replaced); false when that failed.
bool writeFile(const QString& path, const QByteArray& data);

} // namespace kilntest
