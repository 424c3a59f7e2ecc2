/*
 * Checks that an id leads back to its object for exactly as long as that object exists, and that
 * renewing a handle changes its generation while the id stays the same.
 */
#include "engine/collision/live_handle.h"
#include "engine/core/classes/object.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

using nCollisionUtil::cLiveHandle;

struct Followed : DvObject {
    cLiveHandle mHandle{this};
};

TEST(LiveHandleTest, AnObjectIsFoundWithItsGenerationOnlyWhileItLives) {
    auto a = std::make_unique<Followed>();
    auto b = std::make_unique<Followed>();
    const u32 id = a->mHandle.id();
    EXPECT_NE(id, 0u);
    EXPECT_NE(id, b->mHandle.id());
    u32 generation = 0;
    EXPECT_EQ(cLiveHandle::find(id, &generation), a.get());
    EXPECT_EQ(generation, a->mHandle.generation());
    EXPECT_NE(generation, 0u);

    a->mHandle.renew();
    u32 renewed = 0;
    EXPECT_EQ(cLiveHandle::find(id, &renewed), a.get());
    EXPECT_NE(renewed, generation);

    // Destroying the object destroys its mHandle member too, so the id finds nothing from here on.
    a.reset();
    EXPECT_EQ(cLiveHandle::find(id), nullptr);
    EXPECT_EQ(cLiveHandle::find(b->mHandle.id()), b.get());
    EXPECT_EQ(cLiveHandle::find(0), nullptr);
}

} // namespace
