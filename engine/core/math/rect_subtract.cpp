/*
 * Cuts rectangle `b` out of rectangle `a` by first recording in a bit mask on which sides `a`
 * reaches past `b`, then choosing a fixed set of pieces for that mask. All candidate bands are
 * computed up front, but only those the chosen case puts out are meaningful; the others may be
 * inverted. The order of the pieces in `out` depends on the case.
 */
#include "engine/core/math/rect_subtract.h"

namespace {

// The sides on which `a` sticks out of `b`.
constexpr u32 kLeft = 1;
constexpr u32 kTop = 2;
constexpr u32 kRight = 4;
constexpr u32 kBottom = 8;

Int4 rectOf(s32 left, s32 top, s32 right, s32 bottom) {
    return Int4{left, top, right, bottom};
}

} // namespace

u32 subtractRect(const Int4& a, const Int4& b, Int4 out[4]) {
    // Edges that merely touch do not overlap: with a.right == b.left, `a` comes back whole.
    if (b.right <= a.left || b.bottom <= a.top || a.right <= b.left || a.bottom <= b.top) {
        out[0] = a;
        return 1;
    }
    u32 sides = (a.left < b.left ? kLeft : 0) | (a.top < b.top ? kTop : 0) |
                (b.right < a.right ? kRight : 0) | (b.bottom < a.bottom ? kBottom : 0);
    // Sticking out only to the side: a shared bottom (else top) edge takes the case with an empty
    // band there.
    if ((sides & (kTop | kBottom)) == 0 && (sides & (kLeft | kRight)) != 0) {
        // For a = (0, 0, 10, 10) and b = (4, 0, 20, 10), kLeft becomes kLeft | kBottom: the result
        // is the empty band (0, 10, 10, 10) and the piece (0, 0, 4, 10).
        if (a.bottom == b.bottom)
            sides |= kBottom;
        else if (a.top == b.top)
            sides |= kTop;
    }

    const Int4 topBand = rectOf(a.left, a.top, a.right, b.top);
    const Int4 bottomBand = rectOf(a.left, b.bottom, a.right, a.bottom);
    const Int4 leftBand = rectOf(a.left, a.top, b.left, a.bottom);
    const Int4 rightBand = rectOf(b.right, a.top, a.right, a.bottom);
    // Pieces beside b's band: to its left or right, above its bottom or below its top.
    const Int4 leftAboveBottom = rectOf(a.left, a.top, b.left, b.bottom);
    const Int4 rightAboveBottom = rectOf(b.right, a.top, a.right, b.bottom);
    const Int4 leftBelowTop = rectOf(a.left, b.top, b.left, a.bottom);
    const Int4 rightBelowTop = rectOf(b.right, b.top, a.right, a.bottom);

    u32 n = 0;
    auto put = [&](const Int4& piece) { out[n++] = piece; };
    switch (sides) {
    // `b` covers `a` completely, so nothing is written and the count is 0.
    case 0:
        break;
    case kBottom:
        put(bottomBand);
        break;
    case kRight:
        put(rightBand);
        break;
    case kRight | kBottom:
        put(bottomBand);
        put(rightAboveBottom);
        break;
    case kTop:
        put(topBand);
        break;
    case kTop | kBottom:
        put(bottomBand);
        put(topBand);
        break;
    case kTop | kRight:
        put(topBand);
        put(rightBelowTop);
        break;
    case kTop | kRight | kBottom:
        // The side piece takes the full height of `a`, so the other two must stop at b.right to
        // stay disjoint.
        put(rightBand);
        put(rectOf(a.left, a.top, b.right, b.top));
        put(rectOf(a.left, b.bottom, b.right, a.bottom));
        break;
    case kLeft:
        put(leftBand);
        break;
    case kLeft | kBottom:
        put(bottomBand);
        put(leftAboveBottom);
        break;
    case kLeft | kRight:
        put(leftBand);
        put(rightBand);
        break;
    case kLeft | kRight | kBottom:
        put(bottomBand);
        put(leftAboveBottom);
        put(rightAboveBottom);
        break;
    case kLeft | kTop:
        put(topBand);
        put(leftBelowTop);
        break;
    case kLeft | kTop | kBottom:
        put(leftBand);
        put(rectOf(b.left, a.top, a.right, b.top));
        put(rectOf(b.left, b.bottom, a.right, a.bottom));
        break;
    case kLeft | kTop | kRight:
        put(topBand);
        put(leftBelowTop);
        put(rightBelowTop);
        break;
    default: // all four sides
        // With a = (0, 0, 10, 10) and b = (4, 4, 6, 6) the areas are 40 + 40 + 8 + 8 = 96, which
        // is 100 less the 4 covered.
        put(leftBand);
        put(rightBand);
        put(rectOf(b.left, a.top, b.right, b.top));
        put(rectOf(b.left, b.bottom, b.right, a.bottom));
        break;
    }
    return n;
}
