#pragma once
// An Operator without a person: records every log line and progress step and answers questions
// from a script given beforehand. Tests and benchmarks drive the engine's operations through it.
#include "engine/Operator.h"

#include <QList>
#include <QStringList>
#include <functional>

namespace conf {

class ScriptedOperator : public Operator
{
public:
    void AddLogLine(const QString& text) override;
    void AppendToLastLogLine(const QString& text) override;
    void ReplaceLogTail(const QString& text, int n) override;
    void ProgressStart(int max) override;
    void ProgressStep() override;
    void ProgressEnd() override;
    Answer AskCancelRetryIgnore(const QString& text) override;
    bool AskYesNo(const QString& text) override;
    void ShowMessage(const QString& text, MessageKind kind = MessageKind::Information) override;
    bool UserBreak() override;

    // Answers given in order; when the script runs out, Cancel/Retry/Ignore is answered Cancel and
    // Yes/No is answered No (the safe choices).
    QList<Answer> answers;
    // Breaks: the n-th call of UserBreak (counting from 1) answers true for each n listed.
    QList<int> breakAtCall;
    // Called with every new or changed log line (kdtool prints through it).
    std::function<void(const QString& line, bool isNewLine)> onLog;

    QStringList log;       // the memo, one entry per line
    QStringList questions; // every question and message, in order
    int progressMax = 0;
    int progressPosition = 0;
    int progressSteps = 0;
    int breakCalls = 0;

private:
    Answer nextAnswer(Answer fallback);
    void changedLastLine();
};

} // namespace conf
