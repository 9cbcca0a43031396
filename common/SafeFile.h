#pragma once
// Saving a file so that nothing is lost: the new contents go to a temporary file that replaces the
// old one only when completely written, and on request the old file is kept as a ".BAK" beside it.
#include <QByteArray>
#include <QString>

namespace common {

namespace SafeFile {

enum class Status {
    Ok,
    BackupDeleteFailed, // an old backup is in the way and cannot be replaced
    BackupCreateFailed, // the existing file could not be copied to the backup name
    WriteFailed,        // the new contents could not be written; the old file is untouched
};

struct Result
{
    Status status = Status::Ok;
    QString detail; // the file and the system's reason, for the message shown to the person
    bool ok() const { return status == Status::Ok; }
};

// The backup name of a file: same folder, extension replaced by ".BAK" ("a/x.bin" -> "a/x.BAK").
QString backupName(const QString& path);

// Writes data to path atomically. With makeBackup and an existing file, that file is first
// copied to backupName(path), replacing an older backup in one rename (so there always is one).
Result save(const QString& path, const QByteArray& data, bool makeBackup = false);

} // namespace SafeFile

} // namespace common
