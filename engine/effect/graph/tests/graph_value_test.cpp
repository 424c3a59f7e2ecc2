// The edge values' arithmetic: the right operand converted to the left one's type, the result in
// that type, and the integer divisions that have no result of their own.
#include "engine/effect/graph/graph_value.h"

#include <gtest/gtest.h>

#include <bit>

namespace {

using GraphValueOp = VariableValue (*)(const VariableValue&, const VariableValue&);

VariableValue graphValueS32(s32 v) {
    return VariableValue::ofS32(v);
}
VariableValue graphValueF32(f32 v) {
    return VariableValue::ofF32(v);
}

TEST(GraphVariableValue, ArithmeticTakesTheLeftOperandsType) {
    struct Case {
        const char* what;
        GraphValueOp op;
        // Type codes 7 and 9 are the unknown ones. On the left such a value comes back with type
        // and bits unchanged; on the right its bits count as an unsigned number, so 2.0f times {9,
        // 4} is 8.0f.
        VariableValue left, right, expected;
    } cases[] = {
        {"signed minus a float truncated", &VariableValue::sub, graphValueS32(5), graphValueF32(7.9f),
         graphValueS32(-2)},
        {"float minus unsigned", &VariableValue::sub, graphValueF32(5.0f), VariableValue::ofU32(3),
         graphValueF32(2.0f)},
        {"an unknown left type passes through", &VariableValue::sub, VariableValue{7, 0x1234},
         graphValueF32(1.0f), VariableValue{7, 0x1234}},
        {"float plus signed from signed", &VariableValue::add, graphValueF32(1.5f), graphValueS32(-4),
         graphValueF32(-2.5f)},
        {"float plus a large unsigned from unsigned", &VariableValue::add, graphValueF32(0.0f),
         VariableValue::ofU32(0x80000000u), graphValueF32(2147483648.0f)},
        {"unsigned wraps below 0", &VariableValue::sub, VariableValue::ofU32(1), VariableValue::ofU32(2),
         VariableValue::ofU32(0xFFFFFFFFu)},
        {"unsigned divides unsigned", &VariableValue::div, VariableValue::ofU32(0xFFFFFFFEu),
         graphValueS32(-1), VariableValue::ofU32(0)},
        {"signed divides signed", &VariableValue::div, graphValueS32(-7), graphValueS32(2),
         graphValueS32(-3)},
        {"signed overflow wraps", &VariableValue::mul, graphValueS32(0x40000000), graphValueS32(4),
         graphValueS32(0)},
        {"signed times a negative float", &VariableValue::mul, graphValueS32(3), graphValueF32(-2.99f),
         graphValueS32(-6)},
        {"float divides", &VariableValue::div, graphValueF32(3.0f), graphValueF32(2.0f), graphValueF32(1.5f)},
        {"float by an unknown type as unsigned", &VariableValue::mul, graphValueF32(2.0f),
         VariableValue{9, 4}, graphValueF32(8.0f)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const VariableValue got = c.op(c.left, c.right);
        EXPECT_EQ(got.mType, c.expected.mType);
        // Comparing bits makes float results match exactly, with no tolerance. The failure message
        // shows the bits read as a float, which means something for the float rows only.
        EXPECT_EQ(got.mBits, c.expected.mBits) << std::bit_cast<f32>(got.mBits);
    }
}

// Integer division by 0 and INT_MIN / -1 have no value in the language; the node gives 0 and INT_MIN.
TEST(GraphVariableValue, IntegerDivisionsWithoutAResultAreDefined) {
    constexpr s32 kMin = static_cast<s32>(0x80000000u);
    // The divisor is converted first, so 0.75f becomes 0 and that row is a division by 0 as well,
    // while -1.0f becomes -1 and meets the overflow case. With an unsigned left side there is no
    // overflow: 0x80000000 / 0xFFFFFFFF is simply 0.
    struct Case {
        const char* what;
        VariableValue left, right, expected;
    } cases[] = {
        {"signed by 0", graphValueS32(17), graphValueS32(0), graphValueS32(0)},
        {"signed by a float under 1", graphValueS32(17), graphValueF32(0.75f), graphValueS32(0)},
        {"unsigned by 0", VariableValue::ofU32(17), VariableValue::ofU32(0), VariableValue::ofU32(0)},
        {"INT_MIN by -1", graphValueS32(kMin), graphValueS32(-1), graphValueS32(kMin)},
        {"INT_MIN by -1.0", graphValueS32(kMin), graphValueF32(-1.0f), graphValueS32(kMin)},
        {"INT_MIN by 1", graphValueS32(kMin), graphValueS32(1), graphValueS32(kMin)},
        {"INT_MIN by 2", graphValueS32(kMin), graphValueS32(2), graphValueS32(-0x40000000)},
        {"a positive by -1 negates", graphValueS32(6), graphValueS32(-1), graphValueS32(-6)},
        {"unsigned INT_MIN by -1 is unsigned", VariableValue::ofU32(0x80000000u), graphValueS32(-1),
         VariableValue::ofU32(0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(VariableValue::div(c.left, c.right), c.expected);
    }
}

// Floats become integers towards zero; the ones no s32 holds give INT_MIN instead of undefined
// behaviour.
TEST(GraphVariableValue, FloatsConvertToIntegersTowardsZero) {
    // The expected value is unsigned because toInteger returns raw bits; -7 is expected as
    // 0xFFFFFFF9. 2147483520.0f is the largest float below 2^31 and converts exactly.
    // -2147483648.0f is in range too, so its 0x80000000 is the true result, whereas the rows after
    // it get the same bits as the fallback.
    struct Case {
        f32 value;
        u32 expected;
    } cases[] = {
        {0.5f, 0},
        {-0.5f, 0},
        {300.0f, 300},
        {-7.9f, static_cast<u32>(-7)},
        {2147483520.0f, 2147483520u},
        {-2147483648.0f, 0x80000000u},
        {2147483648.0f, 0x80000000u},
        {-2147483904.0f, 0x80000000u}, // the first float below the s32 range
        {-3.0e9f, 0x80000000u},
        {std::bit_cast<f32>(0x7FC00000u), 0x80000000u}, // NaN
    };
    for (const Case& c : cases)
        EXPECT_EQ(graphValueF32(c.value).toInteger(), c.expected) << c.value;
    // A signed value passes through toInteger with its bits unchanged.
    EXPECT_EQ(graphValueS32(-9).toInteger(), static_cast<u32>(-9));
    EXPECT_FLOAT_EQ(graphValueS32(-9).toFloat(), -9.0f);
    // The bits must be read as unsigned here: as signed they would give -1.0f. 4294967295 has no
    // exact float, and the nearest one is 2^32.
    EXPECT_FLOAT_EQ(VariableValue::ofU32(0xFFFFFFFFu).toFloat(), 4294967296.0f);
}

} // namespace
