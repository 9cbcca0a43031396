#include "core/DatabaseArchive.h"

#include "common/SafeFile.h"

#include <QAtomicInteger>
#include <QFileInfo>
#include <QHash>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>
#include <algorithm>
#include <map>

namespace monitor {

namespace {

const QString kWriteError = QStringLiteral("Greška snimanja u fajl: ");

// One connection of its own for each use: the window's archive and an export never share one,
// and nothing stays open between archive times (a file moved away is simply created again).
class TArchiveConnection
{
public:
    TArchiveConnection(const QString& fileName, bool create, int busyMs = 5000)
    {
        static QAtomicInteger<quint64> counter;
        m_name = QStringLiteral("monitor-archive-%1").arg(counter.fetchAndAddRelaxed(1));
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_name);
        db.setDatabaseName(fileName);
        // A second reader or writer (an export while the monitor archives) waits instead of failing.
        const QString busy = QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(std::max(0, busyMs));
        db.setConnectOptions(create ? busy : busy + QStringLiteral(";QSQLITE_OPEN_READONLY"));
        if (!db.isValid()) {
            m_error = db.lastError().text();
            return;
        }
        if (!db.open()) {
            m_error = db.lastError().text();
            return;
        }
        m_open = true;
    }
    ~TArchiveConnection()
    {
        {
            QSqlDatabase db = QSqlDatabase::database(m_name, false);
            if (db.isOpen())
                db.close();
        }
        QSqlDatabase::removeDatabase(m_name);
    }
    TArchiveConnection(const TArchiveConnection&) = delete;
    TArchiveConnection& operator=(const TArchiveConnection&) = delete;

    bool isOpen() const { return m_open; }
    QString error() const { return m_error; }
    QSqlDatabase db() const { return QSqlDatabase::database(m_name, false); }

private:
    QString m_name;
    QString m_error;
    bool m_open = false;
};

QString reasonOf(const QSqlQuery& q)
{
    return q.lastError().text();
}

// The table and its index; both kept when they exist.
bool createSchema(QSqlDatabase& db, QString& reason)
{
    QSqlQuery q(db);
    if (!q.exec(QStringLiteral("CREATE TABLE IF NOT EXISTS readings ("
                               "time INTEGER NOT NULL, name TEXT NOT NULL, value_text TEXT NOT NULL, "
                               "value REAL, error INTEGER NOT NULL)"))) {
        reason = reasonOf(q);
        return false;
    }
    if (!q.exec(QStringLiteral("CREATE INDEX IF NOT EXISTS readings_time_name ON readings (time, name)"))) {
        reason = reasonOf(q);
        return false;
    }
    // The trend of one variable reads by name, then time.
    if (!q.exec(QStringLiteral("CREATE INDEX IF NOT EXISTS readings_name_time ON readings (name, time)"))) {
        reason = reasonOf(q);
        return false;
    }
    return true;
}

QString csvCell(const QString& text)
{
    if (!text.contains(u',') && !text.contains(u'"') && !text.contains(u'\n') && !text.contains(u'\r'))
        return text;
    QString quoted = text;
    quoted.replace(QStringLiteral("\""), QStringLiteral("\"\""));
    return u'"' + quoted + u'"';
}

} // namespace

bool IsDatabaseArchive(const QString& xcl)
{
    return xcl.endsWith(QLatin1String(".sqlite"), Qt::CaseSensitive);
}

bool IsNumericKind(uint8_t kind)
{
    switch (kind) {
    case vkFixed:
    case vkInt16:
    case vkUInt32Off:
    case vkInt32:
    case vkUInt32:
    case vkBit:
        return true;
    default:
        return false;
    }
}

std::optional<double> NumericValue(const TCommands& v)
{
    if (!v.HasValue || v.HasError || !IsNumericKind(v.ValueKind))
        return std::nullopt;
    // The shown text is the value: a fixed-point "error" (the -32768 mark) is no number.
    double value = 0.0;
    if (!ParseFixed(v.DisplayText, value))
        return std::nullopt;
    return value;
}

QString WriteDatabaseArchive(const QString& fileName, const TProtocol& protocol, const QDateTime& now,
                             int busyMs)
{
    const QString failed = kWriteError + fileName;
    TArchiveConnection connection(fileName, true, busyMs);
    if (!connection.isOpen())
        return failed + u'\n' + connection.error();
    QSqlDatabase db = connection.db();
    QString reason;
    if (!createSchema(db, reason))
        return failed + u'\n' + reason;
    if (!db.transaction())
        return failed + u'\n' + db.lastError().text();
    QSqlQuery insert(db);
    bool ok = insert.prepare(
        QStringLiteral("INSERT INTO readings (time, name, value_text, value, error) VALUES (?, ?, ?, ?, ?)"));
    const qint64 time = now.toSecsSinceEpoch();
    for (int i = 1; ok && i <= protocol.Count; ++i) {
        const TCommands& v = protocol.Commands[i];
        if (!v.Enabled)
            continue;
        const bool valid = v.HasValue && !v.HasError;
        const std::optional<double> number = NumericValue(v);
        insert.bindValue(0, time);
        insert.bindValue(1, v.Name);
        insert.bindValue(2, valid ? v.DisplayText : QStringLiteral("error"));
        insert.bindValue(3, number ? QVariant(*number) : QVariant(QMetaType(QMetaType::Double)));
        insert.bindValue(4, valid ? 0 : 1);
        ok = insert.exec();
    }
    if (!ok) {
        reason = reasonOf(insert);
        insert.finish();
        db.rollback();
        return failed + u'\n' + reason;
    }
    insert.finish();
    if (!db.commit()) {
        reason = db.lastError().text();
        db.rollback();
        return failed + u'\n' + reason;
    }
    return {};
}

bool ReadDatabaseArchive(const QString& fileName, const QDateTime& from, const QDateTime& to,
                         std::vector<TArchiveRow>& rows, QString& error)
{
    rows.clear();
    // Opening a missing file would create an empty database where the person mistyped a name.
    if (!QFileInfo(fileName).isFile()) {
        error = QStringLiteral("no such archive file: ") + fileName;
        return false;
    }
    TArchiveConnection connection(fileName, false);
    if (!connection.isOpen()) {
        error = connection.error();
        return false;
    }
    QSqlQuery q(connection.db());
    q.setForwardOnly(true);
    if (!q.prepare(QStringLiteral("SELECT time, name, value_text, value, error FROM readings "
                                  "WHERE time >= ? AND time <= ? ORDER BY time, rowid"))) {
        error = reasonOf(q);
        return false;
    }
    q.bindValue(0, from.toSecsSinceEpoch());
    q.bindValue(1, to.toSecsSinceEpoch());
    if (!q.exec()) {
        error = reasonOf(q);
        return false;
    }
    while (q.next()) {
        TArchiveRow row;
        row.time = q.value(0).toLongLong();
        row.name = q.value(1).toString();
        row.text = q.value(2).toString();
        if (!q.value(3).isNull())
            row.value = q.value(3).toDouble();
        row.error = q.value(4).toInt() != 0;
        rows.push_back(std::move(row));
    }
    if (q.lastError().isValid()) {
        error = reasonOf(q);
        rows.clear();
        return false;
    }
    return true;
}

bool ReadDatabaseTrend(const QString& fileName, const QString& name, qint64 from, qint64 to,
                       std::vector<TArchivePoint>& points, QString& error)
{
    points.clear();
    if (!QFileInfo(fileName).isFile()) {
        error = QStringLiteral("no such archive file: ") + fileName;
        return false;
    }
    TArchiveConnection connection(fileName, false);
    if (!connection.isOpen()) {
        error = connection.error();
        return false;
    }
    QSqlQuery q(connection.db());
    q.setForwardOnly(true);
    if (!q.prepare(
            QStringLiteral("SELECT time, value, error FROM readings "
                           "WHERE name = ? AND time >= ? AND time <= ? ORDER BY time, rowid LIMIT ?"))) {
        error = reasonOf(q);
        return false;
    }
    q.bindValue(0, name);
    q.bindValue(1, from);
    q.bindValue(2, to);
    q.bindValue(3, kMaxTrendPoints);
    if (!q.exec()) {
        error = reasonOf(q);
        return false;
    }
    while (q.next()) {
        TArchivePoint point;
        point.time = q.value(0).toLongLong();
        if (!q.value(1).isNull() && q.value(2).toInt() == 0)
            point.value = q.value(1).toDouble();
        points.push_back(point);
    }
    if (q.lastError().isValid()) {
        error = reasonOf(q);
        points.clear();
        return false;
    }
    return true;
}

QByteArray ArchiveRowsToCsv(const std::vector<TArchiveRow>& rows)
{
    QStringList names;
    QHash<QString, int> column;
    for (const TArchiveRow& row : rows) {
        if (!column.contains(row.name)) {
            column.insert(row.name, int(names.size()));
            names << row.name;
        }
    }
    QString text = QStringLiteral("Time");
    for (const QString& name : names)
        text += u',' + csvCell(name);
    text += QStringLiteral("\r\n");
    size_t i = 0;
    while (i < rows.size()) {
        const qint64 time = rows[i].time;
        QStringList cells(names.size());
        for (; i < rows.size() && rows[i].time == time; ++i) {
            const TArchiveRow& row = rows[i];
            cells[column.value(row.name)] = row.value ? QString::number(*row.value, 'g', 15) : row.text;
        }
        text += QDateTime::fromSecsSinceEpoch(time).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        for (const QString& cell : cells)
            text += u',' + csvCell(cell);
        text += QStringLiteral("\r\n");
    }
    return text.toUtf8();
}

bool ExportDatabaseArchive(const QString& fileName, const QDateTime& from, const QDateTime& to,
                           const QString& out, QString& error)
{
    std::vector<TArchiveRow> rows;
    if (!ReadDatabaseArchive(fileName, from, to, rows, error))
        return false;
    const common::SafeFile::Result saved = common::SafeFile::save(out, ArchiveRowsToCsv(rows));
    if (!saved.ok()) {
        error = QStringLiteral("cannot write ") + out + QStringLiteral(": ") + saved.detail;
        return false;
    }
    return true;
}

} // namespace monitor
