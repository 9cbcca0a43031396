#pragma once
// One single-byte code page (Windows 1250, 1251, 1252 ..., OEM 437): the text of language files on
// disk and of the strings in a controller's language slots.
// Our own tables, so that every Qt build converts the same way (Qt's own decoders for these code
// pages exist only where Qt was built with ICU).
#include <QByteArray>
#include <QList>
#include <QLocale>
#include <QString>
#include <QStringView>
#include <optional>

namespace common {

class CodePage
{
public:
    // The code page of that number, or nothing when we have no table for it.
    static std::optional<CodePage> byNumber(int number);
    // "1250", "cp1250", "windows-1250" (any case) name the same code page.
    static std::optional<CodePage> byName(const QString& name);
    // The Windows ANSI code pages, those of text files.
    static QList<int> supportedNumbers();
    // The OEM (DOS) code pages: 437, 737, 775, 850, 852, 855, 857, 866.
    static QList<int> oemNumbers();

    // The ANSI code page Windows gives a system of that locale: 1250 for Serbian in Latin script,
    // 1251 in Cyrillic, 1252 for German ...; nothing for the C locale and for languages whose
    // code page we have no table for.
    static std::optional<CodePage> ansiOf(const QLocale& locale);
    // The OEM code page of that locale: 852 for Serbian in Latin script, 855 in Cyrillic, 437 for
    // US English, 850 for German ...; nothing where ansiOf gives nothing.
    static std::optional<CodePage> oemOf(const QLocale& locale);

    int number() const;

    // Every byte becomes one character. Bytes the code page does not show (control bytes other
    // than TAB, and bytes it leaves undefined) become the private-use character U+F700 + byte, so
    // that they come back as the same byte when the text is written again.
    QString decode(QByteArrayView bytes) const;
    QChar charOf(unsigned char byte) const;

    // The bytes of a text, or nothing when a character has no byte in this code page.
    std::optional<QByteArray> encode(QStringView text) const;
    // One byte per character; a character without a byte in this code page becomes '?'.
    QByteArray encodeOrQuestionMark(QStringView text) const;
    // The position of the first character without a byte in this code page, or -1.
    qsizetype firstUnencodable(QStringView text) const;
    bool canEncode(QChar c) const { return byteOf(c.unicode()) >= 0; }

    // The tables of one code page (CodePage.cpp).
    struct Tables;

private:
    explicit CodePage(const Tables* tables) : m_tables(tables) {}
    int byteOf(char16_t c) const;

    const Tables* m_tables; // built once per code page, shared by every copy
};

// The stand-in of a byte that the code page does not show.
constexpr char16_t kHiddenByteBase = 0xF700;

} // namespace common
