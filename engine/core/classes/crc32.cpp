#include "engine/core/classes/object.h"

#include <array>

namespace {

constexpr std::array<u32, 256> makeCrcTable() {
    std::array<u32, 256> table{};
    for (u32 i = 0; i < 256; ++i) {
        u32 c = i;
        for (int k = 0; k < 8; ++k)
            c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        table[i] = c;
    }
    return table;
}

constexpr std::array<u32, 256> kCrcTable = makeCrcTable();

} // namespace

u32 crc32UpdateBytes(const void* data, std::size_t size, u32 start) {
    const auto* bytes = static_cast<const u8*>(data);
    u32 reg = start;
    for (std::size_t i = 0; i < size; ++i)
        reg = kCrcTable[(reg ^ bytes[i]) & 0xFFu] ^ (reg >> 8);
    return reg;
}

u32 crc32Update(const char* text, u32 start) {
    u32 reg = start;
    for (const auto* p = reinterpret_cast<const u8*>(text); *p; ++p)
        reg = kCrcTable[(reg ^ *p) & 0xFFu] ^ (reg >> 8);
    return reg;
}
