// The line: splits the incoming bytes into request frames of both protocols, hands them to the
// addressed device (through a master unit when relayed), frames the answers and applies faults.
#include "simulator/SimBus.h"

#include "common/FrameBytes.h"
#include "common/IniFile.h"
#include "simulator/Controller.h"
#include "simulator/EiInstrument.h"
#include "simulator/MasterUnit.h"
#include "simulator/Rx88Board.h"
#include "simulator/SimClock.h"

#include <QFileInfo>
#include <QSet>
#include <random>

namespace sim {

namespace {

constexpr char SOH = 0x01, STX = 0x02, ETX = 0x03, EOT = 0x04, ENQ = 0x05;
constexpr qsizetype MaxKavelundFrame = 4200; // 1024 bytes of packet and more, nibble encoded
constexpr qsizetype MaxEiFrame = 64;

QByteArray encodeAnswer(char addressChar, const QByteArray& packet)
{
    QByteArray out;
    out.reserve(packet.size() * 2 + 5);
    out.append(STX);
    out.append(addressChar);
    quint8 check = 0;
    for (char c : packet) {
        common::AppendByteChars(out, static_cast<quint8>(c));
        check ^= static_cast<quint8>(c);
    }
    common::AppendByteChars(out, check);
    out.append(ETX);
    return out;
}

} // namespace

struct SimBus::Impl
{
    explicit Impl(const SimOptions& o) : clock(o.timeScale), rng(o.seed) {}

    enum class State { Idle, Kavelund, EiAddress, EiRead, EiWrite, EiBcc };

    SimClock clock;
    std::mt19937 rng;
    State state = State::Idle;
    QByteArray frame; // the request so far, start character included
    int mask = 64;

    double draw() { return static_cast<double>(rng()) / 4294967296.0; }
};

SimBus::SimBus(const SimOptions& options) : d(std::make_unique<Impl>(options)), m_options(options)
{
    const auto defaultBus = [this] {
        m_devices.clear();
        ControllerSettings c;
        c.address = 1;
        c.model = m_options.model;
        c.wrappedHistory = m_options.wrappedHistory;
        m_devices.push_back(std::make_unique<Controller>(c, d->clock));
        m_devices.push_back(std::make_unique<Rx88Board>(2, d->clock));
    };
    if (m_options.config.isEmpty()) {
        defaultBus();
        return;
    }
    if (!QFileInfo::exists(m_options.config)) {
        m_configError = QStringLiteral("configuration file %1 does not exist").arg(m_options.config);
        defaultBus();
        return;
    }
    common::IniFile ini(m_options.config);
    d->mask = static_cast<int>(ini.readInteger(QStringLiteral("Bus"), QStringLiteral("Mask"), 64));
    if (d->mask < 0 || d->mask > 255) {
        m_configError = QStringLiteral("[Bus] Mask must be 0..255");
        d->mask = 64;
    }
    QSet<int> frameAddresses, eiAddresses;
    for (const QString& section : ini.sections()) {
        if (!section.startsWith(QLatin1String("Device"), Qt::CaseInsensitive) || !m_configError.isEmpty())
            continue;
        const QString type = ini.readString(section, QStringLiteral("Type")).trimmed().toLower();
        const int address = static_cast<int>(ini.readInteger(section, QStringLiteral("Address"), -1));
        const int masterAddr = static_cast<int>(ini.readInteger(section, QStringLiteral("Master"), 0));
        const auto fail = [&](const QString& why) {
            m_configError = QStringLiteral("[%1] %2").arg(section, why);
        };
        if (type == QLatin1String("eibisynch")) {
            if (address < 0 || address > 99 || eiAddresses.contains(address)) {
                fail(QStringLiteral("Address must be a free EI-Bisynch address 0..99"));
                continue;
            }
            eiAddresses.insert(address);
            m_devices.push_back(std::make_unique<EiInstrument>(address, d->clock));
            continue;
        }
        const int ch = address | d->mask;
        if (address < 0 || ch > 255 || ch == SOH || ch == STX || ch == ETX || ch == EOT ||
            frameAddresses.contains(address)) {
            fail(QStringLiteral("Address must be a free bus address whose character is not a control "
                                "character"));
            continue;
        }
        frameAddresses.insert(address);
        std::unique_ptr<SimDevice> dev;
        if (type == QLatin1String("controller")) {
            ControllerSettings c;
            c.address = address;
            c.model = static_cast<int>(ini.readInteger(section, QStringLiteral("Model"), 520));
            if (!Controller::isModel(c.model)) {
                fail(QStringLiteral("Model must be 48, 135, 160, 245, 310, 520 or 770"));
                continue;
            }
            c.version = static_cast<int>(ini.readInteger(section, QStringLiteral("Version"), c.version));
            c.verConf = static_cast<int>(ini.readInteger(section, QStringLiteral("VerConf"), c.verConf));
            c.wrappedHistory = ini.readBool(section, QStringLiteral("WrappedHistory"), false);
            c.unlockCode =
                static_cast<quint16>(ini.readInteger(section, QStringLiteral("UnlockCode"), c.unlockCode));
            c.programmerCode = static_cast<quint16>(
                ini.readInteger(section, QStringLiteral("ProgrammerCode"), c.programmerCode));
            c.serviceCode =
                static_cast<quint16>(ini.readInteger(section, QStringLiteral("ServiceCode"), c.serviceCode));
            c.reprogramMs =
                static_cast<int>(ini.readInteger(section, QStringLiteral("ReprogramMs"), c.reprogramMs));
            dev = std::make_unique<Controller>(c, d->clock);
        } else if (type == QLatin1String("rx88")) {
            dev = std::make_unique<Rx88Board>(address, d->clock);
        } else if (type == QLatin1String("master")) {
            dev = std::make_unique<MasterUnit>(address, d->clock);
        } else {
            fail(QStringLiteral("Type must be controller, rx88, master or eibisynch"));
            continue;
        }
        dev->setMasterAddress(masterAddr);
        m_devices.push_back(std::move(dev));
    }
    if (m_configError.isEmpty() && m_devices.empty())
        m_configError = QStringLiteral("no [Device...] section names a device");
    if (!m_configError.isEmpty()) {
        d->mask = 64;
        defaultBus();
    }
}

SimBus::~SimBus() = default;

int SimBus::lineTimeMs(qsizetype chars) const
{
    if (m_options.baud <= 0)
        return 0;
    return static_cast<int>((chars * 11 * 1000 + m_options.baud - 1) / m_options.baud);
}

void SimBus::advanceTime(qint64 ms)
{
    d->clock.advance(ms);
}

namespace {
template <typename T>
T* findDevice(const std::vector<std::unique_ptr<SimDevice>>& devices, DeviceType type, int address)
{
    for (const auto& dev : devices) {
        if (dev->type() == type && dev->address() == address)
            return static_cast<T*>(dev.get());
    }
    return nullptr;
}
} // namespace

Controller* SimBus::controller(int address) const
{
    return findDevice<Controller>(m_devices, DeviceType::Controller, address);
}
Rx88Board* SimBus::board(int address) const
{
    return findDevice<Rx88Board>(m_devices, DeviceType::Rx88, address);
}
EiInstrument* SimBus::instrument(int address) const
{
    return findDevice<EiInstrument>(m_devices, DeviceType::EiBisynch, address);
}
MasterUnit* SimBus::master(int address) const
{
    return findDevice<MasterUnit>(m_devices, DeviceType::Master, address);
}

std::vector<SimReply> SimBus::feed(const QByteArray& bytes)
{
    std::vector<SimReply> replies;
    using State = Impl::State;

    const auto frameAnswerDevice = [this](quint8 addressChar, int master) -> SimDevice* {
        for (const auto& dev : m_devices) {
            if (dev->type() != DeviceType::EiBisynch && dev->masterAddress() == master &&
                (dev->address() | d->mask) == addressChar)
                return dev.get();
        }
        return nullptr;
    };

    // Decodes the nibble pairs; nullopt when their number is odd or nothing but a check byte came.
    const auto decode = [](const QByteArray& chars) -> std::optional<QByteArray> {
        if (chars.size() % 2 != 0 || chars.size() < 4)
            return std::nullopt;
        QByteArray out;
        out.reserve(chars.size() / 2);
        for (qsizetype i = 0; i < chars.size(); i += 2)
            out.append(static_cast<char>(common::CharsToByte(chars, i)));
        return out;
    };
    const auto xorOf = [](const QByteArray& b) {
        quint8 x = 0;
        for (char c : b)
            x ^= static_cast<quint8>(c);
        return x;
    };
    // A device's answer to decoded bytes (check byte last), or nothing.
    const auto answerOf = [&](SimDevice* dev,
                              const std::optional<QByteArray>& decoded) -> std::optional<QByteArray> {
        if (!decoded)
            return SimDevice::errorAnswer(BadForm, QByteArray());
        const QByteArray packet = decoded->chopped(1);
        if (xorOf(*decoded) != 0)
            return SimDevice::errorAnswer(BadCsm, packet);
        return dev->handlePacket(packet);
    };
    const auto isError = [](const QByteArray& answer) {
        return !answer.isEmpty() && (static_cast<quint8>(answer.at(0)) & 0xF0) == 0xB0;
    };

    const auto finishKavelund = [&]() -> std::optional<QByteArray> {
        const QByteArray body = d->frame.mid(2, d->frame.size() - 3); // without SOH, address, EOT
        if (d->frame.size() < 3)
            return std::nullopt;
        const auto addressChar = static_cast<quint8>(d->frame.at(1));
        SimDevice* dev = frameAnswerDevice(addressChar, 0);
        if (!dev)
            return std::nullopt;
        const auto decoded = decode(body);
        if (dev->type() == DeviceType::Master && decoded && decoded->size() >= 4 &&
            static_cast<quint8>(decoded->at(0)) == 0xFF) {
            // Relayed: mark, target, packet, packet check, relay check.
            if (xorOf(*decoded) != 0) {
                const auto e = SimDevice::errorAnswer(BadCsm, decoded->chopped(1));
                return m_options.silentOnError ? std::nullopt
                                               : std::optional(encodeAnswer(char(addressChar), e));
            }
            const auto target = static_cast<quint8>(decoded->at(1));
            SimDevice* behind = frameAnswerDevice(target, dev->address());
            if (!behind)
                return std::nullopt;
            const auto inner = answerOf(behind, decoded->mid(2, decoded->size() - 3));
            if (!inner || (m_options.silentOnError && isError(*inner)))
                return std::nullopt;
            QByteArray out;
            out.append(STX);
            out.append(static_cast<char>(addressChar));
            common::AppendByteChars(out, 0xFF);
            common::AppendByteChars(out, target);
            quint8 check = 0;
            for (char c : *inner) {
                common::AppendByteChars(out, static_cast<quint8>(c));
                check ^= static_cast<quint8>(c);
            }
            common::AppendByteChars(out, check);
            common::AppendByteChars(out, target ^ 0xFF);
            out.append(ETX);
            return out;
        }
        const auto answer = answerOf(dev, decoded);
        if (!answer || (m_options.silentOnError && isError(*answer)))
            return std::nullopt;
        return encodeAnswer(static_cast<char>(addressChar), *answer);
    };

    const auto finishEi = [&](bool write) -> std::optional<QByteArray> {
        const int address = (d->frame.at(1) - '0') * 10 + (d->frame.at(3) - '0');
        EiInstrument* dev = instrument(address);
        if (!dev || d->frame.at(1) != d->frame.at(2) || d->frame.at(3) != d->frame.at(4))
            return std::nullopt;
        const QByteArray answer =
            write ? dev->handleWrite(d->frame.mid(5)) : dev->handleRead(d->frame.mid(5));
        if (answer.isEmpty())
            return std::nullopt;
        return answer;
    };

    const auto put = [&](const std::optional<QByteArray>& answer) {
        const qsizetype requestChars = d->frame.size();
        d->frame.clear();
        d->state = State::Idle;
        if (!answer)
            return;
        // The draws come in a fixed order so that a seed replays the same faults.
        const bool drop = d->draw() < m_options.drop;
        const bool corrupt = d->draw() < m_options.corrupt;
        const bool noise = d->draw() < m_options.noise;
        const bool late = d->draw() < m_options.late;
        if (drop)
            return;
        SimReply reply;
        reply.bytes = *answer;
        if (corrupt && !reply.bytes.isEmpty()) {
            const qsizetype n = reply.bytes.size();
            const qsizetype pos = n >= 3 ? 1 + static_cast<qsizetype>(d->rng() % quint32(n - 2)) : 0;
            const auto old = static_cast<quint8>(reply.bytes.at(pos));
            quint8 now;
            if (old >= 0x30 && old <= 0x3F)
                now = 0x30 | ((old + 1 + d->rng() % 15) & 0x0F);
            else
                now = static_cast<quint8>(old ^ (1u << (d->rng() % 7)));
            if (now == STX || now == ETX)
                now ^= 0x40;
            reply.bytes[pos] = static_cast<char>(now);
        }
        if (noise) {
            const int count = 1 + static_cast<int>(d->rng() % 4);
            QByteArray junk;
            for (int i = 0; i < count; ++i) {
                auto b = static_cast<quint8>(d->rng());
                if (b < 0x20)
                    b |= 0x80; // never a control character of either protocol
                junk.append(static_cast<char>(b));
            }
            reply.bytes.prepend(junk);
        }
        if (m_options.baud > 0)
            reply.delayMs = lineTimeMs(requestChars) + m_options.turnaroundMs;
        if (late)
            reply.delayMs += m_options.lateMs;
        replies.push_back(std::move(reply));
    };

    for (char c : bytes) {
        switch (d->state) {
        case State::Idle:
            if (c == SOH) {
                d->frame = QByteArray(1, c);
                d->state = State::Kavelund;
            } else if (c == EOT) {
                d->frame = QByteArray(1, c);
                d->state = State::EiAddress;
            }
            break;
        case State::Kavelund:
            if (c == SOH) {
                d->frame = QByteArray(1, c);
            } else if (c == EOT) {
                d->frame.append(c);
                put(finishKavelund());
            } else if (d->frame.size() >= MaxKavelundFrame) {
                d->frame.clear();
                d->state = State::Idle;
            } else {
                d->frame.append(c);
            }
            break;
        case State::EiAddress:
        case State::EiRead:
            if (c == SOH) {
                d->frame = QByteArray(1, c);
                d->state = State::Kavelund;
            } else if (c == EOT) {
                d->frame = QByteArray(1, c);
                d->state = State::EiAddress;
            } else if (d->state == State::EiAddress && d->frame.size() < 5) {
                if (c >= '0' && c <= '9') {
                    d->frame.append(c);
                } else {
                    d->frame.clear();
                    d->state = State::Idle;
                }
            } else if (d->state == State::EiAddress && c == STX) {
                d->frame.append(c);
                d->state = State::EiWrite;
            } else if (c == ENQ) {
                d->frame.append(c);
                const qsizetype mnemonicChars = d->frame.size() - 6;
                if (mnemonicChars == 2 || mnemonicChars == 3) {
                    d->frame.chop(1);
                    const auto answer = finishEi(false);
                    d->frame.append(c);
                    put(answer);
                } else {
                    d->frame.clear();
                    d->state = State::Idle;
                }
            } else if (static_cast<quint8>(c) >= 0x20 && d->frame.size() < 8) {
                d->frame.append(c);
                d->state = State::EiRead;
            } else {
                d->frame.clear();
                d->state = State::Idle;
            }
            break;
        case State::EiWrite:
            d->frame.append(c);
            if (c == ETX)
                d->state = State::EiBcc;
            else if (d->frame.size() > MaxEiFrame) {
                d->frame.clear();
                d->state = State::Idle;
            }
            break;
        case State::EiBcc:
            d->frame.append(c);
            put(finishEi(true));
            break;
        }
    }
    return replies;
}

} // namespace sim
