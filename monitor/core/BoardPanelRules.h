#pragma once
// What the RX-88 board panel shows and sends, without its widgets: where its values come from in
// the variable table (Code, Register), the bits of the relay word and of the digital input word,
// the counter texts and the name of the panel's save file.
#include <QString>
#include <array>
#include <cstdint>

namespace monitor {

struct TBoardSource
{
    uint8_t code;
    uint8_t reg;
};

namespace BoardSource {
constexpr TBoardSource RelayWord{0, 22};
constexpr TBoardSource DigitalInputs{1, 49};
constexpr TBoardSource AnalogInput1{1, 48};
constexpr TBoardSource AnalogInput2{1, 50};
constexpr TBoardSource FanSpeed{0, 124};
constexpr TBoardSource ExtraDryingSpeed{1, 18};
constexpr TBoardSource Counter1{1, 59};
constexpr TBoardSource Counter2{1, 60};
} // namespace BoardSource

constexpr int kRelayCount = 10;
// Captions of the relay check boxes by bit of the relay word (bit 0 "O ventil" ... bit 9 "Alarm").
extern const std::array<const char*, kRelayCount> kRelayByBit;

// The relay word of ten check boxes given by bit, and its text: four hexadecimal digits.
uint16_t PackRelays(const std::array<bool, kRelayCount>& checked);
QString RelayWordText(uint16_t word);
bool RelayBitSet(int32_t word, int bit);

// Digital inputs by bit of the word's low and high byte: bit 0 DIG2, 1 DIG3, 2 DIG4, 3 DIG1,
// 4 DIG5, 5 DIG6, 6 DIG7.
constexpr int kDigitalInputCount = 7;
extern const std::array<int, kDigitalInputCount> kDigitalInputByBit; // the k of "DIGk"

enum class TInputColour { Default, Red, Green };
// Both bytes' bit set: red; exactly one: the default colour; neither: green.
TInputColour DigitalInputColour(int32_t word, int bit);

// An energy counter: ten digits with leading zeros ("0000012345"); the counter is unsigned.
QString CounterText(int32_t raw);

// "RX-88_" + the board number in four digits + ".txt".
QString BoardPanelFileName(int pb);

} // namespace monitor
