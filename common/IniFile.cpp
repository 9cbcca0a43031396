#include "common/IniFile.h"

#include "common/Cp1250.h"
#include "common/SafeFile.h"

#include <QFile>
#include <QFileInfo>

// SimpleIni is header-only when told so; this is the one place that includes it.
#define SI_NO_CONVERSION
#define SI_IMPLEMENTATION
#define SI_SUPPORT_IOSTREAMS 0
#include <SimpleIni.h>

namespace common {

struct IniFile::Impl
{
    CSimpleIniA ini{false, false, false};
    Impl()
    {
        ini.SetSpaces(false);
        ini.SetQuotes(false);
        ini.SetMultiKey(false);
        ini.SetMultiLine(false);
    }
};

namespace {

QByteArray enc(const QString& s)
{
    return Cp1250::fromUnicode(s);
}

// Collects what SimpleIni writes.
class ByteWriter : public CSimpleIniA::OutputWriter
{
public:
    QByteArray out;
    void Write(const char* buf) override { out.append(buf); }
};

} // namespace

IniFile::IniFile() : d(std::make_unique<Impl>()) {}

IniFile::IniFile(const QString& path) : d(std::make_unique<Impl>()), m_path(path)
{
    QFile file(path);
    if (!file.exists())
        return;
    if (!file.open(QIODevice::ReadOnly)) {
        m_loadError = file.errorString();
        return;
    }
    loadFromData(file.readAll());
}

IniFile::~IniFile() = default;

void IniFile::loadFromData(const QByteArray& bytes)
{
    d->ini.Reset();
    // SimpleIni stops at a NUL byte; such bytes have no place in a text file anyway.
    QByteArray text = bytes;
    text.replace('\0', ' ');
    d->ini.LoadData(text.constData(), static_cast<size_t>(text.size()));
    m_modified = false;
}

bool IniFile::sectionExists(const QString& section) const
{
    return d->ini.GetSectionSize(enc(section).constData()) >= 0;
}

bool IniFile::valueExists(const QString& section, const QString& key) const
{
    return d->ini.GetValue(enc(section).constData(), enc(key).constData(), nullptr) != nullptr;
}

QStringList IniFile::sections() const
{
    CSimpleIniA::TNamesDepend names;
    d->ini.GetAllSections(names);
    names.sort(CSimpleIniA::Entry::LoadOrder());
    QStringList out;
    for (const auto& n : names)
        out << Cp1250::toUnicode(QByteArray(n.pItem));
    return out;
}

QStringList IniFile::keys(const QString& section) const
{
    CSimpleIniA::TNamesDepend names;
    d->ini.GetAllKeys(enc(section).constData(), names);
    names.sort(CSimpleIniA::Entry::LoadOrder());
    QStringList out;
    for (const auto& n : names)
        out << Cp1250::toUnicode(QByteArray(n.pItem));
    return out;
}

QString IniFile::readString(const QString& section, const QString& key, const QString& def) const
{
    const char* v = d->ini.GetValue(enc(section).constData(), enc(key).constData(), nullptr);
    return v ? Cp1250::toUnicode(QByteArray(v)) : def;
}

qint64 IniFile::readInteger(const QString& section, const QString& key, qint64 def) const
{
    const QString text = readString(section, key).trimmed();
    if (text.isEmpty())
        return def;
    bool ok = false;
    qint64 value = 0;
    if (text.startsWith(u'$'))
        value = text.mid(1).toLongLong(&ok, 16);
    else if (text.startsWith(QLatin1String("0x"), Qt::CaseInsensitive))
        value = text.mid(2).toLongLong(&ok, 16);
    else
        value = text.toLongLong(&ok, 10);
    return ok ? value : def;
}

bool IniFile::readBool(const QString& section, const QString& key, bool def) const
{
    const QString text = readString(section, key).trimmed().toLower();
    if (text.isEmpty())
        return def;
    if (text == QLatin1String("false") || text == QLatin1String("no"))
        return false;
    if (text == QLatin1String("true") || text == QLatin1String("yes"))
        return true;
    bool ok = false;
    const qint64 value = text.toLongLong(&ok, 10);
    return ok ? value != 0 : def;
}

void IniFile::writeString(const QString& section, const QString& key, const QString& value)
{
    QByteArray v = enc(value);
    v.replace('\r', ' ').replace('\n', ' ').replace('\0', ' ');
    d->ini.SetValue(enc(section).constData(), enc(key).constData(), v.constData());
    m_modified = true;
}

void IniFile::writeInteger(const QString& section, const QString& key, qint64 value)
{
    writeString(section, key, QString::number(value));
}

void IniFile::writeBool(const QString& section, const QString& key, bool value)
{
    writeString(section, key, value ? QStringLiteral("1") : QStringLiteral("0"));
}

void IniFile::eraseSection(const QString& section)
{
    d->ini.Delete(enc(section).constData(), nullptr);
    m_modified = true;
}

void IniFile::deleteKey(const QString& section, const QString& key)
{
    d->ini.Delete(enc(section).constData(), enc(key).constData());
    m_modified = true;
}

QByteArray IniFile::toData() const
{
    ByteWriter writer;
    d->ini.Save(writer, false);
    // SimpleIni separates sections by two empty lines; one is the usual form. Values cannot hold
    // line breaks, so every run of line ends here is layout.
    QByteArray text = writer.out;
    text.replace("\r\n", "\n");
    while (text.contains("\n\n\n"))
        text.replace("\n\n\n", "\n\n");
    text.replace("\n", "\r\n");
    return text;
}

bool IniFile::save(QString* error)
{
    const SafeFile::Result r = SafeFile::save(m_path, toData());
    if (!r.ok()) {
        if (error)
            *error = r.detail;
        return false;
    }
    m_modified = false;
    return true;
}

} // namespace common
