#pragma once
// The person at the other end of a configurator operation: where its log lines and progress go,
// who answers its questions and whether a break (Escape) was asked for. Operations run on a
// worker thread under the main window, synchronously under tests and kdtool.
#include <QString>

namespace conf {

class Operator
{
public:
    enum class Answer { Cancel, Retry, Ignore, Yes, No, Ok };
    enum class MessageKind { Information, Warning, Error };

    virtual ~Operator() = default;

    // Status memo: a new line, text added to the last line, or the last n characters of the last
    // line replaced (transfers overwrite a 5-character page number this way).
    virtual void AddLogLine(const QString& text) = 0;
    virtual void AppendToLastLogLine(const QString& text) = 0;
    virtual void ReplaceLogTail(const QString& text, int n) = 0;

    // Progress bar: a run of max steps begins, one step is done, the run is over.
    virtual void ProgressStart(int max) = 0;
    virtual void ProgressStep() = 0;
    virtual void ProgressEnd() = 0;

    // Questions block the operation until answered: Cancel/Retry/Ignore after a failure, Yes/No,
    // and a message with one OK button.
    virtual Answer AskCancelRetryIgnore(const QString& text) = 0;
    virtual bool AskYesNo(const QString& text) = 0;
    virtual void ShowMessage(const QString& text, MessageKind kind = MessageKind::Information) = 0;

    // True once for every Escape pressed since the last call: the operation stops at its next
    // page or value.
    virtual bool UserBreak() = 0;
    // Asked after a break: "User break ?"; true ends the operation. An operator that knows the
    // answer already (nobody there to ask, or the window closing) gives it without asking.
    virtual bool ConfirmBreak() { return AskYesNo(QStringLiteral("User break ?")); }
};

} // namespace conf
