#pragma once
// The parameter description of a controller: which parameters a parameter block (one memory page)
// holds, where each lies in the page, how wide it is, how its value is shown and edited, its
// default, and which command and attribute read or write it singly. Loaded from a description
// file of SECTION and VAR lines (code page 1250).
#include <QString>
#include <QStringList>
#include <array>
#include <cstdint>
#include <functional>

namespace conf {

class MemoryImage;

using TNoCommands = uint16_t; // 0 ... 500
using TNoSymbols = uint8_t;   // 0 ... 20

struct TCommands
{
    static constexpr int kTexts = 21;
    uint8_t Kind = 0; // 1 SECTION, 2 VAR
    QString Name;
    uint16_t Page = 0;
    uint16_t Offset = 0;
    uint8_t Size = 0;
    int16_t Spare = 0;
    int32_t LastText = 0;
    int16_t Default = 0;
    uint8_t Type = 1;
    uint8_t Decimals = 0;
    uint8_t Command = 0;
    uint8_t Attribute = 0;
    bool Error = false;
    int8_t Modifier = 0;
    std::array<QString, kTexts> Texts;
};

class TProtocol
{
public:
    static constexpr int kItems = 501;
    enum DisplayType : uint8_t {
        TypeF = 0,
        TypeD,
        TypeS,
        TypeU,
        TypeX,
        TypeV,
        TypeA,
        TypeP,
        TypeM,
        TypeL,
        TypeW
    };

    explicit TProtocol(MemoryImage& image);

    // False when the file does not exist (nothing changes) or no item was read. A VAR line whose
    // numbers do not convert reports "Syntax error in command " and the item's index through
    // onError and loading goes on.
    bool LoadFromFile(const QString& fileName, const std::function<void(const QString&)>& onError = {});
    // The same from the file's bytes.
    bool LoadFromData(const QByteArray& data, const std::function<void(const QString&)>& onError = {});
    void Clear();

    TNoCommands SectionItem(uint16_t section, int k) const;
    TNoCommands FindVar(const QString& name, uint16_t page) const;
    QString ItemName(TNoCommands index) const { return item(index).Name; }
    uint16_t ItemPage(TNoCommands index) const { return item(index).Page; }
    uint16_t ItemOffset(TNoCommands index) const { return item(index).Offset; }

    int32_t ImageValue(TNoCommands index) const;
    int32_t BufferValue(TNoCommands index) const;
    void SetImageValue(TNoCommands index, int32_t value);
    void SetBufferValue(TNoCommands index, int32_t value);
    QString ImageText(TNoCommands index) const;
    QString BufferText(TNoCommands index) const;
    void SetImageText(TNoCommands index, const QString& text);

    QString ValueToText(TNoCommands index, int32_t value, const QString& callerText = QString()) const;
    // ok (when given) is false for a text that is not a number where one is needed; the result is
    // then 0 and must not be stored.
    int32_t TextToValue(TNoCommands index, const QString& text, bool* ok = nullptr) const;

    void ClearSectionErrors(uint16_t section);
    void InitVar(TNoCommands index);
    void InitPage(uint16_t page);
    void InitErrorVars(uint16_t page);
    void StampPage(uint16_t page);

    const TCommands& item(TNoCommands index) const { return m_items[index < kItems ? index : 0]; }
    TCommands& item(TNoCommands index) { return m_items[index < kItems ? index : 0]; }

    QString Name;
    uint16_t count = 500;

private:
    void parseLine(const QString& line, const std::function<void(const QString&)>& onError, bool& any);
    void initRange(uint16_t page, bool onlyErrors);

    MemoryImage& m_image;
    std::array<TCommands, kItems> m_items;
};

// Splits a description line into tokens: blanks and commas separate; a token that starts with an
// apostrophe or a double quote runs to the next apostrophe or double quote.
QStringList TokenizeDescriptionLine(const QString& line);

} // namespace conf
