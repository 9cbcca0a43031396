// Arbitrary bytes on the simulated line: SimBus::feed must never crash, and with no faults
// switched on every answer of the frame protocol must be a whole frame whose bytes check.
#include "common/FrameBytes.h"
#include "simulator/SimBus.h"

#include <QDir>
#include <QFile>
#include <cstdint>
#include <cstdlib>

using namespace sim;
using namespace common;

namespace {

sim::SimBus& bus()
{
    static sim::SimBus* b = [] {
        const QString path = QDir::temp().filePath(QStringLiteral("fuzz_simulator_bus.ini"));
        QFile f(path);
        if (f.open(QIODevice::WriteOnly)) {
            f.write("[Device1]\nType=controller\nAddress=1\nModel=770\n"
                    "[Device2]\nType=rx88\nAddress=2\n"
                    "[Device3]\nType=master\nAddress=5\n"
                    "[Device4]\nType=controller\nAddress=3\nModel=310\nMaster=5\nReprogramMs=0\n"
                    "[Device5]\nType=eibisynch\nAddress=7\n");
            f.close();
        }
        sim::SimOptions o;
        o.timeScale = 0;
        o.config = path;
        return new sim::SimBus(o);
    }();
    return *b;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    // The first byte chooses how the rest is cut into pieces (1..16 bytes, 0 = all at once).
    const size_t piece = data[0] % 17;
    const QByteArray bytes(reinterpret_cast<const char*>(data + 1), static_cast<qsizetype>(size - 1));
    std::vector<sim::SimReply> replies;
    for (qsizetype at = 0; at < bytes.size();) {
        const qsizetype n = piece == 0 ? bytes.size() : static_cast<qsizetype>(piece);
        for (auto& r : bus().feed(bytes.mid(at, n)))
            replies.push_back(std::move(r));
        at += n;
    }
    for (const sim::SimReply& r : replies) {
        if (r.bytes.isEmpty() || r.delayMs != 0)
            abort();
        // Frame answers carry the address character of a device on this bus (A, B, C or E);
        // EI-Bisynch answers carry a channel digit or a mnemonic there.
        if (r.bytes.size() < 2 || r.bytes.at(0) != '\x02' || !QByteArray("ABCE").contains(r.bytes.at(1)))
            continue;
        if (r.bytes.back() != '\x03' || (r.bytes.size() - 3) % 2 != 0)
            abort();
        quint8 x = 0;
        for (qsizetype i = 2; i + 1 < r.bytes.size() - 1; i += 2)
            x ^= CharsToByte(r.bytes, i);
        if (x != 0)
            abort();
    }
    return 0;
}
