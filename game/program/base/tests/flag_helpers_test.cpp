/*
 * Tests the helpers that reproduce 68000 condition flags in gCpu: compares, decimal add and
 * subtract, masking of the flags and rotates through the extend flag. Small tables fix exact
 * values for the edge cases, and wider loops then compare the helpers with plain integer or
 * bit-by-bit arithmetic. flagResult stands for the zero and negative conditions by its value,
 * flagCarry for the carry, and flagExtend is the 0 or 1 that links one decimal or rotate step to
 * the next. Each case therefore sets the incoming flags that matter before it calls a helper.
 */
#include "game/program/base/flag_helpers.h"

#include "board_fixture.h"

using namespace board;

namespace {

// Yields -1, 0 or 1, so that two differences of unlike size can be compared by sign alone.
int sign(s64 v) {
    return (v > 0) - (v < 0);
}

class FlagHelpers : public BoardTest {};

// A compare forms destination - source, so a carry of -1 means that the destination is the smaller
// one unsigned.
struct CompareCase {
    u32 source;
    u32 destination;
    s32 result;
    s32 carry;
};

TEST_F(FlagHelpers, CompareByteExactValues) {
    // When the signed subtraction overflows, the result is the negated difference, which restores
    // the true signed order: 0x80 - 0x01 = 0x7F is stored as -127. Without overflow it is the
    // plain difference, as in 0x20 - 0x10 = 16.
    const CompareCase cases[] = {
        {0x80, 0x7F, 1, -1},   // r = 0xFF overflowed: 0x7F > -128 signed, 0x7F < 0x80 unsigned
        {0x01, 0x80, -127, 0}, // r = 0x7F overflowed: -128 < 1
        {0x10, 0x20, 16, 0},   {0x20, 0x10, -16, -1},
        {0x05, 0x05, 0, 0},    {0xFFFFFF05, 0x12345605, 0, 0}, // only the low byte counts
        {0x00, 0xFF, -1, 0},
    };
    for (const CompareCase& c : cases) {
        // Set to 1 beforehand, so a compare that cleared or recomputed the extend flag would fail
        // below.
        gCpu.flagExtend = 1;
        EXPECT_EQ(cmpByteFlags(c.source, c.destination), c.result)
            << std::hex << c.source << " " << c.destination;
        EXPECT_EQ(gCpu.flagResult, c.result);
        EXPECT_EQ(gCpu.flagCarry, c.carry) << std::hex << c.source << " " << c.destination;
        EXPECT_EQ(gCpu.flagExtend, 1) << "compares leave the extend flag";
    }
}

TEST_F(FlagHelpers, CompareWordAndLongExactValues) {
    // The same rules at 16 bits: 1 - 3 gives -2 with a carry, and 0x0020 - 0x0010 gives 16 with
    // the high half 0xABCD ignored.
    const CompareCase words[] = {
        {5, 5, 0, 0},
        {0x8000, 0x7FFF, 1, -1},
        {0x0001, 0x8000, -0x7FFF, 0},
        {0x0003, 0x0001, -2, -1},
        {0xABCD0010, 0x00000020, 16, 0},
    };
    for (const CompareCase& c : words) {
        cmpWordFlags(c.source, c.destination);
        EXPECT_EQ(gCpu.flagResult, c.result) << std::hex << c.source << " " << c.destination;
        EXPECT_EQ(gCpu.flagCarry, c.carry) << std::hex << c.source << " " << c.destination;
    }
    // Holds only the sign of the result. The difference 0x80000000 has no positive counterpart in
    // 32 bits, so negating it cannot correct the sign, and the exact value for such a case is not
    // fixed here.
    struct LongCase {
        u32 source;
        u32 destination;
        int resultSign;
        s32 carry;
    };
    const LongCase longs[] = {
        {0x80000000, 0, 1, -1},          // r = 0x80000000 overflowed: still positive
        {0xFFFFFFFF, 0x7FFFFFFF, 1, -1}, // r = 0x80000000 overflowed
        {0, 0x80000000, -1, 0},          // r = 0x80000000, no overflow
        {0x7FFFFFFF, 0xFFFFFFFF, -1, 0}, // r = 0x80000000, no overflow: -1 - 0x7FFFFFFF
        {1, 0x80000000, -1, 0},          {0x12345678, 0x12345678, 0, 0}, {2, 1, -1, -1},
    };
    for (const LongCase& c : longs) {
        cmpLongFlags(c.source, c.destination);
        EXPECT_EQ(sign(gCpu.flagResult), c.resultSign) << std::hex << c.source << " " << c.destination;
        EXPECT_EQ(gCpu.flagCarry, c.carry) << std::hex << c.source << " " << c.destination;
    }
}

// Every byte pair against plain integer arithmetic: zero exactly when equal, negative exactly when
// destination < source signed, carry exactly when destination < source unsigned.
TEST_F(FlagHelpers, CompareByteAgreesWithIntegerOrderForEveryPair) {
    for (u32 s = 0; s < 256; ++s) {
        for (u32 d = 0; d < 256; ++d) {
            cmpByteFlags(s, d);
            // Computed in 32 bits, where the difference of two signed bytes lies between -255 and
            // 255 and cannot overflow.
            const s32 signedDiff = static_cast<s8>(d) - static_cast<s8>(s);
            ASSERT_EQ(sign(gCpu.flagResult), sign(signedDiff)) << s << " " << d;
            ASSERT_EQ(gCpu.flagCarry, d < s ? -1 : 0) << s << " " << d;
        }
    }
}

TEST_F(FlagHelpers, CompareWordAndLongAgreeWithIntegerOrder) {
    u32 state = 0x12345678; // a fixed generator, so the run is always the same
    auto next = [&state] {
        state = state * 1664525u + 1013904223u;
        return state;
    };
    // Values around the sign change at 16 and 32 bits, where overflow and borrow are most likely
    // to be confused. They are tried in all pairs, in both orders.
    const u32 edges[] = {0, 1, 0x7FFF, 0x8000, 0xFFFF, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF, 0x80000001};
    // A failed ASSERT leaves only this lambda, so the loops below go on with the next pair.
    auto check = [](u32 s, u32 d) {
        cmpWordFlags(s, d);
        ASSERT_EQ(sign(gCpu.flagResult), sign(static_cast<s16>(d) - static_cast<s16>(s))) << s << " " << d;
        ASSERT_EQ(gCpu.flagCarry, static_cast<u16>(d) < static_cast<u16>(s) ? -1 : 0);
        cmpLongFlags(s, d);
        // Widened to 64 bits because the true difference of two signed longs may not fit in 32:
        // -0x80000000 - 1 is one example.
        ASSERT_EQ(sign(gCpu.flagResult), sign(static_cast<s64>(static_cast<s32>(d)) - static_cast<s32>(s)))
            << s << " " << d;
        ASSERT_EQ(gCpu.flagCarry, d < s ? -1 : 0);
    };
    for (u32 s : edges) {
        for (u32 d : edges) {
            check(s, d);
        }
    }
    for (int i = 0; i < 20000; ++i) {
        check(next(), next());
    }
}

// The operands and the stored byte are packed decimal, one digit in each nibble, so 0x47 means 47.
struct DecimalCase {
    u8 source;
    u8 destination;
    s32 extendIn;
    u8 stored;
    s32 result;
    s32 carry;
    s32 extend;
};

TEST_F(FlagHelpers, DecimalAddAndSubtractExactValues) {
    const BoardAddress src = kA5Address + 0x200;
    const BoardAddress dst = kA5Address + 0x201;
    // The extend flag enters as one more unit: 12 + 34 + 1 = 47. A sum of 100 or more keeps its
    // last two digits and sets carry and extend to 1. The result is 0 or 1 by whether the stored
    // byte is zero, so 0x99 counts as positive despite its top bit.
    const DecimalCase adds[] = {
        {0x01, 0x99, 0, 0x00, 0, 1, 1}, {0x34, 0x12, 1, 0x47, 1, 0, 0}, {0x50, 0x50, 0, 0x00, 0, 1, 1},
        {0x00, 0x00, 0, 0x00, 0, 0, 0}, {0x99, 0x99, 1, 0x99, 1, 1, 1}, {0x05, 0x05, 0, 0x10, 1, 0, 0},
    };
    for (const DecimalCase& c : adds) {
        write8(src, c.source);
        write8(dst, c.destination);
        gCpu.flagExtend = c.extendIn;
        abcdByte(src, dst);
        EXPECT_EQ(read8(dst), c.stored) << std::hex << +c.destination << " + " << +c.source;
        // The source byte must survive the operation.
        EXPECT_EQ(read8(src), c.source);
        EXPECT_EQ(gCpu.flagResult, c.result) << std::hex << +c.destination << " + " << +c.source;
        EXPECT_EQ(gCpu.flagCarry, c.carry) << std::hex << +c.destination << " + " << +c.source;
        EXPECT_EQ(gCpu.flagExtend, c.extend) << std::hex << +c.destination << " + " << +c.source;
    }
    // Here a borrow gives a carry of -1, not 1, and a result of -1: 0 - 99 stores 0x01, yet its
    // result is negative. Without a borrow the result is 0 or 1, as in 47 - 12 - 1 = 34.
    const DecimalCase subtracts[] = {
        {0x01, 0x00, 0, 0x99, -1, -1, 1}, {0x12, 0x47, 1, 0x34, 1, 0, 0},   {0x10, 0x10, 0, 0x00, 0, 0, 0},
        {0x00, 0x00, 1, 0x99, -1, -1, 1}, {0x99, 0x00, 0, 0x01, -1, -1, 1}, {0x01, 0x10, 0, 0x09, 1, 0, 0},
    };
    for (const DecimalCase& c : subtracts) {
        write8(src, c.source);
        write8(dst, c.destination);
        gCpu.flagExtend = c.extendIn;
        sbcdByte(src, dst);
        EXPECT_EQ(read8(dst), c.stored) << std::hex << +c.destination << " - " << +c.source;
        EXPECT_EQ(gCpu.flagResult, c.result) << std::hex << +c.destination << " - " << +c.source;
        EXPECT_EQ(gCpu.flagCarry, c.carry) << std::hex << +c.destination << " - " << +c.source;
        EXPECT_EQ(gCpu.flagExtend, c.extend) << std::hex << +c.destination << " - " << +c.source;
    }
}

// Valid for 0 to 99: 47 becomes 4 * 16 + 7 = 0x47.
u8 toBcd(int v) {
    return static_cast<u8>((v / 10) * 16 + v % 10);
}

// All decimal operands against decimal arithmetic on plain integers.
TEST_F(FlagHelpers, DecimalHelpersAgreeWithIntegerArithmetic) {
    const BoardAddress src = kA5Address + 0x200;
    const BoardAddress dst = kA5Address + 0x201;
    for (int s = 0; s < 100; ++s) {
        for (int d = 0; d < 100; ++d) {
            for (int x = 0; x < 2; ++x) {
                write8(src, toBcd(s));
                write8(dst, toBcd(d));
                gCpu.flagExtend = x;
                abcdByte(src, dst);
                const int sum = d + s + x;
                // The largest sum is 99 + 99 + 1 = 199, so one extend bit is enough: 99 is stored
                // and the extend flag is 1.
                ASSERT_EQ(read8(dst), toBcd(sum % 100)) << d << " + " << s << " + " << x;
                ASSERT_EQ(gCpu.flagExtend, sum >= 100 ? 1 : 0);

                // The addition overwrote the destination and the extend flag, so both are set
                // again; the source is still in place.
                write8(dst, toBcd(d));
                gCpu.flagExtend = x;
                sbcdByte(src, dst);
                const int difference = d - s - x;
                // Adding 100 first keeps the left side of % from being negative, where C++ would
                // give a negative remainder. The lowest case, 0 - 99 - 1 = -100, becomes 0.
                ASSERT_EQ(read8(dst), toBcd((difference + 100) % 100)) << d << " - " << s << " - " << x;
                ASSERT_EQ(gCpu.flagExtend, difference < 0 ? 1 : 0);
            }
        }
    }
}

TEST_F(FlagHelpers, ExtendFlagCarriesADecimalChain) {
    // 0199 + 0001 = 0200, low byte first, as the board program adds its credit and score counters.
    const BoardAddress a = kA5Address + 0x300; // destination, high byte at a, low at a + 1
    const BoardAddress b = kA5Address + 0x310;
    write8(a, 0x01);
    write8(a + 1, 0x99);
    write8(b, 0x00);
    write8(b + 1, 0x01);
    // A stale extend flag from earlier work. If it were left set, the low byte would give 99 + 1 +
    // 1 and store 0x01.
    gCpu.flagExtend = 1;
    // The mask 0xEF clears bit 4, the extend flag, before the first byte.
    andiCcr(0xEF);
    // The low byte goes first: 99 + 1 stores 0x00 and sets extend, which the high byte then takes
    // in as 1 + 0 + 1 = 2. In the other order the carry would be lost to the high byte.
    abcdByte(b + 1, a + 1);
    abcdByte(b, a);
    EXPECT_EQ(read8(a), 0x02);
    EXPECT_EQ(read8(a + 1), 0x00);
    EXPECT_EQ(gCpu.flagExtend, 0);
}

TEST_F(FlagHelpers, AndiCcrClearsTheMaskedFlags) {
    struct Case {
        u32 mask;
        s32 result;
        s32 extend;
        s32 carry;
    };
    // A cleared mask bit clears its flag: 0xEF takes the extend flag, 0xFE the carry, and 0xFB the
    // zero condition, which turns a result of 0 into 1. The mask 0xFF changes nothing.
    const Case cases[] = {
        {0xFF, 0, 1, -1}, {0xEF, 0, 0, -1}, {0xFE, 0, 1, 0},
        {0xFB, 1, 1, -1}, {0xF7, 1, 1, -1}, {0x00, 1, 0, 0},
    };
    for (const Case& c : cases) {
        // The starting state has zero, extend and carry all set, so each clearing can be seen.
        gCpu.flagResult = 0;
        gCpu.flagExtend = 1;
        gCpu.flagCarry = -1;
        andiCcr(c.mask);
        EXPECT_EQ(gCpu.flagResult, c.result) << std::hex << c.mask;
        EXPECT_EQ(gCpu.flagExtend, c.extend) << std::hex << c.mask;
        EXPECT_EQ(gCpu.flagCarry, c.carry) << std::hex << c.mask;
    }
}

TEST_F(FlagHelpers, RotateByteThroughExtendExactValues) {
    struct Case {
        u8 value;
        u32 count;
        s32 extendIn;
        u8 rotated;
        s32 extend;
    };
    // The byte and the extend flag form one ring of 9 bits. Rotating 0x01 with extend 1 by one
    // place moves the old extend into bit 7 and bit 0 into extend, giving 0x80 and 1. For 0x00
    // with extend 1, four steps bring that single bit down to 0x10.
    const Case cases[] = {
        {0x01, 1, 1, 0x80, 1}, {0x80, 1, 0, 0x40, 0},
        {0x03, 2, 0, 0x80, 1}, {0x81, 8, 0, 0x02, 1}, // by 8 in 9 bits is by 1 to the left
        {0x81, 0, 0, 0x02, 1},                        // a count of 0 is taken as 8
        {0x02, 9, 1, 0x81, 0},                        // 9 is taken as 1
        {0x00, 4, 1, 0x10, 0},
    };
    const BoardAddress address = kA5Address + 0x400;
    for (const Case& c : cases) {
        write8(address, c.value);
        gCpu.flagExtend = c.extendIn;
        roxrByte(address, c.count);
        EXPECT_EQ(read8(address), c.rotated) << std::hex << +c.value << " by " << c.count;
        EXPECT_EQ(gCpu.flagExtend, c.extend) << std::hex << +c.value << " by " << c.count;
        // The carry has the same truth as the extend flag but is stored as 0 or -1, hence the
        // minus sign.
        EXPECT_EQ(gCpu.flagCarry, -c.extend);
        EXPECT_EQ(gCpu.flagResult, signExtendByte(c.rotated));
    }
}

// Against a rotation of a 9-bit (or 17-bit) quantity one bit at a time.
TEST_F(FlagHelpers, RotatesAgreeWithBitByBitRotation) {
    auto reference = [](u32 value, u32 extend, u32 count, u32 width) {
        // Puts the extend bit just above the value, at bit `width`. Each step then moves bit 0 up
        // to that place: 0x101 becomes 0x180, which is the byte 0x80 with extend 1.
        u32 v = (extend << width) | value;
        for (u32 i = 0; i < count; ++i) {
            v = (v >> 1) | ((v & 1) << width);
        }
        return v;
    };
    const BoardAddress address = kA5Address + 0x400;
    for (u32 value = 0; value < 256; ++value) {
        for (u32 x = 0; x < 2; ++x) {
            // Counts 1 to 8 are the ones the helper rotates by; how 0 and 9 map into them is
            // covered by the table in the previous test.
            for (u32 n = 1; n <= 8; ++n) {
                write8(address, static_cast<u8>(value));
                gCpu.flagExtend = static_cast<s32>(x);
                roxrByte(address, n);
                const u32 expected = reference(value, x, n, 8);
                ASSERT_EQ(read8(address), expected & 0xFF) << value << " " << x << " " << n;
                // The reference never grows beyond 9 bits, so the shift leaves the extend bit
                // alone.
                ASSERT_EQ(static_cast<u32>(gCpu.flagExtend), expected >> 8);
            }
        }
    }
    // The word form uses a few patterns with bits at both ends and in the middle, instead of all
    // 65536 values.
    const u32 words[] = {0x0000, 0x0001, 0x8000, 0x8001, 0x1234, 0xFFFF, 0xA5A5};
    for (u32 value : words) {
        for (u32 x = 0; x < 2; ++x) {
            for (u32 n = 1; n <= 8; ++n) {
                write16(address, static_cast<u16>(value));
                gCpu.flagExtend = static_cast<s32>(x);
                roxrWord(address, n);
                const u32 expected = reference(value, x, n, 16);
                ASSERT_EQ(read16(address), expected & 0xFFFF) << value << " " << x << " " << n;
                ASSERT_EQ(static_cast<u32>(gCpu.flagExtend), expected >> 16);
                ASSERT_EQ(gCpu.flagCarry, -gCpu.flagExtend);
                // The reference still carries the extend bit at bit 16, which the sign extension
                // ignores because it takes only the low word.
                ASSERT_EQ(gCpu.flagResult, signExtendWord(expected));
            }
        }
    }
}

} // namespace
