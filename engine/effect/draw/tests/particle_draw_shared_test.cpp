// The draw arithmetic shared by the particle kinds: pattern cells between two halves, UV offsets,
// primitive keys, 8.8 pairs, the attached direction, colour fades, strip points and the LOD walk.
#include "engine/effect/draw/particle_draw_shared.h"

#include "engine/effect/generator/tests/inert_generator.h"
#include "engine/effect/particle/billboard_axes.h"
#include "engine/effect/resource/effect_anim.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace {

// Keeps the frame count one above the last frame, so a case needs to name just its last cell.
FrameAnimCursor drawSharedAnim(u16 flags, u16 lastCell, u16 pattern = 0) {
    FrameAnimCursor a;
    a.mFlags = flags;
    a.mPattern = pattern;
    a.mFrameCount = static_cast<u16>(lastCell + 1);
    a.mLastFrame = lastCell;
    return a;
}

TEST(DrawSharedPattern, PicksTheNearerCellOfTheBlendedFrame) {
    using C = FrameAnimCursor;
    constexpr u16 kPlay = C::kPlaying;
    constexpr u16 kWrap = C::kPlaying | C::kLoop;
    constexpr u16 kDown = C::kPlaying | C::kReverse;
    struct Case {
        const char* what;
        u16 flags;
        u16 last;
        // Rows with equal previous and current frames cancel the blend, so they test rounding and
        // range by themselves.
        f32 previous, current, t;
        u32 cell;
    };
    // Flag 0x8000 blends even against the run and 0x2000 never blends. With both set 0x2000 wins,
    // and its frame is truncated: 2.9 gives cell 2, not 3. The 1e20 row matters because converting
    // a float that does not fit an integer is undefined in C++, so the range must be applied
    // before the conversion.
    const Case cases[] = {
        {"last cell 3 at 3.6, wrapping", kWrap, 3, 3.6f, 3.6f, 0.0f, 0},
        {"last cell 3 at 3.6, holding", kPlay, 3, 3.6f, 3.6f, 0.0f, 3},
        {"2.5 goes up", kPlay, 3, 2.5f, 2.5f, 0.0f, 3},
        {"2.49 stays", kPlay, 3, 2.49f, 2.49f, 0.0f, 2},
        {"ascending pair blends: 1 + 2 * 0.3 = 1.6", kPlay, 7, 1.0f, 3.0f, 0.3f, 2},
        {"ascending pair blends: 1 + 2 * 0.2 = 1.4", kPlay, 7, 1.0f, 3.0f, 0.2f, 1},
        {"wrapped between steps, t 0.4: previous", kWrap, 7, 7.0f, 1.0f, 0.4f, 7},
        {"wrapped between steps, t 0.6: current", kWrap, 7, 7.0f, 1.0f, 0.6f, 1},
        {"wrapped, previous past the last cell", kPlay, 5, 7.0f, 1.0f, 0.4f, 5},
        {"descending run blends downwards: 5 - 4 * 0.5 = 3", kDown, 7, 5.0f, 1.0f, 0.5f, 3},
        {"descending flag: an ascending pair is not blended", kDown, 7, 1.0f, 5.0f, 0.4f, 1},
        {"always blend blends against the run: 7 - 6 * 0.4 = 4.6", kPlay | 0x8000, 7, 7.0f, 1.0f, 0.4f, 5},
        {"never blend: previous truncated", kPlay | 0x8000 | 0x2000, 7, 2.9f, 6.0f, 0.9f, 2},
        {"not playing: previous truncated, unclamped", 0, 3, 9.7f, 1.0f, 0.9f, 9},
        {"a frame far past the table is held at the last cell", kPlay, 3, 1e20f, 1e20f, 0.0f, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(calcPatternIndex(drawSharedAnim(c.flags, c.last), c.previous, c.current, c.t), c.cell);
    }
}

// A pattern table of two patterns: pattern 0 of one cell, pattern 1 of four cells; each cell's
// rectangle names it (ua = 10 * pattern + cell).
class DrawSharedCellTest : public testing::Test {
protected:
    // The pattern table sits at the start of the body and the cells from byte 64. Pattern 1's
    // cells follow pattern 0's single cell directly, so a cell read from the wrong pattern shows
    // up by its name.
    static constexpr u32 kCells0 = 64;
    static constexpr u32 kCells1 = kCells0 + rEffectAnim::kFrameSize;

    // A table entry holds the offset of its cells and, 4 bytes on, their count. The body ends
    // exactly at the last cell of pattern 1, which the size tests rely on.
    DrawSharedCellTest() : body(kCells1 + 4 * rEffectAnim::kFrameSize) {
        put<u32>(0, kCells0);
        put<u16>(4, 1);
        put<u32>(rEffectAnim::kPatternSize, kCells1);
        put<u16>(rEffectAnim::kPatternSize + 4, 4);
        cell(kCells0, 0.0f);
        for (u32 i = 0; i < 4; ++i)
            cell(kCells1 + i * rEffectAnim::kFrameSize, 10.0f + static_cast<f32>(i));
        // The resource borrows the vector's bytes, so the body must not be resized while a test
        // runs.
        anim.mpBody = body.data();
        anim.mBodySize = static_cast<u32>(body.size());
        particle.mHalfBits = ParticleRecord::kHalfCurrent; // current half 1, previous half 0
    }
    ~DrawSharedCellTest() override {
        anim.mpBody = nullptr; // the body is the fixture's
        anim.mBodySize = 0;
    }
    // Copies by bytes, so the offset needs no alignment; at + sizeof(T) must lie within the body.
    template <class T> void put(u32 at, T v) { std::memcpy(&body[at], &v, sizeof(T)); }
    // The four floats differ by 0.25, so one value tells both cell and field: 13.5 is the third
    // float of cell 3 in pattern 1.
    void cell(u32 at, f32 name) {
        put<f32>(at + 8, name);
        put<f32>(at + 12, name + 0.25f);
        put<f32>(at + 16, name + 0.5f);
        put<f32>(at + 20, name + 0.75f);
    }
    // Shows which cell was drawn by its first float. Slot 0 is the previous frame just while the
    // particle's current half is 1; once a test flips the half bits, the two parameters change
    // roles. A missing cell would give 0 as well, the same as pattern 0's cell, so tests for a
    // missing cell look at the view itself.
    f32 shown(const FrameAnimCursor& a, f32 previous, f32 current, f32 t) {
        const f32 pair[2] = {previous, current};
        return patternCellRect(getPatternCell(&anim, a, particle, pair, t)).ua;
    }

    std::vector<u8> body;
    rEffectAnim anim;
    ParticleRecord particle{};
};

TEST_F(DrawSharedCellTest, ReadsTheCellOfTheNamedPatternBetweenTheParticlesHalves) {
    const FrameAnimCursor a = drawSharedAnim(FrameAnimCursor::kPlaying, 3, 1);
    EXPECT_EQ(shown(a, 1.0f, 3.0f, 0.3f), 12.0f); // 1.6 rounds to cell 2
    // At t 1 the frame is the current 0.2, which rounds down to cell 0 of pattern 1.
    EXPECT_EQ(shown(a, 0.0f, 0.2f, 1.0f), 10.0f);
    const f32 pair[2] = {1.0f, 3.0f};
    // All four floats are checked here, since the helper above returns just the first.
    const PatternRect r = patternCellRect(getPatternCell(&anim, a, particle, pair, 1.0f));
    EXPECT_EQ(r.ua, 13.0f);
    EXPECT_EQ(r.va, 13.25f);
    EXPECT_EQ(r.ub, 13.5f);
    EXPECT_EQ(r.vb, 13.75f);
    // The halves are the particle's: swapped, the pair runs 3 to 1 and is not blended.
    particle.mHalfBits = ParticleRecord::kHalfPrevious;
    // Previous is now 3 and current 1, against the run, and t 0.3 is below one half, so the
    // previous cell 3 is taken whole. A blend would give 2.4 and cell 2.
    EXPECT_EQ(shown(a, 1.0f, 3.0f, 0.3f), 13.0f);
}

TEST_F(DrawSharedCellTest, CellsAndPatternsPastTheBodyDrawTheFirstOne) {
    // Not playing: the frame is not clamped, so a track's frame 40 would read past the body.
    EXPECT_EQ(shown(drawSharedAnim(0, 3, 1), 40.0f, 40.0f, 0.0f), 10.0f);
    // A negative frame truncated reads as a huge cell.
    EXPECT_EQ(shown(drawSharedAnim(0, 3, 1), -5.0f, -5.0f, 0.0f), 10.0f);
    // A pattern number past the table reads pattern 0.
    EXPECT_EQ(shown(drawSharedAnim(FrameAnimCursor::kPlaying, 3, 200), 0.0f, 0.0f, 0.0f), 0.0f);
    // The last cell inside the body still reads as it is.
    EXPECT_EQ(shown(drawSharedAnim(0, 3, 1), 3.0f, 3.0f, 0.0f), 13.0f);
    // One byte less cuts into cell 3. The fallback is the first cell of the same pattern, 10, and
    // not pattern 0.
    anim.mBodySize -= 1; // now it does not fit
    EXPECT_EQ(shown(drawSharedAnim(0, 3, 1), 3.0f, 3.0f, 0.0f), 10.0f);
    // A body too short for the cells gives no cell: the full texture.
    anim.mBodySize = kCells0 + 4;
    // With 68 bytes even the first cell of pattern 1 is outside the body, so there is no cell left
    // to fall back to.
    const f32 pair[2] = {0.0f, 0.0f};
    EXPECT_TRUE(getPatternCell(&anim, drawSharedAnim(0, 3, 1), particle, pair, 0.0f).empty());
}

TEST_F(DrawSharedCellTest, NoResourceGivesNoCellAndTheFullTexture) {
    const f32 pair[2] = {0.0f, 0.0f};
    const EffectDataView none = getPatternCell(nullptr, drawSharedAnim(1, 3, 1), particle, pair, 0.0f);
    EXPECT_TRUE(none.empty());
    // An empty view becomes the rectangle from (0, 0) to (1, 1), so the result of getPatternCell
    // can be passed on without a test for a missing cell.
    const PatternRect r = patternCellRect(none);
    EXPECT_EQ(r.ua, 0.0f);
    EXPECT_EQ(r.va, 0.0f);
    EXPECT_EQ(r.ub, 1.0f);
    EXPECT_EQ(r.vb, 1.0f);
}

// Bit 0 of the index names the current pair and the other pair is the previous one. Index 0 at t
// 0.25 thus runs from pair 1 to pair 0: 0.75 - 0.5 * 0.25 = 0.625. The base is added to that, and
// values beyond 1 or -1 are folded back.
TEST(DrawSharedUv, InterpolatesTheCurrentPairAndFoldsIntoMinusOneToOne) {
    struct Case {
        Float2 pair0, pair1, base;
        u32 index;
        f32 t;
        Float2 expected;
    };
    const Case cases[] = {
        {{1.5f, -1.5f}, {1.5f, -1.5f}, {0.0f, 0.0f}, 0, 0.5f, {-0.5f, 0.5f}},
        {{0.5f, -0.5f}, {0.5f, -0.5f}, {0.5f, -0.5f}, 1, 0.0f, {1.0f, -1.0f}},  // exactly 1 and -1 stay
        {{0.25f, 0.0f}, {0.75f, 0.0f}, {0.0f, 0.0f}, 1, 0.5f, {0.5f, 0.0f}},    // pair 0 previous
        {{0.25f, 0.0f}, {0.75f, 0.0f}, {0.0f, 0.0f}, 0, 0.25f, {0.625f, 0.0f}}, // pair 1 previous
        {{0.25f, 0.0f}, {0.75f, 0.0f}, {0.0f, 0.0f}, 2, 0.25f, {0.625f, 0.0f}}, // only bit 0 counts
        {{3.25f, -2.75f}, {3.25f, -2.75f}, {0.0f, 0.0f}, 0, 1.0f, {-0.75f, 0.25f}},
    };
    for (const Case& c : cases) {
        const Float2 pair[2] = {c.pair0, c.pair1};
        // Starts at 9, outside the folded range, so a component left unwritten or added to its old
        // value would show.
        Float2 out{9.0f, 9.0f};
        EXPECT_EQ(&lerpUvPair(pair, out, c.index, c.t, c.base), &out);
        EXPECT_FLOAT_EQ(out.x, c.expected.x) << "index " << c.index << " t " << c.t;
        EXPECT_FLOAT_EQ(out.y, c.expected.y) << "index " << c.index << " t " << c.t;
    }
}

// Word 0 takes the code from bit 5 up, and the flags 0x100, 0x200 and 0x1000 become bits 26, 27
// and 28. Word 1 is the value unchanged.
TEST(DrawSharedKey, PacksTheCodeAndTheMirrorBitsOverWhateverTheKeyHeld) {
    struct Case {
        u32 code, flags, value, word0;
    };
    const Case cases[] = {
        {0x7FF, 0x1300, 0xCAFEF00D, 0x1C00FFE0},
        {0x001, 0x0100, 1, (1u << 5) | (1u << 26)},
        {0x001, 0x0200, 2, (1u << 5) | (1u << 27)},
        {0x001, 0x1000, 3, (1u << 5) | (1u << 28)},
        {0x801, 0x00FF, 4, 1u << 5}, // the code keeps 11 bits; other flags carry nothing
    };
    for (const Case& c : cases) {
        ParticleRecord p{};
        // Both words start with every bit set, so a bit merged into the old key instead of
        // overwriting it would fail the comparison.
        p.mDrawKey[0] = p.mDrawKey[1] = 0xFFFFFFFFu;
        packParticleKey(p, c.code, c.flags, c.value);
        EXPECT_EQ(p.mDrawKey[0], c.word0) << std::hex << c.code << " " << c.flags;
        EXPECT_EQ(p.mDrawKey[1], c.value);
    }
}

// The result is previous + ((current - previous) * t256 >> 8), with t256 running from 0 to 256. In
// the last row the difference does not fit a signed 32-bit number, yet t256 256 must still land
// exactly on the current value.
TEST(DrawSharedFixed, InterpolatesThe88PairWithAnArithmeticShift) {
    struct Case {
        s32 previous, current, t256, expected;
    };
    const Case cases[] = {
        {0x100, 0x300, 128, 0x200},  {0x100, 0x300, 0, 0x100},
        {0x100, 0x300, 256, 0x300},  {0x100, 0x0FF, 128, 0x0FF}, // -1 * 128 >> 8 is -1, not 0
        {-0x200, 0x200, 64, -0x100}, {0x7FFFFF00, -0x7FFFFF00, 256, -0x7FFFFF00},
    };
    for (const Case& c : cases) {
        ParticleRecord p{};
        p.mHalfBits = ParticleRecord::kHalfPrevious; // previous half 1, current half 0
        p.mScalarA8[1] = static_cast<u32>(c.previous);
        p.mScalarA8[0] = static_cast<u32>(c.current);
        // The reference subtracts in double, where the widest difference is exact, and floor
        // rounds downwards as an arithmetic shift does for negative products.
        const s64 reference =
            c.previous +
            static_cast<s64>(std::floor((static_cast<double>(c.current) - c.previous) * c.t256 / 256.0));
        EXPECT_EQ(lerpFixedPair(p, c.t256), c.expected) << c.previous << " to " << c.current;
        EXPECT_EQ(lerpFixedPair(p, c.t256), reference);
    }
}

TEST(DrawSharedDirection, BlendsTheGeneratorsDirectionHalvesOrPointsAlongZ) {
    generator_test::InertGenerator g;
    Vector4 out;
    // Without a direction attached the result must be the unit vector along z, with w 0.
    lerpDirection(g, out, 0.5f);
    EXPECT_EQ(out.x, 0.0f);
    EXPECT_EQ(out.y, 0.0f);
    EXPECT_EQ(out.z, 1.0f);
    EXPECT_EQ(out.w, 0.0f);

    ParticleDirection d{};
    d.mWorld[0] = {1.0f, 2.0f, 3.0f, 4.0f};
    d.mWorld[1] = {5.0f, -2.0f, 7.0f, 0.0f};
    g.mpDirection = &d;
    // Bit 8 of the generator's flags names the current half, so the blend runs from half 0 to half
    // 1: x is 1 + 4 * 0.25 = 2. The w component is blended like the others.
    g.mGenFlags |= 1u << 8; // half 1 current
    lerpDirection(g, out, 0.25f);
    EXPECT_FLOAT_EQ(out.x, 2.0f);
    EXPECT_FLOAT_EQ(out.y, 1.0f);
    EXPECT_FLOAT_EQ(out.z, 4.0f);
    EXPECT_FLOAT_EQ(out.w, 3.0f);
    g.mGenFlags &= ~(1u << 8); // half 0 current
    // With the halves swapped, x runs from 5 to 1 and the same t gives 4.
    EXPECT_FLOAT_EQ(lerpDirection(g, out, 0.25f).x, 4.0f);
    g.mpDirection = nullptr; // not the generator's to free
}

// The same table goes through the plain function and through the one that takes the mode from a
// generator, so the two cannot drift apart.
TEST(DrawSharedColor, FadesAlphaOrColourByTheSortMode) {
    const u32 c = 0xFF804020u;
    struct Case {
        u32 mode;
        f32 factor;
        u32 expected;
    };
    const Case cases[] = {
        {0, 0.5f, c},           {9, 0.5f, c},           {15, 0.0f, c},          {1, 0.5f, 0x7F804020u},
        {7, 0.5f, 0x7F804020u}, {3, 0.0f, 0x00804020u}, {2, 0.5f, 0xFF402010u}, {8, 0.25f, 0xFF201008u},
        {1, 1.5f, 0x7E804020u}, // 255 * 384 >> 8 = 382, low byte 0x7E: wraps
    };
    generator_test::InertGenerator g;
    for (const Case& k : cases) {
        EXPECT_EQ(scaleColorBySortMode(c, k.factor, k.mode), k.expected) << k.mode << " " << k.factor;
        // The four mode bits are cleared before the new mode is put in. Otherwise mode 1 after
        // mode 15 would still read as 15.
        g.mKindBits = (g.mKindBits & ~(0xFu << ParticleKindBits::kSortModeShift)) |
                      (k.mode << ParticleKindBits::kSortModeShift);
        u32 out = 0;
        // The colour must come back both as the return value and through the reference.
        EXPECT_EQ(scaleColorByType(g, out, c, k.factor), k.expected) << "generator, mode " << k.mode;
        EXPECT_EQ(out, k.expected);
    }
}

TEST(DrawSharedVertex, CopiesEveryFieldButTheAuxiliaryW) {
    ParticleVertex a;
    // Filling the source with 0x5A and the target with 0 makes any field that is not copied
    // differ, including those not set by name below.
    std::memset(static_cast<void*>(&a), 0x5A, sizeof(a));
    a.x = 1.0f;
    a.mColor = 0x11223344u;
    a.mValue = -300;
    a.v = 0.75f;
    a.mAux0 = {1.0f, 2.0f, 3.0f, 4.0f};
    a.mAux1 = {5.0f, 6.0f, 7.0f, 8.0f};
    ParticleVertex b;
    std::memset(static_cast<void*>(&b), 0, sizeof(b));
    b.copyFrom(a);
    // Compares everything up to and including the z of mAux0: its offset plus three floats of 4
    // bytes. The w after it must keep the target's 0.
    EXPECT_EQ(std::memcmp(&b, &a, offsetof(ParticleVertex, mAux0) + 12), 0);
    EXPECT_EQ(b.mAux0.w, 0.0f);
    EXPECT_EQ(b.mAux1.z, 7.0f);
    EXPECT_EQ(b.mAux1.w, 0.0f);
}

// An active list of records with the given pool indices, in that order.
struct DrawSharedList {
    explicit DrawSharedList(std::vector<u16> indices) : records(indices.size()) {
        for (size_t i = 0; i < records.size(); ++i) {
            records[i].mIndex = indices[i];
            records[i].mpPrev = i > 0 ? &records[i - 1] : nullptr;
            records[i].mpNext = i + 1 < records.size() ? &records[i + 1] : nullptr;
        }
    }
    std::vector<ParticleRecord> records;
};

TEST(DrawSharedLod, WalksOnlyTheParticlesWhoseIndexClearsTheMask) {
    DrawSharedList list({1, 2, 3, 5, 8});
    ParticleRecord* first = &list.records[0];
    // With mask 3 the indices 2, 3 and 5 each keep a low bit, so the walk skips them and stops at
    // 8, whose low two bits are clear.
    EXPECT_EQ(first->nextForLod(3), &list.records[4]);
    EXPECT_EQ(list.records[4].nextForLod(3), nullptr);
    EXPECT_EQ(first->nextForLod(0), &list.records[1]); // mask 0: the successor itself
    // An empty list has no head, so the first record must come back null instead of being read.
    EXPECT_EQ(ParticleRecord::firstForLod(nullptr, 3), nullptr);

    // Each mask's walk from the head: what a draw shows.
    DrawSharedList all({0, 1, 2, 3, 4, 5, 6, 7, 9, 12});
    for (u32 mask = 0; mask < 8; ++mask) {
        std::vector<u16> drawn;
        // The head has to pass the mask too. nextForLod starts with the record after its own, so a
        // walk begun at the head itself would draw it unchecked.
        for (ParticleRecord* p = ParticleRecord::firstForLod(&all.records[0], mask); p != nullptr;
             p = p->nextForLod(mask))
            drawn.push_back(p->mIndex);
        std::vector<u16> expected;
        // Tests every record directly instead of following links. Just the low two bits of the
        // mask count: mask 3 leaves 0, 4 and 12, mask 4 hides nothing and mask 5 acts as 1.
        for (const ParticleRecord& r : all.records)
            if ((r.mIndex & mask & 3u) == 0)
                expected.push_back(r.mIndex);
        EXPECT_EQ(drawn, expected) << "mask " << mask;
    }
}

} // namespace
