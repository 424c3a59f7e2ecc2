/*
 * Checks subtractRect, which splits what rectangle b leaves of rectangle a into at most four
 * pieces. A table pins down the exact pieces and their order for one a, while a sweep over small
 * rectangles ignores order and tests only that the pieces cover the right pixels once. Both go
 * through one helper that turns the output array and count into a vector, so the results can be
 * compared and printed.
 */
#include "engine/core/math/rect_subtract.h"

#include <gtest/gtest.h>

#include <ostream>
#include <vector>

// The comparison inside std::vector finds this by argument-dependent lookup, which does not look
// through to an unnamed namespace, so it has to stay outside the one below.
bool operator==(const Int4& p, const Int4& q) {
    return p.left == q.left && p.top == q.top && p.right == q.right && p.bottom == q.bottom;
}

std::ostream& operator<<(std::ostream& out, const Int4& r) {
    return out << "(" << r.left << "," << r.top << "," << r.right << "," << r.bottom << ")";
}

namespace {

std::vector<Int4> subtracted(const Int4& a, const Int4& b) {
    Int4 out[4] = {};
    const u32 count = subtractRect(a, b, out);
    EXPECT_LE(count, 4u);
    // EXPECT_LE records a failure and carries on, so the count is capped here to keep the range
    // within the array.
    return {out, out + (count <= 4 ? count : 4)};
}

TEST(SubtractRect, GivesThePiecesOfEachSideCaseInOrder) {
    const Int4 a{0, 0, 10, 10};
    struct Case {
        const char* sides; // where a sticks out of b
        Int4 b;
        std::vector<Int4> pieces;
    };
    // Vector equality makes the order of pieces count. In "L T R D" the side columns take the full
    // height (20 + 20) and the strips between them 12 + 12, giving 64 = 100 - 36.
    const Case cases[] = {
        {"none", {-2, -2, 12, 12}, {}},
        {"D", {-2, -2, 12, 8}, {{0, 8, 10, 10}}},
        {"R", {-2, -2, 8, 12}, {{8, 0, 10, 10}}},
        {"R D", {-2, -2, 8, 8}, {{0, 8, 10, 10}, {8, 0, 10, 8}}},
        {"T", {-2, 2, 12, 12}, {{0, 0, 10, 2}}},
        {"T D", {-2, 2, 12, 8}, {{0, 8, 10, 10}, {0, 0, 10, 2}}},
        {"T R", {-2, 2, 8, 12}, {{0, 0, 10, 2}, {8, 2, 10, 10}}},
        {"T R D", {-2, 2, 8, 8}, {{8, 0, 10, 10}, {0, 0, 8, 2}, {0, 8, 8, 10}}},
        {"L", {2, -2, 12, 12}, {{0, 0, 2, 10}}},
        {"L D", {2, -2, 12, 8}, {{0, 8, 10, 10}, {0, 0, 2, 8}}},
        {"L R", {2, -2, 8, 12}, {{0, 0, 2, 10}, {8, 0, 10, 10}}},
        {"L R D", {2, -2, 8, 8}, {{0, 8, 10, 10}, {0, 0, 2, 8}, {8, 0, 10, 8}}},
        {"L T", {2, 2, 12, 12}, {{0, 0, 10, 2}, {0, 2, 2, 10}}},
        {"L T D", {2, 2, 12, 8}, {{0, 0, 2, 10}, {2, 0, 10, 2}, {2, 8, 10, 10}}},
        {"L T R", {2, 2, 8, 12}, {{0, 0, 10, 2}, {0, 2, 2, 10}, {8, 2, 10, 10}}},
        {"L T R D", {2, 2, 8, 8}, {{0, 0, 2, 10}, {8, 0, 10, 10}, {2, 0, 8, 2}, {2, 8, 8, 10}}},
        // Shared edges with a sticking out only sideways: an empty band on the shared bottom, else top.
        {"L, both edges shared", {3, 0, 12, 10}, {{0, 10, 10, 10}, {0, 0, 3, 10}}},
        {"L, top shared", {3, 0, 12, 15}, {{0, 0, 10, 0}, {0, 0, 3, 10}}},
        {"R, bottom shared", {-5, -5, 3, 10}, {{0, 10, 10, 10}, {3, 0, 10, 10}}},
        {"R", {-5, -5, 3, 15}, {{3, 0, 10, 10}}},
        {"a itself", {0, 0, 10, 10}, {}},
        {"touching, apart", {10, 0, 20, 10}, {{0, 0, 10, 10}}},
        {"above, apart", {-5, -8, 15, 0}, {{0, 0, 10, 10}}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(subtracted(a, c.b), c.pieces) << c.sides << " b " << c.b;
}

// Right and bottom are exclusive: neighbouring pieces can share an edge without counting a pixel
// twice, and an empty band such as (0,10,10,10) covers nothing.
bool pieceCovers(const Int4& r, s32 x, s32 y) {
    return x >= r.left && x < r.right && y >= r.top && y < r.bottom;
}

TEST(SubtractRect, PiecesTileExactlyWhatBLeavesOfA) {
    const Int4 a{1, 2, 5, 6};
    // Every b with edges from 0 to 7 (empty ones too), checked pixel by pixel.
    for (s32 left = 0; left <= 7; ++left) {
        // Starting at left keeps b from being inverted; the 36 spans per axis give 1296
        // rectangles, with edges outside, on and inside those of a.
        for (s32 right = left; right <= 7; ++right) {
            for (s32 top = 0; top <= 7; ++top) {
                for (s32 bottom = top; bottom <= 7; ++bottom) {
                    const Int4 b{left, top, right, bottom};
                    const std::vector<Int4> pieces = subtracted(a, b);
                    // An inverted piece would cover no pixel and slip past the count below, so it
                    // is caught here; empty ones are allowed.
                    for (const Int4& p : pieces)
                        ASSERT_TRUE(p.left <= p.right && p.top <= p.bottom) << "b " << b << " piece " << p;
                    // One pixel beyond b's range on each side, to notice pieces that spill out of
                    // a.
                    for (s32 y = -1; y <= 8; ++y) {
                        for (s32 x = -1; x <= 8; ++x) {
                            int count = 0;
                            for (const Int4& p : pieces)
                                count += pieceCovers(p, x, y) ? 1 : 0;
                            const int expected = pieceCovers(a, x, y) && !pieceCovers(b, x, y) ? 1 : 0;
                            // A gap gives 0 for 1, an overlap 2 for 1, and a piece reaching into b
                            // 1 for 0.
                            ASSERT_EQ(count, expected) << "b " << b << " pixel " << x << "," << y;
                        }
                    }
                }
            }
        }
    }
}

} // namespace
