#include "engine/core/classes/object.h"

#include <array>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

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

#if defined(__x86_64__)

namespace crc32_fold {

// Folding by carry-less multiplication: 64 bytes at a time in four lanes, folded to one lane, then
// to 64 and 32 bits and a Barrett reduction. The constants are powers of x modulo the polynomial,
// bit-reflected and shifted left by one, as the reflected form of the folding needs.
constexpr u64 kFold512Low = 0x154442BD4ull;  // x^(4*128+32) mod P
constexpr u64 kFold512High = 0x1C6E41596ull; // x^(4*128-32) mod P
constexpr u64 kFold128Low = 0x1751997D0ull;  // x^(128+32) mod P
constexpr u64 kFold128High = 0x0CCAA009Eull; // x^(128-32) mod P
constexpr u64 kFold64 = 0x163CD6124ull;      // x^64 mod P
constexpr u64 kPolynomial = 0x1DB710641ull;  // P reflected
constexpr u64 kBarrettMu = 0x1F7011641ull;   // floor(x^64 / P) reflected

// Folds `lane` 128 bits on with the constant pair and adds `next`.
__attribute__((target("pclmul,sse2"))) inline __m128i fold(__m128i lane, __m128i constants, __m128i next) {
    const __m128i low = _mm_clmulepi64_si128(lane, constants, 0x00);
    const __m128i high = _mm_clmulepi64_si128(lane, constants, 0x11);
    return _mm_xor_si128(_mm_xor_si128(low, high), next);
}

// `size` is at least 64 and a multiple of 16.
__attribute__((target("pclmul,sse2"))) u32 crcFolded(const u8* bytes, std::size_t size, u32 reg) {
    const auto load = [](const u8* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); };
    __m128i x0 = _mm_xor_si128(load(bytes), _mm_cvtsi32_si128(static_cast<int>(reg)));
    __m128i x1 = load(bytes + 16);
    __m128i x2 = load(bytes + 32);
    __m128i x3 = load(bytes + 48);
    bytes += 64;
    size -= 64;
    const __m128i fold512 =
        _mm_set_epi64x(static_cast<long long>(kFold512High), static_cast<long long>(kFold512Low));
    for (; size >= 64; size -= 64, bytes += 64) {
        x0 = fold(x0, fold512, load(bytes));
        x1 = fold(x1, fold512, load(bytes + 16));
        x2 = fold(x2, fold512, load(bytes + 32));
        x3 = fold(x3, fold512, load(bytes + 48));
    }
    const __m128i fold128 =
        _mm_set_epi64x(static_cast<long long>(kFold128High), static_cast<long long>(kFold128Low));
    x0 = fold(x0, fold128, x1);
    x0 = fold(x0, fold128, x2);
    x0 = fold(x0, fold128, x3);
    for (; size >= 16; size -= 16, bytes += 16)
        x0 = fold(x0, fold128, load(bytes));

    const __m128i mask32 = _mm_set_epi32(0, 0, 0, -1);
    // 128 bits to 64, which appends the 32 zero bits the register form of the CRC implies.
    x0 = _mm_xor_si128(_mm_clmulepi64_si128(fold128, x0, 0x01), _mm_srli_si128(x0, 8));
    // 64 to 32.
    const __m128i fold64 = _mm_set_epi64x(0, static_cast<long long>(kFold64));
    x0 = _mm_xor_si128(_mm_clmulepi64_si128(_mm_and_si128(x0, mask32), fold64, 0x00), _mm_srli_si128(x0, 4));
    // Barrett reduction to the 32-bit register.
    const __m128i barrett =
        _mm_set_epi64x(static_cast<long long>(kBarrettMu), static_cast<long long>(kPolynomial));
    __m128i t = _mm_clmulepi64_si128(_mm_and_si128(x0, mask32), barrett, 0x10);
    t = _mm_clmulepi64_si128(_mm_and_si128(t, mask32), barrett, 0x00);
    x0 = _mm_xor_si128(x0, t);
    return static_cast<u32>(_mm_cvtsi128_si32(_mm_srli_si128(x0, 4)));
}

bool hasCarrylessMultiply() {
    static const bool kHas = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("pclmul") != 0;
    }();
    return kHas;
}

} // namespace crc32_fold

#endif

u32 crc32UpdateBytes(const void* data, std::size_t size, u32 start) {
#if defined(__x86_64__)
    // The fold starts from four 16-byte lanes; shorter runs and the last 0-15 bytes take the tables.
    if (size >= 64 && crc32_fold::hasCarrylessMultiply()) {
        const auto* bytes = static_cast<const u8*>(data);
        const std::size_t folded = size & ~static_cast<std::size_t>(15);
        return crc32UpdateBytesTables(bytes + folded, size - folded,
                                      crc32_fold::crcFolded(bytes, folded, start));
    }
#endif
    return crc32UpdateBytesTables(data, size, start);
}

u32 crc32UpdateBytesTables(const void* data, std::size_t size, u32 start) {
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
