#pragma once
// TForm1, the one window of langedit: the text area Memo1 under a "File" and an "Options" menu.
// Dialogs are opened window-modal and answered through signals, so that nothing waits in a
// nested event loop. The title names the open file and marks unsaved changes with "*".
#include "langedit/CodePage.h"
#include "langedit/Memo.h"

#include <QMainWindow>
#include <QPointer>
#include <QPrinter>
#include <functional>

class QAction;
class QFileDialog;
class QFontDialog;
class QMenu;
class QMessageBox;
class QPrintDialog;

namespace langedit {

class TForm1 : public QMainWindow
{
    Q_OBJECT
public:
    // settingsFile: where the code page chosen under "Options" is kept (INI, key "CodePage");
    // empty: the choice is not kept.
    explicit TForm1(const CodePage& codePage, const QString& settingsFile = QString(),
                    QWidget* parent = nullptr);
    ~TForm1() override;

    // Loads a file as "Open" does after its dialog; false (and a message) when it cannot be read.
    bool openFile(const QString& path);
    // Writes the text as "Save" does after its dialog; false (and a message) when it failed.
    bool saveFile(const QString& path);

    const CodePage& codePage() const { return m_codePage; }
    // The code page of the files from now on, as the "Code page" items choose it: kept in the
    // settings; an open file without unsaved changes is read again in it, otherwise the text
    // stays as it is and is saved in the new code page.
    void setCodePage(const CodePage& codePage);
    // The file the text came from or was last saved to (empty after "New").
    QString fileName() const { return m_saveName; }
    QPrinter& printer() { return m_printer; }

    Memo* Memo1 = nullptr;
    QMenu* File1 = nullptr;
    QAction* New1 = nullptr;
    QAction* Open1 = nullptr;
    QAction* Save1 = nullptr;
    QAction* Print1 = nullptr;
    QAction* Exit1 = nullptr;
    QMenu* Options1 = nullptr;
    QAction* Font1 = nullptr;
    QAction* Wordwrap1 = nullptr;
    // "Code page": one radio item per code page of text files, the one in use checked.
    QMenu* CodePage1 = nullptr;
    QList<QAction*> CodePageItems;
    // The dialogs while they are open (null otherwise).
    QPointer<QFileDialog> OpenDialog1;
    QPointer<QFileDialog> SaveDialog1;
    QPointer<QPrintDialog> PrintDialog1;
    QPointer<QFontDialog> FontDialog1;
    // The "Save changes?" question while it is open.
    QPointer<QMessageBox> SaveChangesBox;

public Q_SLOTS:
    void New1Click();
    void Open1Click();
    void Save1Click();
    void Print1Click();
    void Exit1Click();
    void Font1Click();
    void Wordwrap1Click();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    // Runs next at once when the text is unchanged; otherwise asks "Save changes?" first: Yes
    // saves through the save dialog and runs next once saved, No runs it, Cancel drops it.
    void whenChangesSettled(std::function<void()> next);
    // The save dialog; after a successful save, then() runs.
    void saveThroughDialog(std::function<void()> then);
    void showError(const QString& message);
    void updateTitle();

    CodePage m_codePage;
    QString m_settingsFile;
    QPrinter m_printer;
    // The file names the two file dialogs remember.
    QString m_openName;
    QString m_saveName;
    bool m_closeAgreed = false;
};

} // namespace langedit
