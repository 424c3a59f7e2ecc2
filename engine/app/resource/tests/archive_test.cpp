/*
 * These tests load archives, built in memory byte by byte, through rArchive and check the members,
 * the reference counts and what stays behind in the resource manager. Most cases use ArchiveTest,
 * which writes the bytes to a temporary folder and loads them by name, from an overlapped file or
 * straight from a memory stream. A second group drives rArchive::DecompressStream over a whole
 * file without the manager, and a third pairs rArchive::CompressStream with zlib and with that
 * reader. Because references are counted, a test has to release what it created or looked up
 * before it can expect an empty manager.
 */
#include "engine/app/resource/archive.h"

#include "engine/app/resource/resource_manager.h"
#include "engine/app/tests/app_test_classes.h"
#include "engine/app/tests/archive_test_support.h"
#include "engine/app/tests/resource_test_support.h"
#include "engine/app/unit/area.h"
#include "engine/core/reflection/property_list.h"
#include "engine/core/stream/dv_file.h"
#include "engine/core/stream/dv_file_stream.h"
#include "engine/core/stream/dv_memory_stream.h"
#include "engine/core/tests/recording_allocator.h"
#include "tests/support/log_capture.h"
#include "tests/support/random_bytes.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

// ---- archives written here with zlib itself, byte by byte ----

constexpr u32 kTestBlock = 0x20000;

// Builds an archive that only names resources by key: the magic "ARCS", version 7, a 16-bit count,
// then 8 bytes per key with the low word first. Three keys give 8 + 3 * 8 = 32 bytes.
std::string referenceList(const std::vector<u64>& keys) {
    std::string bytes(8 + keys.size() * 8, '\0');
    std::memcpy(bytes.data(), "ARCS", 4);
    putLE16(bytes, 4, 7);
    putLE16(bytes, 6, static_cast<u32>(keys.size()));
    for (size_t i = 0; i < keys.size(); ++i) {
        putLE32(bytes, 8 + i * 8, static_cast<u32>(keys[i]));
        putLE32(bytes, 12 + i * 8, static_cast<u32>(keys[i] >> 32));
    }
    return bytes;
}

// Read once the classes are registered (after the program's start).
u32 textClassId() {
    return rTestText::sDTI.id();
}

// Names and texts follow the index, so member 2 with prefix "p" is "p2" and holds "text 2". The
// prefix changes the path only, never the text.
std::vector<TestMember> textMembers(size_t count, const char* prefix = "m") {
    std::vector<TestMember> members;
    for (size_t i = 0; i < count; ++i)
        members.push_back({prefix + std::to_string(i), textClassId(), "text " + std::to_string(i)});
    return members;
}

// A stream over bytes in memory that records where each read starts and can claim to be
// asynchronous.
class RecordingSourceStream : public DvStream {
public:
    // The const_cast is there because the memory stream takes a plain pointer; the stream is
    // opened for reading only.
    RecordingSourceStream(const std::string& bytes, bool async)
        : mInner(const_cast<char*>(bytes.data()), static_cast<u32>(bytes.size()),
                 DvMemoryStream::kModeReadable),
          mAsync(async) {}
    bool isReadable() override { return true; }
    bool isSeekable() override { return true; }
    bool isAsync() override { return mAsync; }
    u32 tell() override { return mInner.tell(); }
    u32 getSize() override { return mInner.getSize(); }
    u32 seek(s32 offset, u32 whence) override { return mInner.seek(offset, whence); }
    // The position is noted before the inner read, which moves it, so the list holds where a read
    // began and not where it ended.
    u32 read(void* buffer, u32 size) override {
        mReads.push_back(mInner.tell());
        return mInner.read(buffer, size);
    }
    // Served from memory within the call, like read(), but noted in a list of its own, so a test
    // can tell the reads the decoder waits for from those it starts ahead.
    u32 readAsync(void* buffer, u32 size) override {
        mAsyncReads.push_back(mInner.tell());
        return mInner.read(buffer, size);
    }
    // Start offsets in call order, one entry per call whatever the size asked for.
    std::vector<u32> mReads, mAsyncReads;

private:
    DvMemoryStream mInner;
    bool mAsync;
};

// The archive tests' resource folder; the load gate of rTestParent is put back.
class ArchiveTest : public ResourceFolderTest {
protected:
    // The gate is static and so shared between tests; it is cleared on both sides so that a lambda
    // set by one test cannot run during another's loads.
    void SetUp() override {
        ResourceFolderTest::SetUp();
        rTestParent::sLoadGate = nullptr;
    }
    void TearDown() override {
        rTestParent::sLoadGate = nullptr;
        ResourceFolderTest::TearDown();
    }

    // Written as "nativePC/<name>.arc" and loaded on the caller's thread.
    rArchive* loadArchive(const std::string& name, const std::string& bytes, u32 flags = 0) {
        writeFile("nativePC/" + name + ".arc", bytes);
        // The extra flags carry the archive's quality. A result that is not null holds a reference
        // the caller must release.
        cResource* resource =
            mManager->create(&rArchive::sDTI, name.c_str(), ResourceLoadFlag::LoadNow | flags);
        // Null is an allowed result: the tests of refused files expect it, so only a resource that
        // did arrive has its class checked.
        if (resource) {
            EXPECT_TRUE(resource->isKindOf(&rArchive::sDTI));
        }
        return static_cast<rArchive*>(resource);
    }
    // Loads the bytes into `archive` from a file opened for overlapped reads.
    bool loadFromAsyncFile(rArchive& archive, const std::string& bytes) {
        writeFile("async.arc", bytes);
        DvFile file(mFolder.enginePath("async.arc").c_str(), DvFile::kModeSectorRead);
        DvFileStream stream(&file);
        // Without this check a file that opened as synchronous would let the tests pass while
        // never touching the asynchronous case.
        EXPECT_TRUE(stream.isAsync());
        const bool loaded = archive.load(&stream);
        // The stream is closed before the function returns, while the file it reads from still
        // exists.
        stream.close();
        return loaded;
    }
    // Finds a text that is already live and loads nothing, so null means that no such resource is
    // held. A hit adds a reference, which the caller must release.
    cResource* findText(const char* path) {
        return mManager->create(&rTestText::sDTI, path, ResourceLoadFlag::LookUpOnly);
    }
    static std::string textOf(cResource* resource) {
        return resource && resource->isKindOf(&rTestText::sDTI) ? static_cast<rTestText*>(resource)->mText
                                                                : "<none>";
    }
};

// The other tests depend on this: loadArchive writes "<name>.arc" under nativePC and then asks for
// the bare name, which works only with this extension and the Native attribute.
TEST_F(ArchiveTest, ArchiveClassIsFoundAndLivesInTheNativeFolder) {
    EXPECT_EQ(archiveClass(), &rArchive::sDTI);
    const sResource::TypeInfo* type = mManager->findTypeInfo(&rArchive::sDTI);
    ASSERT_NE(type, nullptr);
    EXPECT_STREQ(type->mExt, "arc");
    EXPECT_NE(type->mAttr & ResourceAttr::Native, 0u);
}

TEST_F(ArchiveTest, HeaderOtherThanVersion7OfTheTwoMagicsIsRefused) {
    const TestArchive good = buildArchive(textMembers(1));
    // The patch size is given explicitly because the patches contain zero bytes, which would end a
    // C string early. For "arc" a size of 4 takes in the closing NUL, so the whole magic is
    // replaced.
    struct Case {
        const char* name;
        size_t at;
        const char* patch;
        size_t patchSize;
    } cases[] = {
        {"version6", 4, "\x06\x00", 2},
        {"version8", 4, "\x08\x00", 2},
        {"magicARCX", 0, "ARCX", 4},
        {"magicarc", 0, "arc", 4},
    };
    for (const Case& c : cases) {
        std::string bytes = good.bytes;
        // Overwrites as many bytes as it inserts, so the rest of the file stays valid and only the
        // header can be the cause of the refusal.
        bytes.replace(c.at, c.patchSize, c.patch, c.patchSize);
        EXPECT_EQ(loadArchive(c.name, bytes), nullptr) << c.name;
    }
    // Seven bytes is one short of the 8-byte header.
    EXPECT_EQ(loadArchive("short", good.bytes.substr(0, 7)), nullptr);
    // The refused archives must not stay entered in the manager either, not just their members.
    EXPECT_EQ(mManager->countEntered(), 0u);
}

// A count of zero is a valid file and not a failure: the archive reports itself loaded, and no
// member array is allocated, so mpResources stays null.
TEST_F(ArchiveTest, EmptyMemberArchiveLoadsWithNoMembers) {
    rArchive* archive = loadArchive("empty", buildArchive({}).bytes);
    ASSERT_NE(archive, nullptr);
    EXPECT_TRUE(archive->isLoaded());
    EXPECT_EQ(archive->getResourceNum(), 0u);
    EXPECT_EQ(archive->mpResources, nullptr);
    cResource::release(archive);
}

TEST_F(ArchiveTest, MembersAreLoadedResourcesHeldUntilTheArchiveGoes) {
    rArchive* archive = loadArchive(
        "pack", buildArchive({{"a\\one", textClassId(), "first"}, {"two", textClassId(), "second"}}).bytes);
    ASSERT_NE(archive, nullptr);
    ASSERT_EQ(archive->getResourceNum(), 2u);
    // The decoded sizes added up: "first" is 5 bytes and "second" is 6.
    EXPECT_EQ(archive->mTotalSize, 11u);
    cResource* one = findText("a\\one");
    ASSERT_EQ(one, archive->getResource(0));
    EXPECT_EQ(textOf(one), "first");
    EXPECT_TRUE(one->isLoaded());
    // A member has no file of its own and is marked so; its mSize is the decoded length, not the
    // compressed one.
    EXPECT_NE(one->mAttr & ResourceAttr::NoFile, 0u);
    EXPECT_EQ(one->mSize, 5u);
    EXPECT_EQ(one->mRefCount, 2); // the archive's and ours
    EXPECT_EQ(textOf(archive->getResource(1)), "second");

    DvPropertyList list;
    archive->registerProperties(&list);
    DvProperty* resources = list.findByName("Resources");
    ASSERT_NE(resources, nullptr);
    EXPECT_EQ(resources->getCount(), 2u);
    // mIndex chooses the element that the property's object calls act on.
    resources->mIndex = 1;
    EXPECT_EQ(resources->getObject(), archive->getResource(1));
    // Setting an element through the property must change nothing; otherwise the array would lose
    // a member while its reference was still counted.
    resources->setObject(nullptr);
    EXPECT_EQ(archive->getResource(1)->mPath, std::string("two"));
    ASSERT_NE(list.findByName("ResourceNum"), nullptr);
    EXPECT_EQ(list.findByName("ResourceNum")->getU32(), 2u);

    // A member held elsewhere outlives the archive; the other goes with it.
    cResource::release(archive);
    EXPECT_TRUE(one->isLoaded());
    EXPECT_EQ(one->mRefCount, 1);
    // The lookup adds a reference again, so it is given back before the last one is released
    // below. "two" had only the archive's reference and is already gone.
    cResource* again = findText("a\\one");
    EXPECT_EQ(again, one);
    if (again)
        cResource::release(again);
    EXPECT_EQ(findText("two"), nullptr);
    cResource::release(one);
    EXPECT_EQ(mManager->countEntered(), 0u);
}

// The expected values follow archive quality + offset - 2, held to the range 0 to 4, with flags of
// 0 counting as quality 2. So offset 7 gives 2 + 7 - 2 = 7, cut to 4; Quality4 with offset 1 gives
// 3; Quality0 with offset 1 gives -1, raised to 0.
TEST_F(ArchiveTest, MemberQualityIsTheArchivesShiftedByTheEntryOffset) {
    const struct {
        u32 flags; // the archive's quality
        u32 offset;
        u32 expected;
    } cases[] = {{0, 0, 0},
                 {0, 2, 2},
                 {0, 7, 4},
                 {ResourceLoadFlag::Quality0, 1, 0},
                 {ResourceLoadFlag::Quality4, 1, 3}};
    int n = 0;
    for (const auto& c : cases) {
        // A fresh archive and member name per case, so no case can pick up a resource from an
        // earlier one.
        const std::string name = "q" + std::to_string(n++);
        TestMember member{name + "m", textClassId(), "x", c.offset};
        rArchive* archive = loadArchive(name, buildArchive({member}).bytes, c.flags);
        ASSERT_NE(archive, nullptr) << name;
        ASSERT_NE(archive->getResource(0), nullptr) << name;
        EXPECT_EQ(archive->getResource(0)->getQuality(), c.expected) << name;
        cResource::release(archive);
    }
}

TEST_F(ArchiveTest, TotalSizeCountsANestedArchiveByItsKeys) {
    // Keys 1, 2 and 3 need not match anything live: the nested list still has three slots, and the
    // size is worked out from their number. A list of keys can be nested because it holds no
    // members to seek to.
    TestMember nested{"nested", rArchive::sDTI.id(), referenceList({1, 2, 3})};
    TestMember texture{"texture", textClassId(), std::string(1000, 't')};
    rArchive* archive = loadArchive("outer", buildArchive({nested, texture}).bytes);
    ASSERT_NE(archive, nullptr);
    ASSERT_NE(archive->getResource(0), nullptr);
    EXPECT_EQ(static_cast<rArchive*>(archive->getResource(0))->getResourceNum(), 3u);
    DvPropertyList list;
    archive->registerProperties(&list);
    ASSERT_NE(list.findByName("TotalSize"), nullptr);
    // The nested list counts as 8 bytes of header plus 3 * 8 of keys, 32 in all, and the texture
    // adds its 1000 decoded bytes: 1032.
    EXPECT_EQ(list.findByName("TotalSize")->getU32(), 3u * 8 + 8 + 1000);
    cResource::release(archive);
}

// A member stream cannot seek, so a member archive inside another one has no way to its own
// members: it fails, and the outer archive with it, without decoding bytes from the wrong place.
TEST_F(ArchiveTest, MemberArchiveNestedInAnotherFailsCleanly) {
    // The inner archive would load on its own, so the failure comes from where it sits. "first"
    // stands before it in the table, so the final count of zero also shows that a member already
    // made is released again.
    const std::string inner = buildArchive(textMembers(2, "inner")).bytes;
    const std::string outer =
        buildArchive({{"first", textClassId(), "1"}, {"inner", rArchive::sDTI.id(), inner}}).bytes;
    EXPECT_EQ(loadArchive("outer", outer), nullptr);
    EXPECT_EQ(findText("inner0"), nullptr);
    EXPECT_EQ(findText("inner1"), nullptr);
    EXPECT_EQ(mManager->countEntered(), 0u);
}

TEST_F(ArchiveTest, LiveMemberIsTakenWithoutDecodingItAgain) {
    // The file and the archive hold different texts for the same path, so the text found
    // afterwards tells which one was used.
    writeFile("resource/shared.txt", "from its file");
    cResource* live = mManager->create(&rTestText::sDTI, "shared", ResourceLoadFlag::LoadNow);
    ASSERT_NE(live, nullptr);
    // Read after the live resource has loaded, so any further load would have to come from the
    // archive.
    const int loads = rTestText::sLoads;
    rArchive* archive =
        loadArchive("pack", buildArchive({{"shared", textClassId(), "from the archive"}}).bytes);
    ASSERT_NE(archive, nullptr);
    EXPECT_EQ(archive->getResource(0), live);
    EXPECT_EQ(live->mRefCount, 2);
    EXPECT_EQ(rTestText::sLoads, loads);
    EXPECT_EQ(textOf(live), "from its file");
    cResource::release(archive);
    EXPECT_EQ(live->mRefCount, 1);
    cResource::release(live);
}

TEST_F(ArchiveTest, ReferenceListHoldsTheLiveKeysAndNullForOthers) {
    writeFile("resource/here.txt", "here");
    cResource* here = mManager->create(&rTestText::sDTI, "here", ResourceLoadFlag::LoadNow);
    ASSERT_NE(here, nullptr);
    u64 missing = 0;
    // A key is made from the class and the path and needs no loaded resource, so this one is well
    // formed but finds nothing.
    ASSERT_TRUE(sResource::makeKey(&rTestText::sDTI, "not\\loaded", &missing));
    // The missing key comes first on purpose: it must leave a null slot behind, so that "here"
    // stays at index 1 and the count stays 2. Code that walks an archive's members has to expect
    // null entries.
    rArchive* archive = loadArchive("refs", referenceList({missing, here->mID}));
    ASSERT_NE(archive, nullptr);
    ASSERT_EQ(archive->getResourceNum(), 2u);
    EXPECT_EQ(archive->getResource(0), nullptr);
    EXPECT_EQ(archive->getResource(1), here);
    EXPECT_EQ(here->mRefCount, 2);
    cResource::release(archive);
    EXPECT_EQ(here->mRefCount, 1);
    cResource::release(here);
}

TEST_F(ArchiveTest, UnregisteredClassFailsTheSequentialPathAndReleasesWhatWasMade) {
    std::vector<TestMember> members = textMembers(2);
    // The stranger is last, so the two text members before it are made first and must be released
    // when it fails.
    members.push_back({"stranger", 0x7ABCDEF1, "?"});
    // The test means something only while no class is registered under this id.
    ASSERT_EQ(DvDTI::findById(0x7ABCDEF1), nullptr);
    EXPECT_EQ(loadArchive("bad", buildArchive(members).bytes), nullptr);
    EXPECT_EQ(mManager->countEntered(), 0u);
}

TEST_F(ArchiveTest, ArchiveMadeInvalidWhileLoadingUnloadsAndFails) {
    writeFile("resource/child.txt", "child");
    // A lambda without captures can reach only variables of static storage, hence the static
    // pointer. It is set to null again by hand because its initialiser runs just once, even if the
    // test is repeated in one process.
    static rArchive* sLoading = nullptr;
    sLoading = nullptr;
    // The second member's load marks the archive invalid, as stopping the loader would.
    rTestParent::sLoadGate = [] {
        if (sLoading)
            sLoading->addState(ResourceState::Invalid);
    };
    std::vector<TestMember> members = {{"first", textClassId(), "1"},
                                       {"parent", rTestParent::sDTI.id(), "p"},
                                       {"third", textClassId(), "3"}};
    const TestArchive file = buildArchive(members);
    // Loaded directly and not through the manager, so the manager's count at the end covers the
    // members and whatever they brought in, but not the archive.
    rArchive archive;
    sLoading = &archive;
    DvMemoryStream stream(const_cast<char*>(file.bytes.data()), static_cast<u32>(file.bytes.size()),
                          DvMemoryStream::kModeReadable);
    EXPECT_FALSE(archive.load(&stream));
    // Cleared before the archive leaves scope, so a later gate call cannot reach a destroyed
    // object.
    sLoading = nullptr;
    // The failed load must undo itself: the array is gone, the count is back to zero, and "first",
    // which was made before the state changed, is no longer held.
    EXPECT_EQ(archive.mpResources, nullptr);
    EXPECT_EQ(archive.getResourceNum(), 0u);
    EXPECT_EQ(findText("first"), nullptr);
    EXPECT_EQ(findText("third"), nullptr);
    EXPECT_EQ(mManager->countEntered(), 0u);
}

// Files cut short or pointing past their end are refused before any member is made, on either
// path: the parallel loader would wait for ever for bytes past the end.
TEST_F(ArchiveTest, DamagedTablesAreRefused) {
    writeFile("resource/kept.txt", "kept");
    cResource* kept = mManager->create(&rTestText::sDTI, "kept", ResourceLoadFlag::LoadNow);
    ASSERT_NE(kept, nullptr);
    const TestArchive two = buildArchive({{"a", textClassId(), "alpha"}, {"b", textClassId(), "beta"}});
    // Header, one whole 80-byte entry and half of the second: 128 bytes for a count of two.
    std::string shortTable = two.bytes.substr(0, 8 + 80 + 40);
    // Header, one whole key and half of the second. The first key names a live resource, so a
    // reference taken before the length was checked would show in kept's count at the end.
    std::string shortKeys = referenceList({kept->mID, kept->mID}).substr(0, 8 + 8 + 4);
    std::string noNul = buildArchive({{"a", textClassId(), "alpha"}}).bytes;
    // Fills the 64-byte name field of the entry, which begins right after the header, so the path
    // has no closing NUL.
    std::memset(noNul.data() + 8, 'p', 64);
    // The last member's stream is whole, but its entry claims one byte past the end.
    std::string pastEnd = two.bytes;
    // Offset 68 in an entry is the compressed size. The last member ends where the file ends, so
    // one byte more already points outside it.
    putLE32(pastEnd, two.entryAt(1) + 68, two.compressed[1] + 1);
    const struct {
        const char* name;
        const std::string& bytes;
    } cases[] = {
        {"shortTable", shortTable}, {"shortKeys", shortKeys}, {"noNul", noNul}, {"pastEnd", pastEnd}};
    for (const auto& c : cases) {
        EXPECT_EQ(loadArchive(c.name, c.bytes), nullptr) << c.name;
        // The same bytes again from an overlapped file, into a separate archive that the manager
        // does not own.
        rArchive archive;
        EXPECT_FALSE(loadFromAsyncFile(archive, c.bytes)) << c.name;
        EXPECT_EQ(archive.getResourceNum(), 0u) << c.name;
        EXPECT_EQ(mManager->countEntered(), 1u) << c.name; // only "kept"
    }
    EXPECT_EQ(kept->mRefCount, 1);
    cResource::release(kept);
}

// The archive workers take members in table order out of a ring of limited size: files that
// break that order, or have more members than their job table, decode on the loading thread.
TEST_F(ArchiveTest, FilesTheWorkersCannotTakeDecodeSequentiallyOnAnAsyncStream) {
    const std::vector<TestMember> three = textMembers(3, "o");
    // The second argument changes the order in which the compressed data is stored. The table
    // keeps its order, so member 0 is still "text 0" while its data lies last in the file.
    const TestArchive reversed = buildArchive(three, {2, 1, 0});
    TestArchive overlapping = buildArchive(three);
    // The third entry is pointed at the second member's data: same compressed size, decoded size
    // and offset. Both then decode the same bytes, which is why the last text expected is "text
    // 1".
    putLE32(overlapping.bytes, overlapping.entryAt(2) + 68, overlapping.compressed[1]);
    // One word holds the decoded size in its low 29 bits and the quality offset in the top three.
    // "text 1" is 6 bytes and 2 is the neutral offset, which gives 0x40000006.
    putLE32(overlapping.bytes, overlapping.entryAt(2) + 72,
            static_cast<u32>(three[1].data.size()) | (2u << 29));
    putLE32(overlapping.bytes, overlapping.entryAt(2) + 76, overlapping.offsets[1]);
    const TestArchive many = buildArchive(textMembers(4097, "n"));
    const struct {
        const char* name;
        const TestArchive& file;
        std::vector<std::string> texts; // of the first members
        std::string last;               // of the last member
    } cases[] = {{"reversed", reversed, {"text 0", "text 1"}, "text 2"},
                 {"overlapping", overlapping, {"text 0", "text 1"}, "text 1"},
                 {"4097 members", many, {"text 0", "text 1"}, "text 4096"}};
    for (const auto& c : cases) {
        rArchive archive;
        ASSERT_TRUE(loadFromAsyncFile(archive, c.file.bytes)) << c.name;
        for (size_t i = 0; i < c.texts.size(); ++i)
            EXPECT_EQ(textOf(archive.getResource(static_cast<u32>(i))), c.texts[i]) << c.name << " " << i;
        EXPECT_EQ(textOf(archive.getResource(archive.getResourceNum() - 1)), c.last) << c.name;
        // The archive is still in scope and holds its members, so it must let go of them before
        // the manager can be expected to be empty.
        archive.unload();
        EXPECT_EQ(mManager->countEntered(), 0u) << c.name;
    }
}

// The sequential path reads the file from its start again (its first block); the parallel one
// starts at the first member and leaves the reading to the loader. The workers are the loader
// thread's: an overlapped file read on this thread decodes here (archive_loading_test.cpp shows
// the workers' path).
TEST_F(ArchiveTest, DecodingPathFollowsTheStreamAndTheSequentialAttribute) {
    const TestArchive file = buildArchive(textMembers(3, "p"));
    const struct {
        const char* name;
        bool async;
        u32 attr;
        bool sequential;
    } cases[] = {{"synchronous", false, 0, true},
                 {"async off the loader thread", true, 0, true},
                 {"async with 0x200", true, ResourceAttr::SequentialMembers, true}};
    LogCapture log;
    for (const auto& c : cases) {
        RecordingSourceStream stream(file.bytes, c.async);
        rArchive archive;
        // Set before load(), which chooses the decoding path.
        archive.mAttr |= c.attr;
        const bool loaded = archive.load(&stream);
        // The header is the first read at 0.
        const bool readFromStart = std::count(stream.mReads.begin(), stream.mReads.end(), 0u) > 1;
        EXPECT_EQ(readFromStart, c.sequential) << c.name;
        if (c.sequential) {
            EXPECT_TRUE(loaded) << c.name;
            EXPECT_EQ(textOf(archive.getResource(2)), "text 2") << c.name;
        }
        archive.unload();
    }
}

// Gives a class's memory another category for the scope.
class ScopedClassCategory {
public:
    // The old category is stored in the initialiser list, before the body replaces it; the
    // destructor depends on that order.
    ScopedClassCategory(DvDTI& dti, u32 category) : mDti(dti), mPrevious(dti.category()) {
        dti.setCategory(category);
    }
    ~ScopedClassCategory() { mDti.setCategory(mPrevious); }
    // A copy would put the old category back a second time, possibly in the middle of another
    // scope.
    ScopedClassCategory(const ScopedClassCategory&) = delete;
    ScopedClassCategory& operator=(const ScopedClassCategory&) = delete;

private:
    DvDTI& mDti;
    u32 mPrevious;
};

TEST_F(ArchiveTest, FailedAllocationLeavesNoMemberArray) {
    const std::string members = buildArchive(textMembers(2, "f")).bytes;
    const std::string keys = referenceList({1, 2});
    // rArchive's memory goes to a category of its own for the test, so only its block fails.
    constexpr u32 kTestCategory = 61;
    // An archive with members needs two blocks, a temporary entry table and the member array; a
    // reference list reads its keys into a temporary block. Each row makes one category fail, so
    // each of these allocations is refused in turn.
    const struct {
        const char* name;
        const std::string& bytes;
        u32 failing; // the category whose allocations fail
    } cases[] = {{"member array", members, kTestCategory},
                 {"entry table", members, kMemTemporary},
                 {"key list", keys, kMemTemporary}};
    for (const auto& c : cases) {
        rArchive archive;
        RecordingAllocator failing;
        failing.failAll = true;
        bool loaded = true;
        {
            // Both scopes end before the checks, so the category and the allocator are back in
            // place when the results are compared and the archive is destroyed.
            ScopedClassCategory own(rArchive::sDTI, kTestCategory);
            ScopedAllocatorEntry entry(c.failing, &failing);
            DvMemoryStream stream(const_cast<char*>(c.bytes.data()), static_cast<u32>(c.bytes.size()),
                                  DvMemoryStream::kModeReadable);
            loaded = archive.load(&stream);
        }
        EXPECT_FALSE(loaded) << c.name;
        // Shows that the refused allocation was really asked for; a load that failed for some
        // other reason would leave this list empty.
        EXPECT_FALSE(failing.calls.empty()) << c.name;
        EXPECT_EQ(archive.mpResources, nullptr) << c.name;
        EXPECT_EQ(archive.getResourceNum(), 0u) << c.name;
        EXPECT_EQ(mManager->countEntered(), 0u) << c.name;
    }
}

TEST_F(ArchiveTest, BuildArchiveAndAreaShaderArchivesLoadRealArchives) {
    // The XML has no members in it, so the two loads counted below can only come from
    // nativePC/top.arc.
    writeFile("resource/top.arc.xml", "<x/>");
    writeFile("nativePC/top.arc",
              buildArchive({{"built0", textClassId(), "b0"}, {"built1", textClassId(), "b1"}}).bytes);
    const int loads = rTestText::sLoads;
    mManager->buildArchives();
    EXPECT_TRUE(mManager->mBuildComplete);
    EXPECT_EQ(rTestText::sLoads, loads + 2);
    EXPECT_EQ(mManager->countEntered(), 0u); // released at once

    writeFile("nativePC/sa/DX9/Game.arc", buildArchive({{"shader", textClassId(), "code"}}).bytes);
    aGame area;
    // One limit for both waits below. The archive is loaded in the background, and a load that
    // never finishes then ends in a failed check instead of a hang.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!area.isReady() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
    ASSERT_NE(area.mpShaderArchive, nullptr);
    EXPECT_TRUE(area.mpShaderArchive->isLoaded());
    cResource* shader = findText("shader");
    // The lookup's reference is dropped before the area ends; while it was held the manager could
    // not become empty.
    EXPECT_EQ(textOf(shader), "code");
    if (shader)
        cResource::release(shader);
    area.end();
    // The loader drops the queue's reference once it is done with the archive, which can come
    // just after the archive shows itself loaded.
    while (mManager->countEntered() != 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
    EXPECT_EQ(mManager->countEntered(), 0u);
    // The log is static, so it is emptied for the tests that follow.
    aTraced::sLog.clear();
}

// ---- the decompress stream over a whole file ----

struct DecodeMember {
    // Where a member's compressed data lies in the file and how long it is, then the decoded size
    // and bytes expected from it.
    u32 offset, compressed, size;
    std::string data;
};

// About fifty members: small ones sharing blocks, large incompressible ones spanning several,
// and a last one that ends in the file's last, partial block.
std::vector<TestMember> mixedMembers() {
    std::vector<TestMember> members;
    for (u32 i = 0; i < 50; ++i) {
        // Gives 50 bytes for i = 0, 87 for i = 1 and never more than 949, so many of these lie
        // together in one block. Members 5, 17, 29 and 41 get the large size instead, from 305000
        // to 341000 bytes.
        size_t size = 50 + (i * 37) % 900;
        if (i % 12 == 5)
            size = 300000 + i * 1000; // about 2.3 blocks, stored almost as is
        members.push_back({"d" + std::to_string(i), textClassId(), randomBytes(size, i + 1)});
    }
    // At 131849 bytes it is longer than a block, so it must cross at least one block boundary
    // before the file ends.
    members.push_back({"tail", textClassId(), randomBytes(kTestBlock + 777, 99)});
    return members;
}

std::vector<DecodeMember> decodeTable(const std::vector<TestMember>& members, const TestArchive& archive) {
    std::vector<DecodeMember> table;
    for (size_t i = 0; i < members.size(); ++i)
        table.push_back({archive.offsets[i], archive.compressed[i], static_cast<u32>(members[i].data.size()),
                         members[i].data});
    return table;
}

// Reads every member in `piece`-byte reads; the bytes must be the members' own.
void expectMembersDecode(DvStream* source, const std::vector<DecodeMember>& table, u32 piece,
                         const char* what) {
    // One stream serves the whole table, so a block already buffered for one member can be used
    // for the next. beginMember() and close() frame the reads of a member.
    rArchive::DecompressStream stream(source, nullptr);
    std::string got;
    for (size_t i = 0; i < table.size(); ++i) {
        const DecodeMember& m = table[i];
        // An ASSERT leaves only this helper and not the test that called it, so the caller goes on
        // with its next piece size or source.
        ASSERT_TRUE(stream.beginMember(m.offset, m.compressed, m.size));
        EXPECT_EQ(stream.getSize(), m.size);
        got.assign(m.size, '\0');
        u32 at = 0;
        // A read may return less than was asked, so the loop continues until the member is
        // complete; a return of 0 ends it, or a decoder that got stuck would loop for ever.
        while (at < m.size) {
            const u32 n = stream.read(got.data() + at, std::min(piece, m.size - at));
            if (n == 0)
                break;
            at += n;
        }
        EXPECT_EQ(at, m.size) << what << " piece " << piece << " member " << i;
        // Compared inside EXPECT_TRUE, so a mismatch does not print hundreds of kilobytes of
        // random bytes.
        EXPECT_TRUE(got == m.data) << what << " piece " << piece << " member " << i;
        EXPECT_EQ(stream.tell(), m.size);
        // Runs after the comparison, since it uses the same buffer as its target.
        EXPECT_EQ(stream.read(got.data(), 1), 0u) << "past the end, member " << i;
        stream.close();
    }
}

class ArchiveDecompressTest : public testing::Test {
protected:
    TempFolder mFolder{"dv_archive_decode"};
};

TEST_F(ArchiveDecompressTest, MembersDecodeToTheirBytesInSmallAndLargePieces) {
    const std::vector<TestMember> members = mixedMembers();
    const TestArchive archive = buildArchive(members);
    // These checks guard the test data: the file must end in a partial block and the last member
    // must reach into it, or the short final read would go untested.
    ASSERT_NE(archive.bytes.size() % kTestBlock, 0u);
    ASSERT_LT(archive.offsets.back() / kTestBlock, archive.bytes.size() / kTestBlock + 1);
    ASSERT_GT(archive.offsets.back() + archive.compressed.back(),
              (archive.bytes.size() / kTestBlock) * kTestBlock);
    const std::vector<DecodeMember> table = decodeTable(members, archive);
    ASSERT_TRUE(mFolder.write("mixed.arc", archive.bytes));
    // One byte at a time, a size that does not divide a block, and 0x30000, which is one and a
    // half blocks, so a single read has to cross a block boundary.
    for (u32 piece : {1u, 1000u, 0x30000u}) {
        DvMemoryStream memory(const_cast<char*>(archive.bytes.data()), static_cast<u32>(archive.bytes.size()),
                              DvMemoryStream::kModeReadable);
        expectMembersDecode(&memory, table, piece, "memory");
        // Opened anew for every piece size, so the decoder starts from a source that has not been
        // read yet.
        DvFile file(mFolder.enginePath("mixed.arc").c_str(), DvFile::kModeSectorRead);
        DvFileStream async(&file);
        ASSERT_TRUE(async.isAsync());
        expectMembersDecode(&async, table, piece, "overlapped file");
    }
}

TEST_F(ArchiveDecompressTest, MembersInOrderReadEachBlockOnce) {
    const std::vector<TestMember> members = mixedMembers();
    const TestArchive archive = buildArchive(members);
    RecordingSourceStream source(archive.bytes, true);
    expectMembersDecode(&source, decodeTable(members, archive), 4096, "recorded");
    // Both lists are joined because the decoder uses both kinds of read, and then sorted because
    // joining them loses the order of the calls.
    std::vector<u32> blocks = source.mReads;
    blocks.insert(blocks.end(), source.mAsyncReads.begin(), source.mAsyncReads.end());
    std::sort(blocks.begin(), blocks.end());
    std::vector<u32> expected;
    // The starts of the blocks: 0, 131072, 262144 and so on below the file size. Equal lists mean
    // that no block was skipped, read twice or read from an unaligned position.
    for (u32 at = 0; at < archive.bytes.size(); at += kTestBlock)
        expected.push_back(at);
    EXPECT_EQ(blocks, expected);
    EXPECT_EQ(source.mReads, std::vector<u32>{0}); // only the first is waited for at once
}

TEST_F(ArchiveDecompressTest, DamagedOrShortMemberGivesNothing) {
    const TestArchive archive = buildArchive({{"x", textClassId(), randomBytes(5000, 7)}});
    std::string damaged = archive.bytes;
    // Random bytes hardly compress, so the member is still about 5000 bytes long and offset 100
    // lies well inside its data.
    damaged[archive.offsets[0] + 100] ^= 0x55;
    const struct {
        const char* name;
        const std::string& bytes;
        // The cut case keeps the file whole but gives the reader half the compressed size, so its
        // input runs out in the middle of the member.
        u32 compressed;
    } cases[] = {{"damaged", damaged, archive.compressed[0]},
                 {"cut", archive.bytes, archive.compressed[0] / 2}};
    for (const auto& c : cases) {
        DvMemoryStream memory(const_cast<char*>(c.bytes.data()), static_cast<u32>(c.bytes.size()),
                              DvMemoryStream::kModeReadable);
        rArchive::DecompressStream stream(&memory, nullptr);
        ASSERT_TRUE(stream.beginMember(archive.offsets[0], c.compressed, 5000));
        std::string out(5000, '\0');
        // Incompressible data is largely stored as it is, so a changed byte may be noticed only by
        // zlib's closing checksum, after the output has been produced. Even then the read must not
        // report the full 5000.
        EXPECT_LT(stream.read(out.data(), 5000), 5000u) << c.name;
    }
}

// ---- the compress stream ----

TEST(ArchiveCompressTest, OutputInflatesToTheInputInPiecesOf4096) {
    // Nothing at all, one byte, the sizes on either side of a 4096-byte piece, and a megabyte that
    // fills many pieces. An empty input must still give a complete zlib stream.
    for (u32 size : {0u, 1u, 4095u, 4096u, 4097u, 1u << 20}) {
        const std::string input = randomBytes(size, size);
        // Starts with 4096 bytes and has to grow: a megabyte of random data needs about as much
        // room once compressed.
        DvMemoryStream target(4096, DvMemoryStream::kModeWritable | DvMemoryStream::kModeOwnsBuffer, nullptr);
        rArchive::CompressStream stream;
        stream.attach(&target);
        // In uneven writes, so the pieces do not line up with them.
        u32 at = 0;
        // The writes are 1, 4, 13, 40, 121, 364 and 1093 bytes, and so on, the last one cut to
        // what is left. For 4097 bytes the eighth write takes the remaining 2461.
        for (u32 n = 1; at < size; n = n * 3 + 1) {
            const u32 take = std::min(n, size - at);
            EXPECT_EQ(stream.write(input.data() + at, take), take);
            at += take;
        }
        EXPECT_EQ(stream.write(input.data(), 0), 0u);
        // tell() counts the bytes put in, not the compressed bytes that came out, and the empty
        // write leaves it as it was.
        EXPECT_EQ(stream.tell(), size);
        // The rest of the output is written on close, so the target is complete, and hasFailed()
        // final, only after this call.
        stream.close();
        EXPECT_FALSE(stream.hasFailed());
        // The 16 spare bytes give zlib a real buffer even for size 0 and let output that is too
        // long show up as a wrong length.
        std::string output(size + 16, '\0');
        uLongf outputSize = static_cast<uLongf>(output.size());
        ASSERT_EQ(uncompress(reinterpret_cast<Bytef*>(output.data()), &outputSize,
                             static_cast<const Bytef*>(target.getBuffer()), target.tell()),
                  Z_OK)
            << size;
        output.resize(outputSize);
        EXPECT_TRUE(output == input) << size;
        // And back through the archive's own reader, in one read.
        if (size == 0)
            continue;
        DvMemoryStream source(target.getBuffer(), target.tell(), DvMemoryStream::kModeReadable);
        rArchive::DecompressStream reader(&source, nullptr);
        // The target holds a bare zlib stream without an archive header, so the member begins at
        // offset 0 and is as long as the target.
        ASSERT_TRUE(reader.beginMember(0, target.tell(), size));
        std::string decoded(size, '\0');
        EXPECT_EQ(reader.read(decoded.data(), size), size);
        EXPECT_TRUE(decoded == input) << size;
        EXPECT_TRUE(reader.endsCleanly()) << size;
    }
}

TEST(ArchiveCompressTest, RefusingTargetIsReported) {
    u8 small[10];
    DvMemoryStream target(small, sizeof(small), DvMemoryStream::kModeWritable);
    rArchive::CompressStream stream;
    stream.attach(&target);
    // Random bytes do not shrink, so the output cannot fit the 10 bytes of the target.
    const std::string input = randomBytes(20000, 3);
    EXPECT_EQ(stream.write(input.data(), static_cast<u32>(input.size())), 0u);
    stream.close();
    // The failure must still be reported after close(), since that is when a caller can ask about
    // the whole stream.
    EXPECT_TRUE(stream.hasFailed());
}

} // namespace
