#pragma once
// A controller's serial flash: 4096 pages of 264 bytes (256 data bytes, a 4-byte stamp, three
// 0xFF bytes and a check byte), erased to 0xFF, with the sealing and checksum rules of the pages.
#include <QByteArray>

namespace sim {

class ControllerMemory
{
public:
    static constexpr int PageCount = 4096;
    static constexpr int PageSize = 264;
    static constexpr int DataSize = 256;

    ControllerMemory();

    char* page(int page) { return m_bytes.data() + qsizetype(page) * PageSize; }
    const char* page(int page) const { return m_bytes.constData() + qsizetype(page) * PageSize; }
    QByteArray pageBytes(int page) const { return m_bytes.mid(qsizetype(page) * PageSize, PageSize); }
    void setPageBytes(int page, const QByteArray& bytes); // exactly PageSize bytes
    quint8 byte(int page, int offset) const { return static_cast<quint8>(this->page(page)[offset]); }
    void setByte(int page, int offset, quint8 v) { this->page(page)[offset] = static_cast<char>(v); }
    void erase(int firstPage, int count);

    // Stamp (4 bytes), three 0xFF and the check byte 0x23 XOR bytes 0..262.
    void seal(int page, const QByteArray& stamp);
    // Seals the page with its own first four bytes as stamp (pages that are not part of a slot).
    void sealSelf(int page);
    // Stores (256 - (35 + sum of bytes first..csm-1)) mod 256 at csmOffset.
    void setAdditiveChecksum(int page, int first, int csmOffset);
    static quint8 additiveChecksum(const char* bytes, int count);
    // Lays linear slot contents over pages of 256 data bytes (0xFF past its end) up to length bytes,
    // every page sealed with the four bytes at stampPos of the contents.
    void writeLinear(int firstPage, const QByteArray& contents, int length, int stampPos);

private:
    QByteArray m_bytes;
};

} // namespace sim
