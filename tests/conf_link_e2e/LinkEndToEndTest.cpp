// The link reading pages from kiln-sim: over a pseudo-terminal (the serial carrier) and through
// kiln-gateway on loopback, direct and relayed through a master unit, and with the simulator's
// faults switched on, where only the retry rule stands between the faults and the pages.
#include "engine/PageTransfers.h"
#include "link/DeviceLink.h"
#include "support/KilnPrograms.h"
#include "support/ScriptedOperator.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace conf;

namespace {

QString program(const char* relative)
{
    return kilntest::builtProgram(QString::fromLatin1(relative));
}

using Running = kilntest::RunningProgram;

constexpr uint8_t kGetPage = 241;

// The page answer checks of a transfer: command, page, length, and the page trailer
// (0x23 XOR bytes 0 ... 262 at 263).
DeviceLink::AnswerCheck pageCheck(uint16_t page)
{
    return [page](const TPacket& a) -> uint8_t {
        if (a.Data[0] != kGetPage)
            return LinkCode::Command;
        if (a.Data[1] * 256 + a.Data[2] != page)
            return LinkCode::Attribute;
        if (a.Len != 3 + 264 + 1)
            return LinkCode::Size;
        uint8_t x = 0x23;
        for (int i = 0; i < 264; ++i)
            x ^= a.Data[3 + i];
        return x == 0 ? LinkCode::Ok : LinkCode::Checksum;
    };
}

QString codes(const QList<uint8_t>& list)
{
    QStringList out;
    for (uint8_t c : list)
        out << QString::number(c);
    return out.join(' ');
}

// Equal page lists, told page by page.
::testing::AssertionResult samePages(const QList<QByteArray>& got, const QList<QByteArray>& want)
{
    if (got.size() != want.size())
        return ::testing::AssertionFailure() << got.size() << " pages read, " << want.size() << " expected";
    for (qsizetype i = 0; i < got.size(); ++i)
        if (got[i] != want[i])
            return ::testing::AssertionFailure() << "page " << i << " of the run differs";
    return ::testing::AssertionSuccess();
}

struct Reading
{
    bool connected = false;
    bool timeOutsSet = false;
    QList<QByteArray> pages; // the 264 page bytes of each page read
    QList<uint8_t> failures; // every failed attempt's code
    QList<uint8_t> reported; // codes of requests whose attempts ran out (told to the operator)
    int missing = 0;         // pages not read in the end
};

// A page loop as the transfers run it: connect, time-outs for a page read, one exchange per page;
// when a page's attempts run out the operator answers "Retry" up to operatorRetries times.
Reading readPages(TCommSetup& setup, uint16_t first, uint16_t last, int operatorRetries = 0)
{
    TConfig config;
    DeviceLink link(setup, config);
    Reading r;
    r.connected = link.Connect();
    if (!r.connected)
        return r;
    r.timeOutsSet = link.SetTimeOuts(config.LenByteGet, config.LenBytePut);
    if (!r.timeOutsSet)
        return r;
    for (uint16_t page = first; page <= last; ++page) {
        TPacket answer;
        for (int retry = 0;; ++retry) {
            const auto result =
                link.Exchange(TPacket::of({kGetPage, uint8_t(page >> 8), uint8_t(page)}), answer,
                              pageCheck(page), [&](const DeviceLink::FailedAttempt& f) {
                                  r.failures << f.code;
                                  return true;
                              });
            if (result.code == 0) {
                r.pages << QByteArray(reinterpret_cast<const char*>(answer.Data.data()) + 3, 264);
                break;
            }
            r.reported << result.code;
            if (retry == operatorRetries) {
                ++r.missing;
                break;
            }
        }
    }
    link.Disconnect();
    return r;
}

class LinkEndToEnd : public ::testing::Test
{
protected:
    QTemporaryDir dir;

    void SetUp() override
    {
        if (!QFile::exists(program("devices/simulator/kiln-sim")) ||
            !QFile::exists(program("devices/gateway/kiln-gateway")))
            GTEST_SKIP() << "kiln-sim and kiln-gateway are not built in " << qPrintable(program(""));
    }

    // A bus with a master unit at address 1 and a controller at address 2 behind it.
    QString relayBus()
    {
        const QString path = dir.filePath("relay.ini");
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write("[Bus]\r\nMask=64\r\n[Device1]\r\nType=master\r\nAddress=1\r\n"
                "[Device2]\r\nType=controller\r\nAddress=2\r\nMaster=1\r\n");
        return path;
    }

    static void relayed(TCommSetup& s)
    {
        s.EnableKD = true;
        s.KDAddress = 1;
        s.Address = 2;
    }

    static TCommSetup serial(const QString& pty)
    {
        TCommSetup s;
        s.Type = 0;
        s.COMPort = pty;
        s.WaitBeforeSend = 0;
        s.TimeOut = 1000; // room for a busy machine; the fault tests set their own
        return s;
    }

    static TCommSetup gateway(const QString& listening)
    {
        TCommSetup s;
        s.Type = 1;
        const QRegularExpressionMatch m = QRegularExpression(R"(([\d.]+):(\d+)\s*$)").match(listening);
        s.TCPHost = m.captured(1);
        s.TCPPort = m.captured(2);
        s.TimeOut = 1000;
        return s;
    }

    // Page 10 from a fault-free simulator over its pseudo-terminal, as the reference.
    QByteArray referencePage(uint16_t page)
    {
        Running sim;
        const QString pty = sim.start(program("devices/simulator/kiln-sim"), {"--pty"});
        TCommSetup s = serial(pty);
        const Reading r = readPages(s, page, page);
        return r.pages.value(0);
    }
};

TEST_F(LinkEndToEnd, PageTenOverThePseudoTerminalDirectAndRelayed)
{
    Running direct;
    const QString pty = direct.start(program("devices/simulator/kiln-sim"), {"--pty"});
    ASSERT_TRUE(pty.startsWith("/")) << direct.errors().constData();
    TCommSetup s = serial(pty);
    const Reading d = readPages(s, 10, 10);
    ASSERT_TRUE(d.connected);
    ASSERT_TRUE(d.timeOutsSet);
    ASSERT_EQ(d.pages.size(), 1);
    EXPECT_TRUE(d.failures.isEmpty());
    EXPECT_NE(d.pages[0], QByteArray(264, '\xFF')); // a schedule, not erased memory

    Running viaMaster;
    const QString relayPty =
        viaMaster.start(program("devices/simulator/kiln-sim"), {"--pty", "--config", relayBus()});
    ASSERT_TRUE(relayPty.startsWith("/")) << viaMaster.errors().constData();
    TCommSetup r = serial(relayPty);
    relayed(r);
    const Reading rr = readPages(r, 10, 10);
    ASSERT_EQ(rr.pages.size(), 1) << "failures: " << rr.failures.size();
    EXPECT_TRUE(rr.failures.isEmpty());
    EXPECT_EQ(rr.pages[0], d.pages[0]); // the same model's memory behind the master
}

TEST_F(LinkEndToEnd, PageTenThroughTheGatewayOnTheSimulatorsLine)
{
    const QByteArray reference = referencePage(10);
    ASSERT_EQ(reference.size(), 264);
    for (bool relay : {false, true}) {
        SCOPED_TRACE(relay ? "relayed" : "direct");
        Running sim;
        QStringList simArgs{"--pty"};
        if (relay)
            simArgs << "--config" << relayBus();
        const QString pty = sim.start(program("devices/simulator/kiln-sim"), simArgs);
        ASSERT_TRUE(pty.startsWith("/")) << sim.errors().constData();
        Running gw;
        const QString listening =
            gw.start(program("devices/gateway/kiln-gateway"), {"--serial", pty, "--port", "0", "--quiet"});
        ASSERT_TRUE(listening.contains("listening")) << gw.errors().constData();
        TCommSetup s = gateway(listening);
        if (relay)
            relayed(s);
        const Reading r = readPages(s, 10, 10);
        ASSERT_TRUE(r.connected);
        ASSERT_TRUE(r.timeOutsSet);
        ASSERT_EQ(r.pages.size(), 1);
        EXPECT_EQ(r.pages[0], reference);
        EXPECT_TRUE(r.failures.isEmpty());
    }
}

TEST_F(LinkEndToEnd, PageTenThroughTheSimulatingGateway)
{
    const QByteArray reference = referencePage(10);
    for (bool relay : {false, true}) {
        SCOPED_TRACE(relay ? "relayed" : "direct");
        Running gw;
        QStringList args{"--simulate", "--port", "0", "--quiet"};
        if (relay)
            args << "--config" << relayBus();
        const QString listening = gw.start(program("devices/gateway/kiln-gateway"), args);
        ASSERT_TRUE(listening.contains("listening")) << gw.errors().constData();
        TCommSetup s = gateway(listening);
        if (relay)
            relayed(s);
        const Reading r = readPages(s, 10, 10);
        ASSERT_EQ(r.pages.size(), 1);
        EXPECT_EQ(r.pages[0], reference);
    }
}

TEST_F(LinkEndToEnd, RetriesRecoverFromDropsAndCorruptionsOverThePseudoTerminal)
{
    QList<QByteArray> reference;
    {
        Running clean;
        TCommSetup s = serial(clean.start(program("devices/simulator/kiln-sim"), {"--pty"}));
        reference = readPages(s, 10, 29).pages;
        ASSERT_EQ(reference.size(), 20);
    }
    for (bool relay : {false, true}) {
        SCOPED_TRACE(relay ? "relayed" : "direct");
        Running sim;
        QStringList args{"--pty", "--drop", "0.25", "--corrupt", "0.25", "--seed", "7"};
        if (relay)
            args << "--config" << relayBus();
        const QString pty = sim.start(program("devices/simulator/kiln-sim"), args);
        ASSERT_TRUE(pty.startsWith("/")) << sim.errors().constData();
        TCommSetup s = serial(pty);
        s.Retrying = 20;
        s.TimeOut = 100;
        if (relay)
            relayed(s);
        const Reading r = readPages(s, 10, 29);
        EXPECT_TRUE(r.reported.isEmpty())
            << qPrintable(codes(r.reported)) << " / attempts failed: " << qPrintable(codes(r.failures));
        EXPECT_TRUE(samePages(r.pages, reference)); // nothing damaged got through
        EXPECT_TRUE(r.failures.contains(LinkCode::TimeOut)) << "no dropped answer was seen";
        EXPECT_TRUE(r.failures.contains(LinkCode::Checksum) || r.failures.contains(LinkCode::Address) ||
                    r.failures.contains(LinkCode::FrameStart) || r.failures.contains(LinkCode::FrameEnd))
            << "no corrupted answer was seen";
    }
}

TEST_F(LinkEndToEnd, LateAnswersNeverLandOnTheWrongPage)
{
    const QList<QByteArray> reference = [&] {
        Running clean;
        TCommSetup s = serial(clean.start(program("devices/simulator/kiln-sim"), {"--pty"}));
        return readPages(s, 10, 21).pages;
    }();
    ASSERT_EQ(reference.size(), 12);
    Running sim;
    const QString pty = sim.start(program("devices/simulator/kiln-sim"),
                                  {"--pty", "--late", "0.3", "--late-ms", "250", "--seed", "3"});
    TCommSetup s = serial(pty);
    s.Retrying = 20;
    s.TimeOut = 100;
    const Reading r = readPages(s, 10, 21);
    EXPECT_TRUE(r.reported.isEmpty())
        << qPrintable(codes(r.reported)) << " / attempts failed: " << qPrintable(codes(r.failures));
    EXPECT_TRUE(samePages(r.pages, reference));
    EXPECT_FALSE(r.failures.isEmpty());
}

TEST_F(LinkEndToEnd, RetriesRecoverThroughTheGateway)
{
    const QList<QByteArray> reference = [&] {
        Running clean;
        TCommSetup s = serial(clean.start(program("devices/simulator/kiln-sim"), {"--pty"}));
        return readPages(s, 10, 29).pages;
    }();
    ASSERT_EQ(reference.size(), 20);
    Running sim;
    const QString pty = sim.start(program("devices/simulator/kiln-sim"),
                                  {"--pty", "--drop", "0.2", "--corrupt", "0.2", "--seed", "11"});
    Running gw;
    const QString listening =
        gw.start(program("devices/gateway/kiln-gateway"), {"--serial", pty, "--port", "0", "--quiet"});
    ASSERT_TRUE(listening.contains("listening")) << gw.errors().constData();
    TCommSetup s = gateway(listening);
    s.Retrying = 20;
    s.TimeOut = 100;
    // The configurator asks the gateway for RET=1; the gateway's own three attempts are in force,
    // and the configurator takes them as its Retrying: each exchange makes three attempts, each of
    // them up to three on the bus. A corrupted answer reaches the link and costs one of its own.
    const Reading r = readPages(s, 10, 29, 20);
    ASSERT_TRUE(r.connected);
    EXPECT_EQ(s.Retrying, 3);
    EXPECT_EQ(r.missing, 0) << qPrintable(codes(r.reported));
    EXPECT_TRUE(samePages(r.pages, reference));
    EXPECT_FALSE(r.failures.isEmpty()) << "the faults never reached the link";
    EXPECT_LE(r.reported.size() * 3, r.failures.size()); // a request is reported after three attempts
}

// An operator that must never be asked: a whole-memory read over a lossy line completes alone.
class SilentOperator : public ScriptedOperator
{
public:
    Answer AskCancelRetryIgnore(const QString& text) override
    {
        ADD_FAILURE() << "asked: " << text.toStdString();
        return ScriptedOperator::AskCancelRetryIgnore(text);
    }
    bool AskYesNo(const QString& text) override
    {
        ADD_FAILURE() << "asked: " << text.toStdString();
        return ScriptedOperator::AskYesNo(text);
    }
};

TEST_F(LinkEndToEnd, WholeMemoryReadThroughALossyGatewayAsksNothing)
{
    // The window's "Read EEPROM" of pages 0 ... 4095 through kiln-gateway with its default
    // settings, on a simulated bus that loses 5% of the answers, then the same from a clean one.
    auto readAll = [](const QStringList& faults, ConfState& state, ScriptedOperator& op) {
        Running gw;
        const QString listening = gw.start(program("devices/gateway/kiln-gateway"),
                                           QStringList{"--simulate", "--port", "0", "--quiet"} + faults);
        if (!listening.contains("listening"))
            return false;
        state.CommSetup = gateway(listening);
        // A fast line keeps each lost answer's wait short; the simulated bus answers at once anyway.
        state.CommSetup.Baud = QStringLiteral("921600");
        state.CommSetup.TimeOut = 20;
        state.CommSetup.Retrying = 1;
        PageTransfers(state, op).ReadPages(0, 0, 4096, state.BlockSetup.SizeCodeBlok);
        return true;
    };
    ConfState lossy;
    SilentOperator op;
    ASSERT_TRUE(readAll({"--drop", "0.05", "--seed", "5"}, lossy, op));
    EXPECT_FALSE(lossy.OperationFailed);
    EXPECT_TRUE(op.questions.isEmpty()) << qPrintable(op.questions.join(QStringLiteral(" | ")));
    EXPECT_EQ(lossy.CommSetup.Retrying, 3); // the gateway's attempts in force, adopted

    ConfState clean;
    ScriptedOperator cleanOp;
    ASSERT_TRUE(readAll({}, clean, cleanOp));
    ASSERT_FALSE(clean.OperationFailed);
    int differing = 0;
    for (int page = 0; page < 4096; ++page)
        if (lossy.PageImage.SlotBytes(uint16_t(page)) != clean.PageImage.SlotBytes(uint16_t(page)))
            ++differing;
    EXPECT_EQ(differing, 0);
}

} // namespace
