#pragma once
// The person at the other end of a configurator operation: where its log lines and progress go,
// who answers its questions and whether a break (Escape) was asked for. Operations run on a
// worker thread under the main window, synchronously under tests and kdtool.
#include <QString>
#include <cstdint>

namespace conf {

class Operator
{
public:
    enum class Answer { Cancel, Retry, Ignore, Yes, No, Ok };
    enum class MessageKind { Information, Warning, Error };

    // A page that failed after its attempts, as a page loop describes it with its question.
    struct PageFailure
    {
        uint16_t page = 0;      // the page the question names
        uint8_t code = 0;       // the link's result code of the last attempt
        int rounds = 0;         // times in a row this page failed after its attempts on an open link
        bool linkLost = false;  // the connection itself is gone: Retry reconnects first
        int failedConnects = 0; // reconnects that failed in a row (0 while the link is open)
        QString cause;          // what happened, in the link's words; may be empty
    };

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
    // A failure that can only be tried again or given up (no Ignore): Cancel or Retry.
    virtual Answer AskCancelRetry(const QString& text) { return AskCancelRetryIgnore(text); }
    virtual void ShowMessage(const QString& text, MessageKind kind = MessageKind::Information) = 0;
    // The page loops' Cancel/Retry/Ignore question with what is known about the failure; a person
    // gets the plain question.
    virtual Answer AskPageFailure(const QString& text, const PageFailure&)
    {
        return AskCancelRetryIgnore(text);
    }
    // What actually happened behind a fixed log line ("Error: open com port !" when nothing
    // listens on the gateway's port, say). The window's memo keeps the fixed lines only.
    virtual void TellCause(const QString&) {}

    // True once for every Escape pressed since the last call: the operation stops at its next
    // page or value.
    virtual bool UserBreak() = 0;
    // Asked after a break: "User break ?"; true ends the operation. An operator that knows the
    // answer already (nobody there to ask, or the window closing) gives it without asking.
    virtual bool ConfirmBreak() { return AskYesNo(QStringLiteral("User break ?")); }
};

} // namespace conf
