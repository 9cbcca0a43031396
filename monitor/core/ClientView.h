#pragma once
// What the request builder and the reply handler need from the monitor's window: the value
// cells of the list, its selection and cursor, the settings controls and the status bar. The
// window implements it; tests may implement it without widgets.
#include <QString>

namespace monitor {

class TClientView
{
public:
    virtual ~TClientView() = default;

    // Value cell of the list row of variable row (1-based, as the variable index).
    virtual QString ValueCell(int row) const = 0;
    virtual void SetValueCell(int row, const QString& text) = 0;
    // The selected row (variable index); 0 when none.
    virtual int SelectedRow() const = 0;
    virtual void SetSelectedRow(int row) = 0;
    // Several cells change at once (a table answer): the list may hold its redraw until the end.
    virtual void BeginListUpdate() {}
    virtual void EndListUpdate() {}
    // The busy mouse cursor of the list returns to normal (the end of a send-all pass).
    virtual void RestoreListCursor() = 0;
    // The line settings were changed by a gateway reply: the controls show them again.
    virtual void ShowLineSettings() = 0;
    // Text of a status bar panel (0 thread state, 1 link state).
    virtual void SetStatusPanel(int panel, const QString& text) = 0;
};

} // namespace monitor
