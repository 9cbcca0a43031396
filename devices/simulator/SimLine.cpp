#include "simulator/SimLine.h"

#include <QTimer>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>
#endif

namespace sim {

SimLine::SimLine(SimBus& bus) : m_bus(bus)
{
    m_clock.start();
}

SimLine::~SimLine()
{
#ifdef Q_OS_UNIX
    m_notifier.reset();
    if (m_slave >= 0)
        ::close(m_slave);
    if (m_master >= 0)
        ::close(m_master);
#endif
}

bool SimLine::openPty(QString* path, QString* error)
{
#ifdef Q_OS_UNIX
    m_master = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (m_master < 0 || ::grantpt(m_master) != 0 || ::unlockpt(m_master) != 0) {
        *error =
            QStringLiteral("cannot open a pseudo-terminal: %1").arg(QString::fromLocal8Bit(strerror(errno)));
        return false;
    }
    const char* name = ::ptsname(m_master);
    if (!name) {
        *error = QStringLiteral("the pseudo-terminal has no name");
        return false;
    }
    *path = QString::fromLocal8Bit(name);
    m_slave = ::open(name, O_RDWR | O_NOCTTY);
    if (m_slave >= 0) {
        termios t{};
        if (::tcgetattr(m_slave, &t) == 0) {
            ::cfmakeraw(&t);
            ::tcsetattr(m_slave, TCSANOW, &t);
        }
    }
    ::fcntl(m_master, F_SETFL, ::fcntl(m_master, F_GETFL) | O_NONBLOCK);
    m_notifier = std::make_unique<QSocketNotifier>(m_master, QSocketNotifier::Read);
    QObject::connect(m_notifier.get(), &QSocketNotifier::activated, this, [this] {
        char buf[4096];
        for (;;) {
            const ssize_t n = ::read(m_master, buf, sizeof buf);
            if (n <= 0)
                break;
            received(QByteArray(buf, qsizetype(n)));
        }
    });
    return true;
#else
    Q_UNUSED(path);
    *error = QStringLiteral("pseudo-terminals exist only on Linux and other Unix systems; use --serial");
    return false;
#endif
}

bool SimLine::openSerial(const QString& portName, int baud, QString* error)
{
    m_port = new QSerialPort(portName, this);
    m_port->setBaudRate(baud > 0 ? baud : 57600);
    m_port->setParity(QSerialPort::EvenParity);
    m_port->setDataBits(QSerialPort::Data8);
    m_port->setStopBits(QSerialPort::OneStop);
    if (!m_port->open(QIODevice::ReadWrite)) {
        *error = QStringLiteral("cannot open %1: %2").arg(portName, m_port->errorString());
        return false;
    }
    QObject::connect(m_port, &QSerialPort::readyRead, this, [this] { received(m_port->readAll()); });
    return true;
}

void SimLine::received(const QByteArray& bytes)
{
    m_in += bytes.size();
    for (const SimReply& r : m_bus.feed(bytes)) {
        // Answers keep their order on the line even when one of them is late; with the line model
        // on, an answer is handed over once its last character would have arrived.
        const qint64 now = m_clock.elapsed();
        const qint64 due = qMax(m_lastDue, now + r.delayMs + m_bus.lineTimeMs(r.bytes.size()));
        m_lastDue = due;
        const QByteArray bytesOut = r.bytes;
        QTimer::singleShot(int(due - now), this, [this, bytesOut] { writeOut(bytesOut); });
    }
}

void SimLine::writeOut(const QByteArray& bytes)
{
    if (m_port) {
        m_port->write(bytes);
        return;
    }
#ifdef Q_OS_UNIX
    qsizetype done = 0;
    int spins = 0;
    while (done < bytes.size() && spins < 1000) {
        const ssize_t n = ::write(m_master, bytes.constData() + done, size_t(bytes.size() - done));
        if (n > 0) {
            done += n;
        } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
            break;
        } else {
            ++spins;
            ::usleep(1000);
        }
    }
#endif
}

} // namespace sim
