#pragma once

// A table of a record's fields (name, the constant the code defines, the offset it must have,
// its access width) and the checks every such table gets.

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <span>

namespace fieldlayout {

enum class Kind : std::uint8_t {
    Field,   // its own bytes: no other field of the block lies on them
    Part,    // a part of a larger field (the integer word of a 16.16 long, a word's high byte)
    Overlay, // the same bytes as another field, used so by other states or types
};

struct Row {
    const char* name;
    std::uint32_t value;  // the constant as the code defines it
    std::uint32_t offset; // where the field is
    std::uint32_t width;  // bytes of one access (of one element for an array)
    Kind kind;
};

// Each constant is at its offset.
inline void expectPinned(std::span<const Row> rows) {
    for (const Row& row : rows)
        EXPECT_EQ(row.value, row.offset) << row.name;
}

// No two fields of the block share a byte, and every part lies inside a field.
inline void expectLaidOut(std::span<const Row> rows) {
    auto overlaps = [](const Row& a, const Row& b) {
        return a.value < b.value + b.width && b.value < a.value + a.width;
    };
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const Row& a = rows[i];
        if (a.kind == Kind::Field) {
            for (std::size_t j = i + 1; j < rows.size(); ++j) {
                if (rows[j].kind == Kind::Field) {
                    EXPECT_FALSE(overlaps(a, rows[j]))
                        << a.name << " and " << rows[j].name << " share a byte";
                }
            }
        } else if (a.kind == Kind::Part) {
            bool inside = false;
            for (const Row& b : rows)
                inside |=
                    b.kind == Kind::Field && a.value >= b.value && a.value + a.width <= b.value + b.width;
            EXPECT_TRUE(inside) << a.name << " lies inside no field";
        }
    }
}

} // namespace fieldlayout
