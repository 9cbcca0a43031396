// Arbitrary bytes as a controller's answer: decoding never reads or writes out of bounds, reports
// one of its own codes, and an accepted answer XORs to 0 and decodes again the same once re-framed.
// The first byte chooses the link settings: bit 0 relaying, bits 1-3 the address, bits 4-6 the
// master's address.
#include "common/FrameBytes.h"
#include "link/Frames.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

using namespace conf;
using namespace common;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    TCommSetup setup;
    setup.EnableKD = data[0] & 1;
    setup.Address = (data[0] >> 1) & 7;
    setup.KDAddress = (data[0] >> 4) & 7;
    const QByteArray text(reinterpret_cast<const char*>(data + 1), static_cast<qsizetype>(size - 1));

    TPacket packet;
    const uint8_t code = DecodeAnswer(text, setup, packet);
    if (packet.Len > TPacket::Capacity)
        abort();
    switch (code) {
    case 0:
        if (packet.Len == 0 || PacketChecksum(packet) != 0)
            abort();
        break;
    case 1:
    case 6:
    case 7:
    case 8:
        if (packet.Len != 0)
            abort();
        break;
    case 2:
        break;
    default:
        abort();
    }
    if (code == 0) {
        // Re-frame the decoded bytes the way the controller (or the master) would send them.
        const uint8_t target = ControllerAddressChar(setup);
        QByteArray again("\x02");
        if (setup.EnableKD) {
            again += char(MasterAddressChar(setup));
            AppendByteChars(again, 0xFF);
            AppendByteChars(again, target);
        } else {
            again += char(target);
        }
        for (int i = 0; i < packet.Len; ++i)
            AppendByteChars(again, packet.Data[i]);
        if (setup.EnableKD)
            AppendByteChars(again, uint8_t(target ^ 0xFF));
        again += '\x03';
        TPacket second;
        if (DecodeAnswer(again, setup, second) != 0 || second.Len != packet.Len ||
            std::memcmp(second.Data.data(), packet.Data.data(), packet.Len) != 0)
            abort();
    }
    return 0;
}
