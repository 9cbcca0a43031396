#pragma once
// The configurator's main window: startup from the command line and the settings file, the status
// memo that doubles as the session log, the progress bar, the job runner that every transfer goes
// through, and the closing steps that store the settings and the log.
#include "engine/ConfState.h"
#include "mainwindow/FeatureSwitches.h"
#include "mainwindow/JobRunner.h"

#include <QMainWindow>
#include <QStringList>
#include <functional>

class QAction;
class QHBoxLayout;
class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;

namespace conf {

class ParamPanel;

// An area of the main window that shows part of the memory image (parameters, schedules, code
// and language slots): refreshed after a transfer or a file changed the image, emptied by
// "Clear Buffer".
class ImageView
{
public:
    virtual ~ImageView() = default;
    virtual void refreshFromImage() = 0;
    virtual void clearView() = 0;
};

// A file dialog that a batch (or a test) has answered beforehand: when preset, the dialog is not
// shown and the file name is used once.
struct PresetFileDialog
{
    bool preset = false; // the "Tag = 1" of the dialog
    QString fileName;
    QString initialFolder;
};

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

    // The closing steps: the question about an unsaved image, settings written, "End session"
    // logged, the session log saved. Runs once, whichever way the program is ended.
    void FormClose();
    // A close requested from outside (SIGTERM, logout): nobody may be there to answer the question
    // about an unsaved image, so it is not asked; everything else is as for a close by hand.
    void closeWithoutQuestions();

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
    // "Config " + caption + " - " + the file's name without folder.
    void captionWithFile(const QString& fileName);

    // Views of the image register here; every transfer refreshes them.
    void addImageView(ImageView* view);
    void refreshImageViews();

    // Runs an engine operation as a job (commands that start jobs are disabled while it runs).
    bool runJob(JobRunner::Job job, std::function<void()> finished = {});
    // The PB number of the parameter editor (default file names); 0 until the editor provides it.
    std::function<int()> pbNumber;

    // Loads the parameter description named in the settings; false (and "Greška u protokolu")
    // when it cannot be read.
    bool loadProtocol();

    PresetFileDialog OpenDialog1;
    PresetFileDialog SaveDialog1;
    // A file name from the dialog (or its preset); the folder setting follows the choice.
    QString askOpenFile(PresetFileDialog& dialog, QString& folderSetting, const QString& title);
    QString askSaveFile(PresetFileDialog& dialog, QString& folderSetting, const QString& title,
                        const QString& proposed);

    // The parameter list with its block selection and commands.
    ParamPanel* paramPanel() const { return m_paramPanel; }

    QPushButton* OHistory = nullptr;
    QPushButton* RHistory = nullptr;

public Q_SLOTS:
    // "Setup" / "Options": the batch folder.
    void MOptionsClick();
    // "Help" / "About".
    void MAboutClick();
    // File and EEPROM menus, history buttons.
    void MOpenClick();
    void MSaveClick();
    void MReadEEPROMClick();
    void MWriteEEPROMClick();
    void MClearBufferClick();
    void MOpenHistoryClick();
    void MSaveHistoryClick();
    void MReadHistoryClick();
    void OHistoryClick();
    void RHistoryClick();

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void FormCreate(const StartupContext& context);
    void buildWidgets();
    void buildMenus();
    void readSettings();
    void openHistory(bool markSaved);
    void setBusy(bool busy);
    void showPendingMessages();

    ConfState m_state;
    JobRunner* m_jobs = nullptr;
    ParamPanel* m_paramPanel = nullptr;
    QHBoxLayout* m_workRow = nullptr; // the parameter panel and the memo side by side
    QString m_startError;
    FeatureSwitches::LayoutMode m_layoutMode = FeatureSwitches::LayoutMode::Designed;
    bool m_closed = false;
    bool m_closeWhenIdle = false;
    bool m_noQuestions = false;
    QList<ImageView*> m_views;
    QList<QAction*> m_jobActions;
    QStringList m_pendingMessages; // startup problems, shown once the window is up
};

} // namespace conf
