#pragma once
// Decides when the bytes coming back from the bus form a complete answer, so that the gateway
// returns at once instead of waiting out the time-out: at ETX for the maker's frames (STX ... ETX),
// at the character after ETX for EI-Bisynch (STX ... ETX BCC), or at an ACK, NAK or EOT that
// arrives before any STX.
#include <QByteArray>

namespace gateway {

class AnswerFramer
{
public:
    enum class Protocol { Frame, EiBisynch };

    // EI-Bisynch requests start with EOT, the maker's with SOH.
    static Protocol protocolOf(const QByteArray& request);

    explicit AnswerFramer(qsizetype maxAnswer = 4096) : m_max(maxAnswer) {}

    void reset(Protocol protocol);
    // Takes received bytes until the answer is complete; returns how many bytes it took (the rest
    // belongs to nobody and is dropped by the caller). Bytes beyond the size bound are not kept.
    qsizetype feed(const QByteArray& bytes);
    bool complete() const { return m_complete; }
    // The answer as received, noise before STX included.
    const QByteArray& answer() const { return m_answer; }

private:
    Protocol m_protocol = Protocol::Frame;
    QByteArray m_answer;
    qsizetype m_max;
    bool m_seenStx = false;
    bool m_seenEtx = false;
    bool m_complete = false;
};

} // namespace gateway
