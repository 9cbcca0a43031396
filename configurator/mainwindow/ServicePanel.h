#pragma once
// The service commands of the main window: "Set Clock" and "Unlock" (buttons that run the engine's
// clock and unlock operations as jobs), Setup > "Comm" (the communication setup dialog and its
// "Setup COM: " line) and File > "Exit".
#include "mainwindow/PanelHost.h"

#include <QWidget>

class QAction;
class QPushButton;

namespace conf {

class TFCommunication;

class ServicePanel : public QWidget
{
    Q_OBJECT
public:
    // Shows the two buttons in itself and adds "Comm" to the host's "MSetup" menu and "Exit" to
    // its "MFile" menu.
    ServicePanel(PanelHost& host, QWidget* parent);

    QPushButton* ButtonClock = nullptr;
    QPushButton* ButtonUnlock = nullptr;
    QAction* MComm = nullptr;
    QAction* MExit = nullptr;
    // The one communication setup dialog of the run (its extended view outlives each opening).
    TFCommunication* FCommunication = nullptr;

public Q_SLOTS:
    void ButtonClockClick();
    void ButtonUnlockClick();
    void MCommClick();
    void MExitClick();

Q_SIGNALS:
    // The communication setup closed with OK and its "Setup COM: " line is logged: the controller
    // queries of the new link (version, boot information) follow from here.
    void afterCommSetup();

private:
    void setBusy(bool busy);

    PanelHost& m_host;
    ConfState& m_state;
};

} // namespace conf
