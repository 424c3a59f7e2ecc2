#pragma once

// The values that travel along a graph patch's edges, and the component kinds of "mType".

#include "port/sys/types.h"

#include <bit>

// A component's "mType".
enum class GraphComponentKind : u32 {
    Color = 1,      // colour packer
    Filter = 2,     // the drawing root
    Arithmetic = 3, // Add, Sub, Mul, Div
    Value = 4,      // Variable, Oscillator
    Edge = 5,
    Texture = 6, // BaseMap
};

enum class VariableType : u32 { U32 = 0, S32 = 1, F32 = 2 };

// The value of a "variable" property: a type word and four bytes read as the type says. Any other
// type word is kept as it is; arithmetic passes such a left operand through.
struct VariableValue {
    u32 mType = 0;
    u32 mBits = 0;

    static VariableValue ofU32(u32 v) { return {static_cast<u32>(VariableType::U32), v}; }
    static VariableValue ofS32(s32 v) { return {static_cast<u32>(VariableType::S32), static_cast<u32>(v)}; }
    static VariableValue ofF32(f32 v) { return {static_cast<u32>(VariableType::F32), std::bit_cast<u32>(v)}; }

    f32 asF32() const { return std::bit_cast<f32>(mBits); }
    s32 asS32() const { return static_cast<s32>(mBits); }
    // A float truncated towards zero (NaN and floats outside the s32 range give INT_MIN, as the
    // processor's conversion does); the bits of any other type unchanged.
    u32 toInteger() const;
    // A float unchanged; type 1 from signed, any other type from unsigned.
    f32 toFloat() const;

    // left op right, in the left operand's type; the right operand is converted to it. Integer
    // division by 0 gives 0 and INT_MIN / -1 gives INT_MIN, so no operand pair is undefined.
    static VariableValue add(const VariableValue& left, const VariableValue& right);
    static VariableValue sub(const VariableValue& left, const VariableValue& right);
    static VariableValue mul(const VariableValue& left, const VariableValue& right);
    static VariableValue div(const VariableValue& left, const VariableValue& right);

    friend bool operator==(const VariableValue&, const VariableValue&) = default;
};
static_assert(sizeof(VariableValue) == 8);
