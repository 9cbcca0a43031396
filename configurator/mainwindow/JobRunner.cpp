#include "mainwindow/JobRunner.h"

#include "mainwindow/GuiOperator.h"

#include <QApplication>
#include <QKeyEvent>
#include <QThread>
#include <QWidget>

namespace conf {

JobRunner::JobRunner(QWidget* window, LogView* view) : QObject(window), m_window(window), m_view(view)
{
    // Key events reach only the active window of an active application, so Escape pressed in
    // another program never breaks a transfer.
    qApp->installEventFilter(this);
}

JobRunner::~JobRunner()
{
    abort();
    if (m_thread)
        m_thread->wait();
    delete m_operator;
}

bool JobRunner::start(Job job, std::function<void()> finished)
{
    if (m_thread)
        return false;
    m_break = false;
    m_aborting = false;
    delete m_operator;
    m_operator = new GuiOperator(this);
    GuiOperator* op = m_operator;
    m_thread = QThread::create([job = std::move(job), op] { job(*op); });
    connect(m_thread, &QThread::finished, this, [this, finished = std::move(finished)] {
        // Queued log lines of the job were posted before this, so they are shown already.
        m_thread->deleteLater();
        m_thread = nullptr;
        if (finished)
            finished();
        // A step that goes on with a job of its own from here leaves the window busy.
        if (!m_thread)
            reportBusy(false);
    });
    reportBusy(true);
    m_thread->start();
    return true;
}

void JobRunner::reportBusy(bool busy)
{
    // The window hears of changes only: a job started as the last one ends changes nothing for it.
    if (busy == m_reportedBusy)
        return;
    m_reportedBusy = busy;
    Q_EMIT busyChanged(busy);
}

void JobRunner::runNow(const Job& job)
{
    if (m_thread)
        return;
    m_break = false;
    m_aborting = false;
    GuiOperator op(this);
    job(op);
}

void JobRunner::abort()
{
    if (!m_thread)
        return;
    m_aborting = true;
    m_break = true;
    if (m_operator)
        m_operator->rejectOpenQuestion();
    Q_EMIT abortRequested();
}

bool JobRunner::eventFilter(QObject* watched, QEvent* event)
{
    if (m_thread && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape && watched->isWidgetType() &&
        static_cast<QWidget*>(watched)->window() == m_window) {
        m_break = true;
        return true;
    }
    return QObject::eventFilter(watched, event);
}

} // namespace conf
