#pragma once
// Runs configurator operations one at a time on a worker thread under the main window. While a
// job runs, its log lines and progress reach the window by queued calls, its questions block the
// worker until the person answers on the GUI thread, and Escape asks it to stop.
#include "engine/Operator.h"

#include <QObject>
#include <QPointer>
#include <atomic>
#include <functional>

class QThread;
class QWidget;

namespace conf {

class GuiOperator;

// What the window offers a job: the status memo and the progress bar (called on the GUI thread).
class LogView
{
public:
    virtual ~LogView() = default;
    virtual void AddLogLine(const QString& text) = 0;
    virtual void AppendToLastLogLine(const QString& text) = 0;
    virtual void ReplaceLogTail(const QString& text, int n) = 0;
    virtual void ProgressStart(int max) = 0;
    virtual void ProgressStep() = 0;
    virtual void ProgressEnd() = 0;
};

class JobRunner : public QObject
{
    Q_OBJECT
public:
    using Job = std::function<void(Operator&)>;

    // window owns the dialogs and receives Escape; view shows the log and progress.
    JobRunner(QWidget* window, LogView* view);
    ~JobRunner() override;

    // Starts the job unless one is running (then false). finished runs on the GUI thread after it.
    bool start(Job job, std::function<void()> finished = {});
    bool busy() const { return m_thread != nullptr; }

    // Runs a short job at once on the GUI thread (no job may be running), for the closing steps.
    void runNow(const Job& job);

    // Asks the running job to stop at its next page or value and answers its open and further
    // questions with Cancel/No, so that the program can close.
    void abort();

    // The break flag as the job sees it: true once per Escape.
    bool takeBreak() { return m_break.exchange(false); }
    bool aborting() const { return m_aborting; }

Q_SIGNALS:
    void busyChanged(bool busy);
    // abort() was called while a job ran: boxes the job's own operator does not know close.
    void abortRequested();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    friend class GuiOperator;
    void reportBusy(bool busy);
    QPointer<QWidget> m_window;
    LogView* m_view;
    QThread* m_thread = nullptr;
    GuiOperator* m_operator = nullptr;
    std::atomic<bool> m_break{false};
    std::atomic<bool> m_aborting{false};
    bool m_reportedBusy = false; // what busyChanged last said
};

} // namespace conf
