/*
 * Does arithmetic on typed 32-bit values. The public operations share one dispatcher, which picks
 * the unsigned, signed or float routine by the left operand's type and converts the right operand
 * to it. Integer operands stay raw bits until a signed division needs their sign.
 */
#include "engine/effect/graph/graph_value.h"

namespace {

enum class GraphOp { Add, Sub, Mul, Div };

constexpr u32 kGraphIntMin = 0x80000000u;

u32 graphUnsigned(GraphOp op, u32 a, u32 b) {
    switch (op) {
    case GraphOp::Add:
        return a + b;
    case GraphOp::Sub:
        return a - b;
    case GraphOp::Mul:
        return a * b;
    case GraphOp::Div:
        return b == 0 ? 0 : a / b;
    }
    return a;
}

// Two's-complement wrap through the unsigned forms: signed overflow is never evaluated.
u32 graphSigned(GraphOp op, u32 a, u32 b) {
    // Sum, difference and product have the same low 32 bits signed or unsigned, so only division
    // needs signed code: 5 - 7 gives 0xFFFFFFFE, which reads as -2.
    if (op != GraphOp::Div)
        return graphUnsigned(op, a, b);
    if (b == 0)
        return 0;
    // The true quotient, 2^31, does not fit an s32, so the division would overflow.
    if (a == kGraphIntMin && b == 0xFFFFFFFFu)
        return kGraphIntMin;
    return static_cast<u32>(static_cast<s32>(a) / static_cast<s32>(b));
}

f32 graphFloat(GraphOp op, f32 a, f32 b) {
    switch (op) {
    case GraphOp::Add:
        return a + b;
    case GraphOp::Sub:
        return a - b;
    case GraphOp::Mul:
        return a * b;
    case GraphOp::Div:
        return a / b;
    }
    return a;
}

VariableValue graphApply(GraphOp op, const VariableValue& left, const VariableValue& right) {
    switch (static_cast<VariableType>(left.mType)) {
    case VariableType::U32:
        return {left.mType, graphUnsigned(op, left.mBits, right.toInteger())};
    case VariableType::S32:
        return {left.mType, graphSigned(op, left.mBits, right.toInteger())};
    case VariableType::F32:
        return VariableValue::ofF32(graphFloat(op, left.asF32(), right.toFloat()));
    }
    return left;
}

} // namespace

u32 VariableValue::toInteger() const {
    if (mType != static_cast<u32>(VariableType::F32))
        return mBits;
    // The lower bound is the next float below -2^31, so the strict comparison still admits -2^31
    // itself; NaN fails it and gives INT_MIN.
    const f32 v = asF32();
    // The range check first: converting a float outside s32 is undefined.
    if (!(v > -2147483904.0f && v < 2147483648.0f))
        return kGraphIntMin;
    // -1.5 truncates to -1 and returns as 0xFFFFFFFF.
    return static_cast<u32>(static_cast<s32>(v));
}

f32 VariableValue::toFloat() const {
    switch (static_cast<VariableType>(mType)) {
    case VariableType::F32:
        return asF32();
    case VariableType::S32:
        return static_cast<f32>(asS32());
    default:
        return static_cast<f32>(mBits);
    }
}

VariableValue VariableValue::add(const VariableValue& left, const VariableValue& right) {
    return graphApply(GraphOp::Add, left, right);
}

VariableValue VariableValue::sub(const VariableValue& left, const VariableValue& right) {
    return graphApply(GraphOp::Sub, left, right);
}

VariableValue VariableValue::mul(const VariableValue& left, const VariableValue& right) {
    return graphApply(GraphOp::Mul, left, right);
}

VariableValue VariableValue::div(const VariableValue& left, const VariableValue& right) {
    return graphApply(GraphOp::Div, left, right);
}
