#pragma once
// TFormRX88: the RX-88 input/output board drawn like its connectors (analog inputs, relay
// outputs, digital inputs, extra-drying and fan outputs, two energy counters). Every value comes
// from the loaded variable table, once a second; the relay check boxes write the relay word, and
// the value fields' context menus open the calibration dialogs.
#include "core/BoardPanelRules.h"

#include <QLCDNumber>
#include <QRect>
#include <QWidget>
#include <functional>
#include <vector>

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QSpinBox;
class QTimer;

namespace monitor {

class TBoardHost;

// A seven-segment counter display that also tells the text it shows.
class TCounterDisplay : public QLCDNumber
{
    Q_OBJECT
public:
    explicit TCounterDisplay(QWidget* parent = nullptr);
    void SetText(const QString& text);
    QString Text() const { return m_text; }

private:
    QString m_text;
};

class TFormRX88 : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kRefreshMs = 1000;

    // Opening: the PB field from the settings, the relay check boxes from the relay word (nothing
    // is sent), the values shown.
    TFormRX88(TBoardHost& host, QWidget* parent = nullptr);

    // Every timer tick: relay and digital input colours, analog values, speeds and counters.
    void RefreshPanel();
    // Any relay check box: the ten boxes as the relay word, written to the board.
    void RelayClicked();
    // "Snimi": an archive line of all enabled variables into ValDir's "RX-88_nnnn.txt".
    void SavePanel();
    // The dialogs of the context menus: output 1 fans (E83), 2 extra drying (E82); inputs 1 (E81)
    // and 2 (E91). mode 0 "Set izlaz", 1 "Kalibracija".
    void OpenOutputDialog(int channel, int mode);
    void OpenInputDialog(int channel);
    // Where a calibration dialog of frame size `size` goes: just below the group `group` (global
    // coordinates); above it when there is no room below on the available area of the screen, and
    // moved sideways and, failing both, up only as far as it takes to lie whole on that area.
    static QPoint DialogPlace(const QRect& group, const QSize& size, const QRect& available);

    // A cell's terminal field by group and cell caption ("GBRelay", "Alarm"); nullptr if none.
    QLineEdit* Terminal(const QString& group, const QString& cell) const;
    QGroupBox* Group(const QString& name) const;
    QCheckBox* RelayBox(int bit) const { return m_relayBoxes[size_t(bit)]; }
    QTimer* RefreshTimer() const { return m_timer; }

    QSpinBox* PB;
    QPushButton* Snimi;
    TCounterDisplay* Potrosnja1;
    TCounterDisplay* Potrosnja2;
    QLineEdit* E81;
    QLineEdit* E91;
    QLineEdit* E82;
    QLineEdit* E83;
    QMenu* PopupMenuInput;  // "Kalibracija"
    QMenu* PopupMenuOutput; // "Set izlaz", "Kalibracija"

    // The panel was closed by the window system (it has no close button, but a key or the
    // taskbar can still close it): its owner frees it as "Prikaz" would.
    std::function<void()> OnClosed;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    // Moves a shown calibration dialog to its place by the group on the panel.
    void placeDialog(QWidget* dialog, QWidget* group);
    struct Cell
    {
        QGroupBox* box = nullptr;
        QString caption;
        QLineEdit* value = nullptr;
        QCheckBox* check = nullptr;
        QLineEdit* terminal = nullptr;
    };
    struct GroupInfo
    {
        QGroupBox* box = nullptr;
        std::vector<Cell> cells;
        QSize designSize;
        QSize designCell;
        QPoint firstCell;
    };
    struct Placed
    {
        QWidget* widget;
        QRect design;
    };

    void buildTop();
    GroupInfo& addGroup(const char* name, const QString& caption, QPoint at, int cells);
    Cell& addCell(GroupInfo& g, const QString& caption, const QString& terminal, bool value, bool check);
    void PanelResize();
    void setColour(QLineEdit* field, TInputColour colour);
    void setRelayColour(QLineEdit* field, bool on);
    bool findSource(const TBoardSource& s, int& index) const;
    void showText(const TBoardSource& s, QLineEdit* field, const QString& unit);
    void openFieldMenu(QLineEdit* field, const QPoint& pos);

    TBoardHost& m_host;
    std::vector<GroupInfo> m_groups;
    std::vector<Placed> m_top;
    std::array<QCheckBox*, kRelayCount> m_relayBoxes{};
    QLineEdit* m_menuField = nullptr;
    QSize m_designClient;
    int m_designFont = 0;
    bool m_filling = false;
    bool m_built = false;
    QTimer* m_timer;
};

} // namespace monitor
