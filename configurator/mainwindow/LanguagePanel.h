#pragma once
// The language slot rows of the main window: five group boxes GroupBoxLang1 ... GroupBoxLang5 with
// the identifier, version, revision and date of each slot's header as the image holds it, the
// popup PopupMenuLanguage ("Open", "Save", "Read", "Compare", "Write") on a row, and EEPROM >
// Languages "Read" / "Write" over the switched-on slots.
#include "engine/LanguageTransfers.h"
#include "mainwindow/PanelHost.h"

#include <QWidget>
#include <array>

class QAction;
class QGroupBox;
class QLineEdit;
class QMenu;

namespace conf {

class LanguagePanel : public QWidget, public ImageView
{
    Q_OBJECT
public:
    // Registers itself as a view of the image and adds EEPROM > Languages to the host's menu.
    LanguagePanel(PanelHost& host, QWidget* parent);

    // Fills slot n's row from the image (the header, or "error" when the slot's pages fail the
    // check); nothing for 0. The language window calls it after closing.
    void ShowLanguageInfo(int slot);

    // ImageView: the rows of slots that hold received pages (or show something already) are
    // shown again; "Clear Buffer" empties all twenty fields.
    void refreshFromImage() override;
    void clearView() override;

    // The slot the next popup command acts on: 0 for none, else 1 ... 5.
    uint8_t LanguageSlot = 0;

    std::array<QGroupBox*, 5> GroupBoxLang{};
    std::array<QLineEdit*, 5> EditIDL{};
    std::array<QLineEdit*, 5> EditVerL{};
    std::array<QLineEdit*, 5> EditRevL{};
    std::array<QLineEdit*, 5> EditDateL{};
    QMenu* PopupMenuLanguage = nullptr;

public Q_SLOTS:
    // LanguageSlot := the control's tag when it is a slot's group box or edit, else 0.
    void LanguageContextPopup(QObject* control);
    void OpenLanguageClick();
    void SaveLanguageClick();
    void ReadLanguageClick();
    void CompareLanguageClick();
    void WriteLanguageClick();
    void MReadLanguageClick();
    void MWriteLanguageClick();

private:
    QGroupBox* buildRow(int n);
    void buildMenus();
    // The loop of the mode over the slots as one job; the rows of a read are shown afterwards.
    void runSlots(LanguageTransfers::Mode mode, const QList<int>& numbers);
    void setBusy(bool busy);

    PanelHost& m_host;
    ConfState& m_state;
    QList<QAction*> m_jobActions;
};

} // namespace conf
