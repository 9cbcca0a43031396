#pragma once
// Test peers for the link: a pseudo-terminal whose far end answers like a device, and a small
// gateway on loopback that answers each line from a script. Both run on threads of their own so
// the link under test can block on its bounded waits.
#include <QByteArray>
#include <QList>
#include <QString>
#include <atomic>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

// A pseudo-terminal: the link opens slavePath() as its serial port; the test plays the device on
// the master side. The responder gets each complete request frame (SOH ... EOT) and returns the
// bytes to send back (empty: stay silent).
class PtyDevice
{
public:
    using Responder = std::function<QByteArray(const QByteArray& request)>;

    PtyDevice();
    ~PtyDevice();
    bool ok() const { return master_ >= 0; }
    QString slavePath() const { return slave_; }

    // Answers every request with the responder's bytes, on a thread of its own.
    void serve(Responder responder);
    // Writes bytes to the link right away (from the calling thread).
    void write(const QByteArray& bytes);
    int requests() const { return requests_; }
    void stop();
    // Closes the far end, as when a USB adapter is pulled out.
    void hangUp();

private:
    int master_ = -1;
    QString slave_;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::atomic<int> requests_{0};
};

// A gateway stand-in on 127.0.0.1: every line received (CR LF stripped) goes to the responder,
// whose reply (if any) is sent back as one line. Lines are recorded.
class ScriptedGateway
{
public:
    using Responder = std::function<std::optional<QByteArray>(const QByteArray& line)>;

    explicit ScriptedGateway(Responder responder);
    ~ScriptedGateway();
    quint16 port() const { return port_; }
    QList<QByteArray> lines() const;

private:
    void run();
    Responder responder_;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::atomic<quint16> port_{0};
    mutable std::mutex mutex_;
    QList<QByteArray> lines_;
};

// Answer frames as a controller sends them: STX, address character, pairs of the bytes and their
// XOR, ETX; relayed: STX, master character, "??", target pair, pairs, trailer pair, ETX.
QByteArray DirectAnswer(uint8_t addressChar, const QByteArray& bytes);
QByteArray RelayedAnswer(uint8_t masterChar, uint8_t targetChar, const QByteArray& bytes);
