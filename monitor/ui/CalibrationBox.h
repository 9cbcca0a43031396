#pragma once
// The "Kalibracija" box both calibration dialogs share: offset, Y1, Y2, X1 and X2 spin boxes
// beside the sketch of the line, and the window flags of those dialogs.
#include "core/Calibration.h"

#include <QString>
#include <Qt>
#include <functional>

class QDoubleSpinBox;
class QGroupBox;
class QObject;
class QSpinBox;
class QWidget;

namespace monitor {

class TImageLinear;

// Stay on top, title and system menu with its close button only.
Qt::WindowFlags CalibrationDialogFlags();

struct TCalibrationLimits
{
    bool floatOffset; // an output's offset has one decimal, an input's is whole counts
    double offsetLow, offsetHigh;
    double y1Low, yHigh, yStep; // Y2 starts at 0
    int yDecimals;
    int x1High, x2High;
    QString yUnit;        // shown after "Y1" and "Y2"
    QString yAxis, xAxis; // the sketch's labels
};

struct TCalibrationControls
{
    QGroupBox* box = nullptr;
    QDoubleSpinBox* floatOffset = nullptr; // one of the two offsets exists
    QSpinBox* offset = nullptr;
    QDoubleSpinBox* y1 = nullptr;
    QDoubleSpinBox* y2 = nullptr;
    QSpinBox* x1 = nullptr;
    QSpinBox* x2 = nullptr;
    TImageLinear* image = nullptr;

    // Reports each box's changes as (parameter, shown number); the offset is parameter first and
    // Y1, Y2, X1, X2 follow it.
    void Connect(QObject* context, int first, const std::function<void(int, double)>& changed) const;
    // Shows the five raw values starting at raw[first], each scaled by its parameter's scale
    // (params[first] onwards); the caller suspends its change actions meanwhile.
    void Show(const int32_t* raw, const TCalParam* params, int first) const;
};

TCalibrationControls BuildCalibrationBox(QWidget* parent, int top, int width,
                                         const TCalibrationLimits& limits);

} // namespace monitor
