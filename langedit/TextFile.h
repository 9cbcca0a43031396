#pragma once
// A language text file as the editor holds it: lines of text in one code page. In memory the text
// is one QString whose lines are separated by '\n'; on disk every line ends with CR LF.
#include "langedit/CodePage.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <optional>

namespace langedit {

// Files larger than this are refused instead of loaded into the text area.
constexpr qint64 kMaxTextFileSize = 32 * 1024 * 1024;

// The text of a file's bytes. A line ends at LF or CR LF; a CR anywhere else stays in its line
// as the stand-in character of that byte. A last line without an ending is a line all the same.
QString textFromBytes(QByteArrayView bytes, const CodePage& codePage);

// The bytes of a text: every line followed by CR LF; an empty text is an empty file. Nothing
// when a character has no byte in the code page (see firstUnencodable).
std::optional<QByteArray> bytesFromText(QStringView text, const CodePage& codePage);

// The lines of a text; an empty text has none.
QStringList linesOf(const QString& text);

struct TextFileResult
{
    bool ok = false;
    QString text;  // read: the file's text
    QString error; // why it failed, for the message shown to the person
};

TextFileResult readTextFile(const QString& path, const CodePage& codePage);

// Replaces the file atomically (QSaveFile): a failed write leaves the old file whole.
TextFileResult writeTextFile(const QString& path, QStringView text, const CodePage& codePage);

// "The character "ф" (U+0444) in line 3 cannot be written in code page 1250." for the first
// character of the text without a byte; empty when there is none.
QString unencodableMessage(QStringView text, const CodePage& codePage);

// ""ф" (U+0444)": the character at that position (both halves of a surrogate pair).
QString describeCharacter(QStringView text, qsizetype at);

} // namespace langedit
