#pragma once
// kdtool's Operator: the status memo's lines go to stdout as they are completed, the progress bar
// to stderr (on a terminal), questions are answered by the policy given on the command line, and
// Ctrl-C is the user break.
//
// The policy: cancel gives up at the first failure; retry tries a failing page (or value) again up
// to maxRetries times in a row and then gives up; ignore retries as often and then skips it. A
// lost connection is reopened (retry and ignore) until MaxFailedConnects reconnects in a row
// failed: a link that cannot be opened is not a page to skip; nor is a controller that stopped
// answering (MaxSilentSkips pages in a row skipped without an answer end an ignore run).
#include "engine/Operator.h"

#include <QString>
#include <QTextStream>

namespace conf {

class ConsoleOperator : public Operator
{
public:
    enum class OnError { Cancel, Retry, Ignore };
    static constexpr int MaxFailedConnects = 8;
    // Pages in a row skipped without any answer after which ignore ends the run.
    static constexpr int MaxSilentSkips = 8;

    ConsoleOperator(OnError onError, int maxRetries);
    // Over given devices (tests): terminal says whether err is drawn on as a terminal.
    ConsoleOperator(OnError onError, int maxRetries, QIODevice* out, QIODevice* err, bool terminal);
    ~ConsoleOperator() override;

    void AddLogLine(const QString& text) override;
    void AppendToLastLogLine(const QString& text) override;
    void ReplaceLogTail(const QString& text, int n) override;
    void ProgressStart(int max) override;
    void ProgressStep() override;
    void ProgressEnd() override;
    Answer AskCancelRetryIgnore(const QString& text) override;
    Answer AskPageFailure(const QString& text, const PageFailure& failure) override;
    void TellCause(const QString& text) override;
    bool AskYesNo(const QString& text) override;
    bool ConfirmBreak() override;
    void ShowMessage(const QString& text, MessageKind kind = MessageKind::Information) override;
    bool UserBreak() override;

    // Prints the line still being written.
    void flush();
    // Ctrl-C asks the running operation to stop.
    static void installBreakHandler();

    // Sets the break flag as Ctrl-C does.
    static void requestBreak();

private:
    void drawProgress();
    // A line on err starts on a line of its own, not behind the progress bar.
    void leaveProgressLine();
    Answer tell(const QString& text, const QString& cause, Answer answer);

    QTextStream m_out;
    QTextStream m_err;
    OnError m_onError;
    int m_maxRetries;
    QString m_lastQuestion;
    int m_sameInRow = 0;
    int m_silentSkips = 0;
    int m_lastSkipped = -1;
    QString m_line;
    bool m_hasLine = false;
    bool m_terminal = false;
    int m_max = 0;
    int m_position = 0;
    int m_drawn = -1;
};

} // namespace conf
