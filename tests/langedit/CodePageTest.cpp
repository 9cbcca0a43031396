#include "langedit/CodePage.h"

#include <QSet>
#include <QStringDecoder>
#include <gtest/gtest.h>

using namespace langedit;

namespace {

QByteArray allBytes()
{
    QByteArray all;
    for (int b = 0; b < 256; ++b)
        all.append(static_cast<char>(b));
    return all;
}

class EveryCodePage : public ::testing::TestWithParam<int>
{};

} // namespace

TEST_P(EveryCodePage, EveryByteComesBackAsItself)
{
    const std::optional<CodePage> cp = CodePage::byNumber(GetParam());
    ASSERT_TRUE(cp);
    const QString text = cp->decode(allBytes());
    ASSERT_EQ(text.size(), 256);
    EXPECT_EQ(text.toUcs4().size(), 256);
    EXPECT_EQ(cp->firstUnencodable(text), -1);
    EXPECT_EQ(cp->encode(text), allBytes());
    // Each byte has a character of its own.
    QSet<QChar> distinct(text.begin(), text.end());
    EXPECT_EQ(distinct.size(), 256);
}

// Where Qt has the code page itself (builds with ICU), both agree on every byte it defines, and
// the bytes it leaves undefined are exactly those we show as stand-ins.
TEST_P(EveryCodePage, AgreesWithQtsOwnDecoder)
{
    const std::optional<CodePage> cp = CodePage::byNumber(GetParam());
    ASSERT_TRUE(cp);
    const bool oem = CodePage::oemNumbers().contains(GetParam());
    const QByteArray name = (oem ? "cp" : "windows-") + QByteArray::number(GetParam());
    QStringDecoder qt(name.constData());
    if (!qt.isValid())
        GTEST_SKIP() << "this Qt build has no " << name.constData() << " decoder";
    for (int b = 0x20; b < 256; ++b) {
        if (b == 0x7F)
            continue;
        const QString theirs = qt.decode(QByteArray(1, static_cast<char>(b)));
        ASSERT_EQ(theirs.size(), 1) << "byte " << b;
        const char16_t ours = cp->charOf(static_cast<unsigned char>(b)).unicode();
        // ICU gives 0xAA of 1253 the feminine ordinal; the code page's published table leaves it
        // undefined, as we do.
        const bool icuOnly = GetParam() == 1253 && b == 0xAA;
        // Where ICU departs from Microsoft's published tables, which we follow: 0xE6 of 437 is the
        // micro sign there (ICU: Greek mu), 0xAA of 852 the not sign (ICU: undefined).
        if ((GetParam() == 437 && b == 0xE6) || (GetParam() == 852 && b == 0xAA)) {
            EXPECT_EQ(ours, GetParam() == 437 ? u'\u00B5' : u'\u00AC');
            continue;
        }
        const bool undefinedThere = icuOnly || theirs.at(0) == QChar::ReplacementCharacter ||
                                    (b >= 0x80 && b < 0xA0 && theirs.at(0).unicode() == b);
        if (undefinedThere)
            EXPECT_EQ(ours, kHiddenByteBase + b) << "byte " << b;
        else
            EXPECT_EQ(ours, theirs.at(0).unicode()) << "byte " << b;
    }
}

INSTANTIATE_TEST_SUITE_P(
    CodePages, EveryCodePage,
    ::testing::ValuesIn((CodePage::supportedNumbers() + CodePage::oemNumbers()).toVector()));

// The system's code pages as Windows gives them to a system set up for that locale.
TEST(CodePage, TheLocaleNamesTheAnsiAndTheOemCodePage)
{
    struct Case
    {
        const char* locale;
        int ansi; // 0: the locale names none we have
        int oem;
    };
    const Case cases[] = {
        {"sr_Latn_RS", 1250, 852}, {"sr_RS", 1251, 855}, {"sr_Cyrl_BA", 1251, 855},
        {"sr_ME", 1250, 852},      {"hr_HR", 1250, 852}, {"pl_PL", 1250, 852},
        {"ru_RU", 1251, 866},      {"uk_UA", 1251, 866}, {"bg_BG", 1251, 866},
        {"en_US", 1252, 437},      {"en_GB", 1252, 850}, {"de_DE", 1252, 850},
        {"fr_CA", 1252, 850},      {"el_GR", 1253, 737}, {"tr_TR", 1254, 857},
        {"lt_LT", 1257, 775},      {"C", 0, 0},          {"ja_JP", 0, 0},
        {"he_IL", 0, 0},           {"zh_CN", 0, 0},
    };
    for (const Case& c : cases) {
        const QLocale locale(QLatin1String(c.locale));
        const std::optional<CodePage> ansi = CodePage::ansiOf(locale);
        const std::optional<CodePage> oem = CodePage::oemOf(locale);
        EXPECT_EQ(ansi ? ansi->number() : 0, c.ansi) << c.locale;
        EXPECT_EQ(oem ? oem->number() : 0, c.oem) << c.locale;
        if (ansi) {
            EXPECT_TRUE(CodePage::supportedNumbers().contains(ansi->number()));
            EXPECT_TRUE(CodePage::oemNumbers().contains(oem->number()));
        }
    }
}

TEST(CodePage, LettersOfTheirLanguagesHaveTheirBytes)
{
    struct Case
    {
        int number;
        QString text;
        QByteArray bytes;
    };
    const Case cases[] = {
        {1250, QStringLiteral("čćšđž ČĆŠĐŽ"), "\xE8\xE6\x9A\xF0\x9E \xC8\xC6\x8A\xD0\x8E"},
        {1251, QStringLiteral("Ђорђе љ Ш"), "\x80\xEE\xF0\x90\xE5 \x9A \xD8"},
        {1252, QStringLiteral("Grüße € œ"), "Gr\xFC\xDF\x65 \x80 \x9C"},
        {1254, QStringLiteral("ğış İ"), "\xF0\xFD\xFE \xDD"},
        {852, QStringLiteral("čćšđž ČĆŠĐŽ"), "\x9F\x86\xE7\xD0\xA7 \xAC\x8F\xE6\xD1\xA6"},
        {855, QStringLiteral("Ђорђе љ"), "\x81\xD6\xE1\x80\xA8 \x90"},
        {866, QStringLiteral("Сушка"), "\x91\xE3\xE8\xAA\xA0"},
        {850, QStringLiteral("Grüße"), "Gr\x81\xE1\x65"},
    };
    for (const Case& c : cases) {
        const std::optional<CodePage> cp = CodePage::byNumber(c.number);
        ASSERT_TRUE(cp) << c.number;
        EXPECT_EQ(cp->encode(c.text), c.bytes) << c.number;
        EXPECT_EQ(cp->decode(c.bytes), c.text) << c.number;
    }
}

TEST(CodePage, CharactersOutsideTheCodePageHaveNoBytes)
{
    const CodePage cp1250 = *CodePage::byNumber(1250);
    struct Case
    {
        QString text;
        qsizetype first;
    };
    const Case cases[] = {
        {QStringLiteral("abc"), -1},  {QStringLiteral("abфc"), 2}, // Cyrillic in 1250
        {QStringLiteral("x\nb"), 1}, // a line break is not a character of a line
        {QStringLiteral("日本"), 0},  {QString::fromUcs4(U"a\U0001F600"), 1}, // outside the basic plane
        {QString(QChar(0xF741)), 0},  // stand-in of a byte that 1250 does show ('A')
        {QString(QChar(0xF781)), -1}, // stand-in of 0x81, which 1250 leaves undefined
    };
    for (const Case& c : cases) {
        EXPECT_EQ(cp1250.firstUnencodable(c.text), c.first) << c.text.toStdString();
        EXPECT_EQ(cp1250.encode(c.text).has_value(), c.first < 0) << c.text.toStdString();
    }
}

TEST(CodePage, NamedByNumberOrByName)
{
    struct Case
    {
        QString name;
        int number; // 0: unknown
    };
    const Case cases[] = {
        {QStringLiteral("1250"), 1250},
        {QStringLiteral("cp1251"), 1251},
        {QStringLiteral("Windows-1252"), 1252},
        {QStringLiteral(" 1257 "), 1257},
        {QStringLiteral("1255"), 0},
        {QStringLiteral("utf-8"), 0},
        {QStringLiteral(""), 0},
        {QStringLiteral("cp"), 0},
    };
    for (const Case& c : cases) {
        const std::optional<CodePage> cp = CodePage::byName(c.name);
        EXPECT_EQ(cp ? cp->number() : 0, c.number) << c.name.toStdString();
    }
}
