#include "simulator/ParameterTable.h"

#include "common/Cp1250.h"
#include "simulator/ControllerMemory.h"

namespace sim {

namespace {

SimParameter P(const char* name, int offset, int size, char type, int def, quint8 attribute, qint64 min = 0,
               qint64 max = 0)
{
    SimParameter p;
    p.name = QString::fromUtf8(name);
    p.offset = offset;
    p.size = size;
    p.type = type;
    p.def = def;
    p.attribute = attribute;
    p.min = min;
    p.max = max;
    return p;
}

SimParameter F(const char* name, int offset, int decimals, int def, quint8 attribute, qint64 min, qint64 max)
{
    SimParameter p = P(name, offset, 2, 'f', def, attribute, min, max);
    p.decimals = decimals;
    return p;
}

SimParameter S(const char* name, int offset, int def, quint8 attribute, QStringList texts, qint8 modifier = 0)
{
    SimParameter p =
        P(name, offset, 1, 's', def << modifier, attribute, 0, qint64(texts.size() - 1) << modifier);
    p.texts = std::move(texts);
    p.modifier = modifier;
    return p;
}

SimParameter G(SimParameter p, SimParameter::Group g)
{
    p.group = g;
    return p;
}

QString quoted(const QString& s)
{
    return QLatin1Char('\'') + s + QLatin1Char('\'');
}

} // namespace

ParameterTable::ParameterTable(int model) : m_model(model)
{
    using G_ = SimParameter::Group;
    const bool big = model == 770;

    block(1, big ? QStringLiteral("Osnovni parametri KD-770") : QStringLiteral("Osnovni parametri"), 32);
    add(P("Adresa", 1, 1, 'd', 1, 1, 1, 63));
    add(S("Jezik", 2, 0, 2, {"Srpski", "English", "Deutsch", "Italiano", "Magyar"}));
    add(S("Rezim rada", 3, 0, 3, {"Automatski", "Poluautomatski", "Rucno"}));
    add(F("Max temperatura", 4, 1, 900, 4, 200, 1200));
    add(F("Min temperatura", 6, 1, 200, 5, 0, 500));
    add(F("Histereza", 8, 1, 15, 6, 0, 100));
    add(S("Fan mode", 12, 1, 7, {"Off", "Auto", "Manual"}));
    add(S("Smer ventilatora", 13, 0, 8, {"Levo", "Desno"}, 4));
    {
        SimParameter u = P("Period upisa", 14, 2, 'u', 59, 9, 0, 1439);
        u.modifier = 1; // shown in minutes, stored one less
        add(u);
    }
    add(P("Serijski broj", 16, 4, 'w', model * 10 + 1, 10, 0, 0));
    add(P("Korekcija sata", 20, 4, 'l', 0, 11, -86400, 86400));
    add(P("IP adresa", 24, 4, 'm', 0, 12));
    add(P("Maska izlaza", 28, 2, 'x', 0x03FF, 13));
    {
        SimParameter t = P("Ime susare", 32, 12, 'p', 0, 0);
        t.text = QByteArrayLiteral("Susara 1");
        add(t);
    }
    add(S("Alarm", 44, 1, 14, {"Iskljucen", "Ukljucen"}));
    closeBlock(45);

    block(2, QStringLiteral("Proces"), 33);
    add(F("Gradijent zagrevanja", 1, 1, 50, 1, 5, 200));
    add(P("Vreme zagrevanja", 3, 2, 'd', 6, 2, 1, 48));
    add(F("Kraj MC", 5, 1, 100, 3, 40, 300));
    add(P("Vreme kondicioniranja", 7, 2, 'd', 8, 4, 0, 72));
    add(P("Vreme hladjenja", 9, 2, 'd', 6, 5, 0, 48));
    add(S("Prskanje", 11, 1, 6, {"Ne", "Da"}));
    add(P("Klapne min", 12, 1, 'd', 5, 7, 0, 100));
    add(P("Klapne max", 13, 1, 'd', 95, 8, 0, 100));
    add(F("Brzina ventilatora", 14, 1, 800, 9, 200, 1000));
    add(P("Tip drveta", 16, 1, 'd', 1, 10, 1, 3));
    add(P("Debljina", 17, 1, 'd', 32, 11, 10, 120));
    closeBlock(18);

    block(3, QStringLiteral("Kalibracija"), 34);
    add(G(P("Offset Temp 1", 1, 2, 'd', 0, 1, -200, 200), G_::Calibration));
    add(G(P("Offset Temp 2", 3, 2, 'd', 0, 2, -200, 200), G_::Calibration));
    add(G(P("Offset EMC 1", 5, 2, 'd', 0, 3, -100, 100), G_::Calibration));
    add(G(P("Offset EMC 2", 7, 2, 'd', 0, 4, -100, 100), G_::Calibration));
    {
        SimParameter gain = F("Pojacanje MC", 9, 2, 100, 5, 50, 200);
        add(G(gain, G_::Calibration));
    }
    add(G(P("Nula ventila", 11, 2, 'd', 120, 6, 0, 1000), G_::Calibration));
    closeBlock(13);

    block(4, QStringLiteral("Statistika"), 35);
    // Counters the controller keeps itself: readable singly, never written from outside.
    {
        SimParameter p = G(P("Broj tura", 1, 4, 'w', 0, 1), G_::Statistics);
        p.min = p.max = -1; // marks read-only
        add(p);
        p = G(P("Sati rada", 5, 4, 'w', 0, 2), G_::Statistics);
        p.min = p.max = -1;
        add(p);
        p = G(P("Energija kWh", 9, 4, 'w', 0, 3), G_::Statistics);
        p.min = p.max = -1;
        add(p);
    }
    add(G(P("Broj restarta", 13, 2, 'd', 0, 4, 0, 32767), G_::Debug));
    add(G(P("Poslednja greska", 15, 2, 'x', 0, 5), G_::Debug));
    add(G(P("Watchdog", 17, 2, 'd', 0, 6, 0, 32767), G_::Debug));
    closeBlock(19);
}

void ParameterTable::block(int page, const QString& name, quint8 command)
{
    m_page = page;
    m_command = command;
    m_blocks << name;
    SimParameter head = P("Head", 0, 1, 'd', 1, 0);
    head.group = SimParameter::Group::Frame;
    head.page = page;
    m_params.push_back(head);
}

void ParameterTable::add(SimParameter p)
{
    p.page = m_page;
    if (p.type != 'p')
        p.command = m_command;
    m_params.push_back(std::move(p));
}

void ParameterTable::closeBlock(int csmOffset)
{
    SimParameter csm = P("csm", csmOffset, 1, 'd', 0, 0);
    csm.group = SimParameter::Group::Frame;
    csm.page = m_page;
    m_params.push_back(csm);
}

const SimParameter* ParameterTable::find(quint8 command, quint8 attribute) const
{
    if (command == 255)
        return nullptr;
    for (const SimParameter& p : m_params) {
        if (p.command == command && p.attribute == attribute)
            return &p;
    }
    return nullptr;
}

const SimParameter* ParameterTable::findByName(int page, const QString& name) const
{
    for (const SimParameter& p : m_params) {
        if (p.page == page && p.name == name)
            return &p;
    }
    return nullptr;
}

qint64 ParameterTable::readValue(const ControllerMemory& memory, const SimParameter& p)
{
    const char* b = memory.page(p.page) + p.offset;
    quint32 v = 0;
    const int n = p.size == 4 ? 4 : (p.size == 2 ? 2 : 1);
    for (int i = 0; i < n; ++i)
        v = (v << 8) | static_cast<quint8>(b[i]);
    return v;
}

void ParameterTable::writeValue(ControllerMemory& memory, const SimParameter& p, qint64 value)
{
    char* b = memory.page(p.page) + p.offset;
    const int n = p.size == 4 ? 4 : (p.size == 2 ? 2 : 1);
    for (int i = 0; i < n; ++i)
        b[i] = static_cast<char>((value >> ((n - 1 - i) * 8)) & 0xFF);
}

void ParameterTable::stampPage(ControllerMemory& memory, int page) const
{
    const SimParameter* head = findByName(page, QStringLiteral("Head"));
    const SimParameter* csm = findByName(page, QStringLiteral("csm"));
    if (!head || !csm)
        return;
    memory.setByte(page, head->offset, 1);
    memory.setAdditiveChecksum(page, head->offset, csm->offset);
    memory.sealSelf(page);
}

void ParameterTable::initialize(ControllerMemory& memory, SimParameter::Group group) const
{
    QList<int> pages;
    for (const SimParameter& p : m_params) {
        if (p.group == SimParameter::Group::Frame)
            continue;
        if (group != SimParameter::Group::Frame && p.group != group)
            continue;
        if (p.type == 'p') {
            char* b = memory.page(p.page) + p.offset;
            for (int i = 0; i < p.size; ++i)
                b[i] = i < p.text.size() ? p.text.at(i) : '\0';
        } else if (p.type == 'm' && p.def == 0) {
            writeValue(memory, p, 0xC0A8010AL + p.page); // 192.168.1.x
        } else {
            writeValue(memory, p, p.def);
        }
        if (!pages.contains(p.page))
            pages << p.page;
    }
    for (int page : pages)
        stampPage(memory, page);
}

QByteArray ParameterTable::describe(const QString& title) const
{
    QStringList lines;
    lines << QStringLiteral("// %1").arg(title);
    lines << QStringLiteral(
        "// written by kiln-sim from the controller's own parameter table; do not edit by hand");
    lines << QStringLiteral("// VAR name, page, offset, size, spare, last text, default, command, attribute, "
                            "modifier, type, texts");
    // The first item of a description is never found as a block header, so a header of its own
    // (the whole controller, page 0) comes first.
    lines << QStringLiteral("SECTION %1 0").arg(quoted(QStringLiteral("KD-%1").arg(m_model)));
    int page = 0;
    for (const SimParameter& p : m_params) {
        if (p.page != page) {
            page = p.page;
            lines << QString();
            lines << QStringLiteral("// block %1").arg(page);
            lines << QStringLiteral("SECTION %1 %2").arg(quoted(m_blocks.value(page - 1))).arg(page);
        }
        QString type = QString(QLatin1Char(p.type));
        if (p.type == 'f')
            type = QString::number(p.decimals) + type;
        const int lastText = p.type == 's' ? int(p.texts.size()) - 1 : 0;
        const bool quote = p.name.contains(QLatin1Char(' '));
        QString line = QStringLiteral("VAR %1 %2 %3 %4 0 %5 %6 %7 %8 %9 %10")
                           .arg(quote ? quoted(p.name) : p.name)
                           .arg(p.page)
                           .arg(p.offset)
                           .arg(p.size)
                           .arg(lastText)
                           .arg(p.type == 'm' || p.type == 'p' ? 0 : qint16(p.def))
                           .arg(p.command)
                           .arg(p.attribute)
                           .arg(p.modifier)
                           .arg(type);
        for (const QString& t : p.texts)
            line += QLatin1Char(' ') + (t.contains(QLatin1Char(' ')) ? quoted(t) : t);
        lines << line;
    }
    return common::Cp1250::fromUnicode(lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n"));
}

} // namespace sim
