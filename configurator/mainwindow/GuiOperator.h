#pragma once
// The main window's Operator: called on the worker thread, it forwards log lines and progress to
// the window by queued calls and asks its questions in message boxes on the GUI thread, blocking
// the worker until they are answered.
#include "engine/Operator.h"

#include <QPointer>

class QMessageBox;
class QWidget;

namespace conf {

class JobRunner;

class GuiOperator : public Operator
{
public:
    explicit GuiOperator(JobRunner* runner);

    void AddLogLine(const QString& text) override;
    void AppendToLastLogLine(const QString& text) override;
    void ReplaceLogTail(const QString& text, int n) override;
    void ProgressStart(int max) override;
    void ProgressStep() override;
    void ProgressEnd() override;
    Answer AskCancelRetryIgnore(const QString& text) override;
    Answer AskCancelRetry(const QString& text) override;
    bool AskYesNo(const QString& text) override;
    bool ConfirmBreak() override;
    void ShowMessage(const QString& text, MessageKind kind = MessageKind::Information) override;
    bool UserBreak() override;

    // Closes an open question as cancelled (GUI thread).
    void rejectOpenQuestion();

    // A message box owned by the window, placed 20 pixels right of and below its top-left corner.
    static int execMessageBox(QWidget* owner, QMessageBox& box);

private:
    template <class F> void post(F f);
    template <class F> void ask(F f);
    JobRunner* m_runner;
    QPointer<QMessageBox> m_open;
};

} // namespace conf
