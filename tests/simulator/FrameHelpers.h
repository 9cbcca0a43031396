#pragma once
// Request frames built by hand, the way a test client would, and answer decoding for checks.
#include "common/FrameBytes.h"

#include <QByteArray>
#include <vector>

inline QByteArray requestFrame(char address, const std::vector<int>& bytes)
{
    QByteArray f(1, '\x01');
    f.append(address);
    quint8 check = 0;
    for (int b : bytes) {
        common::AppendByteChars(f, quint8(b));
        check ^= quint8(b);
    }
    common::AppendByteChars(f, check);
    f.append('\x04');
    return f;
}

// The bytes of an answer frame between STX + address and ETX (check byte included).
inline QByteArray answerBytes(const QByteArray& frame)
{
    const qsizetype s = frame.indexOf('\x02'), e = frame.indexOf('\x03');
    QByteArray out;
    if (s < 0 || e < s + 2)
        return out;
    for (qsizetype i = s + 2; i + 1 < e; i += 2)
        out.append(char(common::CharsToByte(frame, i)));
    return out;
}

inline quint8 xorOf(const QByteArray& b)
{
    quint8 x = 0;
    for (char c : b)
        x ^= quint8(c);
    return x;
}

inline QByteArray word(int v)
{
    return QByteArray(1, char((v >> 8) & 0xFF)) + QByteArray(1, char(v & 0xFF));
}
