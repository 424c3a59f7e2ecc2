/*
 * Checks the cloud file against a record built by hand: a fixed part of 1206 bytes with arrays for
 * 16 puffs, followed by a zero-terminated texture path. CloudFile produces the bytes, loadBytes
 * and saved carry them through memory streams, and expectDefaults shows that a refused load left
 * the cloud as it was. The later tests install a resource manager that records each create call,
 * to see when a texture is requested and under which path.
 */
#include "engine/scene/environment/cloud_resource.h"

#include "engine/app/tests/resource_test_support.h"
#include "engine/core/stream/dv_memory_stream.h"
#include "engine/render/device/texture_resource.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <string>
#include <vector>

namespace cloud_resource_test {

// A 4-puff cloud file laid out by hand from the format's offsets; every value distinct.
struct CloudFile {
    std::vector<u8> data = std::vector<u8>(rCloud::kFixedSize, 0);

    // memcpy is required here, not just convenient: the fields from 1150 on are not aligned to
    // four bytes, so they could not be written through a u32 pointer.
    void put32(size_t at, u32 v) { std::memcpy(data.data() + at, &v, 4); }
    void putF(size_t at, f32 v) { put32(at, std::bit_cast<u32>(v)); }
    void put16(size_t at, u16 v) { std::memcpy(data.data() + at, &v, 2); }

    // `puffs` changes the stored count alone; the arrays get data for four puffs regardless. This
    // lets the tests ask for 16 or 17 without another layout.
    explicit CloudFile(u8 puffs = 4, const std::string& path = "") {
        put32(0, 0x44554C43);
        put32(4, 2);
        // Stored as the 16-bit pattern 0xFFF9. It reads back as -7 only if the loader extends the
        // sign when it widens the value.
        put16(8, static_cast<u16>(static_cast<s16>(-7)));
        data[10] = 1;
        data[11] = puffs;
        data[12] = 1;
        data[13] = 3;
        // Each array has a fixed room of 16 entries, so the offsets do not depend on the puff
        // count. For i = 2 and k = 1, the position float is at 16 + 32 + 4 = 52 with 201, and the
        // rectangle value at 624 + 16 + 2 = 642 with 130.
        for (u32 i = 0; i < 4; ++i) {
            for (u32 k = 0; k < 4; ++k) {
                putF(16 + i * 16 + k * 4, 100.0f * i + k);
                putF(272 + i * 16 + k * 4, -10.0f * i - k);
                putF(752 + i * 16 + k * 4, 15.0f * i + k);
                put16(624 + i * 8 + k * 2, static_cast<u16>(64 * i + k + 1));
            }
            putF(528 + i * 4, 50.0f + i);
            put16(592 + i * 2, static_cast<u16>(30 * i));
            put32(1008 + i * 4, i + 1);
            putF(1072 + i * 4, 1.5f + i);
        }
        // These slots lie past the four puffs but are still part of the file. 1.0 is also what a
        // fresh cloud holds in its last slot, while zeros here would not match that default.
        for (u32 i = 4; i < 16; ++i)
            putF(1072 + i * 4, 1.0f);
        putF(1136, 2.0f);
        putF(1140, 3.0f);
        putF(1144, 4.0f);
        // This two-byte field shifts everything behind it: the next float starts at 1150, with no
        // padding to bring it back to a multiple of four.
        put16(1148, 20);
        putF(1150, 5.0f);
        putF(1154, 6.0f);
        putF(1158, 7.0f);
        putF(1162, 0.125f);
        putF(1166, 8.0f);
        putF(1170, 0.5f);
        put32(1174, 600);
        putF(1178, 900.0f);
        putF(1182, -800.0f);
        putF(1186, 0.3f);
        putF(1190, 0.2f);
        putF(1194, 0.1f);
        put32(1198, 0x11223344);
        put32(1202, 0x55667788);
        // Resized and copied: GCC 12 at -O2 sees a write out of bounds in the range insert.
        const size_t at = data.size();
        data.resize(at + path.size() + 1, 0);
        std::memcpy(data.data() + at, path.data(), path.size());
    }
};

// Offers the first `size` bytes through a stream of that length; `size` must not be larger than
// the vector.
bool loadBytes(rCloud& cloud, const std::vector<u8>& bytes, size_t size) {
    std::vector<u8> copy(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(size));
    DvMemoryStream in(copy.empty() ? nullptr : copy.data(), static_cast<u32>(size),
                      DvMemoryStream::kModeReadable);
    return cloud.load(&in);
}

std::vector<u8> saved(rCloud& cloud) {
    DvMemoryStream out;
    EXPECT_TRUE(cloud.save(&out));
    const u8* base = static_cast<const u8*>(out.getBuffer());
    return std::vector<u8>(base, base + out.tell());
}

// Samples fields from across the record. Seed -1, puff count 0 and lifetime 7200 differ from
// CloudFile's -7, 4 and 600, so a partly applied load is noticed.
void expectDefaults(const rCloud& c) {
    EXPECT_EQ(c.mSeed, -1);
    EXPECT_EQ(c.mPuffNum, 0u);
    EXPECT_EQ(c.mFadeRate, 1.0f);
    EXPECT_EQ(c.mGrowthRate, 1.0f);
    EXPECT_EQ(c.mLifetime, 7200u);
    EXPECT_EQ(c.mLightHeightA, 10000.0f);
    EXPECT_EQ(c.mLightHeightB, -10000.0f);
    EXPECT_EQ(c.mLightScale[2], 0.0625f);
    EXPECT_EQ(c.mColorA, 0xFFFFFFFFu);
    EXPECT_EQ(c.mColorB, 0xFF808080u);
    EXPECT_EQ(c.mStretch[15], 1.0f);
    EXPECT_EQ(c.mSize[0], 0.0f);
    EXPECT_EQ(c.mpTexture, nullptr);
}

TEST(CloudResource, FourPuffFixtureLoadsEveryFieldFromItsOffset) {
    const CloudFile file;
    rCloud c;
    ASSERT_TRUE(loadBytes(c, file.data, file.data.size()));
    EXPECT_EQ(c.mSeed, -7);
    EXPECT_EQ(c.mTimeDivisor, 1u);
    EXPECT_EQ(c.mPuffNum, 4u);
    EXPECT_EQ(c.mOriented, 1u);
    EXPECT_EQ(c.mFlip, 3u);
    for (u32 i = 0; i < 4; ++i) {
        EXPECT_EQ(c.mPosition[i].x, 100.0f * i) << i;
        EXPECT_EQ(c.mPosition[i].w, 100.0f * i + 3) << i;
        EXPECT_EQ(c.mVelocity[i].z, -10.0f * i - 2) << i;
        EXPECT_EQ(c.mSize[i], 50.0f + i) << i;
        EXPECT_EQ(c.mStartTime[i], 30 * i) << i;
        // The four 16-bit values of a rectangle are checked at both ends: for i = 3, x is 193 and
        // height is 196.
        EXPECT_EQ(c.mRect[i].x, 64 * i + 1) << i;
        EXPECT_EQ(c.mRect[i].height, 64 * i + 4) << i;
        EXPECT_EQ(c.mAngle[i].y, 15.0f * i + 1) << i;
        EXPECT_EQ(c.mEulerOrder[i], i + 1) << i;
        EXPECT_EQ(c.mStretch[i], 1.5f + i) << i;
    }
    EXPECT_EQ(c.mPositionJitter, 2.0f);
    EXPECT_EQ(c.mVelocityJitter, 3.0f);
    EXPECT_EQ(c.mSizeJitter, 4.0f);
    EXPECT_EQ(c.mStartTimeSpread, 20u);
    EXPECT_EQ(c.mUnusedVector[2], 7.0f);
    EXPECT_EQ(c.mFadeRate, 0.125f);
    EXPECT_EQ(c.mUnusedScalar, 8.0f);
    EXPECT_EQ(c.mGrowthRate, 0.5f);
    EXPECT_EQ(c.mLifetime, 600u);
    EXPECT_EQ(c.mLightHeightA, 900.0f);
    EXPECT_EQ(c.mLightHeightB, -800.0f);
    EXPECT_EQ(c.mLightScale[0], 0.3f);
    EXPECT_EQ(c.mLightScale[2], 0.1f);
    EXPECT_EQ(c.mColorA, 0x11223344u);
    EXPECT_EQ(c.mColorB, 0x55667788u);
    EXPECT_EQ(c.mpTexture, nullptr);
}

TEST(CloudResource, WriterReproducesTheFileWithZeroPadding) {
    CloudFile file;
    rCloud c;
    ASSERT_TRUE(loadBytes(c, file.data, file.data.size()));
    EXPECT_EQ(saved(c), file.data);
    // Padding of a read file is not kept: the writer always writes zeros.
    file.data[14] = 0xAB;
    file.data[15] = 0xCD;
    rCloud padded;
    ASSERT_TRUE(loadBytes(padded, file.data, file.data.size()));
    const std::vector<u8> again = saved(padded);
    ASSERT_EQ(again.size(), file.data.size());
    EXPECT_EQ(again[14], 0u);
    EXPECT_EQ(again[15], 0u);
}

TEST(CloudResource, FreshCloudSavedAndLoadedKeepsEveryDefault) {
    rCloud fresh;
    expectDefaults(fresh);
    EXPECT_STREQ(fresh.getExt(), "cld");
    const std::vector<u8> bytes = saved(fresh);
    // The extra byte is the path's terminator, which is written even when there is no texture.
    ASSERT_EQ(bytes.size(), rCloud::kFixedSize + 1u);
    rCloud loaded;
    ASSERT_TRUE(loadBytes(loaded, bytes, bytes.size()));
    expectDefaults(loaded);
}

TEST(CloudResource, RefusedFilesChangeNothing) {
    struct Case {
        const char* what;
        size_t offset; // byte to change
        u8 value;
    };
    // Each case changes one byte of a good file. Byte 4 is the low byte of the version, which is
    // 2, so the neighbours on both sides are tried.
    const Case cases[] = {
        {"magic", 0, 'X'},    {"version 1", 4, 1},    {"version 3", 4, 3},
        {"17 puffs", 11, 17}, {"255 puffs", 11, 255},
    };
    for (const Case& k : cases) {
        CloudFile file;
        file.data[k.offset] = k.value;
        rCloud c;
        EXPECT_FALSE(loadBytes(c, file.data, file.data.size())) << k.what;
        expectDefaults(c);
    }
    // 16 is the largest count accepted, as many as the arrays have room for; together with the
    // refused 17 it fixes the limit exactly.
    CloudFile sixteen(16);
    rCloud c;
    EXPECT_TRUE(loadBytes(c, sixteen.data, sixteen.data.size()));
    EXPECT_EQ(c.mPuffNum, 16u);
}

TEST(CloudResource, AFileCutAtAnySectionBoundaryIsRefused) {
    // The path has 12 characters, so the file is 1206 + 12 + 1 = 1219 bytes. A cut at 1206 keeps
    // the whole fixed part and one at 1218 loses just the terminator; both must still be refused.
    const CloudFile file(4, "sample\\cloud");
    // Each section's first byte, the last byte of the fixed part and the path's terminator.
    const size_t cuts[] = {0,    3,    4,    8,    10,   11,   14,   16,   272,
                           528,  592,  624,  752,  1008, 1072, 1136, 1148, 1150,
                           1162, 1174, 1178, 1198, 1202, 1205, 1206, 1210, file.data.size() - 1};
    for (size_t cut : cuts) {
        rCloud c;
        EXPECT_FALSE(loadBytes(c, file.data, cut)) << cut << " bytes";
        expectDefaults(c);
    }
}

// Notes the path and flags, then forwards to the real manager, so loading behaves as usual while
// being observed.
class CloudRecordingResources : public sResource {
public:
    cResource* create(DvDTI* dti, const char* path, u32 flags) override {
        mPaths.emplace_back(path);
        mFlags.push_back(flags);
        return sResource::create(dti, path, flags);
    }
    std::vector<std::string> mPaths;
    std::vector<u32> mFlags;
};

class CloudFileTest : public ResourceFolderTest {
protected:
    void SetUp() override {
        mFolder.makeFolder("resource");
        mFolder.makeFolder("nativePC");
        mCurrent.emplace(mFolder.root());
        mServices = std::make_unique<FakeMainServices>();
        configureServices(*mServices);
        auto recording = std::make_unique<CloudRecordingResources>();
        // The plain pointer is taken before the move, since `recording` is null afterwards.
        // mManager owns the object, so mRecording is valid only as long as mManager keeps it.
        mRecording = recording.get();
        mManager = std::move(recording);
    }
    CloudRecordingResources* mRecording = nullptr;
};

TEST_F(CloudFileTest, TextureIsRequestedNowHeldAndSavedByPath) {
    // The texture is registered under the path in advance, so the cloud's request finds this
    // object. The single recorded call below shows that createEmpty does not pass through create.
    auto* texture =
        static_cast<rTexture*>(mManager->createEmpty(&rTexture::sDTI, "sample\\cloud\\puff", 0, 2));
    ASSERT_NE(texture, nullptr);
    const CloudFile file(4, "sample\\cloud\\puff");
    {
        // The cloud is destroyed at the end of this scope, before the test gives back its own
        // texture reference.
        rCloud c;
        ASSERT_TRUE(loadBytes(c, file.data, file.data.size()));
        ASSERT_EQ(mRecording->mPaths.size(), 1u);
        EXPECT_EQ(mRecording->mPaths[0], "sample\\cloud\\puff");
        EXPECT_EQ(mRecording->mFlags[0], ResourceLoadFlag::LoadNow);
        EXPECT_EQ(c.mpTexture, texture);
        EXPECT_EQ(saved(c), file.data);
    }
    cResource::release(texture);
}

TEST_F(CloudFileTest, APathOf258IsKeptWholeAndALongerOneCut) {
    const std::string exact(258, 'q');
    const std::string longer(300, 'p');
    for (const std::string& path : {exact, longer}) {
        // Cleared in each round, so the expected size of 1 counts this load's request alone.
        mRecording->mPaths.clear();
        const CloudFile file(4, path);
        rCloud c;
        EXPECT_TRUE(loadBytes(c, file.data, file.data.size())) << path.size();
        ASSERT_EQ(mRecording->mPaths.size(), 1u);
        // substr leaves the 258-character path as it is and shortens the 300-character one to 258.
        // Too long a path is therefore cut, and the load still succeeds.
        EXPECT_EQ(mRecording->mPaths[0], path.substr(0, 258)) << path.size();
    }
    // A refused file asks for no texture.
    mRecording->mPaths.clear();
    // The path is usable but the puff count is not, so the count has to be checked before the
    // texture is requested.
    CloudFile bad(17, "sample\\cloud\\puff");
    rCloud c;
    EXPECT_FALSE(loadBytes(c, bad.data, bad.data.size()));
    EXPECT_TRUE(mRecording->mPaths.empty());
}

} // namespace cloud_resource_test
