#pragma once
// The monitor's settings box ("Settings"): gateway endpoint, the line settings the gateway is
// asked to use, addresses, HTTP page and archive choices. Each control changes its setting at
// once; a changed line setting is reported so the next message tells the gateway.
#include "core/ClientSession.h"

#include <QGroupBox>
#include <functional>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QSpinBox;

namespace monitor {

struct TSett;

class TSettingsBox : public QGroupBox
{
    Q_OBJECT
public:
    TSettingsBox(TSett& sett, QWidget* parent = nullptr);

    // Shows the settings in the controls without running their change rules.
    void ShowSettings();
    // Only the line settings (after a gateway reply), without change rules either.
    void ShowLineSettings();
    // Host and Port can be edited only while polling is stopped.
    void SetRunning(bool running);

    // A line setting changed by the operator (BaudChanged, ...).
    std::function<void(TChangeMark)> OnLineSettingChanged;
    // The operator checked or unchecked "HTTP".
    std::function<void(bool)> OnHTTPToggled;
    // Shows the "HTTP" box's state without running its action.
    void ShowHTTP(bool checked);

    // Entries of the "Period arhiv:" list: index to minutes and back (0 for an unknown period).
    static int IndexToPeriod(int index);
    static int PeriodToIndex(int minutes);

    QLineEdit* EditHost;
    QLineEdit* EditPort;
    QComboBox* CBBaud;
    QComboBox* CBDataBits;
    QComboBox* CBParity;
    QComboBox* CBStopBits;
    QSpinBox* SETimeOut;
    QSpinBox* SERetrying;
    QSpinBox* SEAddress;
    QCheckBox* CBViaKD;
    QSpinBox* SEKDAddress;
    QCheckBox* CBHTTP;
    QComboBox* CBPeriodArhiv;
    QLineEdit* EditFile;

protected:
    bool eventFilter(QObject* object, QEvent* event) override;

private:
    void changed(TChangeMark mark);
    void chooseArchiveFile();

    TSett& m_sett;
    bool m_filling = false;
};

} // namespace monitor
