#include "mainwindow/BatchCommands.h"

#include "engine/CodeSlots.h"
#include "windows/UBatch.h"

#include <QAction>
#include <QCheckBox>
#include <QCoreApplication>
#include <QDir>
#include <QGridLayout>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>

namespace conf {

namespace {

const char* const kCheckNames[InitializeAreas::AreaCount] = {"CBArhiva",  "CBRezima", "CBParams",
                                                             "CBStatist", "CBDebug",  "CBCalib"};
const char* const kCheckTexts[InitializeAreas::AreaCount] = {"Inic Arhiva",  "Inic Rezima", "Inic Params",
                                                             "Inic Statist", "Inic Debug",  "Inic Calib"};
const char* const kItemNames[MonitorActionCount] = {"MMeasure", "MSetValue", "MDecision",
                                                    "MOuts",    "MAction",   "MMKM"};

QString monitorExecutable()
{
#ifdef Q_OS_WIN
    return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("Monivar.exe"));
#else
    return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("Monivar"));
#endif
}

} // namespace

BatchCommands::BatchCommands(PanelHost& host, std::function<QString()> workingDir, QObject* parent)
    : QObject(parent), monitorProgram(monitorExecutable()), m_host(host), m_state(host.state()),
      m_workingDir(std::move(workingDir))
{
    QWidget* window = host.hostWidget();
    showMessage = [window](const QString& text) { QMessageBox::information(window, QString(), text); };

    auto* main = qobject_cast<QMainWindow*>(window);
    QMenuBar* bar = main ? main->menuBar() : nullptr;
    QMenu* help = host.hostMenu(QStringLiteral("MHelp"));
    auto addMenu = [&](const QString& title, const char* name) {
        auto* menu = new QMenu(title, window);
        menu->setObjectName(QLatin1String(name));
        if (bar) {
            if (help)
                bar->insertMenu(help->menuAction(), menu);
            else
                bar->addMenu(menu);
        }
        return menu;
    };
    MBatch = addMenu(QStringLiteral("Batch"), "MBatch");
    MReprogram = MBatch->addAction(QStringLiteral("Reprogram"), this, &BatchCommands::Reprogram1Click);
    MReprogram->setObjectName(QStringLiteral("Reprogram1"));
    MInitialize = MBatch->addAction(QStringLiteral("Initialize"), this, &BatchCommands::Initialize1Click);
    MInitialize->setObjectName(QStringLiteral("Initialize1"));
    buildBatchWindowItems();

    MAdvanced = addMenu(QStringLiteral("Advanced"), "MAdvanced");
    for (int tag = 0; tag < MonitorActionCount; ++tag) {
        const MonitorAction& a = MonitorActionByTag(tag);
        QAction* item = MAdvanced->addAction(a.MenuText, this, [this, tag] { ExternExecute(tag); });
        item->setObjectName(QLatin1String(kItemNames[tag]));
        item->setCheckable(true);
        item->setEnabled(a.Enabled);
        AdvancedItems[tag] = item;
    }

    BoxInitialize = new QGroupBox(QStringLiteral("Initialize"), window);
    BoxInitialize->setObjectName(QStringLiteral("BoxInitialize"));
    BoxInitialize->setAutoFillBackground(true);
    auto* grid = new QGridLayout(BoxInitialize);
    for (int a = 0; a < InitializeAreas::AreaCount; ++a) {
        InitChecks[a] = new QCheckBox(QLatin1String(kCheckTexts[a]), BoxInitialize);
        InitChecks[a]->setObjectName(QLatin1String(kCheckNames[a]));
        grid->addWidget(InitChecks[a], a % 3, a / 3);
    }
    BInicOK = new QPushButton(QStringLiteral("OK"), BoxInitialize);
    BInicOK->setObjectName(QStringLiteral("BInicOK"));
    BInicCancel = new QPushButton(QStringLiteral("Cancel"), BoxInitialize);
    BInicCancel->setObjectName(QStringLiteral("BInicCancel"));
    grid->addWidget(BInicOK, 3, 0);
    grid->addWidget(BInicCancel, 3, 1);
    connect(BInicOK, &QPushButton::clicked, this, &BatchCommands::BInicOKClick);
    connect(BInicCancel, &QPushButton::clicked, this, &BatchCommands::BInicCancelClick);
    BoxInitialize->adjustSize();
    BoxInitialize->hide();

    host.applyFeatureSwitches();
}

BatchCommands::~BatchCommands()
{
    // Monitors outlive the configurator as programs of their own; only the watch over them ends.
    for (QPointer<QProcess>& p : m_processes)
        if (p) {
            p->disconnect(this);
            p->setParent(nullptr);
        }
}

void BatchCommands::Reprogram1Click()
{
    m_host.runJob([this](Operator& op) {
        CodeSlots code(m_state, op);
        op.AddLogLine(QStringLiteral("Start reprogram "));
        code.SendReprogram(1); // whether the command went shows in the wait that follows
        op.AddLogLine(QStringLiteral("Sistem programming "));
        op.AddLogLine(QStringLiteral("Wait "));
        code.WaitForDevice();
    });
}

void BatchCommands::Initialize1Click()
{
    const InitializeAreas::BoxState s = InitializeAreas::openingState(m_state.Config);
    for (int a = 0; a < InitializeAreas::AreaCount; ++a) {
        InitChecks[a]->setChecked(s.checked.areas[a]);
        InitChecks[a]->setEnabled(s.enabled[a]);
    }
    QWidget* window = m_host.hostWidget();
    BoxInitialize->adjustSize();
    BoxInitialize->move((window->width() - BoxInitialize->width()) / 2,
                        (window->height() - BoxInitialize->height()) / 2);
    BoxInitialize->show();
    BoxInitialize->raise();
}

void BatchCommands::BInicOKClick()
{
    InitializeAreas::Choice choice;
    for (int a = 0; a < InitializeAreas::AreaCount; ++a)
        choice.areas[a] = InitChecks[a]->isChecked();
    const auto pause = initializePause;
    if (m_host.runJob([this, choice, pause](Operator& op) {
            InitializeAreas init(m_state, op);
            if (pause)
                init.sleep = pause;
            init.Run(choice);
        }))
        BoxInitialize->hide();
}

void BatchCommands::BInicCancelClick()
{
    m_host.AddLogLine(QStringLiteral("Initialisation Cancel !"));
    BoxInitialize->hide();
}

void BatchCommands::ExternExecute(int tag)
{
    const MonitorAction& action = MonitorActionByTag(tag);
    QAction* item = AdvancedItems[tag];
    if (m_state.CommSetup.Type != 1) {
        item->setChecked(m_processes[tag] != nullptr);
        showMessage(QStringLiteral("You must use NET communication !"));
        return;
    }
    if (QProcess* running = m_processes[tag]) {
        // A click on a checked item: the monitor is asked to close as when its window is closed;
        // the item stays checked until the process has ended.
        item->setChecked(true);
        running->terminate();
        return;
    }
    const QString workingDir = m_workingDir();
    QString error;
    if (!WriteMonitorSettings(workingDir, action, m_state.CommSetup, m_state.Config.Unit, &error)) {
        item->setChecked(false);
        showMessage(QStringLiteral("Error writing ") +
                    QDir::toNativeSeparators(QDir(workingDir).filePath(action.SettingsFile)) +
                    QStringLiteral(" ! ") + error);
        return;
    }
    auto* process = new QProcess(this);
    process->setProgram(monitorProgram);
    process->setArguments({action.SettingsFile});
    process->setWorkingDirectory(workingDir);
    process->setProcessChannelMode(QProcess::ForwardedChannels);
    m_processes[tag] = process;
    connect(process, &QProcess::finished, this, [this, tag] { monitorEnded(tag); });
    process->start();
    if (!process->waitForStarted(5000)) {
        const int code = int(process->error());
        m_processes[tag] = nullptr;
        process->deleteLater();
        item->setChecked(false);
        showMessage(QStringLiteral("Error starting ") + action.Name + QStringLiteral("! ;") +
                    QString::number(code));
        return;
    }
    item->setChecked(true);
}

void BatchCommands::monitorEnded(int tag)
{
    QProcess* process = m_processes[tag];
    m_processes[tag] = nullptr;
    if (process)
        process->deleteLater();
    AdvancedItems[tag]->setChecked(false);
    showMessage(MonitorActionByTag(tag).Name + QStringLiteral(" terminated"));
}

} // namespace conf
