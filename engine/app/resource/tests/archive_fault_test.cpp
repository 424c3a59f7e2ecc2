// A damaged archive says what is wrong and with which member, on every path it loads by: at once,
// on the loader thread member by member, and through the archive workers.

#include "engine/app/resource/archive.h"
#include "engine/app/resource/resource_manager.h"
#include "engine/app/tests/archive_test_support.h"
#include "engine/app/tests/loader_fixture.h"
#include "engine/core/stream/dv_file.h"
#include "engine/core/stream/dv_file_stream.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

enum class LoadPath { Now, LoaderThread, Workers };

std::string pathName(const testing::TestParamInfo<LoadPath>& info) {
    switch (info.param) {
    case LoadPath::Now:
        return "Now";
    case LoadPath::LoaderThread:
        return "LoaderThread";
    default:
        return "Workers";
    }
}

class ArchiveFaultTest : public LoaderTest, public testing::WithParamInterface<LoadPath> {
protected:
    // One processor: every archive decodes on the loader thread; three: through two workers.
    void configureServices(FakeMainServices& services) override {
        services.mLogicalProcessors = GetParam() == LoadPath::Workers ? 3 : 1;
    }

    // Three text members "dmg\0" .. "dmg\2" of a size that shares no block with the table.
    static TestArchive threeMembers() {
        std::vector<TestMember> members;
        for (u32 i = 0; i < 3; ++i) {
            std::string text;
            for (u32 n = 0; text.size() < 6000; ++n)
                text += "frame " + std::to_string(n * (i + 3)) + " weight 0.25\n";
            members.push_back({"dmg\\" + std::to_string(i), rLoaderMember::sDTI.id(), text});
        }
        return buildArchive(members);
    }

    // The archive "name" loaded on the test's path; null for a load at once that failed.
    rArchive* load(const std::string& name) {
        if (GetParam() == LoadPath::Now)
            return static_cast<rArchive*>(
                mManager->create(&rArchive::sDTI, name.c_str(), ResourceLoadFlag::LoadNow));
        cResource* resource = mManager->create(&rArchive::sDTI, name.c_str(), ResourceLoadFlag::Background);
        EXPECT_NE(resource, nullptr);
        if (resource) {
            EXPECT_TRUE(waitForBackgroundLoad(resource)) << name;
        }
        return static_cast<rArchive*>(resource);
    }
};

TEST_P(ArchiveFaultTest, ADamagedMemberIsNamedWithItsFault) {
    const struct {
        const char* name;
        std::function<void(TestArchive&)> damage;
        const char* failure; // the whole text, or its start when `exact` is false
        bool exact;
    } cases[] = {
        {"zlibHeader",
         [](TestArchive& a) {
             a.bytes[a.offsets[1]] = '\xFF';
             a.bytes[a.offsets[1] + 1] = '\xFF';
         },
         "member 1 \"dmg\\1\": bad compressed data (incorrect header check)", true},
        {"checksum", [](TestArchive& a) { a.bytes[a.offsets[1] + a.compressed[1] - 1] ^= 0x5A; },
         "member 1 \"dmg\\1\": bad compressed data (incorrect data check)", true},
        {"deflateData", [](TestArchive& a) { a.bytes[a.offsets[1] + a.compressed[1] / 2] ^= 0xFF; },
         "member 1 \"dmg\\1\": bad compressed data (", false},
        {"sizeTooLarge",
         [](TestArchive& a) {
             putLE32(a.bytes, a.entryAt(1) + 72, readLE32(a.bytes, a.entryAt(1) + 72) + 10);
         },
         "member 1 \"dmg\\1\": bad size: its data ends before the size its entry gives", true},
        {"sizeTooSmall",
         [](TestArchive& a) {
             putLE32(a.bytes, a.entryAt(1) + 72, readLE32(a.bytes, a.entryAt(1) + 72) - 10);
         },
         "member 1 \"dmg\\1\": bad size: its data runs past the size its entry gives", true},
        {"compressedCut", [](TestArchive& a) { putLE32(a.bytes, a.entryAt(1) + 68, a.compressed[1] - 8); },
         "member 1 \"dmg\\1\": bad size: its compressed bytes end inside its zlib stream", true},
        {"pastTheFile",
         [](TestArchive& a) { putLE32(a.bytes, a.entryAt(2) + 68, static_cast<u32>(a.bytes.size())); },
         "member 2 \"dmg\\2\": bad size: its ", false},
        {"unknownClass", [](TestArchive& a) { putLE32(a.bytes, a.entryAt(0) + 64, 0x1234567); },
         "member 0 \"dmg\\0\": its class id 01234567 is not registered", true},
        {"version", [](TestArchive& a) { putLE16(a.bytes, 4, 8); }, "bad header: version 8, not 7", true},
        {"magic", [](TestArchive& a) { a.bytes[0] = 'Z'; }, "bad header: not an archive", true},
        {"shortTable", [](TestArchive& a) { a.bytes.resize(8 + 80 + 20); },
         "bad size: its table of 3 entries is cut short", true},
    };
    for (const auto& c : cases) {
        // The workers leave a member of an unregistered class out and go on.
        if (GetParam() == LoadPath::Workers && std::string(c.name) == "unknownClass")
            continue;
        TestArchive archive = threeMembers();
        c.damage(archive);
        writeFile(std::string("nativePC/") + c.name + ".arc", archive.bytes);
        if (GetParam() == LoadPath::Now) {
            // A load at once gives nothing for a failure: the archive read straight from the file
            // tells the same.
            EXPECT_EQ(load(c.name), nullptr) << c.name;
            rArchive direct;
            DvFile file(mFolder.path(std::string("nativePC/") + c.name + ".arc").c_str(), DvFile::kModeRead);
            DvFileStream stream(&file);
            EXPECT_FALSE(direct.load(&stream)) << c.name;
            if (c.exact)
                EXPECT_STREQ(direct.failure(), c.failure) << c.name;
            else
                EXPECT_EQ(std::string(direct.failure()).rfind(c.failure, 0), 0u)
                    << c.name << ": " << direct.failure();
            direct.unload();
            stream.close();
            file.close();
        } else {
            rArchive* loaded = load(c.name);
            ASSERT_NE(loaded, nullptr) << c.name;
            EXPECT_TRUE(loaded->hasFailed()) << c.name;
            if (c.exact)
                EXPECT_STREQ(loaded->failure(), c.failure) << c.name;
            else
                EXPECT_EQ(std::string(loaded->failure()).rfind(c.failure, 0), 0u)
                    << c.name << ": " << loaded->failure();
            cResource::release(loaded);
        }
        // Nothing of a failed archive stays behind once it is let go.
        EXPECT_EQ(mManager->countEntered(), 0u) << c.name;
        rLoaderMember::resetRecords();
    }
}

// The checks that find damage must not refuse a sound archive: its members load and its failure
// text stays empty.
TEST_P(ArchiveFaultTest, ASoundArchiveLoadsWithoutAFailure) {
    writeFile("nativePC/sound.arc", threeMembers().bytes);
    rArchive* archive = load("sound");
    ASSERT_NE(archive, nullptr);
    EXPECT_TRUE(archive->isLoaded());
    EXPECT_STREQ(archive->failure(), "");
    ASSERT_EQ(archive->getResourceNum(), 3u);
    for (u32 i = 0; i < 3; ++i)
        EXPECT_NE(archive->getResource(i), nullptr) << i;
    cResource::release(archive);
}

INSTANTIATE_TEST_SUITE_P(Paths, ArchiveFaultTest,
                         testing::Values(LoadPath::Now, LoadPath::LoaderThread, LoadPath::Workers), pathName);

} // namespace
