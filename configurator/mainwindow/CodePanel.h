#pragma once
// The code slot area of the main window: slot A and slot B with the version, revision and date of
// their code info records, the KD-770's boot and master texts, the slots' button panels, the code
// popup, the File "Code" and EEPROM "Code" menus, and the controller's version query (at start, on
// a double click on slot A and after the communication setup).
#include "engine/CodeSlots.h"
#include "mainwindow/PanelHost.h"

#include <QWidget>
#include <functional>

class QAction;
class QGridLayout;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QSpinBox;

namespace conf {

class CodePanel : public QWidget, public ImageView
{
    Q_OBJECT
public:
    CodePanel(PanelHost& host, QWidget* parent);

    // Reads the controller's version and then, on the KD-770, its boot and master texts, as one
    // job; the language switches and the boot fields follow when it ends, then finished runs.
    // False when another job runs (nothing is asked then).
    bool queryDevice(std::function<void()> finished = {});

    // The record of slot A for CodeSlot 1, of slot B otherwise, into that slot's fields.
    void ShowCodeInfo();
    // Boot and master fields and the code group's height (152 on the KD-770, 65 otherwise).
    void applyModelRule();
    // The code range panel of the code-only arrangement (KD-770), preset from the slot A range.
    void showCodeRange(bool shown);

    // ImageView
    void refreshFromImage() override;
    void clearView() override;

    // The slot the next code command acts on: 0 none, 1 A, 2 B.
    int CodeSlot = 0;

    QGroupBox* GroupBoxCode1 = nullptr;
    QGroupBox* GroupBoxCode2 = nullptr;
    QLineEdit* LEVerA = nullptr;
    QLineEdit* LERevA = nullptr;
    QLineEdit* LEDateA = nullptr;
    QLineEdit* LEVerB = nullptr;
    QLineEdit* LERevB = nullptr;
    QLineEdit* LEDateB = nullptr;
    QLineEdit* EBootF = nullptr;
    QLineEdit* EBootN = nullptr;
    QLineEdit* EMasterF = nullptr;
    QLineEdit* EMasterN = nullptr;
    QWidget* PProgram1 = nullptr;
    QWidget* PProgram2 = nullptr;
    QPushButton* BLoad1 = nullptr;
    QPushButton* BSave1 = nullptr;
    QPushButton* BRead1 = nullptr;
    QPushButton* BCompare1 = nullptr;
    QPushButton* BWrite1 = nullptr;
    QPushButton* BReprogram1 = nullptr;
    QPushButton* BLoad2 = nullptr;
    QPushButton* BSave2 = nullptr;
    QPushButton* BRead2 = nullptr;
    QPushButton* BCompare2 = nullptr;
    QPushButton* BWrite2 = nullptr;
    QPushButton* BReprogram2 = nullptr;
    QMenu* PopupMenuCode = nullptr;
    QWidget* POpsegCode = nullptr;
    QSpinBox* SEStart = nullptr;
    QSpinBox* SEEnd = nullptr;

public Q_SLOTS:
    // Right button on a slot's box or fields: CodeSlot := the control's tag (1 or 2).
    void CodeContextPopup(int tag);
    void GroupBoxCode1DblClick();
    void MOpenCodeClickMenu(int tag);
    void MSaveCodeClickMenu(int tag);
    void MReadCodeClickMenu();
    void MWriteCodeClickMenu();
    void PopUpOpenCodeClick();
    void PopUpSaveCodeClick();
    void PopUpReadCodeClick();
    void PopUpCompareCodeClick();
    void PopUpWriteCodeClick();
    void PopUpReprogramCodeClick();
    void BLoadClick(int tag);
    void BSaveClick(int tag);
    void BRead1Click();
    void BCompare1Click();
    void BWrite1Click();
    void BReprogram1Click();
    void BRead2Click();
    void BCompare2Click();
    void BWrite2Click();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    enum class Transfer { Read, Compare, Write };
    void buildSlots();
    void buildMenus();
    QGroupBox* buildSlot(int tag, QLineEdit*& ver, QLineEdit*& rev, QLineEdit*& date);
    QWidget* buildButtons(int tag);
    void setBusy(bool busy);
    bool OpenCode(int slot);
    bool SaveCode(int slot);
    // The slot transfer of CodeSlot as a job; then finished (GUI thread).
    void transferCode(Transfer kind, std::function<void()> finished = {});
    // Read or write of slot A, then of slot B when its switch is on; CodeSlot := 0 at the end.
    void bothSlots(Transfer kind);
    void reprogramCode();
    // A slot button: CodeSlot := slot; the command when the slot's switch is on; CodeSlot := 0.
    void slotButton(int slot, void (CodePanel::*command)());
    void showBootInfo(const BootInfo& info);

    PanelHost& m_host;
    ConfState& m_state;
    QGridLayout* m_grid = nullptr;
    QList<QAction*> m_jobActions;
    QList<QPushButton*> m_jobButtons;
    bool m_codeRange = false;
};

} // namespace conf
