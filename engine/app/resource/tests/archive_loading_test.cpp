// Archives packed by the built arctool, loaded through the resource manager on every path: at once,
// on the loader thread member by member, and through one to three archive workers.

#include "engine/app/resource/archive.h"
#include "engine/app/resource/resource_manager.h"
#include "engine/app/tests/archive_test_support.h"
#include "engine/app/tests/loader_fixture.h"
#include "engine/core/stream/dv_file.h"
#include "engine/core/stream/dv_file_stream.h"
#include "tools/arctool/tests/arctool_run.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

// One line of an arctool list together with the data it names. The same record later serves as the
// expected result, so a test that edits the path or data after packing has to pack again.
struct PackedMember {
    std::string className;
    std::string path;
    std::string data;
    // The archive's quality is shifted by this value less 2, so 2 leaves it unchanged.
    u32 qualityOffset = 2;
};

// An entry's place in the file, read back from the table.
struct PackedPlace {
    // Counted from the start of the file. Ring positions count from the first member instead, so a
    // test subtracts the first entry's offset before comparing with the ring's size.
    u32 offset = 0;
    u32 compressedSize = 0;
};

// Text of the kind resources hold: words of a small vocabulary with numbers between them. It
// compresses well, but not to nothing.
std::string wordsOf(std::mt19937& random, size_t size) {
    static const char* const kWords[] = {"vertex",  "normal", "bone",  "weight",   "frame", "0.25", "-1",
                                         "texture", "uv",     "index", "material", "\n",    "  ",   "="};
    std::string text;
    while (text.size() < size) {
        text += kWords[random() % (sizeof(kWords) / sizeof(kWords[0]))];
        text += static_cast<char>('0' + random() % 10);
        text += ' ';
    }
    // The loop adds whole words and so may run past the size; the cut makes the length exact, and
    // it may fall inside a word.
    text.resize(size);
    return text;
}

// Random bytes hardly shrink under deflate, so the compressed size stays close to `size`. That
// lets a test choose how many ring blocks a member covers.
std::string noiseOf(std::mt19937& random, size_t size) {
    std::string bytes(size, '\0');
    for (char& c : bytes)
        c = static_cast<char>(random() & 0xFF);
    return bytes;
}

// Fifty members: every seventh is noise of two to three 128 KiB blocks, the rest text sharing
// blocks; the whole is well past the ring's size.
std::vector<PackedMember> fiftyMembers() {
    // The seed is fixed and the raw generator output is used without a distribution, so each run
    // gives the same bytes and the same archive layout.
    std::mt19937 random(2024);
    std::vector<PackedMember> members;
    for (u32 i = 0; i < 50; ++i) {
        // Members 0, 7, 14 and so on to 49 are noise, eight in all. Member 7 has 150000 + 55433 =
        // 205433 bytes. Members 21, 42 and 49 (316299, 282598 and 338031 bytes) are the ones
        // longer than two blocks of 131072, which the layout check in the test relies on.
        const bool big = i % 7 == 0;
        members.push_back(
            {"rLoaderMember", "set" + std::to_string(i % 3) + "\\m" + std::to_string(i),
             big ? noiseOf(random, 150000 + (i * 7919) % 200000) : wordsOf(random, 100 + (i * 997) % 9000)});
    }
    return members;
}

// Reads the little-endian entry count at bytes 6 and 7, then the 80-byte entries that start at
// byte 8. Entry 1 starts at 88, so its compressed size is at 156 and its offset at 164. An entry
// that is not wholly in the file ends the loop, so a short file gives fewer places than its header
// counts; callers compare the number before they index.
std::vector<PackedPlace> placesOf(const std::string& file) {
    std::vector<PackedPlace> places;
    if (file.size() < ArchiveFormat::kHeaderSize)
        return places;
    const u32 count = static_cast<unsigned char>(file[6]) | (static_cast<unsigned char>(file[7]) << 8);
    for (u32 i = 0; i < count && 8 + (i + 1) * 80 <= file.size(); ++i)
        places.push_back({readLE32(file, 8 + i * 80 + 76), readLE32(file, 8 + i * 80 + 68)});
    return places;
}

// A null resource or one of another class gives a marker text instead of a bad cast, so the
// comparison with the expected data fails and the test goes on.
std::string bytesOf(const cResource* resource) {
    if (!resource || !const_cast<cResource*>(resource)->isKindOf(&rLoaderMember::sDTI))
        return "<not a member>";
    const auto& bytes = static_cast<const rLoaderMember*>(resource)->mBytes;
    return std::string(bytes.begin(), bytes.end());
}

// Takes members from memory to a real archive and back: pack() writes them out and runs arctool,
// load() creates the archive by the same name, and expectMembers() compares the result with the
// records that were packed. The archive that load() gives carries the caller's reference, which
// the test has to release.
class ArchiveLoadingTest : public LoaderTest {
protected:
    // Writes the members' files and their list below "pack/<name>" and packs them with arctool into
    // the native folder; the archive's bytes.
    std::string pack(const std::string& name, const std::vector<PackedMember>& members) {
        // Each member becomes one line of class, path, file and quality offset, such as
        // "rLoaderMember set1\m1 1.bin 2". Spaces separate the fields, so the names and paths used
        // here contain none.
        std::string list;
        for (size_t i = 0; i < members.size(); ++i) {
            const std::string file = std::to_string(i) + ".bin";
            writeFile("pack/" + name + "/" + file, members[i].data);
            list += members[i].className + " " + members[i].path + " " + file + " " +
                    std::to_string(members[i].qualityOffset) + "\n";
        }
        writeFile("pack/" + name + "/list.txt", list);
        const ArcRun run = runArctool(
            {"pack", mFolder.path("nativePC/" + name + ".arc"), mFolder.path("pack/" + name + "/list.txt")},
            mFolder);
        EXPECT_EQ(run.exitCode, 0) << run.err;
        return mFolder.read("nativePC/" + name + ".arc");
    }
    // The archive "<name>" created with `flags`; a background load is waited for.
    rArchive* load(const std::string& name, u32 flags) {
        // A load at once that fails gives null, while a failed background load still gives the
        // archive with its failed state. Callers therefore check the pointer first and the state
        // after it.
        cResource* resource = mManager->create(&rArchive::sDTI, name.c_str(), flags);
        if (resource && (flags & ResourceLoadFlag::Background)) {
            EXPECT_TRUE(waitForBackgroundLoad(resource)) << name;
        }
        return static_cast<rArchive*>(resource);
    }
    // Every member is loaded with its bytes, in entry order.
    static void expectMembers(rArchive* archive, const std::vector<PackedMember>& members) {
        // A failed ASSERT returns from this helper only; the calling test carries on with its next
        // statement.
        ASSERT_EQ(archive->getResourceNum(), members.size());
        for (u32 i = 0; i < members.size(); ++i) {
            const cResource* member = archive->getResource(i);
            ASSERT_NE(member, nullptr) << i;
            EXPECT_EQ(member->getState(), ResourceState::Loaded) << members[i].path;
            EXPECT_EQ(member->mPath, members[i].path);
            EXPECT_EQ(member->mSize, members[i].data.size()) << members[i].path;
            // Compared as a plain truth value so that a mismatch prints the path and not hundreds
            // of kilobytes of binary data.
            EXPECT_TRUE(bytesOf(member) == members[i].data) << members[i].path << " differs";
        }
    }
    // The expected post-load record: paths in entry order, whatever order the workers finished in.
    static std::vector<std::string> pathsOf(const std::vector<PackedMember>& members) {
        std::vector<std::string> paths;
        for (const PackedMember& member : members)
            paths.push_back(member.path);
        return paths;
    }
};

// `workers` is the count the manager must report, and `parallel` tells whether those workers are
// expected to decode. The two differ on purpose: the modes that decode on a single thread also run
// with three workers available.
struct LoadingMode {
    const char* name;
    u32 flags;
    u32 workers;
    bool parallel;
};

class ArchiveLoadingModeTest : public ArchiveLoadingTest, public testing::WithParamInterface<LoadingMode> {
protected:
    void configureServices(FakeMainServices& services) override {
        // The manager keeps one processor back for itself, so one more than the wanted count is
        // reported: 4 processors give 3 workers, 2 give 1.
        services.mLogicalProcessors = GetParam().workers + 1;
    }
};

// Packs once to learn where the members land, marks the one across the ring's end and packs again.
// The layout is then checked before the load, so that a change in compression cannot quietly take
// away the cases this test is meant to cover.
TEST_P(ArchiveLoadingModeTest, EveryWayOfLoadingGivesEachMemberItsBytes) {
    const LoadingMode& mode = GetParam();
    ASSERT_EQ(mManager->getArchiveWorkerCount(), mode.workers);
    std::vector<PackedMember> members = fiftyMembers();
    const std::vector<PackedPlace> places = placesOf(pack("game", members));
    ASSERT_EQ(places.size(), members.size());
    // The member across the ring's end reads a byte at a time and records its chunks; renaming it
    // moves no member.
    const u32 first = places[0].offset;
    // The member count stands for "none found". Offsets are taken from the first member because
    // the ring starts there: a member at 1000000 with 100000 compressed bytes would end at
    // 1100000, past the ring's 1048576, and so be the crossing one.
    size_t crossing = members.size();
    for (size_t i = 0; i < places.size(); ++i)
        if (places[i].offset - first < sResource::kRingSize &&
            places[i].offset - first + places[i].compressedSize > sResource::kRingSize)
            crossing = i;
    ASSERT_LT(crossing, members.size());
    members[crossing].path = "#" + members[crossing].path;
    const std::vector<PackedPlace> repacked = placesOf(pack("game", members));
    ASSERT_EQ(repacked.size(), places.size());
    // The longer name fits in the fixed-size table entry, so no data should move. If an offset did
    // change, `crossing` and the places taken from the first packing would describe another file.
    for (size_t i = 0; i < places.size(); ++i)
        ASSERT_EQ(repacked[i].offset, places[i].offset) << i;
    u32 total = 0;
    size_t bigMembers = 0, sharing = 0;
    for (size_t i = 0; i < places.size(); ++i) {
        total += static_cast<u32>(members[i].data.size());
        bigMembers += places[i].compressedSize > 2 * sResource::kBlockSize;
        // Counts a member that starts in the same 128 KiB block of the file as the one before it
        // ends in. An end at 200000 and a start at 200100 both give block 1. Such a block holds
        // bytes that two jobs need.
        sharing += i > 0 && (places[i].offset / sResource::kBlockSize ==
                             (places[i - 1].offset + places[i - 1].compressedSize) / sResource::kBlockSize);
    }
    ASSERT_GE(bigMembers, 3u);
    ASSERT_GE(sharing, 20u);

    rArchive* archive = load("game", mode.flags);
    ASSERT_NE(archive, nullptr);
    EXPECT_EQ(archive->getState(), ResourceState::Loaded);
    expectMembers(archive, members);
    // Workers may finish members in any order, but post-loading has to follow the table.
    EXPECT_EQ(rLoaderMember::postLoaded(), pathsOf(members));
    EXPECT_EQ(archive->getEntrySizeSum(), total);
    // No quality flag means 2, and the entries' offset of 2 adds nothing: 2 + 2 - 2 = 2.
    for (u32 i = 0; i < archive->getResourceNum(); ++i)
        EXPECT_EQ(archive->getResource(i)->getQuality(), 2u) << i;
    const auto* crosser = static_cast<const rLoaderMember*>(archive->getResource(static_cast<u32>(crossing)));
    ASSERT_NE(crosser, nullptr);
    // Chunks are recorded only for a marked member that a worker decodes, so they show both which
    // thread did the work and, for the parallel modes, that the chunks kept within the ring.
    if (mode.parallel) {
        EXPECT_TRUE(expectChunksStayInTheRing(*crosser, places[crossing].offset - first,
                                              places[crossing].compressedSize));
    } else {
        EXPECT_TRUE(crosser->mChunks.empty()) << "decoded by a worker";
    }
    // The archive held the only references to its members, so letting it go must empty the table.
    cResource::release(archive);
    EXPECT_EQ(mManager->countEntered(), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Modes, ArchiveLoadingModeTest,
    testing::Values(LoadingMode{"LoadNow", ResourceLoadFlag::LoadNow, 3, false},
                    LoadingMode{"BackgroundSequential",
                                ResourceLoadFlag::Background | ResourceLoadFlag::Sequential, 3, false},
                    LoadingMode{"OneWorker", ResourceLoadFlag::Background, 1, true},
                    LoadingMode{"TwoWorkers", ResourceLoadFlag::Background, 2, true},
                    LoadingMode{"ThreeWorkers", ResourceLoadFlag::Background, 3, true}),
    [](const testing::TestParamInfo<LoadingMode>& info) { return std::string(info.param.name); });

// The parameter is the number of workers. The tests on this fixture run with one, two and three,
// since a single worker meets the jobs strictly in turn while several can be at different members
// at once.
class ArchiveLoadingWorkersTest : public ArchiveLoadingTest, public testing::WithParamInterface<u32> {
protected:
    void configureServices(FakeMainServices& services) override {
        services.mLogicalProcessors = GetParam() + 1;
    }
};

// A big member first: once it is found live the loader skips its blocks instead of reading them.
TEST_P(ArchiveLoadingWorkersTest, AnArchiveOfLiveMembersLoadsWithoutDecodingOrPostLoadingAgain) {
    std::mt19937 random(31);
    std::vector<PackedMember> members;
    // Members 0 and 4 are noise of 450000 bytes, more than three blocks of 131072, so there are
    // whole blocks that belong to one member alone.
    for (u32 i = 0; i < 8; ++i)
        members.push_back({"rLoaderMember", "live\\" + std::to_string(i),
                           i % 4 == 0 ? noiseOf(random, 450000) : wordsOf(random, 3000 + i)});
    const std::string file = pack("first", members);
    // The same bytes under a second name give the archive a key of its own, while its members keep
    // the class and path, and thus the keys, of the first archive's members.
    writeFile("nativePC/second.arc", file);
    rArchive* first = load("first", ResourceLoadFlag::LoadNow);
    ASSERT_NE(first, nullptr);
    // The counts are taken while the first archive is still held. The table holds no references,
    // so releasing it here would delete the members and the second load would have to decode them.
    const int loads = rLoaderMember::sLoads;
    const std::vector<std::string> postLoaded = rLoaderMember::postLoaded();
    ASSERT_EQ(postLoaded, pathsOf(members));

    rArchive* second = load("second", ResourceLoadFlag::Background);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->getState(), ResourceState::Loaded);
    expectMembers(second, members);
    EXPECT_EQ(rLoaderMember::sLoads, loads);
    EXPECT_EQ(rLoaderMember::postLoaded(), postLoaded);
    for (u32 i = 0; i < members.size(); ++i) {
        EXPECT_EQ(second->getResource(i), first->getResource(i)) << i;
        // One reference from each archive.
        EXPECT_EQ(second->getResource(i)->mRefCount, 2) << i;
    }
    cResource::release(second);
    cResource::release(first);
    EXPECT_EQ(mManager->countEntered(), 0u);
}

// A member that cannot be decoded fails the whole run, however far the others have got: nothing
// is post-loaded, the archive lets go of every member and no worker is left waiting.
TEST_P(ArchiveLoadingWorkersTest, AMemberThatFailsFailsTheRunAndPostLoadsNothing) {
    std::mt19937 random(77);
    const std::string huge = noiseOf(random, 2500000); // past the ring twice
    // The long member sits at index 2, so a failure at 1 comes while most of the archive is still
    // unread, and a failure at 5 comes after more than two ring lengths (2097152 bytes) have
    // passed through.
    const struct {
        const char* name;
        size_t failing;
        bool refusing; // the member's load returns false; else its zlib header is broken
    } cases[] = {{"earlyCorrupt", 1, false}, {"earlyRefusing", 1, true}, {"lastCorrupt", 5, false}};
    for (const auto& c : cases) {
        std::vector<PackedMember> members;
        for (u32 i = 0; i < 6; ++i) {
            const std::string path = std::string(c.name) + "\\" + std::to_string(i);
            members.push_back({"rLoaderMember", (c.refusing && i == c.failing ? "!" : "") + path,
                               i == 2 ? huge : wordsOf(random, 20000)});
        }
        std::string file = pack(c.name, members);
        const std::vector<PackedPlace> places = placesOf(file);
        ASSERT_EQ(places.size(), members.size());
        if (!c.refusing) {
            // A zlib header read as a 16-bit number must be a multiple of 31. 0xFFFF is 65535,
            // which leaves 1, so inflating stops at the first two bytes. The table is left as it
            // was, and the run starts normally.
            file[places[c.failing].offset] = '\xFF';
            file[places[c.failing].offset + 1] = '\xFF';
            writeFile(std::string("nativePC/") + c.name + ".arc", file);
        }
        rArchive* archive = load(c.name, ResourceLoadFlag::Background);
        ASSERT_NE(archive, nullptr) << c.name;
        EXPECT_EQ(archive->getState(), ResourceState::Failed) << c.name;
        EXPECT_EQ(archive->getResourceNum(), 0u) << c.name;
        EXPECT_TRUE(rLoaderMember::postLoaded().empty()) << c.name;
        EXPECT_EQ(mManager->countEntered(), 1u) << c.name; // the archive itself
        cResource::release(archive);
        EXPECT_EQ(mManager->countEntered(), 0u) << c.name;
        // The records are static and outlive the archive; without the reset the next case would
        // see this one's.
        rLoaderMember::resetRecords();
    }
}

// Stopping the loader while workers decode: the run ends failed once the member in flight is done,
// and the workers take nothing more.
TEST_P(ArchiveLoadingWorkersTest, StoppingTheLoaderDuringARunFailsTheArchive) {
    std::mt19937 random(3);
    const std::vector<PackedMember> members = {{"rLoaderMember", "stop\\0", wordsOf(random, 500)},
                                               {"rLoaderGate", "stop\\gate", "g"},
                                               {"rLoaderMember", "stop\\2", noiseOf(random, 1500000)},
                                               {"rLoaderMember", "stop\\3", wordsOf(random, 500)}};
    pack("stopped", members);
    // Closed before the archive is queued, since a worker could otherwise pass the gate member
    // before the stop arrives. The archive is created directly because load() would wait for an
    // end that cannot come while the gate is shut.
    rLoaderGate::close();
    cResource* archive = mManager->create(&rArchive::sDTI, "stopped", ResourceLoadFlag::Background);
    ASSERT_NE(archive, nullptr);
    rLoaderGate::waitUntilEntered();
    stopHeldLoader(archive);
    EXPECT_EQ(archive->getState(), ResourceState::Failed | ResourceState::Invalid);
    EXPECT_EQ(static_cast<rArchive*>(archive)->getResourceNum(), 0u);
    EXPECT_TRUE(rLoaderMember::postLoaded().empty());
    // Only the caller's reference is left; the queue's has been dropped although the load was
    // broken off.
    EXPECT_EQ(archive->mRefCount, 1);
    cResource::release(archive);
    EXPECT_EQ(mManager->countEntered(), 0u);
}

// A member's quality is the archive's shifted by its entry's offset less 2, within 0..4, whichever
// thread decodes it.
TEST_P(ArchiveLoadingWorkersTest, MembersDecodedByWorkersTakeTheArchivesShiftedQuality) {
    // For the archive's quality 2, offset 0 gives 0, and offset 7 gives 7, held to 4. For quality
    // 0, offset 1 gives -1, held to 0, and offset 5 gives 3. For quality 4, offset 1 gives 3, and
    // offset 3 gives 5, held to 4.
    const struct {
        const char* name;
        u32 flags; // the archive's quality
        u32 offsets[3];
        u32 expected[3];
    } cases[] = {{"q2", 0, {0, 2, 7}, {0, 2, 4}},
                 {"q0", ResourceLoadFlag::Quality0, {1, 2, 5}, {0, 0, 3}},
                 {"q4", ResourceLoadFlag::Quality4, {0, 1, 3}, {2, 3, 4}}};
    for (const auto& c : cases) {
        std::vector<PackedMember> members;
        for (u32 i = 0; i < 3; ++i)
            members.push_back({"rLoaderMember", std::string("#") + c.name + "\\" + std::to_string(i),
                               "quality", c.offsets[i]});
        pack(c.name, members);
        rArchive* archive = load(c.name, ResourceLoadFlag::Background | c.flags);
        ASSERT_NE(archive, nullptr) << c.name;
        ASSERT_EQ(archive->getState(), ResourceState::Loaded) << c.name;
        for (u32 i = 0; i < 3; ++i) {
            const auto* member = static_cast<const rLoaderMember*>(archive->getResource(i));
            ASSERT_NE(member, nullptr) << c.name << " " << i;
            EXPECT_EQ(member->getQuality(), c.expected[i]) << c.name << " " << i;
            // The "#" in the path makes the member record its chunks, so an empty list means the
            // quality was set on another path than the one under test.
            EXPECT_FALSE(member->mChunks.empty()) << c.name << " " << i << ": not decoded by a worker";
        }
        cResource::release(archive);
    }
}

INSTANTIATE_TEST_SUITE_P(Workers, ArchiveLoadingWorkersTest, testing::Values(1u, 2u, 3u));

// Tables that cannot be trusted are refused before any member is made; members the workers cannot
// take in order are decoded on the loader thread, from the same overlapped file.
TEST_F(ArchiveLoadingTest, BrokenTablesFailAndOutOfOrderMembersDecodeOnTheLoader) {
    std::mt19937 random(11);
    std::vector<PackedMember> three;
    for (u32 i = 0; i < 3; ++i)
        three.push_back({"rLoaderMember", "#o\\" + std::to_string(i), wordsOf(random, 5000 + 100 * i)});
    const std::string good = pack("good", three);
    const std::vector<PackedPlace> places = placesOf(good);
    ASSERT_EQ(places.size(), 3u);
    std::string noNul = good;
    // Fills the whole 64-byte path of entry 1, which starts at 88, so that no terminating NUL is
    // left in it.
    std::memset(noNul.data() + 8 + 80, 'p', 64);
    std::string pastEnd = good;
    // The compressed size of the last entry, at 236, grows by one byte, so that its data would end
    // one byte past the file.
    putLE32(pastEnd, 8 + 2 * 80 + 68, places[2].compressedSize + 1);
    const struct {
        const char* name;
        // 138 bytes keep the header, which still counts three entries, the first entry and 50
        // bytes of the second.
        std::string bytes;
    } broken[] = {{"shortTable", good.substr(0, 8 + 80 + 50)}, {"noNul", noNul}, {"pastEnd", pastEnd}};
    for (const auto& c : broken) {
        writeFile(std::string("nativePC/") + c.name + ".arc", c.bytes);
        rArchive* archive = load(c.name, ResourceLoadFlag::Background);
        ASSERT_NE(archive, nullptr) << c.name;
        EXPECT_EQ(archive->getState(), ResourceState::Failed) << c.name;
        EXPECT_EQ(archive->getResourceNum(), 0u) << c.name;
        EXPECT_EQ(mManager->countEntered(), 1u) << c.name;
        cResource::release(archive);
    }
    // None of the three tables got as far as loading a member.
    EXPECT_EQ(rLoaderMember::sLoads, 0);

    std::vector<TestMember> ordered;
    for (const PackedMember& member : three)
        ordered.push_back({member.path, rLoaderMember::sDTI.id(), member.data});
    // The data is laid out last member first while the table keeps its order, so each entry after
    // the first begins before the one ahead of it.
    const TestArchive reversed = buildArchive(ordered, {2, 1, 0});
    // The third entry names the second member's bytes again.
    TestArchive overlapping = buildArchive(ordered);
    putLE32(overlapping.bytes, overlapping.entryAt(2) + 68, overlapping.compressed[1]);
    // The low 29 bits hold the uncompressed size and the top three the quality offset. For 5100
    // bytes and offset 2 the word is 0x400013EC; writing the size alone would set the offset to 0.
    putLE32(overlapping.bytes, overlapping.entryAt(2) + 72,
            static_cast<u32>(ordered[1].data.size()) | (2u << 29));
    putLE32(overlapping.bytes, overlapping.entryAt(2) + 76, overlapping.offsets[1]);
    std::vector<TestMember> wide;
    // The bound is inclusive and gives 4097 members, one more than the job table takes.
    for (u32 i = 0; i <= sResource::kJobCapacity; ++i)
        wide.push_back({"#w\\" + std::to_string(i), rLoaderMember::sDTI.id(), "w" + std::to_string(i)});
    const TestArchive wideFile = buildArchive(wide);
    const struct {
        const char* name;
        const TestArchive& file;
        const std::vector<TestMember>& members;
        size_t sameAs; // the member whose bytes the last one has
    } unordered[] = {{"reversed", reversed, ordered, 2},
                     {"overlapping", overlapping, ordered, 1},
                     {"wide", wideFile, wide, sResource::kJobCapacity}};
    for (const auto& c : unordered) {
        writeFile(std::string("nativePC/") + c.name + ".arc", c.file.bytes);
        rArchive* archive = load(c.name, ResourceLoadFlag::Background);
        ASSERT_NE(archive, nullptr) << c.name;
        EXPECT_EQ(archive->getState(), ResourceState::Loaded) << c.name;
        ASSERT_EQ(archive->getResourceNum(), c.members.size()) << c.name;
        // Stops before the last member, which is compared separately below because in the
        // overlapping archive it holds another member's bytes.
        for (u32 i = 0; i + 1 < c.members.size(); ++i)
            EXPECT_TRUE(bytesOf(archive->getResource(i)) == c.members[i].data) << c.name << " " << i;
        const cResource* last = archive->getResource(archive->getResourceNum() - 1);
        EXPECT_TRUE(bytesOf(last) == c.members[c.sameAs].data) << c.name;
        for (u32 i = 0; i < archive->getResourceNum(); ++i) {
            const auto* member = static_cast<const rLoaderMember*>(archive->getResource(i));
            ASSERT_NE(member, nullptr) << c.name << " " << i;
            // These paths carry the "#" mark, so a worker would have left chunks here.
            EXPECT_TRUE(member->mChunks.empty()) << c.name << ": decoded by a worker";
        }
        cResource::release(archive);
        EXPECT_EQ(mManager->countEntered(), 0u) << c.name;
    }
}

// An archive read from an overlapped file on another thread while the loader runs one: the workers
// are the loader's, so it decodes on its own thread and leaves the run's jobs alone.
TEST_F(ArchiveLoadingTest, AnOverlappedArchiveLoadedOffTheLoaderLeavesTheRunAlone) {
    std::mt19937 random(5);
    const std::vector<PackedMember> running = {{"rLoaderGate", "run\\gate", "g"},
                                               {"rLoaderMember", "run\\1", wordsOf(random, 4000)},
                                               {"rLoaderMember", "run\\2", noiseOf(random, 300000)}};
    pack("running", running);
    const std::vector<PackedMember> beside = {{"rLoaderMember", "beside\\0", wordsOf(random, 3000)},
                                              {"rLoaderMember", "beside\\1", noiseOf(random, 200000)}};
    pack("beside", beside);
    // With the gate shut before the archive is queued, the run is certain to be still active while
    // the other archive loads.
    rLoaderGate::close();
    cResource* archive = mManager->create(&rArchive::sDTI, "running", ResourceLoadFlag::Background);
    ASSERT_NE(archive, nullptr);
    rLoaderGate::waitUntilEntered(); // a worker holds the gate member; the run goes on
    {
        rArchive other;
        // Opened for sector reads so that the stream is asynchronous, as it is for the loader's
        // archives. Then only the calling thread, and not the kind of stream, keeps this archive
        // from the workers.
        DvFile file(mFolder.enginePath("nativePC/beside.arc").c_str(), DvFile::kModeSectorRead);
        DvFileStream stream(&file);
        EXPECT_TRUE(stream.isAsync());
        EXPECT_TRUE(other.load(&stream));
        stream.close();
        // Compared after the stream is closed, so the members have to hold their own bytes.
        expectMembers(&other, beside);
        // This archive is a local object that the manager never entered, so its members are let go
        // by hand before the block ends.
        other.unload();
    }
    rLoaderGate::open();
    ASSERT_TRUE(waitForBackgroundLoad(archive));
    EXPECT_EQ(archive->getState(), ResourceState::Loaded);
    auto* loaded = static_cast<rArchive*>(archive);
    ASSERT_EQ(loaded->getResourceNum(), running.size());
    for (u32 i = 0; i < running.size(); ++i) {
        ASSERT_NE(loaded->getResource(i), nullptr) << i;
        EXPECT_EQ(loaded->getResource(i)->getState(), ResourceState::Loaded) << running[i].path;
    }
    // Starts at 1 because entry 0 is the gate, which is checked by its state only.
    for (u32 i = 1; i < running.size(); ++i)
        EXPECT_TRUE(bytesOf(loaded->getResource(i)) == running[i].data) << running[i].path;
    cResource::release(archive);
    EXPECT_EQ(mManager->countEntered(), 0u);
}

// An entry of a class nobody registered: the workers leave its member null and skip its bytes (here
// the first three blocks), the loader's own decoding fails the archive.
TEST_F(ArchiveLoadingTest, AMemberOfAnUnknownClassIsLeftOutInParallelAndFailsSequentially) {
    std::mt19937 random(8);
    const std::vector<PackedMember> members = {{"rNoSuchClass", "unknown\\0", noiseOf(random, 400000)},
                                               {"rLoaderMember", "unknown\\1", wordsOf(random, 7000)},
                                               {"rLoaderMember", "unknown\\2", noiseOf(random, 300000)}};
    const std::string file = pack("parallel", members);
    ASSERT_GT(file.size(), 8u + 64 + 4);
    // The class id of entry 0 is at byte 72. If a class with that id were registered, the test
    // would prove nothing about unknown ones.
    ASSERT_EQ(DvDTI::findById(readLE32(file, 8 + 64)), nullptr);
    rArchive* parallel = load("parallel", ResourceLoadFlag::Background);
    ASSERT_NE(parallel, nullptr);
    EXPECT_EQ(parallel->getState(), ResourceState::Loaded);
    ASSERT_EQ(parallel->getResourceNum(), 3u);
    // The entry keeps its place as null, so the indices of the members after it still match the
    // table.
    EXPECT_EQ(parallel->getResource(0), nullptr);
    for (u32 i = 1; i < 3; ++i) {
        ASSERT_NE(parallel->getResource(i), nullptr) << i;
        EXPECT_EQ(parallel->getResource(i)->getState(), ResourceState::Loaded) << i;
        EXPECT_TRUE(bytesOf(parallel->getResource(i)) == members[i].data) << i;
    }
    // The sum, 707000, still includes the member that was left out.
    EXPECT_EQ(parallel->getEntrySizeSum(), 400000u + 7000u + 300000u);
    cResource::release(parallel);

    // The first archive is already released, so this load finds none of its members live and has
    // to decode for itself.
    writeFile("nativePC/sequential.arc", file);
    rArchive* sequential = load("sequential", ResourceLoadFlag::Background | ResourceLoadFlag::Sequential);
    ASSERT_NE(sequential, nullptr);
    EXPECT_EQ(sequential->getState(), ResourceState::Failed);
    cResource::release(sequential);
    EXPECT_EQ(mManager->countEntered(), 0u);
}

TEST_F(ArchiveLoadingTest, AQueuedArchiveOfAStoppedLoaderAndAnEmptyArchiveFileFail) {
    writeFile("nativePC/empty.arc", "");
    cResource* empty = load("empty", ResourceLoadFlag::Background);
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->getState(), ResourceState::Failed);
    EXPECT_EQ(empty->mRefCount, 1); // the caller's, to release
    cResource::release(empty);

    pack("queued", {{"rLoaderMember", "q\\0", "queued"}});
    // While the loader is held on this resource, the archive created next stays in the queue and
    // is never started.
    cResource* gate = holdLoader();
    cResource* queued = mManager->create(&rArchive::sDTI, "queued", ResourceLoadFlag::Background);
    ASSERT_NE(queued, nullptr);
    stopHeldLoader(queued);
    EXPECT_EQ(queued->getState(), ResourceState::Failed | ResourceState::Invalid);
    EXPECT_EQ(queued->mRefCount, 1);
    EXPECT_EQ(rLoaderMember::sLoads, 0);
    cResource::release(queued);
    cResource::release(gate);
    EXPECT_EQ(mManager->countEntered(), 0u);
}

TEST_F(ArchiveLoadingTest, AMissingArchiveFileEndsTheProcessOnTheLoader) {
    // The fixture has threads running, and a plain fork would copy only the calling one, leaving
    // the child without a loader. The "threadsafe" style starts the program anew and runs the test
    // up to the statement. The old style is kept and put back afterwards because the flag is
    // global to the program.
    const std::string style = GTEST_FLAG_GET(death_test_style);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child reaches _Exit(0) only if the wait returns, and code 0 then fails the check for
    // code 1. In the pattern the dot between the folder and the name matches either path
    // separator.
    EXPECT_EXIT(
        {
            cResource* archive = mManager->create(&rArchive::sDTI, "absent", ResourceLoadFlag::Background);
            waitForBackgroundLoad(archive);
            std::_Exit(0);
        },
        testing::ExitedWithCode(1), "Failed open file\\. .*nativePC.absent\\.arc 2");
    GTEST_FLAG_SET(death_test_style, style);
}

} // namespace
