/*
 * Builds facial animation files byte by byte in memory, loads them through a memory stream and
 * checks key lookup, interpolation, refusal of bad files and saving. The helpers form a chain:
 * keys and a header go into a byte vector, which is loaded into a resource and can be saved back
 * to bytes for comparison. Tests for bad input alter the header or patch the bytes before loading.
 */
#include "engine/app/facial_animation.h"

#include "engine/core/stream/dv_memory_stream.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

FCurveKeyRecord facialKey(s32 frame, f32 value, u32 interpolation = FCurveInterpolation::Linear) {
    FCurveKeyRecord k{};
    k.frame = frame;
    k.value = value;
    k.interpolation = interpolation;
    return k;
}

// A file: the header, then per track its key count, default value and keys.
std::vector<u8> facialFile(const FacialAnimationHeader& header,
                           const std::vector<std::vector<FCurveKeyRecord>>& tracks) {
    // The header is written as given, without matching mTrackCount to the number of tracks, so a
    // test can build a file that promises more than it holds.
    std::vector<u8> out(sizeof(header));
    std::memcpy(out.data(), &header, sizeof(header));
    auto put = [&](const void* p, size_t n) {
        const u8* b = static_cast<const u8*>(p);
        out.insert(out.end(), b, b + n);
    };
    for (const auto& keys : tracks) {
        const u32 count = static_cast<u32>(keys.size());
        const f32 defaultValue = 0.5f;
        put(&count, 4);
        put(&defaultValue, 4);
        put(keys.data(), keys.size() * sizeof(FCurveKeyRecord));
    }
    return out;
}

FacialAnimationHeader facialHeader(u32 tracks) {
    FacialAnimationHeader h{};
    h.mMagic = kFacialAnimationMagic;
    h.mVersion = kFacialAnimationVersion;
    h.mTrackCount = tracks;
    h.mFrameCount = 120;
    h.mRightEyeJoint = 17;
    h.mLeftEyeJoint = -3;
    h.mEyeFlag = 1;
    // Distinct non-zero bytes make a reserved byte that is dropped, cleared or moved show up in
    // the round trip.
    for (u32 i = 0; i < sizeof(h.mReserved); ++i)
        h.mReserved[i] = static_cast<u8>(0xA0 + i);
    return h;
}

// The bytes are a local copy that is gone on return, so later lookups depend on the resource
// holding its own keys.
bool facialLoad(rFacialAnimation& fca, std::vector<u8> bytes) {
    DvMemoryStream stream(bytes.data(), static_cast<u32>(bytes.size()), DvMemoryStream::kModeReadable);
    return fca.load(&stream);
}

std::vector<u8> facialSave(rFacialAnimation& fca) {
    DvMemoryStream stream;
    EXPECT_TRUE(fca.save(&stream));
    const u8* b = stream.getBuffer();
    return std::vector<u8>(b, b + stream.tell());
}

TEST(FacialAnimationTest, NewResourceHasAHundredFramesAndNoTracks) {
    rFacialAnimation fca;
    EXPECT_STREQ(fca.getExt(), "fca");
    EXPECT_EQ(fca.mAttr, 0x12u);
    EXPECT_EQ(fca.getHeader().mFrameCount, 100u);
    EXPECT_EQ(fca.getTrackCount(), 0u);
}

TEST(FacialAnimationTest, FindKeyIndexMatchesAPlainScan) {
    for (u32 count : {1u, 3u, 4u, 5u, 9u}) {
        std::vector<FCurveKeyRecord> keys;
        // The spacing alternates between 11 and 9 frames: three keys lie on 0, 11 and 20.
        for (u32 i = 0; i < count; ++i)
            keys.push_back(facialKey(static_cast<s32>(10 * i + (i % 2)), static_cast<f32>(i)));
        rFacialAnimation fca;
        ASSERT_TRUE(facialLoad(fca, facialFile(facialHeader(1), {keys})));
        // With keys on 0, 11 and 20, frame 15 from start 0 gives key 1. Frame 3 from start 2 also
        // gives 1, not 0, because the result never lies more than one key before the start. The
        // starts count and count + 1 cover a search with no keys left.
        for (u32 start = 0; start <= count + 1; ++start)
            for (f32 frame = -5.0f; frame < 10.0f * count + 5.0f; frame += 0.5f) {
                // The last key from `start` on not after the frame; one before `start` when even it is.
                u32 expected = start > 0 ? start - 1 : 0;
                for (u32 i = start; i < count; ++i) {
                    if (static_cast<f32>(keys[i].frame) > frame)
                        break;
                    expected = i;
                }
                // With three keys, start 4 gives 3, which is not the index of a key; getKey
                // returns null for such an index.
                if (start >= count)
                    expected = start > 0 ? start - 1 : 0;
                ASSERT_EQ(fca.findKeyIndex(0, frame, start), expected)
                    << "keys " << count << " start " << start << " frame " << frame;
            }
    }
}

TEST(FacialAnimationTest, KeyOnTheFrameBeforeFirstAndAfterLast) {
    rFacialAnimation fca;
    ASSERT_TRUE(facialLoad(
        fca, facialFile(facialHeader(1), {{facialKey(5, 1.0f), facialKey(15, 3.0f), facialKey(25, 7.0f)}})));
    EXPECT_EQ(fca.findKeyIndex(0, 15.0f, 0), 1u);
    EXPECT_EQ(fca.findKeyIndex(0, 0.0f, 0), 0u);
    EXPECT_EQ(fca.findKeyIndex(0, 99.0f, 0), 2u);
    EXPECT_FLOAT_EQ(fca.evaluate(0, 99.0f, 2), 7.0f);
    // Frame 10 is halfway between the keys on 5 and 15, so linear interpolation gives 1 + (3 - 1)
    // * 0.5 = 2.
    EXPECT_FLOAT_EQ(fca.evaluate(0, 10.0f, 0), 2.0f);
    EXPECT_EQ(fca.getKey(0, 3), nullptr);
    EXPECT_EQ(fca.getKey(0, 2)->frame, 25);
    EXPECT_EQ(fca.getRightEyeJoint(), 17);
    EXPECT_EQ(fca.getLeftEyeJoint(), -3);
    EXPECT_EQ(fca.getEyeFlag(), 1u);
}

TEST(FacialAnimationTest, RefusesAnotherVersionOrMagicAndLeavesNoTracks) {
    struct Case {
        const char* what;
        u32 magic;
        u32 version;
    };
    for (const Case& c :
         {Case{"version bit 0", kFacialAnimationMagic, kFacialAnimationVersion ^ 1u},
          Case{"version bit 31", kFacialAnimationMagic, kFacialAnimationVersion ^ 0x80000000u},
          Case{"magic", 0x00414347, kFacialAnimationVersion}}) {
        SCOPED_TRACE(c.what);
        rFacialAnimation fca;
        // A good load comes first, so that tracks or header fields left over from it would be
        // noticed after the refused one.
        ASSERT_TRUE(facialLoad(fca, facialFile(facialHeader(1), {{facialKey(0, 1.0f)}})));
        FacialAnimationHeader bad = facialHeader(1);
        bad.mMagic = c.magic;
        bad.mVersion = c.version;
        EXPECT_FALSE(facialLoad(fca, facialFile(bad, {{facialKey(0, 1.0f)}})));
        EXPECT_EQ(fca.getTrackCount(), 0u);
        EXPECT_EQ(fca.getTrack(0), nullptr);
        // The value is 0, neither the 120 of the files nor the 100 of a new resource: a refused
        // load clears the header and does not restore the defaults.
        EXPECT_EQ(fca.getHeader().mFrameCount, 0u);
    }
}

TEST(FacialAnimationTest, RefusesCountsTheBytesLeftCannotHold) {
    struct Case {
        const char* what;
        u32 trackCount;
        u32 keyCount;
    };
    // The file holds a single 36-byte key. Two keys need 72 bytes, while 0x71C71C72 keys need
    // 68719476744, which wraps to 8 in 32 bits and would seem to fit. In the same way 0x40000000
    // tracks, at 8 bytes each for key count and default value, wrap to 0.
    for (const Case& c :
         {Case{"key count x 36 past the end", 1, 2}, Case{"key count wrapping 32 bits", 1, 0x71C71C72},
          Case{"track count", 0x40000000, 1}, Case{"second track missing", 2, 1}}) {
        SCOPED_TRACE(c.what);
        std::vector<u8> bytes = facialFile(facialHeader(c.trackCount), {{facialKey(0, 1.0f)}});
        std::memcpy(bytes.data() + sizeof(FacialAnimationHeader), &c.keyCount, 4);
        rFacialAnimation fca;
        EXPECT_FALSE(facialLoad(fca, bytes));
        EXPECT_EQ(fca.getTrackCount(), 0u);
        EXPECT_EQ(fca.getHeader().mMagic, 0u);
    }
}

TEST(FacialAnimationTest, SaveAndReloadKeepEveryHeaderByteAndTrack) {
    rFacialAnimation fca;
    const FacialAnimationHeader header = facialHeader(2);
    const std::vector<u8> original = facialFile(header, {{facialKey(0, 1.0f), facialKey(8, 2.0f)}, {}});
    ASSERT_TRUE(facialLoad(fca, original));
    const std::vector<u8> saved = facialSave(fca);
    EXPECT_EQ(saved, original);
    rFacialAnimation again;
    ASSERT_TRUE(facialLoad(again, saved));
    EXPECT_EQ(std::memcmp(&again.getHeader(), &header, sizeof(header)), 0);
    EXPECT_EQ(again.getTrack(1)->mKeyCount, 0u);
}

TEST(FacialAnimationTest, TrackWithKeysCountedButNoArraySavesAsEmpty) {
    rFacialAnimation fca;
    ASSERT_TRUE(facialLoad(fca, facialFile(facialHeader(2), {{facialKey(0, 1.0f)}, {facialKey(3, 4.0f)}})));
    fca.allocKeys(0, 0);
    fca.getTrack(0)->mKeyCount = 5; // counted, no array
    rFacialAnimation again;
    // If the count of 5 were saved with no keys behind it, the reload would take the second
    // track's bytes for keys. Writing 0 keeps the second track where the reader expects it.
    ASSERT_TRUE(facialLoad(again, facialSave(fca)));
    ASSERT_EQ(again.getTrackCount(), 2u);
    EXPECT_EQ(again.getTrack(0)->mKeyCount, 0u);
    ASSERT_EQ(again.getTrack(1)->mKeyCount, 1u);
    EXPECT_EQ(again.getKey(1, 0)->frame, 3);
}

} // namespace
