// Arbitrary bytes as a device answer (and its echo) for both device protocols: decoding must
// never crash or reach outside the table, whatever the gateway hands back.
// Input: one control byte (protocol, start index), one length byte for the echo, the echo, the answer.
#include "core/DeviceFrames.h"
#include "core/UCommands.h"

#include <cstdint>
#include <cstdlib>

using namespace monitor;

namespace {

TProtocol* load(const char* text)
{
    auto* p = new TProtocol;
    if (!p->LoadFromText(text))
        abort();
    return p;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static TProtocol* kavelund = load("PROT Kavelund\nSECTION K\n"
                                      "VAR D 1 1 rw 0 0 0 1 2 22 -40 d\n"
                                      "VAR F 1 3 rw 0 0 0 1 2 23 0 2f\n"
                                      "VAR L 1 1 rw 0 0 0 5 6 1 0 l\n"
                                      "VAR C 1 0 ro 0 0 0 4 0 1 0 c\n"
                                      "VAR S 1 1 rw 0 2 0 7 8 1 0 s a b c\n"
                                      "VAR T 1 1 ro 0 0 0 3 0 0 0 t\n"
                                      "VAR T1 1 255 ro 0 0 0 3 0 1 0 l\n"
                                      "VAR T9 1 255 ro 0 0 0 3 0 255 0 d\n");
    static TProtocol* bisynch = load("PROT EI_BISYNCH\nSECTION E\n"
                                     "VAR PV 1 1 ro 0 0 0 P V 0 0 1f\n"
                                     "VAR SP 1 1 rw 0 0 0 S L 2 -3 d\n"
                                     "VAR MO 1 1 rw 0 25 0 M O 0 -9 s x y\n"
                                     "VAR SW 1 1 ro 0 0 0 S W 0 0 x\n"
                                     "VAR ID 1 1 ro 0 0 0 I I 0 0 c\n");
    if (size < 2)
        return 0;
    TProtocol& p = (data[0] & 1) ? *bisynch : *kavelund;
    int index = (data[0] >> 1) % (p.Count + 2);
    const size_t echoLength = std::min<size_t>(data[1], size - 2);
    const QByteArray echo(reinterpret_cast<const char*>(data + 2), static_cast<qsizetype>(echoLength));
    QByteArray answer(reinterpret_cast<const char*>(data + 2 + echoLength),
                      static_cast<qsizetype>(size - 2 - echoLength));
    ParseDeviceAnswer(p, echo, answer, index);
    if (index < 0 || index > kMaxVariables)
        abort();
    p.TakeNotices();
    return 0;
}
