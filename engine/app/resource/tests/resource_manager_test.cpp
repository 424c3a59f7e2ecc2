/*
 * Exercises the manager on its own thread and in the background: folder set-up, path keys, load
 * flags, sharing, failure and the class table. Tests write small files under a temporary root,
 * create resources through the manager and check the instance, its reference count and the number
 * of entries left. A create or look-up that succeeds hands the caller a reference, so tests pair
 * it with a release and often finish by expecting an empty table. The last test drives the manager
 * through the property text type.
 */
#include "engine/app/resource/resource_manager.h"

#include "engine/app/tests/app_test_classes.h"
#include "engine/app/tests/loader_test_support.h"
#include "engine/app/tests/resource_test_support.h"
#include "engine/core/reflection/property_list.h"
#include "engine/core/reflection/property_text.h"
#include "engine/core/stream/dv_memory_stream.h"
#include "tests/support/log_capture.h"
#include "tests/support/scoped_current_folder.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

class ResourceManagerTest : public ResourceFolderTest {
protected:
    // Defaults to a synchronous text load. The result carries a reference which the calling test
    // must release.
    cResource* create(const char* path, u32 flags = ResourceLoadFlag::LoadNow,
                      DvDTI* dti = &rTestText::sDTI) {
        return mManager->create(dti, path, flags);
    }
};

TEST_F(ResourceManagerTest, ConstructionSetsFoldersAndEntersTheResourceFolder) {
    EXPECT_EQ(mManager->getRootDirectory(), engineRoot());
    EXPECT_EQ(mManager->getResourcePath(), engineRoot() + "\\resource");
    EXPECT_EQ(mManager->getNativePath(), engineRoot() + "\\nativePC");
    // The constructor moves the whole process into the resource folder, so relative paths used
    // after it resolve there.
    EXPECT_EQ(std::filesystem::current_path(), root() / "resource");
    EXPECT_EQ(sResource::mpInstance, mManager.get());
    EXPECT_FALSE(mManager->mForceBackGround);
}

TEST_F(ResourceManagerTest, AFolderWithoutResourcesIsNamedAsTheHostWritesIt) {
    // The fixture's manager goes first, so that the one built below is the sole instance and takes
    // its root from the folder entered here.
    mManager.reset();
    const TempFolder bare("dv_resource_bare");
    {
        const ScopedCurrentFolder inside(bare.root());
        const LogCapture log;
        mManager = std::make_unique<sResource>();
        mManager.reset();
        // The whole list is compared: one line, with the path in the host's own form rather than
        // with the engine's backslashes.
        EXPECT_EQ(log.lines(),
                  std::vector<std::string>{"resource: no resource folder at " + bare.path("resource")});
    }
    // A program that runs without data expects none.
    {
        const ScopedCurrentFolder inside(bare.root());
        const LogCapture log;
        // The setting is static and outlives the manager. It is put back right after the
        // construction it is meant for, so that later managers report a missing folder again.
        sResource::setResourceFolderExpected(false);
        mManager = std::make_unique<sResource>();
        sResource::setResourceFolderExpected(true);
        mManager.reset();
        EXPECT_TRUE(log.lines().empty());
    }
}

TEST_F(ResourceManagerTest, SetRootDirectoryDropsOneTrailingBackslash) {
    // Without the drop, the folders below would get a doubled backslash, as in
    // "\data\game\\resource".
    mManager->setRootDirectory("\\data\\game\\");
    EXPECT_STREQ(mManager->getRootDirectory(), "\\data\\game");
    EXPECT_STREQ(mManager->getResourcePath(), "\\data\\game\\resource");
    EXPECT_STREQ(mManager->getNativePath(), "\\data\\game\\nativePC");
}

TEST_F(ResourceManagerTest, LeadingAndDoubledBackslashesGiveOneResource) {
    writeFile("resource/chr/pl00.txt", "body");
    cResource* first = create("chr\\pl00");
    // Normalises to the first path: the leading backslash is skipped and the doubled one folds, so
    // the live instance is returned with a second reference.
    cResource* second = create("\\chr\\\\pl00");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first, second);
    EXPECT_EQ(first->mRefCount, 2);
    EXPECT_EQ(static_cast<rTestText*>(first)->mText, "body");
    EXPECT_STREQ(first->mPath, "chr\\pl00"); // the path as first passed
    cResource::release(second);
    cResource::release(first);
}

TEST_F(ResourceManagerTest, CaseSlashAndClassMakeDifferentKeys) {
    // Only pointers and keys are compared, not texts, so the test also holds on a file system
    // where "a" and "A" are one folder.
    writeFile("resource/a/b.txt", "1");
    writeFile("resource/A/b.txt", "2");
    writeFile("resource/a/b.dat", "3");
    cResource* lower = create("a\\b");
    cResource* upper = create("A\\b");
    cResource* otherClass = create("a\\b", ResourceLoadFlag::LoadNow, &rTestData::sDTI);
    ASSERT_NE(lower, nullptr);
    ASSERT_NE(upper, nullptr);
    ASSERT_NE(otherClass, nullptr);
    EXPECT_NE(lower, upper);
    EXPECT_NE(lower, otherClass);
    EXPECT_EQ(lower->mRefCount, 1);
    // Three entries for one spelling of the name: the class is part of the key as well as the
    // path.
    EXPECT_EQ(mManager->countEntered(), 3u);
    u64 slashKey = 0;
    u64 backslashKey = 0;
    ASSERT_TRUE(sResource::makeKey(&rTestText::sDTI, "a/b", &slashKey));
    ASSERT_TRUE(sResource::makeKey(&rTestText::sDTI, "a\\b", &backslashKey));
    // A forward slash is not turned into a backslash, so the two spellings would load the same
    // file as two resources.
    EXPECT_NE(slashKey, backslashKey);
    for (cResource* r : {lower, upper, otherClass})
        cResource::release(r);
}

// Each load waits here until the other is under way too, so that both make an instance.
std::atomic<int> gLoadsUnderWay{0};
// Spins until two loads have arrived. A single load entering here would never leave, so the hook
// may be set only while two are started.
void meetTheOtherLoad() {
    gLoadsUnderWay.fetch_add(1);
    while (gLoadsUnderWay.load() < 2)
        std::this_thread::yield();
}

// GoogleTest runs suites whose names end in DeathTest ahead of the others.
class ResourceTwinDeathTest : public ResourceManagerTest {};

// The later of two loads of one key is deleted under the manager's lock, and its destructor
// releases its child, which takes the lock again on the same thread.
TEST_F(ResourceTwinDeathTest, TheLaterOfTwoLoadsReleasesItsChildAndBothShareTheFirst) {
    writeFile("resource/child.txt", "c");
    writeFile("resource/twin.par", "p");
    // If the lock could not be taken twice by one thread, the release inside the destructor would
    // block for ever; the time limit turns that into a failure.
    expectReturnsWithin(30, [&] {
        // Reset before the hook is set and the threads start; a count left over from earlier would
        // let the first load through alone.
        gLoadsUnderWay = 0;
        rTestParent::sLoadGate = meetTheOtherLoad;
        cResource* results[2] = {};
        std::thread first(
            [&] { results[0] = create("twin", ResourceLoadFlag::LoadNow, &rTestParent::sDTI); });
        std::thread second(
            [&] { results[1] = create("twin", ResourceLoadFlag::LoadNow, &rTestParent::sDTI); });
        // Each thread writes its own slot, and joining both makes the results safe to read here.
        // The hook is cleared only after that, when no load can still call it.
        first.join();
        second.join();
        rTestParent::sLoadGate = nullptr;
        ASSERT_NE(results[0], nullptr);
        EXPECT_EQ(results[0], results[1]);
        // One reference for each caller, on the single surviving instance.
        EXPECT_EQ(results[0]->mRefCount, 2);
        const cResource* child = static_cast<rTestParent*>(results[0])->mpChild;
        ASSERT_NE(child, nullptr);
        EXPECT_EQ(child->mRefCount, 1); // the deleted instance gave its reference back
        // The twin and its child; the discarded instance left no entry of its own.
        EXPECT_EQ(mManager->countEntered(), 2u);
    });
}

TEST(ResourceKey, ClassIdAboveThePathCrc) {
    u64 key = 0;
    ASSERT_TRUE(sResource::makeKey(&rTestText::sDTI, "abc", &key));
    // The upper 32 bits hold the class id, so equal paths in different classes never share a key.
    EXPECT_EQ(key >> 32, rTestText::sDTI.id());
    // CRC-32 of "abc" is 0x352441C2; the key keeps the register without the final inversion.
    EXPECT_EQ(static_cast<u32>(key), 0xCADBBE3Du);
}

TEST(ResourceKey, NormalisationAndLengthLimit) {
    struct Case {
        const char* path;
        const char* normalized;
    } cases[] = {
        {"\\a\\\\b", "a\\b"},
        {"\\\\a", "\\a"}, // only the first is skipped; the rest of the run folds to
                          // one
        {"a\\\\\\b\\", "a\\b\\"},
        {"A/b", "A/b"},
        {"", ""},
    };
    for (const Case& c : cases) {
        char out[64];
        // Only the text is checked here; the limit on length is tested through makeKey below.
        ASSERT_TRUE(sResource::normalizePath(c.path, out, sizeof(out))) << c.path;
        EXPECT_STREQ(out, c.normalized) << c.path;
    }
    u64 key = 0;
    // 63 characters and the terminator fill the 64 bytes available for a path.
    const std::string longest(63, 'x');
    EXPECT_TRUE(sResource::makeKey(&rTestText::sDTI, longest.c_str(), &key));
    const std::string tooLong(64, 'x');
    // A marker value: a refused path must leave the caller's key untouched.
    key = 7;
    EXPECT_FALSE(sResource::makeKey(&rTestText::sDTI, tooLong.c_str(), &key));
    EXPECT_EQ(key, 7u);
    // Folding would make it fit, but the path itself has no room in the resource.
    const std::string foldable = "\\\\" + std::string(62, 'y');
    // As passed it has 64 characters; skipping the first backslash would leave 63. The length is
    // therefore judged before normalising.
    EXPECT_FALSE(sResource::makeKey(&rTestText::sDTI, foldable.c_str(), &key));
}

TEST_F(ResourceManagerTest, PathsOf64CharactersOrMoreAreRefused) {
    const std::string longest(63, 'p');
    writeFile("resource/" + longest + ".txt", "ok");
    cResource* fits = create(longest.c_str());
    ASSERT_NE(fits, nullptr);
    EXPECT_EQ(std::string(fits->mPath), longest);
    cResource::release(fits);
    const std::string tooLong(64, 'p');
    // The file is there, so null can come only from the length check. Without that check the load
    // would succeed, or a missing file would end the process.
    writeFile("resource/" + tooLong + ".txt", "ok");
    // The limit applies whichever way the resource is asked for, including a background request,
    // which otherwise answers a failure with an object.
    for (u32 flags : {ResourceLoadFlag::LoadNow, ResourceLoadFlag::Background, ResourceLoadFlag::Empty,
                      ResourceLoadFlag::LookUpOnly})
        EXPECT_EQ(create(tooLong.c_str(), flags), nullptr) << flags;
    EXPECT_EQ(mManager->createEmpty(&rTestText::sDTI, tooLong.c_str(), 0, 2), nullptr);
    EXPECT_EQ(create(nullptr), nullptr);
    // None of the refusals left an entry, and the one that fitted has been released.
    EXPECT_EQ(mManager->countEntered(), 0u);
}

TEST_F(ResourceManagerTest, NonResourceClassIsRefused) {
    // The class must derive from cResource. DvObject does not, and a null class is refused in the
    // same way instead of being dereferenced.
    EXPECT_EQ(mManager->create(&DvObject::sDTI, "x", ResourceLoadFlag::Empty), nullptr);
    EXPECT_EQ(mManager->create(nullptr, "x", ResourceLoadFlag::Empty), nullptr);
}

TEST_F(ResourceManagerTest, LookUpOnlyNeverLoads) {
    writeFile("resource/look.txt", "x");
    // The counter is static and carries over between tests, so only the difference is meaningful.
    const int loads = rTestText::sLoads;
    // There is a file to load, yet a miss gives null, loads nothing and enters nothing.
    EXPECT_EQ(create("look", ResourceLoadFlag::LookUpOnly), nullptr);
    EXPECT_EQ(rTestText::sLoads, loads);
    EXPECT_EQ(mManager->countEntered(), 0u);
    cResource* loaded = create("look");
    cResource* found = create("look", ResourceLoadFlag::LookUpOnly);
    EXPECT_EQ(found, loaded);
    EXPECT_EQ(loaded->mRefCount, 2);
    u64 key = 0;
    ASSERT_TRUE(sResource::makeKey(&rTestText::sDTI, "look", &key));
    // Finding by key also adds a reference, so it needs a release like any create.
    cResource* byKey = mManager->find(key);
    EXPECT_EQ(byKey, loaded);
    EXPECT_EQ(loaded->mRefCount, 3);
    // One release each for the load, the look-up and the find; all three pointers name the same
    // object. After the third the key finds nothing.
    for (int i = 0; i < 3; ++i)
        cResource::release(loaded);
    EXPECT_EQ(mManager->find(key), nullptr);
}

TEST_F(ResourceManagerTest, EmptyResourceIsUnloadedAndSharedByALaterLoad) {
    cResource* empty = create("blank", ResourceLoadFlag::Empty);
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->getState(), 0u);
    // Masked, because the flags passed may set other attribute bits. NoFile says that the contents
    // did not come from a file of this path.
    EXPECT_EQ(empty->mAttr & ResourceAttr::NoFile, ResourceAttr::NoFile);
    // Quality 2 is the default when no quality flag is given.
    EXPECT_EQ(empty->getQuality(), 2u);
    EXPECT_EQ(empty->mSize, 0u);
    // No file "blank.txt" exists: the live look-up answers before any load.
    cResource* again = create("blank", ResourceLoadFlag::LoadNow);
    EXPECT_EQ(again, empty);
    EXPECT_EQ(empty->mRefCount, 2);
    cResource::release(again);
    cResource::release(empty);
}

TEST_F(ResourceManagerTest, FailedSynchronousLoadsLeaveNothingBehind) {
    for (const BrokenTextFile& c : kBrokenTextFiles) {
        writeFile(std::string("resource/") + c.name + ".txt", c.contents);
        // A synchronous failure returns null and drops the instance itself, unlike a background
        // one, which the caller receives in the Failed state and must release.
        EXPECT_EQ(create(c.name), nullptr) << c.name;
    }
    EXPECT_EQ(mManager->countEntered(), 0u);
}

// An empty file fails whatever its class: it is said once, by its file name, however often it is
// asked for again, at once or in the background.
TEST_F(ResourceManagerTest, AnEmptyFileIsSaidOnceByName) {
    writeFile("resource/void_once.txt", "");
    // Capturing starts before the first attempt, since that is the one expected to write the line.
    LogCapture log;
    for (int attempt = 0; attempt < 3; ++attempt)
        EXPECT_EQ(create("void_once"), nullptr);
    // The fourth request takes the loader's path, and its failure must find the message already
    // said.
    cResource* background = create("void_once", ResourceLoadFlag::Background);
    ASSERT_NE(background, nullptr);
    ASSERT_TRUE(waitForBackgroundLoad(background));
    EXPECT_TRUE(background->hasFailed());
    cResource::release(background);
    EXPECT_EQ(log.count("void_once.txt is empty; not loaded"), 1u);
    // Together with the count above this shows that no other message was written for any of the
    // four attempts.
    EXPECT_EQ(log.lines().size(), 1u);
}

TEST_F(ResourceManagerTest, FailedBackgroundLoadGoesToTheCallerAndIsReplacedNextTime) {
    // A leading '!' makes the text class refuse its contents, so the load fails although the file
    // opens.
    writeFile("resource/bg.txt", "!broken");
    cResource* failed = create("bg", ResourceLoadFlag::Background);
    ASSERT_NE(failed, nullptr);
    ASSERT_TRUE(waitForBackgroundLoad(failed));
    EXPECT_TRUE(failed->hasFailed());
    // Changed while the failed instance is still held, so a second request can succeed only if it
    // ignores that instance.
    writeFile("resource/bg.txt", "fine");
    cResource* retried = create("bg", ResourceLoadFlag::Background);
    ASSERT_NE(retried, nullptr);
    // Both objects are alive, so different addresses prove a new instance rather than a reused
    // block of memory.
    EXPECT_NE(retried, failed);
    ASSERT_TRUE(waitForBackgroundLoad(retried));
    EXPECT_TRUE(retried->isLoaded());
    // The retry did not touch the failed instance, which still has just its first holder.
    EXPECT_EQ(failed->mRefCount, 1);
    // The new instance is the one found, before and after the failed one's holder lets it go.
    u64 key = 0;
    ASSERT_TRUE(sResource::makeKey(&rTestText::sDTI, "bg", &key));
    for (bool failedHeld : {true, false}) {
        // Both instances carry the same key. Releasing the failed one must not remove the entry
        // that now belongs to the new one.
        if (!failedHeld)
            cResource::release(failed);
        cResource* found = mManager->find(key);
        EXPECT_EQ(found, retried) << "failed one still held: " << failedHeld;
        // The reference from the retry and the one find has just added; it is given back before
        // the next pass.
        EXPECT_EQ(retried->mRefCount, 2);
        if (found)
            cResource::release(found);
    }
    // Only the retried instance remains entered, as the failed one went in the second pass.
    EXPECT_EQ(mManager->countEntered(), 1u);
    cResource::release(retried);
    EXPECT_EQ(mManager->countEntered(), 0u);
}

TEST_F(ResourceManagerTest, LoadNowAndBackgroundTogetherGiveOneReference) {
    writeFile("resource/both.txt", "x");
    cResource* resource = create("both", ResourceLoadFlag::LoadNow | ResourceLoadFlag::Background);
    ASSERT_NE(resource, nullptr);
    // The flags are not served as two requests: the caller gets one reference and none stays
    // behind in a queue.
    EXPECT_EQ(resource->mRefCount, 1);
    cResource::release(resource);
    EXPECT_EQ(mManager->countEntered(), 0u);
}

TEST_F(ResourceManagerTest, ReleasingTheLastReferenceForgetsTheResource) {
    writeFile("resource/again.txt", "x");
    const int loads = rTestText::sLoads;
    cResource* first = create("again");
    ASSERT_NE(first, nullptr);
    const u32 firstTag = first->getTag();
    EXPECT_EQ(firstTag, 2u); // the first completed load of this manager
    cResource::release(first);
    // The table does not own its resources; an entry lasts only as long as someone holds a
    // reference.
    EXPECT_EQ(mManager->countEntered(), 0u);
    cResource* second = create("again");
    ASSERT_NE(second, nullptr);
    // Two real loads: nothing was kept from the first, so the file was read again.
    EXPECT_EQ(rTestText::sLoads, loads + 2);
    // The serial belongs to the manager and keeps counting, so a reload can be told from the
    // earlier load.
    EXPECT_EQ(second->getTag(), firstTag + 1);
    cResource::release(second);
}

TEST_F(ResourceManagerTest, FlagsSetAttributesAndQuality) {
    // Flags 4 and 3 win over lower ones, so Quality3 with Quality0 gives 3 and all of 4, 3 and 0
    // gives 4. With no quality flag, or with 0x800 alone, the result is 2.
    struct Case {
        u32 flags;
        u32 quality;
    } cases[] = {
        {0, 2},
        {ResourceLoadFlag::Quality0, 0},
        {0x800, 2},
        {ResourceLoadFlag::Quality1, 1},
        {ResourceLoadFlag::Quality3 | ResourceLoadFlag::Quality0, 3},
        {ResourceLoadFlag::Quality4 | ResourceLoadFlag::Quality1, 4},
        {ResourceLoadFlag::Quality4 | ResourceLoadFlag::Quality3 | ResourceLoadFlag::Quality0, 4},
    };
    for (const Case& c : cases)
        EXPECT_EQ(resourceQualityFromFlags(c.flags), c.quality) << std::hex << c.flags;

    writeFile("resource/q.txt", "x");
    // Quality and attribute bits travel in the same flag word: this one must give quality 1 and
    // also pass 0x100 on as Flag100.
    cResource* marked = create("q", ResourceLoadFlag::LoadNow | ResourceLoadFlag::Quality1 | 0x100);
    ASSERT_NE(marked, nullptr);
    EXPECT_EQ(marked->getQuality(), 1u);
    EXPECT_EQ(marked->mAttr & ResourceAttr::Flag100, ResourceAttr::Flag100);
    cResource::release(marked);
}

TEST_F(ResourceManagerTest, MakeFoldersFlagCreatesTheFileFolders) {
    // The folder is made before the open; the open of a missing file is then fatal, so the file is
    // put there by a first pass that only makes the folders.
    EXPECT_EXIT(create("new\\deep\\file", ResourceLoadFlag::LoadNow | ResourceLoadFlag::MakeFolders),
                testing::ExitedWithCode(1), "Failed open file");
    // The create ran in a child process that has ended; the folders it left on disk are what can
    // be checked from here.
    EXPECT_TRUE(std::filesystem::is_directory(root() / "resource" / "new" / "deep"));
}

TEST_F(ResourceManagerTest, MissingFileIsFatalWithItsPathAndCode2) {
    // The child starts the program afresh instead of forking a process that already has a loader
    // thread.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(create("absent"), testing::ExitedWithCode(1),
                "Failed open file\\. .*resource.absent\\.txt 2");
}

TEST_F(ResourceManagerTest, CreateFromStreamLoadsAMemberOrDropsIt) {
    char good[] = "member";
    // The length is given as 6, without the array's terminator, and the checks below expect
    // exactly those six bytes.
    DvMemoryStream stream(good, 6, DvMemoryStream::kModeReadable);
    // The last argument is the quality itself, not a load flag. The path only names the member: no
    // such file exists, hence NoFile.
    cResource* member = mManager->createFromStream(&stream, &rTestText::sDTI, "arc\\m0", 3);
    ASSERT_NE(member, nullptr);
    EXPECT_TRUE(member->isLoaded());
    EXPECT_EQ(member->getQuality(), 3u);
    EXPECT_EQ(member->mSize, 6u);
    EXPECT_EQ(member->mAttr & ResourceAttr::NoFile, ResourceAttr::NoFile);
    EXPECT_EQ(static_cast<rTestText*>(member)->mText, "member");
    char bad[] = "!bad";
    DvMemoryStream badStream(bad, 4, DvMemoryStream::kModeReadable);
    // A member that refuses its contents gives null and leaves no entry, so the count below covers
    // only the good one.
    EXPECT_EQ(mManager->createFromStream(&badStream, &rTestText::sDTI, "arc\\m1", 2), nullptr);
    EXPECT_EQ(mManager->countEntered(), 1u);
    cResource::release(member);
}

TEST_F(ResourceManagerTest, TypeTableHoldsCreatableClassesWithTheirExtensions) {
    struct Case {
        DvDTI* dti;
        const char* ext;
        u32 attr;
    } cases[] = {
        {&rTestText::sDTI, "txt", 0},
        {&rTestNativeText::sDTI, "txt", ResourceAttr::Native},
        {&rTestTentativeData::sDTI, "dat", ResourceAttr::Tentative},
        {&rTestData::sDTI, "dat", 0},
        {&rTestNoFactory::sDTI, "txt", 0}, // from its parent's instance
    };
    // Extension and attributes are recorded per class in the table, so a file path can be built
    // before any resource of that class exists.
    for (const Case& c : cases) {
        const sResource::TypeInfo* type = mManager->findTypeInfo(c.dti);
        ASSERT_NE(type, nullptr) << c.dti->name();
        EXPECT_STREQ(type->mExt, c.ext) << c.dti->name();
        EXPECT_EQ(type->mAttr, c.attr) << c.dti->name();
    }
    // Neither the abstract class nor the base itself has an entry, so callers of findTypeInfo must
    // expect null.
    EXPECT_EQ(mManager->findTypeInfo(&rTestAbstract::sDTI), nullptr);
    EXPECT_EQ(mManager->findTypeInfo(&cResource::sDTI), nullptr);
    // A marker text: for a class without an entry the output must stay as it was.
    DvString path("unchanged");
    mManager->buildFilePath(path, &rTestAbstract::sDTI, "x");
    EXPECT_STREQ(path.text(), "unchanged");
    // The Native attribute selects the nativePC folder, and the class's extension is added to the
    // bare path.
    mManager->buildFilePath(path, &rTestNativeText::sDTI, "tex\\a");
    EXPECT_EQ(std::string(path.text()), engineRoot() + "\\nativePC\\tex\\a.txt");
}

TEST_F(ResourceManagerTest, ExtensionLookUpHonoursNativeBaseAndTentativeEntries) {
    // The extension is matched without regard to case, and the native class with the same "txt" is
    // passed over because the second argument is false.
    EXPECT_EQ(mManager->lookupTypeByExt("TXT", false, &cResource::sDTI)->mpDTI, &rTestText::sDTI);
    EXPECT_EQ(mManager->lookupTypeByExt("txt", true, &cResource::sDTI)->mpDTI, &rTestNativeText::sDTI);
    // Two classes share "dat". The tentative one gives way to the ordinary one, unless the base
    // asked for is the tentative class itself, as in the next check.
    EXPECT_EQ(mManager->lookupTypeByExt("dat", false, &cResource::sDTI)->mpDTI, &rTestData::sDTI);
    EXPECT_EQ(mManager->lookupTypeByExt("dat", false, &rTestTentativeData::sDTI)->mpDTI,
              &rTestTentativeData::sDTI);
    // The last argument limits the search to classes derived from it, so a known extension still
    // gives null under the wrong base.
    EXPECT_EQ(mManager->lookupTypeByExt("txt", false, &rTestArchive::sDTI), nullptr);
    EXPECT_EQ(mManager->lookupTypeByExt("zip", false, &cResource::sDTI), nullptr);
}

TEST_F(ResourceManagerTest, CreateByPathFindsTheClassFromTheExtension) {
    writeFile("resource/stage/s01.dat", "resource folder");
    writeFile("nativePC/stage/s01.txt", "native folder");
    const std::string root = engineRoot();
    // The folder name is matched without regard to case. Root, folder and extension are then
    // stripped, which leaves "stage\s01" as the resource's path.
    cResource* plain = mManager->createByPath((root + "\\RESOURCE\\stage\\s01.dat").c_str(), nullptr, 1);
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(plain->getDTI(), &rTestData::sDTI);
    EXPECT_STREQ(plain->mPath, "stage\\s01");
    cResource* native = mManager->createByPath((root + "\\nativePC\\stage\\s01.txt").c_str(), nullptr, 1);
    // Being under nativePC picks the native class, although "txt" also belongs to an ordinary one.
    ASSERT_NE(native, nullptr);
    EXPECT_EQ(native->getDTI(), &rTestNativeText::sDTI);
    EXPECT_EQ(static_cast<rTestText*>(native)->mText, "native folder");
    // Without an extension there is no way to choose a class; null comes back before any file is
    // opened, where a missing file would have been fatal. An unknown extension ends the same way.
    EXPECT_EQ(mManager->createByPath((root + "\\resource\\stage\\s01").c_str(), nullptr, 1), nullptr);
    EXPECT_EQ(mManager->createByPath((root + "\\resource\\stage\\s01.zip").c_str(), nullptr, 1), nullptr);
    cResource::release(plain);
    cResource::release(native);
}

TEST_F(ResourceManagerTest, CreateByPathCopiesOutsideFilesIntoTemp) {
    writeFile("outside/note.txt", "copied");
    // A file outside both folders has no resource path of its own, so it is copied under "temp"
    // with its name kept and loaded from there.
    cResource* copy = mManager->createByPath((engineRoot() + "\\outside\\note.txt").c_str(), nullptr, 1);
    ASSERT_NE(copy, nullptr);
    EXPECT_STREQ(copy->mPath, "temp\\note");
    EXPECT_EQ(static_cast<rTestText*>(copy)->mText, "copied");
    EXPECT_TRUE(std::filesystem::exists(root() / "resource" / "temp" / "note.txt"));
    cResource::release(copy);
}

TEST_F(ResourceManagerTest, BuildArchiveLoadsEveryDescribedArchive) {
    // The archive class is set for the whole program and cleared again after the build, so later
    // tests do not see it.
    setArchiveClass(&rTestArchive::sDTI);
    rTestArchive::sLoaded.clear();
    // An archive is loaded only if a description with ".xml" added to its name lies beside it.
    // "plain.arc" has none, and ".hidden" is passed over although it holds a description.
    writeFile("resource/top.arc.xml", "<x/>");
    writeFile("resource/top.arc", "a");
    writeFile("resource/sub/deep/inner.arc.xml", "<x/>");
    writeFile("resource/sub/deep/inner.arc", "b");
    writeFile("resource/sub/plain.arc", "no description");
    writeFile("resource/.hidden/skip.arc.xml", "<x/>");
    mManager->buildArchives();
    setArchiveClass(nullptr);
    EXPECT_TRUE(mManager->mBuildComplete);
    // The root's description keeps its leading backslash in the path; both are released at once.
    EXPECT_EQ(rTestArchive::sLoaded, (std::vector<std::string>{"\\top", "sub\\deep\\inner"}));
    EXPECT_EQ(mManager->countEntered(), 0u);
}

class SingleProcessorResourceTest : public ResourceFolderTest {
    // Set before the manager is built, which derives mForceBackGround from the processor count.
    void configureServices(FakeMainServices& services) override { services.mLogicalProcessors = 1; }
};

TEST_F(SingleProcessorResourceTest, EveryCreateDecodesSequentially) {
    EXPECT_TRUE(mManager->mForceBackGround);
    writeFile("resource/seq.txt", "x");
    // No flag asks for sequential decoding; the manager adds the attribute itself, and here even
    // to a resource that is no archive.
    cResource* resource = mManager->create(&rTestText::sDTI, "seq", ResourceLoadFlag::Background);
    ASSERT_NE(resource, nullptr);
    EXPECT_EQ(resource->mAttr & ResourceAttr::SequentialMembers, ResourceAttr::SequentialMembers);
    // The load may still be under way. The queue holds its own reference, so giving up the
    // caller's is allowed at any time.
    cResource::release(resource);
}

// An object with a resource pointer saved through the "resource" property type.
class ResourceHolder : public DvObject {
public:
    // The property stores the address of mpResource and reads and writes through it, so the holder
    // must outlive the list.
    void registerProperties(DvPropertyList* list) override {
        list->append(DvProperty(this, "mpTex", "resource", &mpResource));
    }
    cResource* mpResource = nullptr;
};

TEST_F(ResourceManagerTest, ResourcePropertyTypeWritesClassAndPathAndCreatesOnRead) {
    writeFile("resource/tex/a.txt", "x");
    ResourceHolder holder;
    DvPropertyList list;
    holder.registerProperties(&list);
    DvProperty* entry = list.findByName("mpTex");
    ASSERT_NE(entry, nullptr);
    CustomPropertyType* type = getCustomPropertyType(entry->type());
    ASSERT_NE(type, nullptr);
    EXPECT_STREQ(type->getName(), "resource");

    // Larger than needed: this type fills two pairs and returns that number.
    PropertyTextPair pairs[4] = {};
    ASSERT_EQ(type->toTexts(*entry, pairs), 2u);
    EXPECT_STREQ(pairs[0].label, "rtype");
    // A null pointer is written as the class name "null" with an empty path, so it still takes two
    // pairs.
    EXPECT_STREQ(pairs[0].text, "null");
    EXPECT_STREQ(pairs[1].text, "");

    // The labels are null here: on reading, the pairs are taken by position, class name first and
    // path second.
    const PropertyTextPair input[2] = {{nullptr, "rTestText"}, {nullptr, "tex\\a"}};
    type->fromTexts(*entry, input, 2);
    ASSERT_NE(holder.mpResource, nullptr);
    // Reading creates the resource and leaves its single reference with the property's pointer.
    EXPECT_EQ(holder.mpResource->mRefCount, 1);
    ASSERT_EQ(type->toTexts(*entry, pairs), 2u);
    EXPECT_STREQ(pairs[0].text, "rTestText");
    EXPECT_STREQ(pairs[1].label, "path");
    EXPECT_STREQ(pairs[1].text, "tex\\a");

    // An unknown class clears the pointer and drops the reference held.
    const PropertyTextPair unknown[2] = {{nullptr, "rNoSuchClass"}, {nullptr, "tex\\a"}};
    type->fromTexts(*entry, unknown, 2);
    EXPECT_EQ(holder.mpResource, nullptr);
    // The pointer held the last reference, so an empty table proves that it was released and not
    // merely overwritten.
    EXPECT_EQ(mManager->countEntered(), 0u);
}

} // namespace
