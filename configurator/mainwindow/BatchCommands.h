#pragma once
// The main window's "Batch" menu commands that need no batch run ("Reprogram", "Initialize" with
// its box) and the "Advanced" menu, which starts the monitor (Monivar) for one of six views
// talking to the same controller through the same gateway.
#include "engine/InitializeAreas.h"
#include "engine/MonitorLaunch.h"
#include "mainwindow/PanelHost.h"

#include <QGroupBox>
#include <QPointer>
#include <QProcess>
#include <array>
#include <functional>

class QAction;
class QCheckBox;
class QMenu;
class QPushButton;

namespace conf {

class BatchCommands : public QObject
{
    Q_OBJECT
public:
    // Adds the "Batch" and "Advanced" menus to the host window's menu bar (before "Help") and the
    // hidden Initialize box to the window. workingDir gives the window's WorkingDir.
    BatchCommands(PanelHost& host, std::function<QString()> workingDir, QObject* parent = nullptr);
    ~BatchCommands() override;

    QMenu* MBatch = nullptr;
    QMenu* MAdvanced = nullptr;
    QAction* MReprogram = nullptr;
    QAction* MInitialize = nullptr;
    std::array<QAction*, MonitorActionCount> AdvancedItems{};

    QGroupBox* BoxInitialize = nullptr;
    std::array<QCheckBox*, InitializeAreas::AreaCount> InitChecks{}; // CBArhiva ... CBCalib
    QPushButton* BInicOK = nullptr;
    QPushButton* BInicCancel = nullptr;

    // Where the monitor program is looked for (the configurator's own folder by default).
    QString monitorProgram;
    // How messages are shown (a message box over the window by default).
    std::function<void(const QString&)> showMessage;
    // The pauses of the initialization (tests shorten them).
    std::function<void(int)> initializePause;

    // The running monitor of the action, null when none runs.
    QProcess* monitorProcess(int tag) const { return m_processes[tag]; }

public Q_SLOTS:
    void Reprogram1Click();
    void Initialize1Click();
    void BInicOKClick();
    void BInicCancelClick();
    void ExternExecute(int tag);

private:
    void monitorEnded(int tag);

    PanelHost& m_host;
    ConfState& m_state;
    std::function<QString()> m_workingDir;
    std::array<QPointer<QProcess>, MonitorActionCount> m_processes{};
};

} // namespace conf
