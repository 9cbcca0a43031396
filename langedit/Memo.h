#pragma once
// The text area of the editor: plain text in lines, where Enter alone does not split a line
// (Ctrl+Enter does) and a character the code page cannot hold is refused, not inserted.
#include "langedit/CodePage.h"

#include <QPlainTextEdit>

namespace langedit {

class Memo : public QPlainTextEdit
{
    Q_OBJECT
public:
    Memo(const CodePage& codePage, QWidget* parent = nullptr);

    // The text with its lines separated by '\n', every character as stored (a no-break space
    // stays one, unlike QPlainTextEdit::toPlainText).
    QString text() const;
    void setText(const QString& text);

    const CodePage& codePage() const { return m_codePage; }
    // What is typed or pasted from now on is checked against this code page.
    void setCodePage(const CodePage& codePage) { m_codePage = codePage; }

    bool wordWrap() const;
    // With word wrap only the vertical scroll bar is shown, without it both.
    void setWordWrap(bool on);

Q_SIGNALS:
    // A typed or pasted text held a character without a byte in the code page; nothing was
    // inserted.
    void refused(const QString& message);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;
    bool canInsertFromMimeData(const QMimeData* source) const override;
    void insertFromMimeData(const QMimeData* source) override;

private:
    // True when the text may go in; otherwise emits refused.
    bool acceptInput(const QString& input);

    CodePage m_codePage;
};

} // namespace langedit
