#pragma once
// The configurator's main window: startup from the command line and the settings file, the status
// memo that doubles as the session log, the progress bar, the job runner that every transfer goes
// through, and the closing steps that store the settings and the log.
#include "ConfState.h"
#include "FeatureSwitches.h"
#include "JobRunner.h"

#include <QMainWindow>
#include <QStringList>

class QLabel;
class QPlainTextEdit;
class QProgressBar;

// Where the program was started from; main() fills it, tests make their own.
struct StartupContext
{
    QStringList arguments;   // command line without the program name
    QString programPath;     // full path of the program file
    QString documentsFolder; // the user's documents folder; empty when it cannot be found

    static StartupContext fromApplication();
};

class TFormConfigKDX : public QMainWindow, public LogView
{
    Q_OBJECT
public:
    explicit TFormConfigKDX(const StartupContext& context, QWidget* parent = nullptr);
    ~TFormConfigKDX() override;

    // False when the program cannot start (no documents folder); startError() says why.
    bool started() const { return m_startError.isEmpty(); }
    QString startError() const { return m_startError; }

    // Status memo and progress bar (GUI thread).
    void AddLogLine(const QString& text) override;
    void AppendToLastLogLine(const QString& text) override;
    void ReplaceLogTail(const QString& text, int n) override;
    void ProgressStart(int max) override;
    void ProgressStep() override;
    void ProgressEnd() override;
    // "slot A" for 1, "slot B" for 2; any other number leaves result as it was.
    static void SlotName(int n, QString& result);
    // Saves the memo as Log/Conf_KD_<date>_<time>.log under the working folder; returns the path,
    // empty on failure.
    QString SaveSessionLog();
    QStringList logLines() const;

    // The closing steps: settings written, "End session" logged, the session log saved. Runs once,
    // whichever way the program is ended.
    void FormClose();

    // Shows/hides controls for the model and switches; panels call it after adding controls.
    void applyFeatureSwitches();
    FeatureSwitches::LayoutMode layoutMode() const { return m_layoutMode; }

    // A message box with one OK button, placed beside the window's top-left corner.
    void showError(const QString& text);

    ConfState& state() { return m_state; }
    JobRunner& jobs() { return *m_jobs; }

    QString WorkingDir;
    QString ConfigFile;
    QString BatchFile;

    QPlainTextEdit* SMemo = nullptr;
    QProgressBar* PBComAction = nullptr;
    QLabel* LabelAbout2 = nullptr;
    QLabel* LabelConf = nullptr;

    // "Config " + caption, with " *" while the image holds unsaved data read from the controller.
    void updateCaption();

public Q_SLOTS:
    // "Setup" / "Options": the batch folder.
    void MOptionsClick();
    // "Help" / "About".
    void MAboutClick();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void FormCreate(const StartupContext& context);
    void buildWidgets();
    void buildMenus();
    void readSettings();

    ConfState m_state;
    JobRunner* m_jobs = nullptr;
    QString m_startError;
    FeatureSwitches::LayoutMode m_layoutMode = FeatureSwitches::LayoutMode::Designed;
    bool m_closed = false;
    bool m_closeWhenIdle = false;
};
