#pragma once
// An INI settings file in code page 1250: sections and keys are found regardless of letter case,
// existing keys keep their order and comments, new keys go to the end of their section, bytes
// that are not text pass through unchanged, and saving replaces the file atomically.
// Lines end in CR LF on every platform, as the settings files of the suite always have.
// A line that is neither a section header, an entry "key=value", a comment nor empty is damage: it
// is left out when the file is saved, and the damaged file is kept as its ".BAK" at that save.
#include <QString>
#include <QStringList>
#include <memory>

namespace common {

class IniFile
{
public:
    // Loads the file at once; a missing or unreadable file reads as empty (see loadError()).
    explicit IniFile(const QString& path);
    IniFile();
    ~IniFile();
    IniFile(const IniFile&) = delete;
    IniFile& operator=(const IniFile&) = delete;

    // Replaces the contents with the INI text in bytes (for tests and parsers of received text).
    void loadFromData(const QByteArray& bytes);

    QString path() const { return m_path; }
    // Why the file could not be read (empty when it was read or simply does not exist).
    QString loadError() const { return m_loadError; }
    // The lines that could not be read ("line 3: \"[Comm\""); empty for a sound file. A header
    // without its closing bracket still opens its section; keys outside every section are left out.
    QStringList damage() const;
    bool isDamaged() const { return !damage().isEmpty(); }

    bool sectionExists(const QString& section) const;
    bool valueExists(const QString& section, const QString& key) const;
    QStringList sections() const;
    QStringList keys(const QString& section) const;

    QString readString(const QString& section, const QString& key, const QString& def = {}) const;
    // A value that is not a whole number (decimal, or hexadecimal after "$" or "0x") reads as def.
    qint64 readInteger(const QString& section, const QString& key, qint64 def) const;
    // "0"/"false"/"no" is false, "1"/"true"/"yes" or any other number is true, anything else def.
    bool readBool(const QString& section, const QString& key, bool def) const;

    // Line breaks in values would split the line, so they are written as blanks; so are NUL bytes,
    // and in names the byte that would end the name ("]" in a section, "=" in a key). Blanks around
    // names and values are not kept. A key that would read as a header or comment is not written.
    void writeString(const QString& section, const QString& key, const QString& value);
    void writeInteger(const QString& section, const QString& key, qint64 value);
    void writeBool(const QString& section, const QString& key, bool value);
    void eraseSection(const QString& section);
    void deleteKey(const QString& section, const QString& key);

    // True when something was written since loading or saving.
    bool modified() const { return m_modified; }

    // The file's text as it would be saved.
    QByteArray toData() const;
    // Writes the file atomically (temporary file renamed into place). The folder must exist. When the
    // file read was damaged, it is first kept as its ".BAK".
    bool save(QString* error = nullptr);

private:
    struct Impl;
    std::unique_ptr<Impl> d;
    QString m_path;
    QString m_loadError;
    bool m_modified = false;
};

} // namespace common
