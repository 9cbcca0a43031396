#include "core/TextArchive.h"

#include "common/Cp1250.h"

#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QRegularExpression>

namespace monitor {

namespace {

// The locale's time format with seconds, without the time zone the long form adds.
QString timeFormat()
{
    QString format = QLocale().timeFormat(QLocale::LongFormat);
    static const QRegularExpression zone(QStringLiteral("\\s*\\bt+\\b"));
    format.remove(zone);
    return format.trimmed();
}

} // namespace

QString TextArchiveName(const QString& xcl, const QDate& date)
{
    const QFileInfo info(xcl);
    const QString suffix = info.suffix();
    const QString base = suffix.isEmpty() ? xcl : xcl.left(xcl.size() - suffix.size() - 1);
    return base + u'_' + date.toString(QStringLiteral("yyyyMMdd")) + QStringLiteral(".txt");
}

bool WriteTextArchive(const QString& fileName, const TProtocol& protocol, const QDateTime& now)
{
    QFile file(fileName);
    const bool created = !file.exists();
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append))
        return false;
    QString text;
    if (created) {
        text += QStringLiteral("Datum\tVreme");
        for (int i = 1; i <= protocol.Count; ++i) {
            if (protocol.Commands[i].Enabled)
                text += QStringLiteral("\t\"") + protocol.Commands[i].Name + u'"';
        }
        text += QStringLiteral("\r\n");
    }
    const QLocale locale;
    text +=
        locale.toString(now.date(), QLocale::ShortFormat) + u'\t' + locale.toString(now.time(), timeFormat());
    for (int i = 1; i <= protocol.Count; ++i) {
        const TCommands& v = protocol.Commands[i];
        if (!v.Enabled)
            continue;
        text += u'\t';
        text += v.HasValue && !v.HasError ? v.DisplayText : QStringLiteral("error");
    }
    text += QStringLiteral("\r\n");
    const QByteArray bytes = common::Cp1250::fromUnicode(text);
    return file.write(bytes) == bytes.size() && file.flush();
}

} // namespace monitor
