#pragma once
// Cuts the bytes arriving on the simulated line into whole requests of the two protocols on it:
// the maker's frames (SOH address ... EOT) and EI-Bisynch reads (EOT, address twice, mnemonic, ENQ)
// and writes (EOT, address twice, STX ... ETX, check character). Noise between requests and
// requests that break off are dropped; a start character always begins a new request.
#include <QByteArray>
#include <optional>

namespace sim {

struct SimRequest
{
    enum class Kind { Frame, EiRead, EiWrite };
    Kind kind = Kind::Frame;
    QByteArray bytes; // the whole request as it came, start and end characters included
};

class SimFramer
{
public:
    // Takes one byte; the request this byte completes, if any.
    std::optional<SimRequest> take(char c);

private:
    enum class State { Idle, Frame, EiAddress, EiRead, EiWrite, EiBcc };

    void restart(State state, char c);
    void drop();
    std::optional<SimRequest> complete(SimRequest::Kind kind);
    std::optional<SimRequest> takeEiAddressOrRead(char c);

    State m_state = State::Idle;
    QByteArray m_frame; // the request so far, start character included
};

} // namespace sim
