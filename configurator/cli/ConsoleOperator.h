#pragma once
// kdtool's Operator: the status memo's lines go to stdout as they are completed, the progress bar
// to stderr (on a terminal), questions are answered by the policy given on the command line, and
// Ctrl-C is the user break.
#include "engine/Operator.h"

#include <QString>
#include <QTextStream>

namespace conf {

class ConsoleOperator : public Operator
{
public:
    enum class OnError { Cancel, Retry, Ignore };

    ConsoleOperator(OnError onError, int maxRetries);
    ~ConsoleOperator() override;

    void AddLogLine(const QString& text) override;
    void AppendToLastLogLine(const QString& text) override;
    void ReplaceLogTail(const QString& text, int n) override;
    void ProgressStart(int max) override;
    void ProgressStep() override;
    void ProgressEnd() override;
    Answer AskCancelRetryIgnore(const QString& text) override;
    bool AskYesNo(const QString& text) override;
    bool ConfirmBreak() override;
    void ShowMessage(const QString& text, MessageKind kind = MessageKind::Information) override;
    bool UserBreak() override;

    // Prints the line still being written.
    void flush();
    // Ctrl-C asks the running operation to stop.
    static void installBreakHandler();

private:
    void drawProgress();

    QTextStream m_out;
    QTextStream m_err;
    OnError m_onError;
    int m_retriesLeft;
    QString m_line;
    bool m_hasLine = false;
    bool m_terminal = false;
    int m_max = 0;
    int m_position = 0;
    int m_drawn = -1;
};

} // namespace conf
