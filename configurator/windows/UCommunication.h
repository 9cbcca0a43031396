#pragma once
// The communication setup dialog ("CommSetup"): how the configurator reaches the controller
// (serial port or TCP gateway, port or host and port, baud rate, address, time-out, retrying)
// and, in an extended view opened by a double click, the serial pauses and extra reads. It edits
// the link settings only when closed with OK. One instance lives for the whole run, so the
// extended view keeps its state between openings.
#include <QComboBox>
#include <QDialog>
#include <QStringList>
#include <functional>

class QButtonGroup;
class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;

namespace conf {

struct TCommSetup;

// A port list that announces its drop-down before it opens, so the list can be refilled; it also
// takes a typed port (a pseudo-terminal, a /dev/serial/by-id link) that the system list lacks.
class TComComboBox : public QComboBox
{
    Q_OBJECT
public:
    using QComboBox::QComboBox;
    std::function<void()> onDropDown;
    void showPopup() override;
};

class TFCommunication : public QDialog
{
    Q_OBJECT
public:
    explicit TFCommunication(QWidget* parent = nullptr);

    // Places the dialog 20 pixels right of and below owner's corner, fills it from setup and shows
    // it modally; on OK the settings are stored into setup and the result is true. Cancel (or a
    // closed window) leaves setup unchanged.
    bool Edit(QWidget* owner, TCommSetup& setup);

    // The serial ports of the system, as the port list shows them on drop-down (replaceable for
    // tests and for systems whose ports the list cannot see).
    std::function<void(QStringList&)> ListComPorts;

    bool extendedView() const { return m_extended; }

    // Handlers.
    void FormShow();
    void FormClose(bool ok);
    void FormDblClick();
    void FormResize();
    void RadioGroupLocalNetClick();
    void CBViaKDClick();
    void ComComboBoxDropDown();

    QGroupBox* GroupBoxCom;
    QGroupBox* RadioGroupLocalNet; // item 0 "COM Port", item 1 "TCP server"
    QButtonGroup* RadioItems;
    QLabel* LabelComPort;
    TComComboBox* ComComboBox;
    QLabel* LabelHost;
    QLineEdit* LabelEditHost;
    QLabel* LabelPort;
    QLineEdit* LabeledEditPort;
    QLabel* LabelBR;
    QComboBox* ComComboBoxBaud;
    // Each numeric edit is its up-down's own edit field; the label carries the edit's caption.
    QLabel* LEditAddr;
    QSpinBox* UDAddr;
    QLabel* LEditTimeOut;
    QSpinBox* UDTimeOut;
    QLabel* LEditRet;
    QSpinBox* UDRet;
    QCheckBox* CBViaKD;
    QLabel* LEditKDAddr;
    QSpinBox* UDKDAddr;
    QLabel* LEditWaitTransmit;
    QSpinBox* UDWaitTransmit;
    QLabel* LEditWaitReceive;
    QSpinBox* UDWaitReceive;
    QLabel* LEditRepeatWait;
    QSpinBox* UDRepeatWait;
    QPushButton* ButtonOK;
    QPushButton* ButtonCancel;

    // The 13 entries of the baud list, in order.
    static const QStringList& BaudItems();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    void placeField(QLabel* label, QWidget* field, int y);
    void setFieldEnabled(QLabel* label, QWidget* field, bool enabled);
    void setFieldVisible(QLabel* label, QWidget* field, bool visible);

    TCommSetup* m_setup = nullptr;
    bool m_extended = false;
};

} // namespace conf
