#include "common/IniFile.h"

#include "common/Cp1250.h"
#include "common/SafeFile.h"

#include <QByteArrayView>
#include <QFile>
#include <QHash>
#include <QVarLengthArray>
#include <algorithm>
#include <vector>

namespace common {

namespace {

// One line of the file: an entry ("key=value") or text kept as it stands (comments, blank lines).
struct Line
{
    bool entry = false;
    QByteArray key;   // entries only
    QByteArray value; // entries only; for text, the text itself
};

struct Section
{
    QByteArray name; // empty only for the lines before the first section
    std::vector<Line> lines;
};

bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\v' || c == '\f';
}

QByteArrayView trimmedView(QByteArrayView s)
{
    qsizetype b = 0;
    qsizetype e = s.size();
    while (b < e && isBlank(s[b]))
        ++b;
    while (e > b && isBlank(s[e - 1]))
        --e;
    return s.sliced(b, e - b);
}

// Letter case is ignored in the ASCII range only, so that a name's bytes decide the match the same
// way on every system.
bool sameName(QByteArrayView a, QByteArrayView b)
{
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        char x = a[i];
        char y = b[i];
        if (x >= 'A' && x <= 'Z')
            x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z')
            y = static_cast<char>(y - 'A' + 'a');
        if (x != y)
            return false;
    }
    return true;
}

// The name in lower case (ASCII); a name without capitals is shared, not copied.
QByteArray foldedName(const QByteArray& name)
{
    qsizetype i = 0;
    while (i < name.size() && !(name.at(i) >= 'A' && name.at(i) <= 'Z'))
        ++i;
    if (i == name.size())
        return name;
    QByteArray f = name;
    char* c = f.data();
    for (; i < f.size(); ++i)
        if (c[i] >= 'A' && c[i] <= 'Z')
            c[i] = static_cast<char>(c[i] - 'A' + 'a');
    return f;
}

// What a text becomes on its line: the bytes that would end the line (or, in a name, end the
// name) become blanks, and blanks around it are dropped, as they are when the line is read. The
// bytes stay on the stack for the usual short text, since names are looked up at every read.
class LineText
{
public:
    LineText(const QString& text, char alsoBlank)
    {
        m_bytes.resize(text.size());
        const QChar* c = text.constData();
        qsizetype i = 0;
        for (; i < text.size() && c[i].unicode() < 0x80; ++i)
            m_bytes[i] = static_cast<char>(c[i].unicode());
        if (i < text.size()) {
            const QByteArray encoded = Cp1250::fromUnicode(text);
            m_bytes.resize(encoded.size());
            std::copy(encoded.cbegin(), encoded.cend(), m_bytes.begin());
        }
        for (char& b : m_bytes)
            if (b == '\0' || b == '\r' || b == '\n' || (alsoBlank && b == alsoBlank))
                b = ' ';
        m_view = trimmedView(QByteArrayView(m_bytes.constData(), m_bytes.size()));
    }
    // The view points into the object itself.
    LineText(const LineText&) = delete;
    LineText& operator=(const LineText&) = delete;
    QByteArrayView view() const { return m_view; }

private:
    QVarLengthArray<char, 128> m_bytes;
    QByteArrayView m_view;
};

// A section name cannot hold "]"; empty means no section can have that name.
class SectionName : public LineText
{
public:
    explicit SectionName(const QString& section) : LineText(section, ']') {}
};

// A key cannot hold "=" and cannot begin like a section line or a comment; such a key is not
// stored (empty view), since it could not be read back as the same key.
class KeyName : public LineText
{
public:
    explicit KeyName(const QString& key) : LineText(key, '=')
    {
        const QByteArrayView k = LineText::view();
        m_usable = !k.isEmpty() && k[0] != '[' && k[0] != ';' && k[0] != '#';
    }
    QByteArrayView view() const { return m_usable ? LineText::view() : QByteArrayView(); }

private:
    bool m_usable = false;
};

} // namespace

struct IniFile::Impl
{
    // A line that could not be read: its number and its first bytes, put into words when asked.
    struct DamagedLine
    {
        int number = 0;
        QByteArray start;
    };

    std::vector<Section> sections{Section{}}; // [0]: the lines before the first section
    std::vector<DamagedLine> damage;

    Section* find(QByteArrayView name)
    {
        if (name.isEmpty())
            return nullptr;
        for (std::size_t i = 1; i < sections.size(); ++i)
            if (sameName(sections[i].name, name))
                return &sections[i];
        return nullptr;
    }
    const Section* find(QByteArrayView name) const { return const_cast<Impl*>(this)->find(name); }

    static Line* findKey(Section& s, QByteArrayView key)
    {
        for (Line& l : s.lines)
            if (l.entry && sameName(l.key, key))
                return &l;
        return nullptr;
    }

    Section& sectionFor(QByteArrayView name)
    {
        if (Section* s = find(name))
            return *s;
        // A new section follows an empty line, as sections are laid out in the settings files.
        Section& last = sections.back();
        const bool hasContent = sections.size() > 1 || !last.lines.empty();
        if (hasContent &&
            (last.lines.empty() || last.lines.back().entry || !last.lines.back().value.isEmpty()))
            last.lines.push_back(Line{});
        sections.push_back(Section{name.toByteArray(), {}});
        return sections.back();
    }

    void parse(const QByteArray& bytes);
};

void IniFile::Impl::parse(const QByteArray& bytes)
{
    sections.assign(1, Section{});
    damage.clear();
    Section lost; // lines under a header without a name: nobody can read them
    bool inLost = false;
    std::size_t current = 0;
    // Sections and keys by their name in one letter case, so that a long file (or a damaged one
    // with thousands of names) reads in time proportional to its length; the first of equal
    // names holds, as in find() and findKey(). A short list is searched as it is: building an
    // index would cost more than it saves.
    constexpr std::size_t kIndexFrom = 16;
    QHash<QByteArray, std::size_t> sectionAt;
    std::vector<QHash<QByteArray, std::size_t>> keyAt(1);
    const auto sectionIndex = [&](const QByteArray& name) -> std::size_t {
        if (sections.size() <= kIndexFrom) {
            for (std::size_t i = 1; i < sections.size(); ++i)
                if (sameName(sections[i].name, name))
                    return i;
            return 0;
        }
        if (sectionAt.isEmpty())
            for (std::size_t i = 1; i < sections.size(); ++i)
                sectionAt.insert(foldedName(sections[i].name), i);
        return sectionAt.value(foldedName(name), 0);
    };
    const auto keyIndex = [&](std::size_t section, const QByteArray& key) -> qsizetype {
        const std::vector<Line>& lines = sections[section].lines;
        QHash<QByteArray, std::size_t>& keys = keyAt[section];
        if (lines.size() <= kIndexFrom) {
            for (std::size_t i = 0; i < lines.size(); ++i)
                if (lines[i].entry && sameName(lines[i].key, key))
                    return qsizetype(i);
            return -1;
        }
        if (keys.isEmpty())
            for (std::size_t i = 0; i < lines.size(); ++i)
                if (lines[i].entry)
                    keys.insert(foldedName(lines[i].key), i);
        const auto found = keys.constFind(foldedName(key));
        return found == keys.cend() ? -1 : qsizetype(*found);
    };
    // Lines end at CR LF, a lone LF or a lone CR; a NUL byte has no place in a text file and reads
    // as a blank.
    QByteArray text = bytes;
    text.replace('\0', ' ');
    qsizetype pos = 0;
    int number = 0;
    while (pos < text.size()) {
        qsizetype end = pos;
        while (end < text.size() && text.at(end) != '\r' && text.at(end) != '\n')
            ++end;
        // Views into the text: only what is kept is copied.
        const QByteArrayView raw(text.constData() + pos, end - pos);
        pos = end;
        if (pos < text.size()) {
            const bool cr = text.at(pos) == '\r';
            ++pos;
            if (cr && pos < text.size() && text.at(pos) == '\n')
                ++pos;
        }
        ++number;

        const QByteArrayView line = trimmedView(raw);
        const auto damaged = [&] {
            damage.push_back(
                DamagedLine{number, raw.first(std::min<qsizetype>(raw.size(), 80)).toByteArray()});
        };
        std::vector<Line>& lines = inLost ? lost.lines : sections[current].lines;
        if (line.isEmpty()) {
            lines.push_back(Line{});
            continue;
        }
        if (line[0] == ';' || line[0] == '#') {
            lines.push_back(Line{false, {}, raw.toByteArray()});
            continue;
        }
        if (line[0] == '[') {
            const qsizetype close = line.indexOf(']');
            // A header that lost its closing bracket still names its section: the keys under it are
            // kept where they belong, and the line counts as damage.
            const QByteArray name =
                trimmedView(close < 0 ? line.sliced(1) : line.sliced(1, close - 1)).toByteArray();
            if (close < 0 || name.isEmpty())
                damaged();
            inLost = name.isEmpty();
            if (inLost)
                continue;
            if (const std::size_t found = sectionIndex(name)) {
                current = found;
            } else {
                sections.push_back(Section{name, {}});
                keyAt.emplace_back();
                current = sections.size() - 1;
                if (!sectionAt.isEmpty())
                    sectionAt.insert(foldedName(name), current);
            }
            continue;
        }
        const qsizetype eq = line.indexOf('=');
        const QByteArray key = eq > 0 ? trimmedView(line.first(eq)).toByteArray() : QByteArray();
        if (key.isEmpty() || inLost || current == 0) {
            // Not an entry, an entry without a name, or one outside every section: nobody can read
            // it, so it is not kept.
            damaged();
            continue;
        }
        const QByteArray value = trimmedView(line.sliced(eq + 1)).toByteArray();
        const qsizetype found = keyIndex(current, key);
        if (found >= 0) {
            lines[found].value = value; // a repeated key: the later value holds
        } else {
            if (!keyAt[current].isEmpty())
                keyAt[current].insert(foldedName(key), lines.size());
            lines.push_back(Line{true, key, value});
        }
    }
}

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
    d->parse(bytes);
    m_modified = false;
}

QStringList IniFile::damage() const
{
    QStringList out;
    for (const Impl::DamagedLine& l : d->damage)
        out << QStringLiteral("line %1: \"%2\"").arg(l.number).arg(Cp1250::toUnicode(l.start));
    return out;
}

bool IniFile::sectionExists(const QString& section) const
{
    return d->find(SectionName(section).view()) != nullptr;
}

bool IniFile::valueExists(const QString& section, const QString& key) const
{
    Section* s = d->find(SectionName(section).view());
    const KeyName k(key);
    return s && !k.view().isEmpty() && Impl::findKey(*s, k.view());
}

QStringList IniFile::sections() const
{
    QStringList out;
    for (std::size_t i = 1; i < d->sections.size(); ++i)
        out << Cp1250::toUnicode(d->sections[i].name);
    return out;
}

QStringList IniFile::keys(const QString& section) const
{
    QStringList out;
    if (const Section* s = d->find(SectionName(section).view()))
        for (const Line& l : s->lines)
            if (l.entry)
                out << Cp1250::toUnicode(l.key);
    return out;
}

QString IniFile::readString(const QString& section, const QString& key, const QString& def) const
{
    Section* s = d->find(SectionName(section).view());
    const KeyName k(key);
    const Line* l = s && !k.view().isEmpty() ? Impl::findKey(*s, k.view()) : nullptr;
    return l ? Cp1250::toUnicode(l->value) : def;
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
    const SectionName s(section);
    const KeyName k(key);
    if (s.view().isEmpty() || k.view().isEmpty())
        return;
    const QByteArray v = LineText(value, '\0').view().toByteArray();
    Section& target = d->sectionFor(s.view());
    if (Line* l = Impl::findKey(target, k.view())) {
        l->value = v;
    } else {
        // After the section's last entry or comment, before the empty lines that separate it from
        // the next section.
        auto at = target.lines.end();
        while (at != target.lines.begin() && !std::prev(at)->entry && std::prev(at)->value.isEmpty())
            --at;
        target.lines.insert(at, Line{true, k.view().toByteArray(), v});
    }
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
    const SectionName name(section);
    for (std::size_t i = 1; i < d->sections.size(); ++i) {
        if (sameName(d->sections[i].name, name.view())) {
            d->sections.erase(d->sections.begin() + static_cast<std::ptrdiff_t>(i));
            m_modified = true;
            return;
        }
    }
}

void IniFile::deleteKey(const QString& section, const QString& key)
{
    Section* s = d->find(SectionName(section).view());
    const KeyName k(key);
    if (!s || k.view().isEmpty())
        return;
    for (auto it = s->lines.begin(); it != s->lines.end(); ++it) {
        if (it->entry && sameName(it->key, k.view())) {
            s->lines.erase(it);
            m_modified = true;
            return;
        }
    }
}

QByteArray IniFile::toData() const
{
    QByteArray out;
    for (std::size_t i = 0; i < d->sections.size(); ++i) {
        const Section& s = d->sections[i];
        if (i > 0)
            out += '[' + s.name + "]\r\n";
        for (const Line& l : s.lines) {
            if (l.entry)
                out += l.key + '=' + l.value;
            else
                out += l.value;
            out += "\r\n";
        }
    }
    return out;
}

bool IniFile::save(QString* error)
{
    // What was read from a damaged file is saved in its clean form; the file as it was is kept as
    // its ".BAK", so that nothing the reader had to leave out is lost.
    const SafeFile::Result r = SafeFile::save(m_path, toData(), !d->damage.empty());
    if (!r.ok()) {
        if (error)
            *error = r.detail;
        return false;
    }
    d->damage.clear();
    m_modified = false;
    return true;
}

} // namespace common
