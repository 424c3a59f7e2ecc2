/*
 * Builds motion files in memory, loads them into an rMotionList and compares what the accessors
 * and track evaluators return with values worked out by hand. The bytes come from a hand-written
 * file or from LmtBuilder; one test checks that the two agree, which lets the others describe just
 * the track or camera they need. Bytes go through loadList into the list, a TrackCursor is set up
 * on one of its tracks, and an evaluator turns the cursor and a time into a value. A cursor
 * remembers the key it stopped on and points at key data, so it is initialised after loading and
 * used while its list still holds that file. Refused files must leave the list empty.
 */
#include "engine/app/motion_list.h"

#include "engine/core/stream/dv_memory_stream.h"
#include "tests/fixtures/model/hand_made_lmt.h"
#include "tests/fixtures/model/lmt_builder.h"
#include "tests/fixtures/model/mod_file_builder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

namespace {

using namespace model_fixtures;

// Takes the bytes by value, so callers can pass temporaries. Buffer and stream are gone when this
// returns; the tests read the list afterwards, which works only if load keeps its own copy. An
// empty vector gives a stream of length 0, the "empty stream" case.
bool loadList(rMotionList& list, std::vector<u8> bytes) {
    DvMemoryStream in(bytes.data(), static_cast<u32>(bytes.size()), DvMemoryStream::kModeReadable);
    return list.load(&in);
}

// Sets up a new cursor on each call, so the result can't depend on times evaluated earlier. That
// makes it the reference for cursors that have already walked. It checks neither index: callers
// assert the load first and pass a motion and track that exist.
Vector4 evaluateOnce(const rMotionList& list, u32 motion, u32 track, f32 time) {
    const rMotionList::MotionData* m = list.getMotion(motion);
    TrackCursor cursor;
    initTrackCursor(&cursor, &list, m, list.getTrack(m, track));
    Vector4 out;
    evaluateVectorTrack(&out, &cursor, time);
    return out;
}

// EXPECT_NEAR doesn't end the test, so one call reports each component that is off. A difference
// equal to the tolerance still passes.
void expectVector(const Vector4& v, f32 x, f32 y, f32 z, f32 w, f32 tolerance = 1e-5f) {
    EXPECT_NEAR(v.x, x, tolerance);
    EXPECT_NEAR(v.y, y, tolerance);
    EXPECT_NEAR(v.z, z, tolerance);
    EXPECT_NEAR(v.w, w, tolerance);
}

// The hand-made file described for the builder.
LmtBuilder handMadeDescription() {
    // Must stay in step with handMadeLmtFile(): a change to either one breaks the byte comparison.
    LmtBuilder b;
    LmtMotion m;
    m.frames = 3;
    m.loopFrame = 0;
    m.flags = 0x1;
    m.rootTrans[0] = 1.0f, m.rootTrans[1] = 2.0f, m.rootTrans[2] = 3.0f;
    LmtTrack move;
    move.kind = 3;
    move.channel = 1;
    move.jointNo = 5;
    // The last argument is how many frames the key lasts, and 0 marks the closing key. The first
    // key covers frames 0 to 2, so frame 1 is halfway and gives (5, 10, 15).
    appendKey(move.keys, packKind3Key(0.0f, 0.0f, 0.0f, 2));
    appendKey(move.keys, packKind3Key(10.0f, 20.0f, 30.0f, 0));
    LmtTrack turn;
    turn.kind = 7;
    turn.jointNo = 5;
    turn.weight = 0.5f;
    // A 7-bit field q decodes as (q - 8) / 112 * scale + bias. With scale 2 and bias -1, 64 gives
    // 56 / 112 * 2 - 1 = 0 and 120 gives 1, so the keys are the quaternions (0, 0, 0, 1) and (1,
    // 0, 0, 0).
    appendKey(turn.keys, packKind7Key(64, 64, 64, 120, 2));
    appendKey(turn.keys, packKind7Key(120, 64, 64, 64, 0));
    turn.quantize = LmtQuantize{{2.0f, 2.0f, 2.0f, 2.0f}, {-1.0f, -1.0f, -1.0f, -1.0f}};
    m.tracks = {move, turn};
    // Only page 0 gets spans, as pairs of bits and length. The lengths 2 and 1 add up to the
    // motion's 3 frames.
    m.sequence.emplace();
    (*m.sequence)[0] = {{1, 2}, {2, 1}};
    m.keyFrameTracks = {
        {1, 0x42, {{1, 0, LmtKeyFrameKey::ofFloat(0.0f)}, {0, 2, LmtKeyFrameKey::ofFloat(8.0f)}}}};
    // The empty second entry still counts as a motion, but its offset is 0, so getMotion(1)
    // returns null while getMotionNum() is 2.
    b.motions = {m, std::nullopt};
    return b;
}

// One motion of `frames` frames with one track.
LmtBuilder oneTrack(const LmtTrack& track, u32 frames) {
    // The track ends up as track 0 of motion 0, which is where the callers look for it. The frame
    // count matters to kinds 8 and 9, which need at least one key per frame.
    LmtBuilder b;
    LmtMotion m;
    m.frames = frames;
    m.tracks = {track};
    b.motions = {m};
    return b;
}

TEST(MotionListTest, TheBuilderWritesTheHandMadeFileByteForByte) {
    const std::vector<u8> built = handMadeDescription().build().bytes;
    // The sizes are asserted first because the loop indexes both vectors by the hand-made file's
    // length. The loop then stops at the first byte that differs and prints its offset in hex.
    const std::vector<u8> hand = handMadeLmtFile();
    ASSERT_EQ(built.size(), hand.size());
    for (size_t i = 0; i < hand.size(); ++i)
        ASSERT_EQ(built[i], hand[i]) << "byte 0x" << std::hex << i;
}

TEST(MotionListTest, TheHandMadeFileReadsInPlace) {
    rMotionList list;
    EXPECT_EQ(list.mAttr, 16u);
    EXPECT_STREQ(list.getExt(), "lmt");
    ASSERT_TRUE(loadList(list, handMadeLmtFile()));
    ASSERT_EQ(list.getMotionNum(), 2u);
    const rMotionList::MotionData* m = list.getMotion(0);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->mFrameNum, 3u);
    EXPECT_EQ(m->mLoopFrame, 0);
    EXPECT_EQ(m->mRootTrans[2], 3.0f);
    // Just the two lowest flag bits are compared.
    EXPECT_EQ(m->mFlags & 0x3u, 0x1u);
    EXPECT_EQ(m->keyFrameTrackNum(), 1u);
    EXPECT_EQ(list.getCameraCut(0), nullptr);

    const rMotionList::Track* turn = list.getTrack(m, 1);
    ASSERT_NE(turn, nullptr);
    EXPECT_EQ(turn->mKind, 7);
    EXPECT_EQ(turn->mJointNo, 5);
    EXPECT_EQ(list.getTrack(m, 2), nullptr);
    expectVector(evaluateOnce(list, 0, 0, 1.0f), 5.0f, 10.0f, 15.0f, 0.0f);
    expectVector(evaluateOnce(list, 0, 0, 2.0f), 10.0f, 20.0f, 30.0f, 0.0f);
    // Halfway between (0, 0, 0, 1) and (1, 0, 0, 0) the plain blend is (0.5, 0, 0, 0.5);
    // normalised, both parts become the square root of one half.
    const f32 half = std::sqrt(0.5f);
    expectVector(evaluateOnce(list, 0, 1, 1.0f), half, 0.0f, 0.0f, half);
    TrackCursor cursor;
    initTrackCursor(&cursor, &list, m, turn);
    EXPECT_EQ(cursor.mWeight, 0.5f);

    // Pages 0 to 3 belong to the motion and page 4 is out of range. Page 3 has no spans, so it
    // yields a null span array rather than a pointer to an empty one.
    const rMotionList::SequencePage* page = list.getSequencePage(m, 0);
    ASSERT_NE(page, nullptr);
    ASSERT_EQ(page->mSpanNum, 2);
    const rMotionList::SequenceSpan* spans = list.getSequenceSpans(page);
    ASSERT_NE(spans, nullptr);
    EXPECT_EQ(spans[1].mBits, 2u);
    EXPECT_EQ(spans[1].mLength, 1);
    EXPECT_EQ(list.getSequenceSpans(list.getSequencePage(m, 3)), nullptr);
    EXPECT_EQ(list.getSequencePage(m, 4), nullptr);

    const rMotionList::KeyFrameTrack* keyFrames = list.getKeyFrameTracks(m);
    ASSERT_NE(keyFrames, nullptr);
    EXPECT_EQ(keyFrames->valueType(), 1u);
    EXPECT_EQ(keyFrames->id(), 0x42u);
    const rMotionList::KeyFrameKey* keys = list.getKeyFrameKeys(keyFrames);
    ASSERT_NE(keys, nullptr);
    EXPECT_EQ(keys[1].frame(), 2u);
    EXPECT_EQ(keys[1].floatValue(), 8.0f);
    EXPECT_EQ(keys[0].mInterpolation, 1);
}

TEST(MotionListTest, MotionsByIndex) {
    rMotionList list;
    EXPECT_EQ(list.getMotion(0), nullptr); // nothing loaded
    std::vector<u8> file = handMadeLmtFile();
    // The offset table starts at 0x08 with four bytes per motion, so entry 1 is at 0x0C. 0x10 is
    // where motion 0's header lies.
    putU32(file, 0x0C, 0x10); // entry 1 names the header of entry 0 as well
    ASSERT_TRUE(loadList(list, file));
    struct Case {
        u32 index;
        bool found;
    } const cases[] = {{0, true}, {1, true}, {2, false}, {0xFFFF, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        EXPECT_EQ(list.getMotion(c.index) != nullptr, c.found);
    }
    // A header listed twice reads the same, and its offsets still name their records.
    EXPECT_EQ(list.getMotion(1), list.getMotion(0));
    expectVector(evaluateOnce(list, 1, 0, 1.0f), 5.0f, 10.0f, 15.0f, 0.0f);

    ASSERT_TRUE(loadList(list, handMadeLmtFile()));
    EXPECT_NE(list.getMotion(0), nullptr);
    EXPECT_EQ(list.getMotion(1), nullptr); // offset 0
}

TEST(MotionListTest, LoadingAgainReplacesTheImage) {
    rMotionList list;
    ASSERT_TRUE(loadList(list, handMadeLmtFile()));
    // The second load is done without an unload in between. The serial has to change with it, so
    // that the new image can be told from the old one.
    const u32 serial = list.getImageSerial();
    ASSERT_TRUE(loadList(list, LmtBuilder::everyKind().build().bytes));
    EXPECT_EQ(list.getMotionNum(), 3u);
    EXPECT_NE(list.getImageSerial(), serial);
    // A refused file after a good one leaves nothing loaded.
    std::vector<u8> bad = handMadeLmtFile();
    // Writes 16 bits, so only the version changes and the motion count stored right after it stays
    // 2.
    putU16(bad, 0x04, 68);
    EXPECT_FALSE(loadList(list, bad));
    EXPECT_FALSE(list.hasData());
    EXPECT_EQ(list.getMotion(0), nullptr);
    EXPECT_EQ(list.getMotionNum(), 0u);
}

// make is called when the case's turn comes, not when the table is built. `what` labels the
// failure output.
struct BrokenFile {
    const char* what;
    std::function<std::vector<u8>()> make;
};

std::vector<u8> brokenHandMade(u32 at, u32 value) {
    // Each call starts from a fresh copy, so damage never adds up between cases. The write
    // replaces four bytes: at 0x04 these hold the version in the low half and the motion count in
    // the high half, which is why 66 | 2u << 16 changes the version and keeps two motions.
    std::vector<u8> file = handMadeLmtFile();
    putU32(file, at, value);
    return file;
}

TEST(MotionListTest, BadFilesAreRefused) {
    auto withTrack = [](LmtTrack track, u32 frames) { return oneTrack(track, frames).build().bytes; };
    // Both keys last one frame and neither has the closing 0, so a walk would run off the array.
    LmtTrack unclosed;
    unclosed.kind = 3;
    appendKey(unclosed.keys, packKind3Key(0.0f, 0.0f, 0.0f, 1));
    appendKey(unclosed.keys, packKind3Key(1.0f, 0.0f, 0.0f, 1)); // no closing key before the end
    LmtTrack shortPerFrame;
    shortPerFrame.kind = 9;
    for (int k = 0; k < 3; ++k)
        appendKey(shortPerFrame.keys, packKind9Key(0.0f, 0.0f, 0.0f, 1.0f));
    LmtTrack shortPositions = shortPerFrame;
    // A kind 8 key takes 12 bytes and a kind 9 key 16. The cut leaves two whole kind 8 keys, too
    // few for the 4 frames asked for below.
    shortPositions.kind = 8;
    shortPositions.keys.resize(2 * 12);
    LmtTrack unknownKind;
    unknownKind.kind = 16;
    LmtTrack noQuantize;
    // The key itself is closed and complete, so the missing quantisation block is the one thing
    // load can object to.
    noQuantize.kind = 5;
    appendKey(noQuantize.keys, packKind5Key(8, 8, 8, 0));

    // Each key is interpolation, frame and value. The motion has 20 frames, so frames 9 and 10 lie
    // inside it and only the order of the keys is on trial.
    auto keyFrames = [](std::vector<LmtKeyFrameKey> keys) {
        LmtBuilder b;
        LmtMotion motion;
        motion.frames = 20;
        motion.keyFrameTracks = {LmtKeyFrameTrack{0, 1, keys}};
        b.motions = {motion};
        return b.build().bytes;
    };
    // The motion has no joint tracks, just a camera whose field of view carries the given kind and
    // keys. Bias 0 and scale 1 come before the keys.
    auto camera = [](u8 kind, std::vector<u8> keys) {
        LmtBuilder b;
        LmtMotion cut;
        cut.frames = 2;
        cut.camera = LmtCamera{0, {kind, 0.0f, 1.0f, keys}};
        b.motions = {cut};
        return b.build().bytes;
    };

    // Most patches hit a single field of the hand-made file: offsets from 0x10 are in motion 0's
    // header, 0x50 and 0x74 are its two track records, 0xF0 its sequence block and 0x220 its
    // key-frame table. Numbers are little-endian, so 0x01544D4C is stored as 'L', 'M', 'T', 1. The
    // negative span count and the oversized span array write the same count field, once as -1 and
    // once as 4096.
    const BrokenFile cases[] = {
        {"empty stream", [] { return std::vector<u8>{}; }},
        {"magic LMT and a non-zero byte", [] { return brokenHandMade(0x00, 0x01544D4C); }},
        {"version 66", [] { return brokenHandMade(0x04, 66 | 2u << 16); }},
        {"version 68", [] { return brokenHandMade(0x04, 68 | 2u << 16); }},
        {"header cut short", [] { return std::vector<u8>{'L', 'M', 'T', 0, 67, 0}; }},
        {"offset table past the end", [] { return brokenHandMade(0x04, 67 | 0xFFFFu << 16); }},
        {"motion past the end", [] { return brokenHandMade(0x08, 0x240); }},
        {"motion off its alignment", [] { return brokenHandMade(0x08, 0x11); }},
        {"frame count 0", [] { return brokenHandMade(0x18, 0); }},
        {"frame count 2^24 + 1", [] { return brokenHandMade(0x18, (1u << 24) + 1); }},
        {"frame count 4,294,967,291", [] { return brokenHandMade(0x18, 4294967291u); }},
        {"key-frame keys going back",
         [&] {
             return keyFrames({{1, 0, 0}, {1, 10, 5}, {1, 9, 7}});
         }},
        {"track table past the end", [] { return brokenHandMade(0x14, 0x1000); }},
        {"key array past the end", [] { return brokenHandMade(0x50 + 0x0C, 0x248); }},
        {"key array missing", [] { return brokenHandMade(0x50 + 0x0C, 0); }},
        {"track without its closing key", [&] { return withTrack(unclosed, 4); }},
        {"kind 9 with fewer keys than frames", [&] { return withTrack(shortPerFrame, 4); }},
        {"kind 8 with fewer keys than frames", [&] { return withTrack(shortPositions, 4); }},
        {"key kind 16", [&] { return withTrack(unknownKind, 1); }},
        {"quantised kind without its block", [&] { return withTrack(noQuantize, 1); }},
        {"quantisation block past the end", [] { return brokenHandMade(0x74 + 0x20, 0x240); }},
        {"sequence block past the end", [] { return brokenHandMade(0x44, 0x200); }},
        {"negative span count", [] { return brokenHandMade(0xF0 + 0x40, 0xFFFFFFFFu); }},
        {"span array past the end", [] { return brokenHandMade(0xF0 + 0x40, 0x1000); }},
        {"key-frame table past the end", [] { return brokenHandMade(0x48, 0x248); }},
        {"key-frame keys past the end", [] { return brokenHandMade(0x220 + 4, 3); }},
        {"one key-frame key past the end",
         [] {
             // With the count lowered to 1, only the key offset is out of range. The case before
             // it does the reverse: a valid offset with one key too many.
             std::vector<u8> file = brokenHandMade(0x220 + 4, 1);
             putU32(file, 0x220 + 8, 0x1000);
             return file;
         }},
        {"float kind 6", [&] { return camera(6, {}); }},
        {"field of view without its closing key",
         [&] {
             std::vector<u8> keys = packFloatKind3Key(30.0f, 1);
             appendKey(keys, packFloatKind3Key(40.0f, 1));
             return camera(3, keys);
         }},
    };
    // The lambdas hold the tracks above by reference and build their files here, so the tracks
    // must stay broken until this loop is done. Each case gets a new list, so nothing carries over
    // from the one before.
    for (const BrokenFile& c : cases) {
        SCOPED_TRACE(c.what);
        rMotionList list;
        EXPECT_FALSE(loadList(list, c.make()));
        EXPECT_FALSE(list.hasData());
        EXPECT_EQ(list.getMotion(0), nullptr);
    }
    // The same tracks closed as the format wants load.
    unclosed.keys.resize(16);
    // The resize kept the first 16-byte key, and this one ends the track after frame 1. A closed
    // track may be shorter than its motion, here 4 frames.
    appendKey(unclosed.keys, packKind3Key(1.0f, 0.0f, 0.0f, 0));
    // Adds a fourth key of zero bytes, one per frame for the 4 frames. Load checks that the key is
    // there, not that it is a unit quaternion.
    shortPerFrame.keys.resize(4 * 16);
    rMotionList list;
    EXPECT_TRUE(loadList(list, withTrack(unclosed, 4)));
    EXPECT_TRUE(loadList(list, withTrack(shortPerFrame, 4)));
    // 2^24 is the largest frame count accepted; the table above refuses 2^24 + 1. It is also the
    // point up to which f32 holds each whole number exactly.
    EXPECT_TRUE(loadList(list, brokenHandMade(0x18, 1u << 24)));
    // Two keys on one frame are a step, which plays.
    EXPECT_TRUE(loadList(list, keyFrames({{1, 0, 0}, {1, 10, 5}, {1, 10, 7}})));
}

// Kind 8 keys whose x is the frame: the cursor's steps show how the walk went.
class OneFrameKeysTest : public testing::Test {
protected:
    void SetUp() override {
        // Kind 8 stores one key per frame and no duration, so key i starts at frame i. With x
        // equal to the frame, the blended x is the time itself between frames 0 and 5. A failed
        // ASSERT here makes gtest skip the test body.
        LmtTrack track;
        track.kind = 8;
        for (u32 f = 0; f < 6; ++f)
            appendKey(track.keys, packKind8Key(static_cast<f32>(f), 0.0f, 0.0f));
        ASSERT_TRUE(loadList(mList, oneTrack(track, 6).build().bytes));
        const rMotionList::MotionData* m = mList.getMotion(0);
        initTrackCursor(&mCursor, &mList, m, mList.getTrack(m, 0));
    }
    // Uses the fixture's one cursor, so each call starts from the key the previous call ended on.
    // The order of calls in a test is part of what it checks.
    f32 at(f32 time) {
        Vector4 v;
        evaluateVectorTrack(&v, &mCursor, time);
        return v.x;
    }
    // The key pointers are byte pointers and a kind 8 key is 12 bytes long, so the quotient is the
    // key's index.
    s64 keyIndex() const { return (mCursor.mpKey - mCursor.mpFirstKey) / 12; }

    rMotionList mList;
    TrackCursor mCursor;
};

TEST_F(OneFrameKeysTest, StepsBackOneKeyOrRestartsFromTheFirst) {
    EXPECT_FLOAT_EQ(at(2.5f), 2.5f);
    EXPECT_EQ(keyIndex(), 2);
    EXPECT_EQ(mCursor.mKeyStart, 2.0f);
    // 2 - 1.5 is not above 1.5: one key back.
    EXPECT_FLOAT_EQ(at(1.5f), 1.5f);
    EXPECT_EQ(keyIndex(), 1);
    EXPECT_EQ(mCursor.mKeyStart, 1.0f);

    EXPECT_FLOAT_EQ(at(2.0f), 2.0f); // on a boundary: the later key at t = 0
    EXPECT_EQ(keyIndex(), 2);
    // 2 - 0.5 is above 0.5: back to the first key.
    EXPECT_FLOAT_EQ(at(0.5f), 0.5f);
    EXPECT_EQ(keyIndex(), 0);
    EXPECT_EQ(mCursor.mKeyStart, 0.0f);
}

TEST_F(OneFrameKeysTest, TimesOutsideTheKeysHoldTheEndKeys) {
    // Before the first key its value holds, so -3 gives 0. The final call goes back from the last
    // key to 3.25, which shows that running past the end leaves the cursor usable.
    EXPECT_FLOAT_EQ(at(-3.0f), 0.0f);
    EXPECT_FLOAT_EQ(at(5.0f), 5.0f);
    // Past the last frame the walk stops at the last key instead of reading past the array.
    EXPECT_FLOAT_EQ(at(9.5f), 5.0f);
    EXPECT_EQ(keyIndex(), 5);
    EXPECT_FLOAT_EQ(at(3.25f), 3.25f);
}

TEST(TrackEvaluationTest, KindsWithoutKeysAndTheirEdges) {
    const f32 sqrtHalf = std::sqrt(0.5f);
    // Field value 8 decodes to the bias alone, so keys made of 8s give (0, 0, 0, 1) under either
    // of these two blocks.
    const LmtQuantize identityBias{{2.0f, 2.0f, 2.0f, 2.0f}, {0.0f, 0.0f, 0.0f, 1.0f}};
    const LmtQuantize unitScale{{1.0f, 1.0f, 1.0f, 1.0f}, {0.0f, 0.0f, 0.0f, 1.0f}};
    // Kind 7 field 0 is 8 steps below the bias before the key is normalised.
    const f32 below = -8.0f / 112.0f;
    const f32 belowLength = std::sqrt(below * below + 1.0f);
    const LmtQuantize quatUnit{{1.0f, 1.0f, 1.0f, 1.0f}, {}};
    // Kind 15 has 9-bit fields and 512 - 16 = 496 steps, so 259 decodes to 251 / 496 and 438 to
    // 430 / 496. Their length is about 1.004, far enough from 1 for a missing normalisation to
    // exceed the tolerance.
    const f32 y15 = 251.0f / 496.0f, w15 = 430.0f / 496.0f, length15 = std::sqrt(y15 * y15 + w15 * w15);
    struct Case {
        const char* what;
        u8 kind;
        std::vector<u8> keys;
        std::optional<LmtQuantize> quantize;
        f32 time;
        Vector4 expected;
    };
    auto keys = [](std::initializer_list<std::vector<u8>> list) {
        std::vector<u8> out;
        for (const std::vector<u8>& k : list)
            appendKey(out, k);
        return out;
    };
    // In the halfway cases the time is half the first key's duration, and the far field decodes to
    // exactly 1, as in (65528 - 8) / 65520. In the shorter-arc case w is 1 and then -1, the same
    // rotation; a plain blend would cancel to zero, so one key's sign has to be flipped first.
    // Positions return w = 0 even though their block has a w bias of 1.
    const Case cases[] = {
        {"kind 0", 0, {}, std::nullopt, 3.5f, {0.0f, 0.0f, 0.0f, 1.0f}},
        {"kind 10", 10, {}, std::nullopt, 0.0f, {0.0f, 0.0f, 0.0f, 1.0f}},
        {"kind 7 with field 0",
         7,
         packKind7Key(0, 8, 8, 8, 0),
         unitScale,
         0.0f,
         {below / belowLength, 0.0f, 0.0f, 1.0f / belowLength}},
        {"kind 11 with fields 8 and bias (0, 0, 0, 1)",
         11,
         packAxisKey(8, 8, 0),
         identityBias,
         1.0f,
         {0.0f, 0.0f, 0.0f, 1.0f}},
        {"kind 9 at t = 0 keeps a key of any length",
         9,
         keys({packKind9Key(0.0f, 0.0f, 0.0f, 2.0f), packKind9Key(0.0f, 0.0f, 2.0f, 0.0f)}),
         std::nullopt,
         0.0f,
         {0.0f, 0.0f, 0.0f, 2.0f}},
        {"kind 9 between keys is normalised",
         9,
         keys({packKind9Key(0.0f, 0.0f, 0.0f, 2.0f), packKind9Key(0.0f, 0.0f, 2.0f, 0.0f)}),
         std::nullopt,
         0.5f,
         {0.0f, 0.0f, sqrtHalf, sqrtHalf}},
        {"a normalised blend takes the shorter arc",
         6,
         keys({packKind6Key(0, 0, 0, 4096, 1), packKind6Key(0, 0, 0, -4096, 0)}),
         std::nullopt,
         0.5f,
         {0.0f, 0.0f, 0.0f, 1.0f}},
        {"kind 4 halfway between keys",
         4,
         keys({packKind4Key(8, 8, 8, 4), packKind4Key(65528, 8, 65528, 0)}),
         unitScale,
         2.0f,
         {0.5f, 0.0f, 0.5f, 0.0f}},
        {"kind 5 halfway between keys",
         5,
         keys({packKind5Key(8, 8, 8, 2), packKind5Key(248, 8, 248, 0)}),
         unitScale,
         1.0f,
         {0.5f, 0.0f, 0.5f, 0.0f}},
        {"kind 6 with negative fields",
         6,
         packKind6Key(-2896, 0, 0, 2896, 0),
         std::nullopt,
         0.0f,
         {-sqrtHalf, 0.0f, 0.0f, sqrtHalf}},
        {"kind 6 halfway between keys",
         6,
         keys({packKind6Key(0, 0, 0, 4096, 2), packKind6Key(4096, 0, 0, 0, 0)}),
         std::nullopt,
         1.0f,
         {sqrtHalf, 0.0f, 0.0f, sqrtHalf}},
        {"kind 14 halfway between keys",
         14,
         keys({packKind14Key(8, 8, 8, 2040, 2), packKind14Key(2040, 8, 8, 8, 0)}),
         quatUnit,
         1.0f,
         {sqrtHalf, 0.0f, 0.0f, sqrtHalf}},
        {"kind 15 halfway between keys",
         15,
         keys({packKind15Key(8, 8, 8, 504, 2), packKind15Key(504, 8, 8, 8, 0)}),
         quatUnit,
         1.0f,
         {sqrtHalf, 0.0f, 0.0f, sqrtHalf}},
        {"kind 15 field y across bytes 1 and 2",
         15,
         packKind15Key(8, 259, 8, 438, 0),
         quatUnit,
         0.0f,
         {0.0f, y15 / length15, 0.0f, w15 / length15}},
        {"past the closing key",
         3,
         keys({packKind3Key(1.0f, 2.0f, 3.0f, 1), packKind3Key(4.0f, 5.0f, 6.0f, 0)}),
         std::nullopt,
         7.0f,
         {4.0f, 5.0f, 6.0f, 0.0f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LmtTrack track;
        track.kind = c.kind;
        track.keys = c.keys;
        track.quantize = c.quantize;
        rMotionList list;
        // Two frames match the two keys of the kind 9 cases, which need a key for each frame.
        // Several times lie beyond that, so the evaluator is not limited by the motion's length.
        ASSERT_TRUE(loadList(list, oneTrack(track, 2).build().bytes));
        const Vector4 v = evaluateOnce(list, 0, 0, c.time);
        expectVector(v, c.expected.x, c.expected.y, c.expected.z, c.expected.w);
    }

    TrackCursor empty;
    Vector4 v{5.0f, 5.0f, 5.0f, 5.0f};
    // A cursor without list, motion or track evaluates to the identity (0, 0, 0, 1), or to 0 for a
    // float track. The fives in v can't be mistaken for that result.
    initTrackCursor(&empty, nullptr, nullptr, nullptr);
    expectVector(*evaluateVectorTrack(&v, &empty, 1.0f), 0.0f, 0.0f, 0.0f, 1.0f);
    EXPECT_EQ(evaluateFloatTrack(&empty, 1.0f), 0.0f);
}

TEST(TrackEvaluationTest, ConstantKindsLeaveTheCursorAlone) {
    LmtTrack track;
    track.kind = 2;
    track.constant[0] = 7.0f, track.constant[3] = -1.0f;
    rMotionList list;
    ASSERT_TRUE(loadList(list, oneTrack(track, 2).build().bytes));
    const rMotionList::MotionData* m = list.getMotion(0);
    TrackCursor cursor;
    initTrackCursor(&cursor, &list, m, list.getTrack(m, 0));
    // Plants a value that a walk over keys would replace. A constant has no keys, so it must still
    // be there afterwards. The constant comes back as stored, with w = -1 and no normalisation.
    cursor.mKeyStart = 3.0f;
    Vector4 v;
    expectVector(*evaluateVectorTrack(&v, &cursor, 1.0f), 7.0f, 0.0f, 0.0f, -1.0f);
    EXPECT_EQ(cursor.mKeyStart, 3.0f);
}

// The test's own encoder: the field of n bits nearest to `value` under the block's scale and bias.
u32 encodeField(f32 value, f32 scale, f32 bias, u32 bits) {
    // Inverts the decoding (q - 8) / steps * scale + bias, then clamps to what n bits can hold.
    // For 43.3 with scale 50, bias 20 and 8 bits: 0.466 * 240 rounds to 112, plus 8 is 120, which
    // decodes to about 43.33, well within the step of 50 / 240.
    const f32 steps = static_cast<f32>((1u << bits) - 16);
    const long q = std::lround((value - bias) / scale * steps) + 8;
    const long top = static_cast<long>((1u << bits) - 1);
    return static_cast<u32>(q < 0 ? 0 : (q > top ? top : q));
}

Vector4 unitQuaternion(f32 x, f32 y, f32 z, f32 w) {
    // The arguments must not all be zero, as the length is the divisor.
    const f32 l = std::sqrt(x * x + y * y + z * z + w * w);
    return {x / l, y / l, z / l, w / l};
}

TEST(TrackEvaluationTest, KeysDecodeWithinOneQuantisationStep) {
    // A different scale and bias per component, so that a field read through another component's
    // shows; the axis kinds take their own block.
    const LmtQuantize range{{2.0f, 1.5f, 2.5f, 2.2f}, {-1.0f, -0.75f, -1.25f, -1.1f}};
    const LmtQuantize uniform{{2.0f, 2.0f, 2.0f, 2.0f}, {-1.0f, -1.0f, -1.0f, -1.0f}};
    const LmtQuantize positions{{40.0f, 20.0f, 10.0f, 1.0f}, {-20.0f, 5.0f, 0.0f, 0.0f}};
    // q and p lie inside the ranges of the blocks they are encoded with, so encodeField never
    // clamps them and the error stays that of rounding.
    const Vector4 q = unitQuaternion(0.3f, -0.5f, 0.1f, 0.8f);
    const Vector4 p{-3.7f, 11.2f, 9.9f, 0.0f};
    const f32 angle = 0.9f;
    const f32 s = std::sin(angle / 2.0f), c = std::cos(angle / 2.0f);
    auto field = [&](const LmtQuantize& b, u32 i, f32 v, u32 bits) {
        return encodeField(v, b.scale[i], b.bias[i], bits);
    };
    struct Case {
        const char* what;
        u8 kind;
        std::vector<u8> key;
        LmtQuantize quantize;
        Vector4 expected;
        f32 step; // one quantisation step in value units
    };
    // The step is taken from the largest scale in the block, so it covers each component. Kinds 3
    // and 6 are given a block as well, but their keys are packed without it, so applying it would
    // show as a wrong value. The axis kinds store one axis and w; for those two their block agrees
    // with `uniform`, and the other biases are 0.
    const Case cases[] = {
        {"kind 3", 3, packKind3Key(p.x, p.y, p.z, 0), positions, p, 0.0f},
        {"kind 4", 4,
         packKind4Key(field(positions, 0, p.x, 16), field(positions, 1, p.y, 16),
                      field(positions, 2, p.z, 16), 0),
         positions, p, 40.0f / 65520.0f},
        {"kind 5", 5,
         packKind5Key(field(positions, 0, p.x, 8), field(positions, 1, p.y, 8), field(positions, 2, p.z, 8),
                      0),
         positions, p, 40.0f / 240.0f},
        {"kind 6", 6,
         packKind6Key(std::lround(q.x * 4096), std::lround(q.y * 4096), std::lround(q.z * 4096),
                      std::lround(q.w * 4096), 0),
         range, q, 1.0f / 4096.0f},
        {"kind 7", 7,
         packKind7Key(field(range, 0, q.x, 7), field(range, 1, q.y, 7), field(range, 2, q.z, 7),
                      field(range, 3, q.w, 7), 0),
         range, q, 2.5f / 112.0f},
        {"kind 11",
         11,
         packAxisKey(field(uniform, 0, s, 14), field(uniform, 3, c, 14), 0),
         LmtQuantize{{2.0f, 2.0f, 2.0f, 2.0f}, {-1.0f, 0.0f, 0.0f, -1.0f}},
         {s, 0.0f, 0.0f, c},
         2.0f / 16368.0f},
        {"kind 12",
         12,
         packAxisKey(field(uniform, 1, s, 14), field(uniform, 3, c, 14), 0),
         LmtQuantize{{2.0f, 2.0f, 2.0f, 2.0f}, {0.0f, -1.0f, 0.0f, -1.0f}},
         {0.0f, s, 0.0f, c},
         2.0f / 16368.0f},
        {"kind 13",
         13,
         packAxisKey(field(uniform, 2, s, 14), field(uniform, 3, c, 14), 0),
         LmtQuantize{{2.0f, 2.0f, 2.0f, 2.0f}, {0.0f, 0.0f, -1.0f, -1.0f}},
         {0.0f, 0.0f, s, c},
         2.0f / 16368.0f},
        {"kind 14", 14,
         packKind14Key(field(range, 0, q.x, 11), field(range, 1, q.y, 11), field(range, 2, q.z, 11),
                       field(range, 3, q.w, 11), 0),
         range, q, 2.5f / 2032.0f},
        {"kind 15", 15,
         packKind15Key(field(range, 0, q.x, 9), field(range, 1, q.y, 9), field(range, 2, q.z, 9),
                       field(range, 3, q.w, 9), 0),
         range, q, 2.5f / 496.0f},
    };
    for (const Case& cs : cases) {
        SCOPED_TRACE(cs.what);
        LmtTrack track;
        track.kind = cs.kind;
        track.keys = cs.key;
        track.quantize = cs.quantize;
        rMotionList list;
        ASSERT_TRUE(loadList(list, oneTrack(track, 1).build().bytes));
        const Vector4 v = evaluateOnce(list, 0, 0, 0.0f);
        // Rounding to the nearest field costs at most half a step per component. The full step
        // leaves room for normalising, and 1e-6 for float rounding where the step is 0.
        expectVector(v, cs.expected.x, cs.expected.y, cs.expected.z, cs.expected.w, cs.step + 1e-6f);
    }
}

TEST(TrackEvaluationTest, FloatKindsDecodeWithinOneStep) {
    const f32 bias = 20.0f, scale = 50.0f, value = 43.3f;
    const u32 q16 = encodeField(value, scale, bias, 16), q8 = encodeField(value, scale, bias, 8);
    struct Case {
        const char* what;
        u8 kind;
        std::vector<u8> keys;
        f32 time;
        f32 expected;
        f32 step;
    };
    // Rises from 10 to 30 over 4 frames, so time 1 gives 10 + 20 / 4 = 15 and times after frame 4
    // hold 30.
    std::vector<u8> linear = packFloatKind3Key(10.0f, 4);
    appendKey(linear, packFloatKind3Key(30.0f, 0));
    // Both keys have the same field, so blending between them at time 1 must give the encoded
    // value back.
    std::vector<u8> steps16 = packFloatKind4Key(static_cast<u16>(q16), 2);
    appendKey(steps16, packFloatKind4Key(static_cast<u16>(q16), 0));
    std::vector<u8> steps8 = packFloatKind5Key(static_cast<u8>(q8), 0);
    const Case cases[] = {
        {"kind 0", 0, {}, 1.0f, 0.0f, 0.0f},
        {"kind 1", 1, packFloatKind1Key(), 1.0f, 0.0f, 0.0f},
        {"kind 2: the bias", 2, {}, 1.0f, bias, 0.0f},
        {"kind 3 between keys", 3, linear, 1.0f, 15.0f, 1e-5f},
        {"kind 3 past the closing key", 3, linear, 9.0f, 30.0f, 0.0f},
        {"kind 4", 4, steps16, 1.0f, value, scale / 65520.0f},
        {"kind 5", 5, steps8, 0.0f, value, scale / 240.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LmtBuilder b;
        LmtMotion cut;
        cut.frames = 5;
        cut.camera = LmtCamera{0, {c.kind, bias, scale, c.keys}};
        b.motions = {cut};
        rMotionList list;
        ASSERT_TRUE(loadList(list, b.build().bytes));
        const rMotionList::CameraCut* loaded = list.getCameraCut(0);
        ASSERT_NE(loaded, nullptr);
        TrackCursor cursor;
        // The cursor is set up from the field of view inside the loaded cut, which belongs to the
        // list, so the list has to outlive it.
        initFloatTrackCursor(&cursor, &list, &loaded->mFov);
        EXPECT_NEAR(evaluateFloatTrack(&cursor, c.time), c.expected, c.step + 1e-6f);
    }
}

TEST(TrackEvaluationTest, EveryKindOfTheBuilderWalksBothWays) {
    rMotionList list;
    ASSERT_TRUE(loadList(list, LmtBuilder::everyKind().build().bytes));
    const rMotionList::MotionData* m = list.getMotion(0);
    ASSERT_NE(m, nullptr);
    ASSERT_EQ(m->mTrackNum, 16u);
    for (u32 t = 0; t < m->mTrackNum; ++t) {
        SCOPED_TRACE(t);
        TrackCursor cursor;
        initTrackCursor(&cursor, &list, m, list.getTrack(m, t));
        // The times go forward, back, forward and back again, so one cursor has to advance, step
        // back and return to the start within a single track.
        for (f32 time : {0.0f, 1.5f, 3.0f, 0.25f, 2.0f, 0.0f}) {
            Vector4 walked, fresh;
            evaluateVectorTrack(&walked, &cursor, time);
            fresh = evaluateOnce(list, 0, t, time);
            // A cursor that has walked gives what a fresh one gives.
            expectVector(walked, fresh.x, fresh.y, fresh.z, fresh.w, 1e-5f);
            // The track index is also the key kind here. These kinds yield unit quaternions; kind
            // 9 is left out because a time exactly on a key returns that key unnormalised.
            if (t == 6 || t == 7 || t >= 11) {
                const f32 length = std::sqrt(walked.x * walked.x + walked.y * walked.y + walked.z * walked.z +
                                             walked.w * walked.w);
                EXPECT_NEAR(length, 1.0f, 1e-5f);
            }
        }
    }
    // The builder's three motions are one with tracks, an empty entry and a camera cut, so index 1
    // is null while index 2 still resolves.
    EXPECT_EQ(list.getMotion(1), nullptr);
    const rMotionList::CameraCut* cut = list.getCameraCut(2);
    ASSERT_NE(cut, nullptr);
    EXPECT_EQ(cut->mType, 1u);
    EXPECT_EQ(list.getKeyFrameTracks(m)[1].id(), 0xABCDEFu);
    EXPECT_EQ(list.getKeyFrameKeys(&list.getKeyFrameTracks(m)[1])[1].intValue(), 100);
}

} // namespace
