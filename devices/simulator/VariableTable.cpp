#include "simulator/VariableTable.h"

#include "common/Cp1250.h"

namespace sim {

namespace {

void appendValue(QByteArray& out, qint64 raw, int width)
{
    for (int shift = (width - 1) * 8; shift >= 0; shift -= 8)
        out.append(static_cast<char>((raw >> shift) & 0xFF));
}

QString quoted(const QString& text)
{
    return QLatin1Char('\'') + text + QLatin1Char('\'');
}

const char* accessWord(VarAccess a)
{
    switch (a) {
    case VarAccess::ReadOnly:
        return "ro";
    case VarAccess::ReadWrite:
        return "rw";
    case VarAccess::WriteOnly:
        return "wo";
    case VarAccess::Hidden:
        return "hd";
    }
    return "ro";
}

} // namespace

void VariableTable::add(const SimVariable& v)
{
    const qsizetype i = static_cast<qsizetype>(m_vars.size());
    m_vars.push_back(v);
    if (!m_index.contains(key(v.code1, v.code3)))
        m_index.insert(key(v.code1, v.code3), i);
    if (!m_index.contains(key(v.code2, v.code3)))
        m_index.insert(key(v.code2, v.code3), i);
    m_stored.push_back(v.def);
}

const SimVariable* VariableTable::find(quint8 command, quint8 reg) const
{
    const auto it = m_index.constFind(key(command, reg));
    return it == m_index.constEnd() ? nullptr : &m_vars[static_cast<size_t>(*it)];
}

void VariableTable::setText(quint8 code, quint8 reg, const QByteArray& text)
{
    m_texts.insert(key(code, reg), text);
}

qint64 VariableTable::value(const SimVariable& v) const
{
    if (m_source) {
        if (const auto live = m_source(v))
            return *live;
    }
    return storedValue(v);
}

qint64 VariableTable::storedValue(const SimVariable& v) const
{
    return m_stored[indexOf(v)];
}

void VariableTable::setStoredValue(const SimVariable& v, qint64 value)
{
    m_stored[indexOf(v)] = value;
}

qint64 VariableTable::storedValue(quint8 code1, quint8 reg) const
{
    const SimVariable* v = find(code1, reg);
    return v ? storedValue(*v) : 0;
}

void VariableTable::setStoredValue(quint8 code1, quint8 reg, qint64 value)
{
    if (const SimVariable* v = find(code1, reg))
        setStoredValue(*v, value);
}

void VariableTable::resetValues()
{
    for (size_t i = 0; i < m_vars.size(); ++i)
        m_stored[i] = m_vars[i].def;
}

int VariableTable::valueWidth(char kind)
{
    return (kind == 'l' || kind == 'w' || kind == 'm' || kind == 'u') ? 4 : 2;
}

bool VariableTable::inRange(const SimVariable& v, qint64 raw) const
{
    if (v.kind == 'v' || v.kind == 'b' || (v.min == 0 && v.max == 0))
        return true;
    if (v.kind == 's' || v.kind == 'a')
        return raw >= 0 && raw <= v.max;
    return raw >= v.min && raw <= v.max;
}

std::optional<QByteArray> VariableTable::handle(const QByteArray& packet)
{
    if (packet.size() < 2)
        return std::nullopt;
    const auto cmd = static_cast<quint8>(packet.at(0));
    const auto reg = static_cast<quint8>(packet.at(1));
    bool known = false;
    for (const SimVariable& v : m_vars) {
        if (v.code1 == cmd || v.code2 == cmd) {
            known = true;
            break;
        }
    }
    if (!known)
        return std::nullopt;
    const SimVariable* v = find(cmd, reg);
    if (!v)
        return SimDevice::errorAnswer(BadCode, packet);

    QByteArray answer = packet.left(2);
    if (packet.size() == 2) {
        if (v->kind == 'q' || v->access == VarAccess::WriteOnly)
            return SimDevice::errorAnswer(NoError, packet); // an action has nothing to read
        if (cmd != v->code1)
            return SimDevice::errorAnswer(BadForm, packet);
        if (v->kind == 'c') {
            answer.append(m_texts.value(key(v->code1, v->code3)));
            answer.append('\0');
            return answer;
        }
        if (v->kind == 't') {
            // One payload for the whole table: member at position p sits at (p - 1) * width.
            const int width = v->code1 == 3 ? 4 : 2;
            int size = 0;
            for (const SimVariable& m : m_vars) {
                if (m.code1 == v->code1 && m.period == 255 && m.code3 > size)
                    size = m.code3;
            }
            QByteArray payload(size * width, '\0');
            for (const SimVariable& m : m_vars) {
                if (m.code1 != v->code1 || m.period != 255 || m.code3 == 0)
                    continue;
                QByteArray bytes;
                appendValue(bytes, value(m), width);
                payload.replace((m.code3 - 1) * width, width, bytes);
            }
            answer.append(payload);
            return answer;
        }
        appendValue(answer, value(*v), valueWidth(v->kind));
        return answer;
    }
    if (packet.size() != 4 && packet.size() != 6)
        return SimDevice::errorAnswer(BadForm, packet);
    if (cmd != v->code2 || v->access == VarAccess::ReadOnly || v->kind == 't' || v->kind == 'c')
        return SimDevice::errorAnswer(ReadOnly, packet);
    qint64 raw = 0;
    for (qsizetype i = 2; i < packet.size(); ++i)
        raw = (raw << 8) | static_cast<quint8>(packet.at(i));
    if (packet.size() == 4 && (v->kind == 'f' || v->kind == 'd'))
        raw = static_cast<qint16>(raw);
    else if (packet.size() == 6 && v->kind == 'l')
        raw = static_cast<qint32>(raw);
    if (!inRange(*v, raw))
        return SimDevice::errorAnswer(BadValue, packet);
    setStoredValue(*v, raw);
    if (m_hook)
        m_hook(*v, raw);
    answer.append(packet.mid(2));
    return answer;
}

QByteArray VariableTable::describe(const QString& protocol, const QString& section, const QString& file,
                                   const QString& title) const
{
    const bool ei = protocol == QLatin1String("EI_BISYNCH");
    QStringList lines;
    lines << QStringLiteral("// %1").arg(title);
    lines << QStringLiteral(
        "// written by kiln-sim from the device's own variable table; do not edit by hand");
    lines << QStringLiteral("PROT %1").arg(protocol);
    lines << QStringLiteral("SECTION %1").arg(section);
    lines << QStringLiteral("// name, enabled, period, access, min, max, default, read, write, register, "
                            "modifier, kind, items");
    for (const SimVariable& v : m_vars) {
        if (!file.isEmpty() && !v.files.contains(file))
            continue;
        QString codes;
        if (ei) {
            codes = QStringLiteral("%1 %2 %3")
                        .arg(QChar(v.code1))
                        .arg(QChar(v.code2))
                        .arg(v.code3 ? QChar(v.code3) : QChar(u'0'));
        } else {
            codes = QStringLiteral("%1 %2 %3").arg(v.code1).arg(v.code2).arg(v.code3);
        }
        QString kind = QString(QLatin1Char(v.kind));
        if (v.kind == 'f')
            kind = QString::number(v.decimals) + kind;
        QString line = QStringLiteral("VAR %1 1 %2 %3 %4 %5 %6 %7 %8 %9")
                           .arg(quoted(v.name))
                           .arg(v.period)
                           .arg(QLatin1String(accessWord(v.access)))
                           .arg(v.min)
                           .arg(v.max)
                           .arg(v.def)
                           .arg(codes)
                           .arg(v.modifier)
                           .arg(kind);
        if (v.kind == 's') {
            for (const QString& item : v.items)
                line += QLatin1Char(' ') + quoted(item);
        }
        lines << line;
    }
    return common::Cp1250::fromUnicode(lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n"));
}

} // namespace sim
