#include "ValueFile.h"

#include "IniFile.h"
#include "SafeFile.h"

QStringList ReadValueFile(const QString& path, const TProtocol& protocol)
{
    const IniFile ini(path);
    QStringList texts;
    for (int i = 1; i <= protocol.Count; ++i) {
        const TCommands& v = protocol.Commands[i];
        texts << ini.readString(protocol.SectionName, v.Name, QString::number(v.DefaultValue));
    }
    return texts;
}

TValueFileResult WriteValueFile(const QString& path, const QString& section,
                                const QList<QPair<QString, QString>>& rows)
{
    IniFile ini;
    for (const auto& row : rows)
        ini.writeString(section, row.first, row.second);
    const SafeFile::Result saved = SafeFile::save(path, ini.toData(), true);
    switch (saved.status) {
    case SafeFile::Status::Ok:
        return {};
    case SafeFile::Status::BackupDeleteFailed:
        return {false, QStringLiteral("Ne može da se obriše backup file.")};
    case SafeFile::Status::BackupCreateFailed:
        return {false, QStringLiteral("Ne može da se kreira backup file.")};
    case SafeFile::Status::WriteFailed:
        break;
    }
    return {false, path + QStringLiteral(": ") + saved.detail};
}
