#include "cli/ConsoleOperator.h"

#include "link/CommErrors.h"

#include <atomic>
#include <csignal>
#include <cstdio>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

namespace conf {

namespace {

std::atomic<bool> g_break{false};

void onInterrupt(int)
{
    if (g_break.exchange(true))
        std::_Exit(130); // a second Ctrl-C ends at once
}

} // namespace

ConsoleOperator::ConsoleOperator(OnError onError, int maxRetries)
    : m_out(stdout), m_err(stderr), m_onError(onError), m_maxRetries(maxRetries)
{
#ifdef Q_OS_UNIX
    m_terminal = isatty(fileno(stderr)) != 0;
#endif
}

ConsoleOperator::ConsoleOperator(OnError onError, int maxRetries, QIODevice* out, QIODevice* err,
                                 bool terminal)
    : m_out(out), m_err(err), m_onError(onError), m_maxRetries(maxRetries), m_terminal(terminal)
{}

void ConsoleOperator::requestBreak()
{
    g_break = true;
}

ConsoleOperator::~ConsoleOperator()
{
    flush();
}

void ConsoleOperator::installBreakHandler()
{
    std::signal(SIGINT, onInterrupt);
}

void ConsoleOperator::flush()
{
    if (m_hasLine) {
        if (m_terminal && m_drawn >= 0)
            m_err << "\r\033[K" << Qt::flush;
        m_out << m_line << '\n' << Qt::flush;
        m_hasLine = false;
        m_drawn = -1;
    }
}

void ConsoleOperator::AddLogLine(const QString& text)
{
    flush();
    m_line = text;
    m_hasLine = true;
}

void ConsoleOperator::AppendToLastLogLine(const QString& text)
{
    m_line += text;
    m_hasLine = true;
}

void ConsoleOperator::ReplaceLogTail(const QString& text, int n)
{
    m_line.chop(qMax(0, n));
    m_line += text;
    m_hasLine = true;
}

void ConsoleOperator::ProgressStart(int max)
{
    m_max = max;
    m_position = 0;
    m_drawn = -1;
}

void ConsoleOperator::ProgressStep()
{
    ++m_position;
    drawProgress();
}

void ConsoleOperator::drawProgress()
{
    if (!m_terminal || m_max <= 0)
        return;
    const int percent = int(qint64(m_position) * 100 / m_max);
    if (percent == m_drawn)
        return;
    m_drawn = percent;
    const int width = 40;
    const int filled = percent * width / 100;
    m_err << "\r[" << QString(filled, u'#') << QString(width - filled, u' ') << "] " << m_position << '/'
          << m_max << Qt::flush;
}

void ConsoleOperator::leaveProgressLine()
{
    if (m_terminal && m_drawn >= 0) {
        m_err << '\n';
        m_drawn = -1; // drawn again below at the next step
    }
}

void ConsoleOperator::ProgressEnd()
{
    if (m_terminal && m_drawn >= 0)
        m_err << "\r\033[K" << Qt::flush;
    m_drawn = -1;
    m_max = 0;
}

Operator::Answer ConsoleOperator::tell(const QString& text, const QString& cause, Answer answer)
{
    const char* word = answer == Answer::Retry ? "retry" : answer == Answer::Ignore ? "ignore" : "cancel";
    flush();
    leaveProgressLine();
    m_err << text;
    if (!cause.isEmpty())
        m_err << " (" << cause << ')';
    m_err << " -> " << word << '\n' << Qt::flush;
    return answer;
}

Operator::Answer ConsoleOperator::AskCancelRetryIgnore(const QString& text)
{
    // The same question again means the same thing failed again: retries are counted in a row.
    m_sameInRow = text == m_lastQuestion ? m_sameInRow + 1 : 1;
    m_lastQuestion = text;
    Answer answer = Answer::Cancel;
    if (m_onError != OnError::Cancel)
        answer = m_sameInRow <= m_maxRetries    ? Answer::Retry
                 : m_onError == OnError::Ignore ? Answer::Ignore
                                                : Answer::Cancel;
    if (answer != Answer::Retry)
        m_lastQuestion.clear();
    return tell(text, QString(), answer);
}

Operator::Answer ConsoleOperator::AskPageFailure(const QString& text, const PageFailure& failure)
{
    m_lastQuestion.clear();
    Answer answer = Answer::Cancel;
    if (m_onError == OnError::Cancel) {
        answer = Answer::Cancel;
    } else if (failure.linkLost && failure.failedConnects >= MaxFailedConnects) {
        answer = Answer::Cancel;
    } else if (failure.rounds <= m_maxRetries) {
        answer = Answer::Retry; // a lost link is opened again first
    } else {
        answer = m_onError == OnError::Ignore ? Answer::Ignore : Answer::Cancel;
    }
    // Pages skipped one after the other for want of any answer: the controller is gone, and
    // skipping on would only take each page's retries until the end of the run.
    bool silent = false;
    if (answer == Answer::Ignore) {
        const bool next = m_silentSkips > 0 && failure.page == m_lastSkipped + 1;
        m_silentSkips = failure.code == LinkCode::TimeOut ? (next ? m_silentSkips + 1 : 1) : 0;
        m_lastSkipped = failure.page;
        if (m_silentSkips >= MaxSilentSkips) {
            answer = Answer::Cancel;
            silent = true;
        }
    }
    QString cause = failure.cause;
    if (silent)
        cause += (cause.isEmpty() ? QString() : QStringLiteral("; ")) +
                 QStringLiteral("%1 pages in a row without an answer").arg(m_silentSkips);
    else if (failure.linkLost && failure.failedConnects >= MaxFailedConnects)
        cause += QStringLiteral("; %1 reconnects failed in a row").arg(failure.failedConnects);
    else if (answer == Answer::Cancel && failure.rounds > m_maxRetries)
        cause += (cause.isEmpty() ? QString() : QStringLiteral("; ")) +
                 QStringLiteral("failed %1 times in a row").arg(failure.rounds);
    return tell(text, cause, answer);
}

void ConsoleOperator::TellCause(const QString& text)
{
    flush();
    leaveProgressLine();
    m_err << "kdtool: " << text << '\n' << Qt::flush;
}

bool ConsoleOperator::AskYesNo(const QString& text)
{
    // Without a person to ask, a question is answered no.
    flush();
    leaveProgressLine();
    m_err << text << " -> no\n" << Qt::flush;
    return false;
}

bool ConsoleOperator::ConfirmBreak()
{
    // Only a Ctrl-C leads here: it means yes.
    leaveProgressLine();
    m_err << "User break ? -> yes\n" << Qt::flush;
    return true;
}

void ConsoleOperator::ShowMessage(const QString& text, MessageKind)
{
    flush();
    leaveProgressLine();
    m_err << text << '\n' << Qt::flush;
}

bool ConsoleOperator::UserBreak()
{
    return g_break.exchange(false);
}

} // namespace conf
