#include "common/Rs485.h"

#if defined(Q_OS_LINUX)
#include <cerrno>
#include <cstring>
#include <linux/serial.h>
#include <sys/ioctl.h>
#endif

namespace common {

bool switchTransmitterOnRts(qintptr handle, QString* error)
{
#if defined(Q_OS_LINUX)
    const int fd = static_cast<int>(handle);
    // Read what the driver has first: the RTS delays and bus termination may come from the board's
    // device tree and are kept. Then RTS on while sending (the transmitter drives the line) and off
    // after it (the transmitter lets go, the controller can answer).
    struct serial_rs485 conf = {};
    if (::ioctl(fd, TIOCGRS485, &conf) < 0) {
        if (error)
            *error = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    conf.flags |= SER_RS485_ENABLED | SER_RS485_RTS_ON_SEND;
    conf.flags &= ~static_cast<decltype(conf.flags)>(SER_RS485_RTS_AFTER_SEND);
    if (::ioctl(fd, TIOCSRS485, &conf) < 0) {
        if (error)
            *error = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    return true;
#else
    Q_UNUSED(handle);
    if (error)
        *error = QStringLiteral("not supported on this platform");
    return false;
#endif
}

} // namespace common
