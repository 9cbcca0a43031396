#pragma once
// TFAInp: shows one of the board's analog temperature inputs (its reading and converter value,
// refreshed every second) and edits its calibration line; each changed parameter is written to
// the board, one a second.
#include "core/Calibration.h"
#include "ui/CalibrationBox.h"

#include <QDialog>

class QDoubleSpinBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QSpinBox;
class QTimer;

namespace monitor {

class TBoardHost;
class TImageLinear;

class TFAInp : public QDialog
{
    Q_OBJECT
public:
    static constexpr int kSaveIntervalMs = 1000;

    TFAInp(TBoardHost& host, QWidget* parent = nullptr);

    // Shows the dialog for input 1 or 2 with its parameters' raw values in the order offset, Y1,
    // Y2, X1, X2; the save timer runs from now until the dialog closes.
    void OpenInputDialog(int channel, const std::array<int32_t, InputParam::Count>& raw);
    // One save timer tick: the first changed parameter is written, then the reading and the
    // converter value are shown again.
    void SaveTick();

    int Channel() const { return m_channel; }
    const TCalValues<InputParam::Count>& Values() const { return m_values; }
    QTimer* SaveTimer() const { return m_timer; }

    QLabel* LValue;
    QLineEdit* EditADC;
    QGroupBox* GroupBoxKalibracija;
    QSpinBox* SpinEditOffset;
    QDoubleSpinBox* FSpinEditY1;
    QDoubleSpinBox* FSpinEditY2;
    QSpinBox* SpinEditX1;
    QSpinBox* SpinEditX2;
    TImageLinear* ImageLinear;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void spinChanged(int param, double shown);
    void refreshReading();

    TBoardHost& m_host;
    TCalibrationControls m_box;
    int m_channel = 0;
    bool m_filling = false;
    TCalValues<InputParam::Count> m_values;
    QTimer* m_timer;
};

} // namespace monitor
