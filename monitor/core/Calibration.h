#pragma once
// The rules of the board's analog calibration dialogs, without their widgets: which variables
// hold an output's or an input's parameters, the output value's track-bar steps and label, the
// scaling of the spin boxes, and which changed parameter goes out next.
#include "core/UCommands.h"

#include <QString>
#include <array>
#include <cstdint>

namespace monitor {

// Where a parameter lives (Code, Register) for channel 1 and channel 2, and the factor between the
// raw value and the number a spin box shows (1 when shown as it is).
struct TCalParam
{
    uint8_t code[2];
    uint8_t reg[2];
    int scale;
};

namespace OutputParam {
enum : int { Value = 0, Offset, Y1, Y2, X1, X2, Count };
} // namespace OutputParam
namespace InputParam {
enum : int { Offset = 0, Y1, Y2, X1, X2, Count };
} // namespace InputParam

// In the order the changed parameters are sent.
extern const std::array<TCalParam, OutputParam::Count> kOutputParams;
extern const std::array<TCalParam, InputParam::Count> kInputParams;
// The input's reading (°C) and its converter value.
extern const TCalParam kInputReading;
extern const TCalParam kInputConverter;

// Steps of "Korak", in the order of its buttons: "10", "1", "0,1" (with the locale's separator).
enum TOutputStep : int { osTen = 0, osOne = 1, osTenth = 2 };

struct TTrackSetup
{
    int step = osOne;
    int maximum = 100; // the range is 0..maximum
    int position = 0;
    int tickInterval = 10;
};

// The finest step that shows the value v (0.1 % units) exactly, with its range and position.
TTrackSetup OutputTrackFor(int v);
int OutputTrackMaximum(int step);      // 10, 100, 1000
int OutputTrackTickInterval(int step); // 1, 10, 100
// v (0.1 % units) of a track position at a step.
int OutputValueAt(int position, int step);
// A position carried to another step's range (integer division when the range shrinks).
int ConvertTrackPosition(int position, int fromStep, int toStep);
// The label of the output value: whole percent, the decimal separator of the default locale (as
// the value list writes numbers), tenths ("45,3"; "45.3" under C).
QString OutputLabel(int v);
// The raw value of a spin box's number: number × scale, to the nearest whole raw unit (the box
// shows exactly as many decimals as its scale has zeros).
int32_t SpinToRaw(double shown, int scale);
double RawToSpin(int32_t raw, int scale);

// The raw values a dialog edits and their change marks.
template <int N> struct TCalValues
{
    std::array<int32_t, N> raw{};
    std::array<bool, N> marked{};
    void ClearMarks() { marked.fill(false); }
    bool AnyMarked() const
    {
        for (bool m : marked) {
            if (m)
                return true;
        }
        return false;
    }
};

// The parameter of a dialog that goes out on this tick: the first marked one, in the list's
// order, whose variable is in the table (a parameter without its variable keeps its mark and
// does not hold up the ones after it). index receives the variable. -1 when none can go.
template <size_t N>
int NextParameterToSend(const TProtocol& protocol, const std::array<TCalParam, N>& params, const bool* marked,
                        int channel, int& index)
{
    if (channel != 1 && channel != 2)
        return -1;
    for (size_t i = 0; i < N; ++i) {
        if (!marked[i])
            continue;
        int found = 1;
        if (protocol.FindByCode(params[i].code[channel - 1], params[i].reg[channel - 1], found)) {
            index = found;
            return int(i);
        }
    }
    return -1;
}

// The current raw values of a channel's parameters, each found by its code and register (every
// search goes on from the variable found last: the parameters lie close together); 0 for one
// that is not in the table.
template <size_t N>
std::array<int32_t, N> CurrentRawValues(const TProtocol& protocol, const std::array<TCalParam, N>& params,
                                        int channel)
{
    std::array<int32_t, N> raw{};
    if (channel != 1 && channel != 2)
        return raw;
    int last = 1;
    for (size_t i = 0; i < N; ++i) {
        int at = last;
        if (protocol.FindByCode(params[i].code[channel - 1], params[i].reg[channel - 1], at)) {
            raw[i] = protocol.Commands[at].RawValue;
            last = at;
        }
    }
    return raw;
}

} // namespace monitor
