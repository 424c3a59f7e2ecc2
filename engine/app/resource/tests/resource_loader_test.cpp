/*
 * Exercises background loading and parallel archive decoding against a live manager. The queue
 * tests share one pattern: a gate resource occupies the loader, further requests pile up behind
 * it, and the test then opens the gate or stops the loader and checks states, tags and reference
 * counts. The archive tests build an archive image in memory, write it under the resource folder,
 * load it in the background and compare the members with the source data. Static counters and
 * lists in the test classes show what was loaded and post-loaded, and in which order.
 */
#include "engine/app/resource/resource_manager.h"

#include "engine/app/shell/main_system.h"
#include "engine/app/tests/app_test_classes.h"
#include "engine/app/tests/loader_fixture.h"
#include "engine/app/tests/loader_test_classes.h"
#include "engine/app/tests/loader_test_support.h"
#include "engine/app/tests/resource_test_support.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

TEST_F(LoaderTest, AQueuedResourceLoadsOnTheLoaderWithItsTagStamped) {
    writeFile("resource/a.txt", "alpha");
    // With the loader held here, the next request cannot start, so state 0 and the counts below do
    // not race with the load.
    cResource* gate = holdLoader();
    cResource* queued = background(&rTestText::sDTI, "a");
    ASSERT_NE(queued, nullptr);
    EXPECT_EQ(queued->getState(), 0u);
    EXPECT_EQ(queued->mRefCount, 2); // the caller's and the queue's
    cResource* twin = background(&rTestText::sDTI, "a");
    EXPECT_EQ(twin, queued);
    // Two before, plus the twin's own: the second request finds the queued instance and adds a
    // caller's reference but no second queue reference, which would have made four.
    EXPECT_EQ(queued->mRefCount, 3);
    cResource::release(twin);

    // Opened only once the queued state has been checked; from here the loader may change it at
    // any moment.
    rLoaderGate::open();
    ASSERT_TRUE(waitForBackgroundLoad(queued));
    EXPECT_EQ(queued->getState(), ResourceState::Loaded);
    EXPECT_EQ(queued->mSize, 5u);
    EXPECT_EQ(static_cast<rTestText*>(queued)->mText, "alpha");
    // Loads complete in queue order: the gate got serial 2, the next one 3.
    ASSERT_TRUE(waitForBackgroundLoad(gate));
    // Both loads have been waited for by now, so the serials are final.
    EXPECT_EQ(gate->getTag(), 2u);
    EXPECT_EQ(queued->getTag(), 3u);

    // A live resource comes back at once, without another load.
    const int loads = rTestText::sLoads;
    cResource* again = background(&rTestText::sDTI, "a");
    EXPECT_EQ(again, queued);
    // One for queued and one for again. The queue has given its reference back, and a live hit
    // does not queue the resource a second time.
    EXPECT_EQ(queued->mRefCount, 2);
    EXPECT_EQ(rTestText::sLoads, loads);
    cResource::release(again);
    cResource::release(queued);
    cResource::release(gate);
}

TEST_F(LoaderTest, EmptyAndBrokenFilesFailAndStayWithTheCaller) {
    for (const BrokenTextFile& c : kBrokenTextFiles) {
        writeFile(std::string("resource/") + c.name + ".txt", c.contents);
        cResource* resource = background(&rTestText::sDTI, c.name);
        ASSERT_NE(resource, nullptr) << c.name;
        ASSERT_TRUE(waitForBackgroundLoad(resource)) << c.name;
        // The whole state is compared, so a failed load must carry neither Loaded nor Invalid
        // beside Failed.
        EXPECT_EQ(resource->getState(), ResourceState::Failed) << c.name;
        cResource::release(resource);
    }
    // The failed instances were handed to the caller, whose release was enough to leave the table
    // empty.
    EXPECT_EQ(mManager->countEntered(), 0u);
}

TEST_F(LoaderTest, AMissingFileEndsTheProcessOnTheLoader) {
    // This style runs the test program afresh for the child. A plain fork would copy only the
    // calling thread, and this case depends on the loader thread.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // If the load came back instead of ending the process, _Exit(0) would give the wrong exit code
    // and fail the test. The unescaped dot before "absent" matches either kind of path separator.
    EXPECT_EXIT(
        {
            cResource* resource = background(&rTestText::sDTI, "absent");
            waitForBackgroundLoad(resource);
            std::_Exit(0);
        },
        testing::ExitedWithCode(1), "Failed open file\\. .*resource.absent\\.txt 2");
}

TEST_F(LoaderTest, StoppingTheLoaderFailsWhatIsQueuedAndWhatComesLater) {
    // Nothing behind the gate can be opened while it is held. That matters because these names
    // have no files, and opening a missing file ends the process.
    cResource* gate = holdLoader();
    cResource* queued[3] = {};
    for (int i = 0; i < 3; ++i)
        queued[i] = background(&rTestText::sDTI, "queued" + std::to_string(i)); // no files: never opened
    stopHeldLoader(queued[2]);
    EXPECT_FALSE(mManager->hasLoaderThread());
    for (cResource* resource : queued) {
        // Invalid marks requests that were dropped from the queue. A request made after the stop,
        // such as "late" below, carries Failed alone.
        EXPECT_EQ(resource->getState(), ResourceState::Failed | ResourceState::Invalid);
        // The queue's reference is gone, which leaves the caller's; the release below is therefore
        // the last one.
        EXPECT_EQ(resource->mRefCount, 1);
        cResource::release(resource);
    }
    // A stopped loader still yields an object rather than null, so callers must look at the state
    // and release it.
    cResource* late = background(&rTestText::sDTI, "late");
    ASSERT_NE(late, nullptr);
    EXPECT_EQ(late->getState(), ResourceState::Failed);
    cResource::release(late);
    cResource::release(gate);
}

TEST_F(LoaderTest, ALoadPastAFullQueueFailsAtOnce) {
    cResource* gate = holdLoader();
    std::vector<cResource*> queued;
    // The gate is already with the loader and takes no slot, so exactly kPendingCapacity requests
    // fit behind it.
    for (u32 i = 0; i < sResource::kPendingCapacity; ++i)
        queued.push_back(background(&rTestText::sDTI, "q" + std::to_string(i)));
    // State 0 throughout shows that the last slot was usable too; a limit one too low would show
    // up here as a failed resource.
    for (cResource* resource : queued)
        ASSERT_EQ(resource->getState(), 0u);
    cResource* refused = background(&rTestText::sDTI, "one-too-many");
    ASSERT_NE(refused, nullptr);
    EXPECT_EQ(refused->getState(), ResourceState::Failed);
    // The queue took no reference for a request it refused, so the caller holds the only one.
    EXPECT_EQ(refused->mRefCount, 1);
    const u32 entered = mManager->countEntered();
    cResource::release(refused);
    // The count does not drop on release, so the refused resource was no longer in the table; a
    // later request for the same path would not find it.
    EXPECT_EQ(mManager->countEntered(), entered);

    // The held requests have no files behind them, so the loader is stopped rather than released
    // onto them.
    stopHeldLoader(queued.back());
    for (cResource* resource : queued) {
        EXPECT_TRUE(resource->hasFailed());
        cResource::release(resource);
    }
    cResource::release(gate);
}

TEST_F(LoaderTest, MainSystemShutdownStopsTheLoader) {
    {
        // The scope ends the main system before the late request, which therefore meets a manager
        // that outlived it.
        sMain main;
        main.stopThreads(); // what a main system's subclass does first in its destructor
        EXPECT_FALSE(mManager->hasLoaderThread());
    }
    cResource* late = background(&rTestText::sDTI, "late");
    ASSERT_NE(late, nullptr);
    EXPECT_EQ(late->getState(), ResourceState::Failed);
    cResource::release(late);
}

// The number of archive workers follows the logical processors; one processor also makes every
// archive decode sequentially.
class LoaderWorkerCountTest : public LoaderTest, public testing::WithParamInterface<std::pair<u32, u32>> {
    // The first of the pair is the processor count given to the manager, the second the worker
    // count expected from it.
    void configureServices(FakeMainServices& services) override {
        services.mLogicalProcessors = GetParam().first;
    }
};

// The result is processors minus one, held between 1 and 3: one processor gives 1 rather than 0,
// three give 2, and eight give 3 rather than 7.
TEST_P(LoaderWorkerCountTest, WorkersAreProcessorsLessOneUpToThree) {
    EXPECT_EQ(mManager->getArchiveWorkerCount(), GetParam().second);
    EXPECT_EQ(mManager->mForceBackGround, GetParam().first == 1);
}

INSTANTIATE_TEST_SUITE_P(Processors, LoaderWorkerCountTest,
                         testing::Values(std::pair<u32, u32>{1, 1}, std::pair<u32, u32>{2, 1},
                                         std::pair<u32, u32>{3, 2}, std::pair<u32, u32>{4, 3},
                                         std::pair<u32, u32>{8, 3}));

// ---- parallel archive decoding ----

struct ArchiveMemberData {
    // A first character steers the member class: '#' records the chunks it was fed, '!' makes its
    // load return false, and '?' makes its post-load fail.
    std::string path;
    std::vector<u8> bytes;
    // Left empty, it is filled by placeMembers from bytes; filled beforehand, it is kept as it is,
    // which is how a test plants data that is not zlib.
    std::vector<u8> compressed;
    u32 offset = 0; // from the first member
};

// compressBound gives the worst-case size for the buffer and compress2 then lowers length to what
// it wrote, so the final resize cuts the tail. Empty input still yields a short zlib stream.
std::vector<u8> deflateBytes(const std::vector<u8>& bytes) {
    uLongf length = compressBound(static_cast<uLong>(bytes.size()));
    std::vector<u8> out(length);
    EXPECT_EQ(compress2(out.data(), &length, bytes.data(), static_cast<uLong>(bytes.size()), 6), Z_OK);
    out.resize(length);
    return out;
}

// Random bytes (they do not compress) or text (it does).
std::vector<u8> memberBytes(std::mt19937& random, u32 size, bool text) {
    std::vector<u8> bytes(size);
    // The text repeats every 20 characters and so deflates well. Random bytes are the low eight
    // bits of the caller's generator, whose fixed seed makes each run build the same archive.
    for (u32 i = 0; i < size; ++i)
        bytes[i] = text ? static_cast<u8>("the quick brown fox "[i % 20]) : static_cast<u8>(random());
    return bytes;
}

// Lays the compressed blocks end to end: sizes 100, 40 and 7 give offsets 0, 100 and 140. Must run
// before archiveFile, which writes the compressed bytes, and before any offset is read.
void placeMembers(std::vector<ArchiveMemberData>& members) {
    u32 offset = 0;
    for (ArchiveMemberData& member : members) {
        if (member.compressed.empty())
            member.compressed = deflateBytes(member.bytes);
        member.offset = offset;
        offset += static_cast<u32>(member.compressed.size());
    }
}

// The layout is a member count, then one fixed-width entry per member (path, compressed size,
// plain size), then the compressed data without gaps.
std::string archiveFile(const std::vector<ArchiveMemberData>& members) {
    std::string file;
    auto put32 = [&](u32 value) { file.append(reinterpret_cast<const char*>(&value), 4); };
    put32(static_cast<u32>(members.size()));
    for (const ArchiveMemberData& member : members) {
        std::string path = member.path;
        // Pads with zeros so that entries keep one width. A path of kPathBytes or more would be
        // left without a terminator.
        path.resize(rLoaderArchive::kPathBytes, '\0');
        file += path;
        put32(static_cast<u32>(member.compressed.size()));
        put32(static_cast<u32>(member.bytes.size()));
    }
    // Same order as the table, which is what makes the offsets from placeMembers true in the file.
    for (const ArchiveMemberData& member : members)
        file.append(reinterpret_cast<const char*>(member.compressed.data()), member.compressed.size());
    return file;
}

// About fifty members: every sixth spans several 128 KiB blocks, the others share blocks; the
// whole passes the ring's end, and the member across it records its chunks.
std::vector<ArchiveMemberData> manyMembers() {
    std::mt19937 random(1234);
    std::vector<ArchiveMemberData> members(50);
    for (u32 i = 0; i < members.size(); ++i) {
        // Members 0, 6, up to 48 are big, from 150000 to 342000 bytes, and random so that their
        // compressed size stays large. The others run from 42 to 1818 bytes, the even ones being
        // text.
        const bool big = i % 6 == 0;
        members[i].bytes = memberBytes(random, big ? 150000 + i * 4000 : 37 * i + 5, !big && i % 2 == 0);
        members[i].path = "m\\" + std::to_string(i);
    }
    // Offsets must exist before the crossing member can be found. Changing its path afterwards
    // moves nothing, as offsets count data bytes only.
    placeMembers(members);
    // Both comparisons are strict: a member ending exactly at the ring's end does not cross it.
    // Members do not overlap, so at most one can match.
    for (ArchiveMemberData& member : members)
        if (member.offset < sResource::kRingSize &&
            member.offset + member.compressed.size() > sResource::kRingSize)
            member.path = "#" + member.path;
    return members;
}

class ArchiveDecodeTest : public LoaderTest, public testing::WithParamInterface<u32> {
protected:
    // 1 to 3 workers: one more logical processor than workers.
    void configureServices(FakeMainServices& services) override {
        services.mLogicalProcessors = GetParam() + 1;
    }

    // Loads the archive in the background and waits for the outcome.
    rLoaderArchive* loadArchive(const std::string& name, const std::vector<ArchiveMemberData>& members) {
        // Written before the request, since the loader ends the process on a file it cannot open.
        writeFile("resource/" + name + ".lar", archiveFile(members));
        cResource* archive = background(&rLoaderArchive::sDTI, name);
        EXPECT_NE(archive, nullptr);
        // ASSERT macros cannot be used in a function that returns a value, so null is guarded by
        // hand and passed on for the caller to check.
        if (archive) {
            EXPECT_TRUE(waitForBackgroundLoad(archive));
        }
        return static_cast<rLoaderArchive*>(archive);
    }
    static std::vector<std::string> pathsOf(const std::vector<ArchiveMemberData>& members) {
        std::vector<std::string> paths;
        for (const ArchiveMemberData& member : members)
            paths.push_back(member.path);
        return paths;
    }
};

TEST_P(ArchiveDecodeTest, MembersComeOutAsTheyWentIn) {
    ASSERT_EQ(mManager->getArchiveWorkerCount(), GetParam());
    const std::vector<ArchiveMemberData> members = manyMembers();
    rLoaderArchive* archive = loadArchive("many", members);
    ASSERT_NE(archive, nullptr);
    EXPECT_TRUE(archive->mParallel);
    ASSERT_TRUE(archive->isLoaded());
    ASSERT_EQ(archive->mMembers.size(), members.size());
    // Workers may finish in any order, yet post-loading must follow the order of the archive's
    // table.
    EXPECT_EQ(rLoaderMember::postLoaded(), pathsOf(members));
    bool crossed = false;
    for (size_t i = 0; i < members.size(); ++i) {
        const auto* member = static_cast<const rLoaderMember*>(archive->mMembers[i]);
        ASSERT_NE(member, nullptr) << i;
        EXPECT_EQ(member->getState(), ResourceState::Loaded) << i;
        EXPECT_EQ(member->mSize, members[i].bytes.size()) << i;
        // Compared inside EXPECT_TRUE so that a mismatch does not print buffers of up to 342000
        // bytes.
        EXPECT_TRUE(member->mBytes == members[i].bytes) << "member " << i << " differs";
        if (members[i].path[0] != '#')
            continue;
        crossed = true;
        EXPECT_TRUE(expectChunksStayInTheRing(*member, members[i].offset,
                                              static_cast<u32>(members[i].compressed.size())));
    }
    // Guards the check above: if the sizes changed so that no member crossed the ring's end, the
    // loop would pass without testing the wrap.
    EXPECT_TRUE(crossed);
    cResource::release(archive);
    // The archive held the last reference to each member, so releasing it empties the table.
    EXPECT_EQ(mManager->countEntered(), 0u);
}

TEST_P(ArchiveDecodeTest, MembersAlreadyLoadedAreNeitherDecodedNorPostLoadedAgain) {
    std::mt19937 random(7);
    std::vector<ArchiveMemberData> members(6);
    for (u32 i = 0; i < members.size(); ++i) {
        members[i].bytes = memberBytes(random, 70000, i % 2 == 1);
        members[i].path = "live\\" + std::to_string(i);
    }
    placeMembers(members);
    rLoaderArchive* first = loadArchive("first", members);
    ASSERT_NE(first, nullptr);
    ASSERT_TRUE(first->isLoaded());
    // Taken while the first archive keeps its members alive; the second load must leave both the
    // count and the list unchanged.
    const int loads = rLoaderMember::sLoads;
    const std::vector<std::string> postLoaded = rLoaderMember::postLoaded();

    rLoaderArchive* second = loadArchive("second", members);
    ASSERT_NE(second, nullptr);
    EXPECT_TRUE(second->mParallel);
    EXPECT_TRUE(second->isLoaded());
    // Compares pointers: the second archive refers to the same instances, not to equal copies.
    EXPECT_EQ(second->mMembers, first->mMembers);
    EXPECT_EQ(rLoaderMember::sLoads, loads);
    EXPECT_EQ(rLoaderMember::postLoaded(), postLoaded);
    // One reference from each archive. Releasing the second must leave the first archive's members
    // alive.
    for (cResource* member : second->mMembers)
        EXPECT_EQ(member->mRefCount, 2);
    cResource::release(second);
    cResource::release(first);
}

TEST_P(ArchiveDecodeTest, AFailedMemberFailsTheArchiveWithoutPostLoadingAnything) {
    // A small failing member ahead of one that spans the ring more than once: the workers in
    // flight are let finish, the others take nothing more.
    struct Case {
        const char* name;
        bool corrupt; // bad zlib data, else a load that returns false
    } cases[] = {{"corrupt", true}, {"refusing", false}};
    for (const Case& c : cases) {
        std::mt19937 random(99);
        std::vector<ArchiveMemberData> members(4);
        // The corrupt case fails in decompression under a plain path; the refusing case has valid
        // data and fails in the member's own load because of the '!'.
        members[0].path = c.corrupt ? std::string("bad\\") + c.name : std::string("!bad\\") + c.name;
        members[0].bytes = memberBytes(random, 3000, false);
        if (c.corrupt)
            members[0].compressed = memberBytes(random, 3000, false);
        members[1].path = std::string("huge\\") + c.name;
        // Random, so it stays near 2500000 bytes when deflated and is still streaming when the
        // small member ahead of it fails.
        members[1].bytes = memberBytes(random, 2500000, false);
        for (u32 i = 2; i < members.size(); ++i) {
            members[i].path = std::string("after\\") + c.name + std::to_string(i);
            members[i].bytes = memberBytes(random, 5000, true);
        }
        placeMembers(members);
        rLoaderArchive* archive = loadArchive(c.name, members);
        ASSERT_NE(archive, nullptr) << c.name;
        EXPECT_TRUE(archive->mParallel) << c.name;
        EXPECT_EQ(archive->getState(), ResourceState::Failed) << c.name;
        EXPECT_TRUE(archive->mMembers.empty()) << c.name; // unloaded
        // Post-loading is a pass of its own after decoding, so one failed member means that not
        // even a good one is post-loaded.
        EXPECT_TRUE(rLoaderMember::postLoaded().empty()) << c.name;
        cResource::release(archive);
        EXPECT_EQ(mManager->countEntered(), 0u) << c.name;
    }
}

TEST_P(ArchiveDecodeTest, APostLoadFailureEndsThePassAtThatMember) {
    std::mt19937 random(5);
    std::vector<ArchiveMemberData> members(5);
    for (u32 i = 0; i < members.size(); ++i) {
        members[i].bytes = memberBytes(random, 1000 + i, false);
        members[i].path = (i == 2 ? "?post\\" : "post\\") + std::to_string(i);
    }
    placeMembers(members);
    rLoaderArchive* archive = loadArchive("post", members);
    ASSERT_NE(archive, nullptr);
    EXPECT_EQ(archive->getState(), ResourceState::Failed);
    const std::vector<std::string> paths = pathsOf(members);
    // Members 0, 1 and 2 appear: the failing one is recorded because its post-load was entered,
    // while 3 and 4 are never reached.
    EXPECT_EQ(rLoaderMember::postLoaded(), std::vector<std::string>(paths.begin(), paths.begin() + 3));
    cResource::release(archive);
}

INSTANTIATE_TEST_SUITE_P(Workers, ArchiveDecodeTest, testing::Values(1u, 2u, 3u));

TEST_F(LoaderTest, AnArchiveOfMoreMembersThanJobsIsRefused) {
    // One member over the limit. Their contents are empty, but each still has a short zlib stream,
    // so the count alone is out of range.
    std::vector<ArchiveMemberData> members(sResource::kJobCapacity + 1);
    for (u32 i = 0; i < members.size(); ++i)
        members[i].path = "n\\" + std::to_string(i);
    placeMembers(members);
    writeFile("resource/wide.lar", archiveFile(members));
    cResource* archive = background(&rLoaderArchive::sDTI, "wide");
    ASSERT_NE(archive, nullptr);
    ASSERT_TRUE(waitForBackgroundLoad(archive));
    EXPECT_TRUE(static_cast<rLoaderArchive*>(archive)->mParallel);
    EXPECT_EQ(archive->getState(), ResourceState::Failed);
    EXPECT_TRUE(rLoaderMember::postLoaded().empty());
    // The refusal comes before any member is loaded, not after the first kJobCapacity of them.
    EXPECT_EQ(rLoaderMember::sLoads, 0);
    cResource::release(archive);
    EXPECT_EQ(mManager->countEntered(), 0u);
}

} // namespace
