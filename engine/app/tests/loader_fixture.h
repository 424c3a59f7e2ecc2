#pragma once

#include "engine/app/resource/resource_manager.h"
#include "engine/app/tests/loader_test_classes.h"
#include "engine/app/tests/loader_test_support.h"
#include "engine/app/tests/resource_test_support.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>

// A resource manager with the loader test classes; the gate is open again and the records are
// cleared whatever a test left behind, before the manager (and its loader) goes.
class LoaderTest : public ResourceFolderTest {
protected:
    void SetUp() override {
        registerLoaderTestClasses();
        rLoaderGate::open();
        rLoaderMember::resetRecords();
        ResourceFolderTest::SetUp();
    }
    void TearDown() override {
        rLoaderGate::open();
        ResourceFolderTest::TearDown();
        rLoaderMember::resetRecords();
    }

    cResource* background(DvDTI* dti, const std::string& path) {
        return mManager->create(dti, path.c_str(), ResourceLoadFlag::Background);
    }
    // Holds the loader thread inside the load of "gate" until the gate opens.
    cResource* holdLoader() {
        writeFile("resource/gate.lgt", "g");
        rLoaderGate::close();
        cResource* gate = background(&rLoaderGate::sDTI, "gate");
        rLoaderGate::waitUntilEntered();
        return gate;
    }
    // Stops the loader while it is held: the queued resources are made invalid before the gate
    // opens, so none of them is opened.
    void stopHeldLoader(const cResource* queued) {
        std::thread stopper([this] { mManager->stopLoader(); });
        EXPECT_TRUE(waitUntil([&] { return (queued->getState() & ResourceState::Invalid) != 0; }));
        rLoaderGate::open();
        stopper.join();
    }
};

// The chunks a "#" member recorded while a worker inflated it out of the ring: consecutive, at
// most one block each, covering its compressed bytes from `offset` (counted from the archive's
// first member) and never crossing the ring's end; true when one of them ends there.
inline bool expectChunksStayInTheRing(const rLoaderMember& member, u32 offset, u32 compressedSize) {
    EXPECT_FALSE(member.mChunks.empty()) << member.mPath;
    u32 next = offset;
    bool endedAtRingEnd = false;
    for (const auto& [start, length] : member.mChunks) {
        EXPECT_EQ(start, next) << member.mPath;
        EXPECT_LE(length, sResource::kBlockSize) << member.mPath;
        EXPECT_LE(start % sResource::kRingSize + length, sResource::kRingSize) << member.mPath;
        endedAtRingEnd |= (start + length) % sResource::kRingSize == 0;
        next = start + length;
    }
    EXPECT_EQ(next, offset + compressedSize) << member.mPath;
    return endedAtRingEnd;
}
