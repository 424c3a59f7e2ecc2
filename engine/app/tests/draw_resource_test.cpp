/*
 * Checks the reference count that decides when a draw resource is deleted: it starts at 1, release
 * deletes at 0, decRef only counts down, and retire swaps an expected count for a final state that
 * tryAddRef refuses. Single-threaded tests fix these rules, and two further tests run them from
 * several threads at once. A derived class counts destructor calls, so a deletion can be observed
 * without touching the freed object. The CRC and the registered properties are checked as well.
 */
#include "engine/app/draw_resource.h"

#include "engine/core/reflection/property_list.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

// Records its deletion in a flag the test owns.
class WatchedDrawResource final : public nDraw::Resource {
public:
    // The counter is not owned and must outlive the resource, so the tests declare it first.
    explicit WatchedDrawResource(std::atomic<int>* deletions) : mpDeletions(deletions) {}
    ~WatchedDrawResource() override { mpDeletions->fetch_add(1); }

private:
    std::atomic<int>* mpDeletions;
};

TEST(DrawResource, StartsWithOneReferenceNeverUsedAndIsNotCreatableByType) {
    std::atomic<int> deletions{0};
    auto* resource = new WatchedDrawResource(&deletions);
    EXPECT_EQ(resource->refCount(), 1);
    EXPECT_EQ(resource->mRefFrame, -1);
    EXPECT_EQ(resource->mCRC, 0u);
    EXPECT_FALSE(nDraw::Resource::sDTI.isCreatable());
    EXPECT_EQ(nDraw::Resource::sDTI.newInstance(), nullptr);
    EXPECT_STREQ(nDraw::Resource::sDTI.parent()->name(), DvObject::sDTI.name());

    // Released once (never used by a frame): deleted at once.
    resource->release();
    EXPECT_EQ(deletions.load(), 1);
}

TEST(DrawResource, CountOperations) {
    std::atomic<int> deletions{0};
    auto* resource = new WatchedDrawResource(&deletions);

    EXPECT_TRUE(resource->tryAddRef());
    EXPECT_TRUE(resource->tryAddRef());
    EXPECT_EQ(resource->refCount(), 3);
    EXPECT_FALSE(resource->retire(2)); // the count is 3, not 2
    EXPECT_EQ(resource->refCount(), 3);

    EXPECT_EQ(resource->decRef(), 2);
    EXPECT_EQ(resource->decRef(), 1);
    EXPECT_TRUE(resource->retire(1));
    EXPECT_EQ(resource->refCount(), nDraw::Resource::kRetired);
    EXPECT_FALSE(resource->tryAddRef()); // never revived
    EXPECT_EQ(resource->refCount(), nDraw::Resource::kRetired);

    // A release that does not reach 0 deletes nothing; decRef never deletes.
    resource->RefCount.store(2);
    // The count goes from 2 to 1 here, then decRef takes it to 0 with the object still alive, so
    // the test has to delete it itself.
    resource->release();
    EXPECT_EQ(deletions.load(), 0);
    EXPECT_EQ(resource->decRef(), 0);
    EXPECT_EQ(deletions.load(), 0);
    delete resource;
}

TEST(DrawResource, ComputeCrcFeedsWholeWordsMostSignificantByteFirst) {
    const u8 bytes[8] = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08};
    std::atomic<int> deletions{0};
    WatchedDrawResource resource(&deletions);
    struct Case {
        u32 length;
        u32 crc;
    };
    const Case cases[] = {{8, 0xB91CD129u}, {7, 0x8F1B9777u}, {0, 0xFFFFFFFFu}};
    for (const Case& c : cases) {
        // One resource serves all the cases, so each call has to start afresh: length 0 must give
        // 0xFFFFFFFF and not keep the 0x8F1B9777 left by length 7.
        resource.computeCRC(bytes, c.length);
        EXPECT_EQ(resource.mCRC, c.crc) << c.length;
    }
}

TEST(DrawResource, PropertiesOfTheResourceGroup) {
    std::atomic<int> deletions{0};
    WatchedDrawResource resource(&deletions);
    resource.mRefFrame = 12;
    resource.mCRC = 0xCAFEF00Du;
    DvPropertyList list;
    resource.registerProperties(&list);
    struct Entry {
        const char* name;
        u32 flags;
    };
    const Entry expected[] = {
        {"Resource", 0x60019u}, {"RefCount", 0x3000au}, {"mRefFrame", 0x3000au}, {"mCRC", 0x30006u}};
    // Has to stop the test on a mismatch: the loop below runs to the list's own count and would
    // read past the array if the list were longer.
    ASSERT_EQ(list.count(), std::size(expected));
    for (u32 i = 0; i < list.count(); ++i) {
        EXPECT_STREQ(list.getAt(i)->mName, expected[i].name);
        EXPECT_EQ(list.getAt(i)->mFlags, expected[i].flags) << expected[i].name;
    }
    // Index 0 is the group entry, so the values start at 1.
    EXPECT_EQ(list.getAt(1)->getU32(), 1u);
    EXPECT_EQ(list.getAt(2)->getU32(), 12u);
    EXPECT_EQ(list.getAt(3)->getU32(), 0xCAFEF00Du);
}

TEST(DrawResource, ThreadsSharingAndReleasingLoseNoCount) {
    std::atomic<int> deletions{0};
    auto* resource = new WatchedDrawResource(&deletions);
    constexpr int kThreads = 4;
    constexpr int kRounds = 20000;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([resource] {
            for (int i = 0; i < kRounds; ++i) {
                if (resource->tryAddRef())
                    resource->release(); // never the last: the test holds one
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    // A round either adds and releases or does neither, so over 4 x 20000 rounds a lost update
    // shows as a count other than 1.
    EXPECT_EQ(resource->refCount(), 1);
    EXPECT_EQ(deletions.load(), 0);
    resource->release();
    EXPECT_EQ(deletions.load(), 1);
}

TEST(DrawResource, RetireRacesWithSharingAndWinsOnlyAtTheCachesOwnReference) {
    std::atomic<int> deletions{0};
    auto* resource = new WatchedDrawResource(&deletions);
    std::atomic<bool> retired{false};
    std::atomic<int> addsAfterRetire{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 3; ++t) {
        threads.emplace_back([&] {
            while (!retired.load()) {
                if (resource->tryAddRef()) {
                    // A successful add keeps the count at 2 or more until decRef, so retire(1)
                    // cannot succeed in between. Seeing the flag set here would mean that the add
                    // went through on a retired resource.
                    if (retired.load())
                        addsAfterRetire.fetch_add(1);
                    resource->decRef();
                }
            }
        });
    }
    // The cache's own reference is the only one left whenever the exchange from 1 succeeds.
    while (!resource->retire(1)) {
    }
    // Set only once the exchange has succeeded. It also ends the workers' loops, so it has to come
    // before the joins.
    retired.store(true);
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(resource->refCount(), nDraw::Resource::kRetired);
    EXPECT_EQ(addsAfterRetire.load(), 0);
    EXPECT_FALSE(resource->tryAddRef());
    delete resource;
}

} // namespace
