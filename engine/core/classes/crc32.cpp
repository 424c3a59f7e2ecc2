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

// Slicing by eight: table k advances a byte through k more zero bytes, so eight bytes take eight
// independent lookups instead of a chain of eight.
constexpr std::array<std::array<u32, 256>, 8> makeSliceTables() {
    std::array<std::array<u32, 256>, 8> tables{};
    tables[0] = makeCrcTable();
    for (u32 k = 1; k < 8; ++k) {
        for (u32 i = 0; i < 256; ++i)
            tables[k][i] = (tables[k - 1][i] >> 8) ^ tables[0][tables[k - 1][i] & 0xFFu];
    }
    return tables;
}

constexpr std::array<std::array<u32, 256>, 8> kSliceTables = makeSliceTables();

u32 crcLoadWord(const u8* p) {
    return static_cast<u32>(p[0]) | static_cast<u32>(p[1]) << 8 | static_cast<u32>(p[2]) << 16 |
           static_cast<u32>(p[3]) << 24;
}

} // namespace

u32 crc32UpdateBytes(const void* data, std::size_t size, u32 start) {
    const auto* bytes = static_cast<const u8*>(data);
    const auto& t = kSliceTables;
    u32 reg = start;
    for (; size >= 8; size -= 8, bytes += 8) {
        const u32 low = crcLoadWord(bytes) ^ reg;
        const u32 high = crcLoadWord(bytes + 4);
        reg = t[7][low & 0xFFu] ^ t[6][(low >> 8) & 0xFFu] ^ t[5][(low >> 16) & 0xFFu] ^ t[4][low >> 24] ^
              t[3][high & 0xFFu] ^ t[2][(high >> 8) & 0xFFu] ^ t[1][(high >> 16) & 0xFFu] ^ t[0][high >> 24];
    }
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
