#pragma once
// TFAOut: sets one of the board's analog outputs (fans, extra drying; 0.0..100.0 %) with a track
// bar at a chosen step, and edits its calibration line; each changed parameter is written to the
// board, one a second.
#include "core/Calibration.h"
#include "ui/CalibrationBox.h"

#include <QDialog>

class QButtonGroup;
class QDoubleSpinBox;
class QGroupBox;
class QLabel;
class QRadioButton;
class QSlider;
class QSpinBox;
class QTimer;

namespace monitor {

class TBoardHost;
class TImageLinear;

class TFAOut : public QDialog
{
    Q_OBJECT
public:
    static constexpr int kCalibrationHeight = 280; // mode 1: calibration box shown
    static constexpr int kValueHeight = 95;        // mode 0: value only
    static constexpr int kSaveIntervalMs = 1000;

    TFAOut(TBoardHost& host, QWidget* parent = nullptr);

    // Shows the dialog for a channel (1 fans, 2 extra drying) with its parameters' raw values in
    // the order value, offset, Y1, Y2, X1, X2; mode 0 "Set izlaz", mode 1 "Kalibracija".
    void OpenOutputDialog(int channel, int mode, const std::array<int32_t, OutputParam::Count>& raw);
    // One save timer tick: the first changed parameter is written.
    void SaveTick();

    int Channel() const { return m_channel; }
    const TCalValues<OutputParam::Count>& Values() const { return m_values; }
    QTimer* SaveTimer() const { return m_timer; }

    QGroupBox* RGKorak;
    QRadioButton* StepButtons[3]; // "10", "1", "0,1"
    QSlider* TBPosition;
    QLabel* LValue;
    QGroupBox* GroupBoxKalibracija;
    QDoubleSpinBox* FloatSpinEditOffset;
    QDoubleSpinBox* FSpinEditY1;
    QDoubleSpinBox* FSpinEditY2;
    QSpinBox* SpinEditX1;
    QSpinBox* SpinEditX2;
    TImageLinear* ImageLinear;

private:
    void TBPositionChange(int position);
    void RGKorakClick(int step);
    void spinChanged(int param, double shown);
    void changed();
    void applyTrack(int step, int maximum, int position);

    TBoardHost& m_host;
    TCalibrationControls m_box;
    int m_channel = 0;
    int m_step = osOne;
    bool m_filling = false;
    TCalValues<OutputParam::Count> m_values;
    QButtonGroup* m_steps;
    QTimer* m_timer;
};

} // namespace monitor
