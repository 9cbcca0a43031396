#pragma once
// What the board panel and the calibration dialogs need from the monitor's window: the variable
// table, the settings, sending a value, the dialogs, and message boxes placed by their owner.
#include <QDateTime>
#include <QMessageBox>
#include <QString>

class QWidget;

namespace monitor {

class TProtocol;
struct TSett;
class TFAOut;
class TFAInp;

class TBoardHost
{
public:
    virtual ~TBoardHost() = default;
    virtual TProtocol& Protocol() = 0;
    virtual TSett& Sett() = 0;
    // Queues the write of a variable's value text and resumes polling when paused.
    virtual void SendValue(int row, const QString& text) = 0;
    // A message box with an OK button, 20 pixels right of and below owner's top-left corner.
    virtual void ShowMessageAt(QWidget* owner, QMessageBox::Icon icon, const QString& text) = 0;
    // The time of day of the archive clock (the panel's save writes an archive line).
    virtual QDateTime Now() const = 0;
    // The analog output and input dialogs, created with the window.
    virtual TFAOut* OutputDialog() = 0;
    virtual TFAInp* InputDialog() = 0;
};

} // namespace monitor
