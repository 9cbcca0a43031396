#include "core/Calibration.h"

#include <QLocale>

#include <cmath>

namespace monitor {

const std::array<TCalParam, OutputParam::Count> kOutputParams = {{
    {{0, 1}, {124, 18}, 10}, // value: fans or extra drying, 0.1 %
    {{1, 1}, {86, 98}, 10},  // offset, 0.1
    {{1, 1}, {74, 97}, 100}, // Y1, 0.01 V
    {{1, 1}, {65, 88}, 100}, // Y2, 0.01 V
    {{1, 1}, {73, 96}, 1},   // X1, converter counts
    {{1, 1}, {64, 87}, 1},   // X2
}};

const std::array<TCalParam, InputParam::Count> kInputParams = {{
    {{1, 1}, {19, 20}, 1},    // offset, counts
    {{0, 0}, {135, 136}, 10}, // Y1, 0.1 °C
    {{0, 0}, {139, 140}, 10}, // Y2
    {{0, 0}, {133, 134}, 1},  // X1, counts
    {{0, 0}, {137, 138}, 1},  // X2
}};

const TCalParam kInputReading = {{1, 1}, {48, 50}, 1};
const TCalParam kInputConverter = {{1, 1}, {52, 53}, 1};

TTrackSetup OutputTrackFor(int v)
{
    TTrackSetup t;
    if (v % 10 != 0)
        t.step = osTenth;
    else if (v % 100 != 0)
        t.step = osOne;
    else
        t.step = osTen;
    t.maximum = OutputTrackMaximum(t.step);
    t.tickInterval = OutputTrackTickInterval(t.step);
    t.position = v / (OutputValueAt(1, t.step));
    return t;
}

int OutputTrackMaximum(int step)
{
    return step == osTen ? 10 : step == osOne ? 100 : 1000;
}

int OutputTrackTickInterval(int step)
{
    return step == osTen ? 1 : step == osOne ? 10 : 100;
}

int OutputValueAt(int position, int step)
{
    return position * (step == osTen ? 100 : step == osOne ? 10 : 1);
}

int ConvertTrackPosition(int position, int fromStep, int toStep)
{
    const int from = OutputTrackMaximum(fromStep);
    const int to = OutputTrackMaximum(toStep);
    return to >= from ? position * (to / from) : position / (from / to);
}

QString OutputLabel(int v)
{
    const QString sign = v < 0 ? QStringLiteral("-") : QString();
    const qint64 a = std::abs(qint64(v)); // the most negative int has no positive int
    // The decimal separator of the value list (FormatFixed), so the text shown is the text sent.
    return sign + QString::number(a / 10) + QLocale().decimalPoint() + QString::number(a % 10);
}

int32_t SpinToRaw(double shown, int scale)
{
    return static_cast<int32_t>(std::lround(shown * scale));
}

double RawToSpin(int32_t raw, int scale)
{
    return double(raw) / scale;
}

} // namespace monitor
