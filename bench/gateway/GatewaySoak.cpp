// gateway_soak: clients of a running kiln-gateway for a while, good ones and bad ones, and a count
// of what came back. Good clients read random pages (one to three per line) and check every item:
// the echo is their request, an intact answer is of the page they asked for (else it is crossed),
// a damaged answer or "ERROR=TimeOut" is the line's fault. Beside them, every second: a connection
// that says nothing, a client that leaves with requests on the bus, a line of garbage, an endless
// line and a client that sends requests and never reads its replies. The gateway's resident memory
// is read from /proc at the start and at the end.
//
// gateway_soak --port N --pid PID [--clients 8] [--seconds 60] [--strict]
// Exit status 0 when no reply was crossed (with --strict: no answer foreign either) and every good
// client stayed connected and was served.
#include "common/FrameBytes.h"
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QTcpSocket>
#include <QTimer>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

struct Totals
{
    quint64 lines = 0, requests = 0, good = 0, crossed = 0, foreign = 0, damaged = 0, timeOuts = 0,
            otherErrors = 0, badLines = 0, lostClients = 0;
};

QByteArray pageRead(int page)
{
    const uint8_t packet[] = {0xF1, uint8_t(page >> 8), uint8_t(page & 0xFF)};
    QByteArray frame("\x01"
                     "A");
    uint8_t x = 0;
    for (uint8_t b : packet) {
        common::AppendByteChars(frame, b);
        x ^= b;
    }
    common::AppendByteChars(frame, x);
    return frame + '\x04';
}

// The page of an intact page answer (STX, address, bytes that XOR to 0, ETX); -1 when damaged.
int intactPage(const QByteArray& answer)
{
    const qsizetype stx = answer.indexOf('\x02');
    const qsizetype etx = answer.indexOf('\x03', stx + 1);
    if (stx < 0 || etx < stx + 10 || (etx - stx - 2) % 2 != 0 || answer.at(stx + 1) != 'A')
        return -1;
    uint8_t x = 0;
    QByteArray bytes;
    for (qsizetype i = stx + 2; i + 1 < etx; i += 2) {
        bytes += char(common::CharsToByte(answer, i));
        x ^= uint8_t(bytes.back());
    }
    if (x != 0 || uchar(bytes.at(0)) != 0xF1)
        return -1;
    return (uchar(bytes.at(1)) << 8) | uchar(bytes.at(2));
}

qint64 residentKb(qint64 pid)
{
    QFile f(QStringLiteral("/proc/%1/status").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    return -1;
}

// One good client: a request line, its reply checked item by item, the next line.
class GoodClient
{
public:
    GoodClient(int index, quint16 port, Totals& totals) : m_index(index), m_totals(totals), m_rng(100 + index)
    {
        QObject::connect(&m_socket, &QTcpSocket::connected, [this] {
            m_greeting = true;
            send("USER=soak" + QByteArray::number(m_index) +
                 " TOUT=" + QByteArray::number(80 + 10 * m_index) + " RET=2");
        });
        QObject::connect(&m_socket, &QTcpSocket::readyRead, [this] { onReadyRead(); });
        QObject::connect(&m_socket, &QTcpSocket::disconnected, [this] {
            if (!m_stopping)
                ++m_totals.lostClients;
        });
        m_socket.connectToHost(QStringLiteral("127.0.0.1"), port);
    }
    void stop()
    {
        m_stopping = true;
        m_socket.abort();
    }
    quint64 served() const { return m_served; }

private:
    void send(const QByteArray& line) { m_socket.write(line + "\r\n"); }
    void sendRequests()
    {
        m_asked.clear();
        QByteArray line;
        const int n = 1 + int(m_rng.bounded(3));
        for (int i = 0; i < n; ++i) {
            const int page = int(m_rng.bounded(4096));
            m_asked.append(page);
            line += "BODY=" + pageRead(page) + "END ";
        }
        m_totals.requests += quint64(n);
        ++m_totals.lines;
        send(line);
    }
    void onReadyRead()
    {
        m_in += m_socket.readAll();
        qsizetype end;
        while ((end = m_in.indexOf("\r\n")) >= 0) {
            const QByteArray line = m_in.left(end);
            m_in.remove(0, end + 2);
            if (m_greeting)
                m_greeting = false;
            else
                check(line);
            if (!m_stopping)
                sendRequests();
        }
    }
    void check(const QByteArray& reply)
    {
        ++m_served;
        qsizetype pos = 0;
        int item = 0;
        for (; item < m_asked.size(); ++item) {
            const qsizetype b = reply.indexOf("BODY=", pos);
            const qsizetype e = b < 0 ? -1 : reply.indexOf("END", b + 5);
            if (e < 0)
                break;
            if (reply.mid(b + 5, e - b - 5) != pageRead(m_asked[item])) {
                ++m_totals.crossed;
                break;
            }
            const qsizetype key = e + 4;
            if (reply.mid(key, 7) == "ANSWER=") {
                const qsizetype ae = reply.indexOf("END", key + 7);
                if (ae < 0)
                    break;
                const int page = intactPage(reply.mid(key + 7, ae - key - 7));
                if (page == m_asked[item])
                    ++m_totals.good;
                else if (page >= 0)
                    ++m_totals.foreign;
                else
                    ++m_totals.damaged;
                pos = ae + 3;
            } else if (reply.mid(key, 6) == "ERROR=") {
                const qsizetype blank = reply.indexOf(' ', key + 6);
                const QByteArray word = reply.mid(key + 6, blank < 0 ? -1 : blank - key - 6);
                if (word == "TimeOut")
                    ++m_totals.timeOuts;
                else
                    ++m_totals.otherErrors;
                pos = blank < 0 ? reply.size() : blank;
            } else {
                break;
            }
        }
        if (item != m_asked.size())
            ++m_totals.badLines;
    }

    int m_index;
    Totals& m_totals;
    QRandomGenerator m_rng;
    QTcpSocket m_socket;
    QByteArray m_in;
    QList<int> m_asked;
    bool m_greeting = false;
    bool m_stopping = false;
    quint64 m_served = 0;
};

// The bad clients of one second; each lives until the run ends or the gateway closes it.
void misbehave(quint16 port, QObject* owner, int round)
{
    auto open = [port, owner] {
        auto* s = new QTcpSocket(owner);
        s->connectToHost(QStringLiteral("127.0.0.1"), port);
        return s;
    };
    // Says nothing.
    open();
    // Leaves with three requests to an address where nobody answers.
    QTcpSocket* leaving = open();
    QObject::connect(leaving, &QTcpSocket::connected, leaving, [leaving] {
        const QByteArray nobody = QByteArray("\x01"
                                             "I?1000:?;\x04");
        leaving->write("USER=leaving TOUT=30000 RET=10\r\nBODY=" + nobody + "END BODY=" + nobody +
                       "END BODY=" + nobody + "END \r\n");
        QTimer::singleShot(50, leaving, [leaving] { leaving->abort(); });
    });
    // Garbage, then an endless line.
    QTcpSocket* garbage = open();
    QObject::connect(garbage, &QTcpSocket::connected, garbage, [garbage, round] {
        QByteArray noise;
        QRandomGenerator rng{quint32(round)};
        for (int i = 0; i < 300; ++i)
            noise += char(rng.bounded(256));
        garbage->write(noise.replace("\r\n", "xx") + "\r\n");
        garbage->write(QByteArray(20000, 'x'));
    });
    // Sends requests and never reads a reply (only every fifth second: each holds the bus a while).
    if (round % 5 == 0) {
        QTcpSocket* deaf = open();
        deaf->setReadBufferSize(1);
        QObject::connect(deaf, &QTcpSocket::connected, deaf, [deaf] {
            QByteArray lines = "USER=deaf\r\n";
            for (int i = 0; i < 50; ++i)
                lines += "BODY=" + pageRead(i) + "END \r\n";
            deaf->write(lines);
        });
    }
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    const QCommandLineOption portOption(QStringLiteral("port"), QString(), QStringLiteral("N"));
    const QCommandLineOption pidOption(QStringLiteral("pid"), QString(), QStringLiteral("PID"));
    const QCommandLineOption clientsOption(QStringLiteral("clients"), QString(), QStringLiteral("N"),
                                           QStringLiteral("8"));
    const QCommandLineOption secondsOption(QStringLiteral("seconds"), QString(), QStringLiteral("S"),
                                           QStringLiteral("60"));
    const QCommandLineOption strictOption(QStringLiteral("strict"));
    parser.addOptions({portOption, pidOption, clientsOption, secondsOption, strictOption});
    parser.process(app);
    const quint16 port = quint16(parser.value(portOption).toUInt());
    const qint64 pid = parser.value(pidOption).toLongLong();
    const int clientCount = qBound(1, parser.value(clientsOption).toInt(), 14);
    const int seconds = qMax(1, parser.value(secondsOption).toInt());
    if (port == 0 || pid <= 0) {
        std::fprintf(stderr, "usage: gateway_soak --port N --pid PID [--clients 8] [--seconds 60]\n");
        return 2;
    }

    Totals totals;
    const qint64 memoryAtStart = residentKb(pid);
    std::vector<std::unique_ptr<GoodClient>> clients;
    for (int i = 0; i < clientCount; ++i)
        clients.push_back(std::make_unique<GoodClient>(i, port, totals));
    QObject bad;
    int round = 0;
    QTimer everySecond;
    QObject::connect(&everySecond, &QTimer::timeout, [&] {
        misbehave(port, &bad, ++round);
        std::fprintf(stderr, "\r%3d s: %llu requests, %llu crossed, %llu foreign, %llu time-outs", round,
                     static_cast<unsigned long long>(totals.requests),
                     static_cast<unsigned long long>(totals.crossed),
                     static_cast<unsigned long long>(totals.foreign),
                     static_cast<unsigned long long>(totals.timeOuts));
        if (round >= seconds)
            app.quit();
    });
    everySecond.start(1000);
    app.exec();
    std::fprintf(stderr, "\n");

    for (auto& c : clients)
        c->stop();
    int unserved = 0;
    for (auto& c : clients)
        unserved += c->served() == 0 ? 1 : 0;
    const qint64 memoryAtEnd = residentKb(pid);
    std::printf("soak: %d clients x %d s\n", clientCount, seconds);
    const auto n = [](quint64 v) { return static_cast<unsigned long long>(v); };
    std::printf("requests %llu (lines %llu): good answers %llu, crossed %llu, foreign %llu, damaged %llu, "
                "time-outs %llu, other errors %llu, bad reply lines %llu\n",
                n(totals.requests), n(totals.lines), n(totals.good), n(totals.crossed), n(totals.foreign),
                n(totals.damaged), n(totals.timeOuts), n(totals.otherErrors), n(totals.badLines));
    std::printf("good clients disconnected %llu, never served %d\n",
                static_cast<unsigned long long>(totals.lostClients), unserved);
    std::printf("gateway memory (resident): %lld kB at start, %lld kB at end\n",
                static_cast<long long>(memoryAtStart), static_cast<long long>(memoryAtEnd));
    const bool ok = totals.crossed == 0 && totals.badLines == 0 && totals.lostClients == 0 && unserved == 0 &&
                    (!parser.isSet(strictOption) || totals.foreign == 0);
    std::printf("%s\n", ok ? "soak: passed" : "soak: FAILED");
    return ok ? 0 : 1;
}
