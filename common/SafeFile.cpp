#include "common/SafeFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace common {

namespace SafeFile {

QString backupName(const QString& path)
{
    const QFileInfo info(path);
    const QString base = info.completeBaseName().isEmpty() ? info.fileName() : info.completeBaseName();
    return info.dir().filePath(base + QStringLiteral(".BAK"));
}

Result save(const QString& path, const QByteArray& data, bool makeBackup)
{
    if (makeBackup && QFileInfo::exists(path)) {
        const QString bak = backupName(path);
        if (QFileInfo::exists(bak) && !QFile::remove(bak))
            return {Status::BackupDeleteFailed, bak};
        // A copy, not a rename: should writing fail below, the original stays where it was.
        QFile original(path);
        if (!original.copy(bak))
            return {Status::BackupCreateFailed, original.errorString()};
    }
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return {Status::WriteFailed, file.errorString()};
    if (file.write(data) != data.size()) {
        const QString reason = file.errorString();
        file.cancelWriting();
        return {Status::WriteFailed, reason};
    }
    if (!file.commit())
        return {Status::WriteFailed, file.errorString()};
    return {};
}

} // namespace SafeFile

} // namespace common
