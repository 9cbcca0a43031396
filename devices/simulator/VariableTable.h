#pragma once
// A device's monitor variables, addressed by command code and register: their kinds, access and
// limits, the values written to them, and the answers to read and write requests. The same table
// writes the monitor's ".var" descriptions of the device, so the files cannot drift from it.
#include "simulator/SimDevice.h"

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <vector>

namespace sim {

enum class VarAccess { ReadOnly, ReadWrite, WriteOnly, Hidden };

struct SimVariable
{
    QString name;
    quint8 code1 = 0; // read command
    quint8 code2 = 0; // write command
    quint8 code3 = 0; // register (for table members: position in the table)
    char kind = 'd';  // f d u l w s x v a c b m t q
    int decimals = 0; // kind f
    VarAccess access = VarAccess::ReadOnly;
    qint32 min = 0, max = 0, def = 0; // raw units; min == max == 0: no limit (kind v: field descriptors)
    qint8 modifier = 0;
    QStringList items; // kind s
    int period = 1;    // polling period written to the description; 255 for table members
    QStringList files; // the descriptions (action names such as "Measure") that list the variable
};

class VariableTable
{
public:
    // Live value of a variable; nullopt means "the value stored in the table".
    using ValueSource = std::function<std::optional<qint64>(const SimVariable&)>;
    // Called after a write was stored (a device may act on it).
    using WriteHook = std::function<void(const SimVariable&, qint64)>;

    void add(const SimVariable& v);
    const std::vector<SimVariable>& variables() const { return m_vars; }
    const SimVariable* find(quint8 command, quint8 reg) const;
    void setValueSource(ValueSource source) { m_source = std::move(source); }
    void setWriteHook(WriteHook hook) { m_hook = std::move(hook); }
    // Text of kind c variables (zero-terminated on the wire).
    void setText(quint8 code, quint8 reg, const QByteArray& text);

    // The stored or live raw value of a variable.
    qint64 value(const SimVariable& v) const;
    qint64 storedValue(quint8 code1, quint8 reg) const;
    void setStoredValue(quint8 code1, quint8 reg, qint64 value);
    // The same for a variable of this table (by identity, for tables whose codes repeat).
    qint64 storedValue(const SimVariable& v) const;
    void setStoredValue(const SimVariable& v, qint64 value);
    // Every stored value back to its default.
    void resetValues();

    // Answer packet for a request addressed to a variable, or nothing when no variable uses the
    // command byte at all (the device may know the command otherwise).
    std::optional<QByteArray> handle(const QByteArray& packet);

    // Bytes a value of this kind takes in an answer: 4 for kinds l, w, m and u, otherwise 2.
    static int valueWidth(char kind);
    // The ".var" description of the variables listed under one action name (all when empty).
    QByteArray describe(const QString& protocol, const QString& section, const QString& file,
                        const QString& title) const;

private:
    static quint32 key(quint8 code, quint8 reg) { return (quint32(code) << 8) | reg; }
    bool inRange(const SimVariable& v, qint64 raw) const;
    size_t indexOf(const SimVariable& v) const { return size_t(&v - m_vars.data()); }

    std::vector<SimVariable> m_vars;
    QHash<quint32, qsizetype> m_index; // (code1 or code2, register) -> variable
    std::vector<qint64> m_stored;      // raw value of each variable, by position
    QHash<quint32, QByteArray> m_texts;
    ValueSource m_source;
    WriteHook m_hook;
};

} // namespace sim
