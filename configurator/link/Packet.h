#pragma once
// TPacket: one request or one decoded answer of the device frame protocol, command byte first,
// with the XOR check byte that frames carry.
#include <array>
#include <cstdint>
#include <initializer_list>

namespace conf {

struct TPacket
{
    static constexpr int Capacity = 1024;

    uint16_t Len = 0; // bytes of Data in use
    std::array<uint8_t, Capacity> Data{};

    // Convenience for building requests: Len := count of the bytes, Data from them.
    static TPacket of(std::initializer_list<uint8_t> bytes);
};

// XOR of the packet's Len bytes, starting from 0 (Len is limited to the capacity).
uint8_t PacketChecksum(const TPacket& packet);

// Stores the checksum at Data[Len] and counts it; false (packet unchanged) when the packet is full.
bool AppendChecksum(TPacket& packet);

} // namespace conf
