#pragma once
// A language text file as the editor holds it: lines of text in one code page. In memory the text
// is one QString in which every line ends with '\n' (the last one may lack it, as typed); on disk
// every line ends with CR LF. So a file of one empty line is the text "\n", not an empty one.
#include "langedit/CodePage.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <optional>

namespace langedit {

// Files larger than this are refused instead of loaded into the text area.
constexpr qint64 kMaxTextFileSize = 32 * 1024 * 1024;

// The text of a file's bytes. A line ends at LF or CR LF (kept as '\n'); a CR anywhere else stays
// in its line as the stand-in character of that byte. A last line without an ending is a line all
// the same.
QString textFromBytes(QByteArrayView bytes, const CodePage& codePage);

// The bytes of a text: every line followed by CR LF (a last line without its ending gets one);
// an empty text is an empty file. Nothing when a character has no byte in the code page (see
// firstUnencodable).
std::optional<QByteArray> bytesFromText(QStringView text, const CodePage& codePage);

// The lines of a text, without their endings; an empty text has none, "\n" one empty line.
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
