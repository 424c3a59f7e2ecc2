/*
 * Hashes names to 20 bits and finds a suffix that gives a base name a wanted hash. The constructor
 * records, for each hash value, the first three-character tail that reaches it from a zero
 * register. The search then walks the heads, shortest first, and works out which tail hash would
 * complete each one, so a tail is looked up rather than tried.
 */
#include "tools/shaderpack/name_search.h"

#include "engine/core/classes/object.h"

#include <array>

namespace shaderpack {

namespace {

constexpr char kSuffixAlphabet[] = "0123456789abcdefghijklmnopqrstuv";
constexpr u32 kAlphabetSize = 32;
constexpr u32 kTailLength = 3;
constexpr u32 kTailCount = kAlphabetSize * kAlphabetSize * kAlphabetSize;
constexpr u32 kHashMask = 0xFFFFFu;
constexpr u32 kMaxHeadLength = 3;
// Tail indices end at 32767, so this value can never be one.
constexpr u16 kNoTail = 0xFFFF;

// Writes base-32 digits, the last character least significant, without a terminator: 33 at length
// 3 gives "011".
void spellSuffix(u32 value, u32 length, char* out) {
    for (u32 i = length; i-- > 0;) {
        out[i] = kSuffixAlphabet[value % kAlphabetSize];
        value /= kAlphabetSize;
    }
}

} // namespace

u32 nameHash(const std::string& name) {
    return crc32Update(name.c_str(), 0xFFFFFFFFu) & kHashMask;
}

NameSuffixFinder::NameSuffixFinder() : mTailByHash(kHashMask + 1, kNoTail) {
    for (u32 tail = 0; tail < kTailCount; ++tail) {
        char text[kTailLength];
        spellSuffix(tail, kTailLength, text);
        const u32 hash = crc32UpdateBytes(text, kTailLength, 0) & kHashMask;
        // Tails are visited in alphabet order, so keeping the first entry keeps the earliest
        // spelling.
        if (mTailByHash[hash] == kNoTail)
            mTailByHash[hash] = static_cast<u16>(tail);
    }
}

std::optional<std::string> NameSuffixFinder::find(const std::string& base, u32 hash) const {
    // The CRC register is linear in (register, bytes): after a head the tail adds
    // crc(0, tail) to what three zero bytes would leave, so one table look-up per head.
    static constexpr u8 kZeros[kTailLength] = {};
    const std::string stem = base + "_";
    const u32 stemState = crc32Update(stem.c_str(), 0xFFFFFFFFu);
    u32 heads = 1;
    for (u32 headLength = 0; headLength <= kMaxHeadLength; ++headLength, heads *= kAlphabetSize) {
        for (u32 head = 0; head < heads; ++head) {
            char text[kMaxHeadLength + kTailLength];
            spellSuffix(head, headLength, text);
            const u32 state = crc32UpdateBytes(text, headLength, stemState);
            const u32 needed = ((crc32UpdateBytes(kZeros, kTailLength, state)) ^ hash) & kHashMask;
            const u16 tail = mTailByHash[needed];
            if (tail == kNoTail)
                continue;
            spellSuffix(tail, kTailLength, text + headLength);
            return stem + std::string(text, headLength + kTailLength);
        }
    }
    return std::nullopt;
}

} // namespace shaderpack
