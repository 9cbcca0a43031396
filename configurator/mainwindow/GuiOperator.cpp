#include "mainwindow/GuiOperator.h"

#include "mainwindow/JobRunner.h"

#include <QMessageBox>
#include <QMetaObject>
#include <QPushButton>
#include <QThread>

namespace conf {

GuiOperator::GuiOperator(JobRunner* runner) : m_runner(runner) {}

// Log lines and progress are queued to the GUI thread in the order the job produced them.
template <class F> void GuiOperator::post(F f)
{
    if (QThread::currentThread() == m_runner->thread()) {
        f(m_runner->m_view);
        return;
    }
    QMetaObject::invokeMethod(
        m_runner, [view = m_runner->m_view, f] { f(view); }, Qt::QueuedConnection);
}

// Questions run on the GUI thread while the worker waits for the answer. Once the job is being
// aborted no question is shown: the abort is checked again on the GUI thread, where it is set, so
// a question queued just before it cannot open a box that nobody will answer.
template <class F> void GuiOperator::ask(F f)
{
    auto unlessAborting = [this, &f] {
        if (!m_runner->aborting())
            f();
    };
    if (m_runner->aborting())
        return;
    // Called on the GUI thread itself (a short operation run there), the question is asked at once.
    if (QThread::currentThread() == m_runner->thread())
        unlessAborting();
    else
        QMetaObject::invokeMethod(m_runner, unlessAborting, Qt::BlockingQueuedConnection);
}

void GuiOperator::AddLogLine(const QString& text)
{
    post([text](LogView* v) { v->AddLogLine(text); });
}

void GuiOperator::AppendToLastLogLine(const QString& text)
{
    post([text](LogView* v) { v->AppendToLastLogLine(text); });
}

void GuiOperator::ReplaceLogTail(const QString& text, int n)
{
    post([text, n](LogView* v) { v->ReplaceLogTail(text, n); });
}

void GuiOperator::ProgressStart(int max)
{
    post([max](LogView* v) { v->ProgressStart(max); });
}

void GuiOperator::ProgressStep()
{
    post([](LogView* v) { v->ProgressStep(); });
}

void GuiOperator::ProgressEnd()
{
    post([](LogView* v) { v->ProgressEnd(); });
}

int GuiOperator::execMessageBox(QWidget* owner, QMessageBox& box)
{
    if (owner) {
        const QPoint corner = owner->frameGeometry().topLeft();
        box.move(corner + QPoint(20, 20));
    }
    return box.exec();
}

Operator::Answer GuiOperator::AskCancelRetryIgnore(const QString& text)
{
    Answer answer = Answer::Cancel;
    ask([&] {
        QMessageBox box(QMessageBox::Question, QString(), text,
                        QMessageBox::Cancel | QMessageBox::Retry | QMessageBox::Ignore, m_runner->m_window);
        box.setEscapeButton(QMessageBox::Cancel);
        m_open = &box;
        const int r = execMessageBox(m_runner->m_window, box);
        m_open = nullptr;
        if (r == QMessageBox::Retry)
            answer = Answer::Retry;
        else if (r == QMessageBox::Ignore)
            answer = Answer::Ignore;
    });
    return answer;
}

Operator::Answer GuiOperator::AskCancelRetry(const QString& text)
{
    Answer answer = Answer::Cancel;
    ask([&] {
        QMessageBox box(QMessageBox::Question, QString(), text, QMessageBox::Cancel | QMessageBox::Retry,
                        m_runner->m_window);
        box.setEscapeButton(QMessageBox::Cancel);
        m_open = &box;
        if (execMessageBox(m_runner->m_window, box) == QMessageBox::Retry)
            answer = Answer::Retry;
        m_open = nullptr;
    });
    return answer;
}

bool GuiOperator::AskYesNo(const QString& text)
{
    bool yes = false;
    ask([&] {
        QMessageBox box(QMessageBox::Question, QString(), text, QMessageBox::Yes | QMessageBox::No,
                        m_runner->m_window);
        box.setEscapeButton(QMessageBox::No);
        m_open = &box;
        yes = execMessageBox(m_runner->m_window, box) == QMessageBox::Yes;
        m_open = nullptr;
    });
    // Nobody answers a question once the job is being aborted: it is answered no.
    return yes && !m_runner->aborting();
}

bool GuiOperator::ConfirmBreak()
{
    // An abort (the window closing, a logout, SIGTERM) is a break the person has already decided
    // on, so the transfer stops at its next page or value.
    const bool yes = Operator::ConfirmBreak();
    return yes || m_runner->aborting();
}

void GuiOperator::ShowMessage(const QString& text, MessageKind kind)
{
    ask([&] {
        const QMessageBox::Icon icon = kind == MessageKind::Error     ? QMessageBox::Critical
                                       : kind == MessageKind::Warning ? QMessageBox::Warning
                                                                      : QMessageBox::Information;
        QMessageBox box(icon, QString(), text, QMessageBox::Ok, m_runner->m_window);
        m_open = &box;
        execMessageBox(m_runner->m_window, box);
        m_open = nullptr;
    });
}

bool GuiOperator::UserBreak()
{
    return m_runner->takeBreak() || m_runner->aborting();
}

void GuiOperator::rejectOpenQuestion()
{
    if (m_open)
        m_open->reject();
}

} // namespace conf
