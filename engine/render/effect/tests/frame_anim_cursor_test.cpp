/*
 * Checks how a frame cursor moves through a looping or one-shot pattern and how it is set up from
 * a table of patterns. One helper builds the raw table bytes, another builds a cursor in a chosen
 * state, so the stepping tests do not depend on start. The first two tests call step and compare
 * the new position and its return value, which turns false when a run with kReportEnd passes its
 * end. The last test feeds start from a table and checks which values are cut to 16 bits, looked
 * up or reduced.
 */
#include "engine/render/effect/frame_anim_cursor.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

// A pattern table of `counts.size()` 32-byte entries with those frame counts.
std::vector<u8> patternTable(const std::vector<u16>& counts) {
    std::vector<u8> table(32 * counts.size());
    for (size_t i = 0; i < counts.size(); ++i) {
        // Offsets begin just past the entries, 24 bytes apart: three patterns give 96, 120 and
        // 144. The vector holds no bytes there, so a test may use the counts but must not follow
        // the offsets.
        const u32 frames = static_cast<u32>(table.size() + 24 * i);
        std::memcpy(table.data() + 32 * i, &frames, 4);
        std::memcpy(table.data() + 32 * i + 4, &counts[i], 2);
    }
    return table;
}

FrameAnimCursor cursor(u16 flags, u16 count, f32 position, f32 step) {
    FrameAnimCursor c;
    c.mFlags = flags;
    c.mFrameCount = count;
    // Needs a count of at least 1; 0 would wrap to 65535 in the u16.
    c.mLastFrame = static_cast<u16>(count - 1);
    c.mPosition = position;
    c.mStep = step;
    return c;
}

TEST(FrameAnimCursor, StepsWrapsHoldsAndReportsTheEndByItsFlags) {
    using C = FrameAnimCursor;
    const struct {
        const char* name;
        u16 flags;
        f32 position, step;
        f32 after;
        bool result;
    } cases[] = {
        {"forward wraps once", C::kPlaying | C::kLoop, 3.5f, 1.0f, 0.5f, true},
        {"reverse wraps once", C::kPlaying | C::kReverse | C::kLoop, 0.25f, 0.5f, 3.75f, true},
        {"reverse holds the first frame", C::kPlaying | C::kReverse, 0.25f, 0.5f, 0.0f, true},
        {"reverse reports its end", C::kPlaying | C::kReverse | C::kReportEnd, 0.25f, 0.5f, 0.0f, false},
        {"forward holds the last frame", C::kPlaying, 3.5f, 1.0f, 3.0f + C::kEndFraction, true},
        {"not playing", 0, 1.5f, 1.0f, 1.5f, true},
        {"only the low byte is tested", 0x0100, 1.5f, 1.0f, 1.5f, true},
        {"inside the pattern", C::kPlaying | C::kReportEnd, 1.0f, 1.5f, 2.5f, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // With four frames, 3.5 + 1.0 = 4.5 wraps to 0.5, and 0.25 - 0.5 = -0.25 wraps to 3.75.
        FrameAnimCursor a = cursor(c.flags, 4, c.position, c.step);
        EXPECT_EQ(a.step(), c.result);
        EXPECT_FLOAT_EQ(a.mPosition, c.after);
    }
}

TEST(FrameAnimCursor, AForwardRunOfFourFramesReportsItsEndAtTheCallThatPassesIt) {
    FrameAnimCursor a = cursor(FrameAnimCursor::kPlaying | FrameAnimCursor::kReportEnd, 4, 0.0f, 1.0f);
    EXPECT_TRUE(a.step());
    EXPECT_TRUE(a.step());
    EXPECT_TRUE(a.step());
    EXPECT_FALSE(a.step());
    // The held position stays just under the count, so truncating it still gives frame 3 and not
    // 4.
    EXPECT_EQ(a.mPosition, 3.99999f);
    EXPECT_EQ(static_cast<s32>(a.mPosition), 3);
}

TEST(FrameAnimCursor, StartTakesTheCountFromThePatternAndReducesTheStep) {
    const std::vector<u8> bytes = patternTable({4, 7, 0});
    const FramePatternTable table{bytes.data(), static_cast<u32>(bytes.size())};
    const struct {
        const char* name;
        const FramePatternTable* source;
        u32 pattern;
        f32 step;
        u16 count;
        f32 stored;
    } cases[] = {
        {"no source", nullptr, 0, 2.5f, 1, 0.5f},
        {"a step below the count", &table, 0, 2.5f, 4, 2.5f},
        {"a step past it", &table, 0, 9.0f, 4, 1.0f},
        {"a negative one keeps its sign", &table, 0, -9.0f, 4, -1.0f},
        {"the second pattern", &table, 1, 15.0f, 7, 1.0f},
        {"a pattern of no frames plays one", &table, 2, 2.0f, 1, 0.0f},
        {"past the table", &table, 3, 2.0f, 1, 0.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FrameAnimCursor a;
        // The extra high bits must fall away: 0x12345 is kept as 0x2345, and pattern 0x10000 has
        // to find entry 0 with its 4 frames.
        a.start(c.source, c.pattern | 0x10000u, 1.25f, 0x12345u, c.step);
        EXPECT_EQ(a.mFlags, 0x2345u);
        EXPECT_EQ(a.mPattern, static_cast<u16>(c.pattern));
        EXPECT_EQ(a.mFrameCount, c.count);
        EXPECT_EQ(a.mLastFrame, c.count - 1);
        EXPECT_EQ(a.mPosition, 1.25f);
        // The stored step is the remainder by the frame count with the sign kept: 9 over 4 frames
        // leaves 1, -9 leaves -1, and 2.5 over a single frame leaves 0.5.
        EXPECT_FLOAT_EQ(a.mStep, c.stored);
    }
}

} // namespace
