#pragma once
// Monivar's main window (TClientMain): the variables of one protocol description in a two-column
// list, the settings box, the status bar and the window's menu; it owns the variable table, the
// settings, the command queue and the polling thread.
#include "core/ClientSession.h"
#include "core/ClientSettings.h"
#include "core/ClientView.h"
#include "core/SenderVector.h"
#include "core/UCommands.h"

#include <QMainWindow>
#include <QMessageBox>
#include <functional>
#include <memory>

class QAction;
class QLabel;
class QMenu;
class QTableView;

namespace monitor {

class TClientHandleThread;
class TSettingsBox;
class TValueListDelegate;
class TValueListModel;

class TClientMain : public QMainWindow, public TClientView
{
    Q_OBJECT
public:
    // Shows a message box of the window; tests put their own in its place.
    using MessageSink = std::function<void(QMessageBox::Icon icon, const QString& text)>;

    // Runs the window's start sequence on the settings file: missing sections are written, the
    // settings read and shown, the protocol loaded, and polling started when Start is set.
    explicit TClientMain(const QString& settingsPath, MessageSink messages = {}, QWidget* parent = nullptr);
    ~TClientMain() override;

    // --- operations of the menu, the list and the polling (the handlers call these) ---
    bool LoadProtocol();
    void SendValue(int row, const QString& text);
    void StartPolling();
    void StopPolling();
    void SetRunning(bool running);
    void TogglePause();
    void ResumeIfPaused();
    bool PollingRuns() const { return m_thread != nullptr; }
    uint8_t PollState() const;

    void MClearClick();
    void MRefreshClick();
    void MSendAllClick();
    void MConfigClick();
    void MViewClick();
    void MHelpClick();
    // The value file steps after their dialogs.
    void LoadValueFile(const QString& fileName);
    void SaveValueFile(const QString& fileName);
    // Keys of the value column: Enter sends (or restores a read-only value), Escape restores.
    void ValueListEditorKeyEnter(int row);
    void ValueListEditorKeyEscape(int row);
    // The variables' Enabled from PMSelect.
    void SetVariableEnabled(int row, bool enabled);
    void SetAllVariablesEnabled(bool enabled);
    // The page opened by "Help": help/Monivar.htm below the program's folder.
    static QString HelpFileName();
    // Another page for "Help" (an installation that keeps it elsewhere); empty: HelpFileName().
    void SetHelpPage(const QString& page) { m_helpPage = page; }

    // --- what tests and the program look at ---
    TProtocol& Protocol() { return m_protocol; }
    TSett& Sett() { return m_sett; }
    TSenderVector& Sender() { return m_sender; }
    TClientSession& Session() { return m_session; }
    TValueListModel* Model() const { return m_model; }
    QTableView* ValueListEditor() const { return m_list; }
    TSettingsBox* GroupBoxSettings() const { return m_box; }
    QMenu* PopupMenu() const { return m_popup; }
    QMenu* PMSelect() const { return m_select; }
    QString StatusPanelText(int panel) const;
    // Why the last typed value was not sent (empty after a value that was).
    QString StatusNote() const;
    QString SettingsPath() const { return m_settingsPath; }

    QAction* MLoadProtocol;
    QAction* MClear;
    QAction* MLoadValue;
    QAction* MSaveValue;
    QAction* MSendAll;
    QAction* MRefresh;
    QAction* MPausaResume;
    QAction* MView;
    QAction* MStartStop;
    QAction* MConfig;
    QAction* MHelp;
    QAction* MExit;
    QAction* PMEnable;
    QAction* PMDisable;
    QAction* PMEnableAll;
    QAction* PMDisableAll;

    // --- TClientView ---
    QString ValueCell(int row) const override;
    void SetValueCell(int row, const QString& text) override;
    int SelectedRow() const override;
    void SetSelectedRow(int row) override;
    void RestoreListCursor() override;
    void ShowLineSettings() override;
    void SetStatusPanel(int panel, const QString& text) override;

protected:
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* object, QEvent* event) override;

private:
    void createMenus();
    void createList();
    void applyLayout();
    void showMessage(QMessageBox::Icon icon, const QString& text);
    void updateHint();
    void openListMenu(const QPoint& globalPos);
    void MLoadProtocolClick();
    void MLoadValueClick();
    void MSaveValueClick();

    QString m_settingsPath;
    MessageSink m_messages;
    TProtocol m_protocol;
    TSett m_sett;
    TSenderVector m_sender;
    TClientSession m_session;
    TClientHandleThread* m_thread = nullptr;
    bool m_closing = false;

    QWidget* m_central = nullptr;
    QTableView* m_list = nullptr;
    TValueListModel* m_model = nullptr;
    TValueListDelegate* m_delegate = nullptr;
    TSettingsBox* m_box = nullptr;
    QLabel* m_panels[3] = {};
    QLabel* m_note = nullptr;
    QString m_helpPage;
    QMenu* m_popup = nullptr;
    QMenu* m_select = nullptr;
};

} // namespace monitor
