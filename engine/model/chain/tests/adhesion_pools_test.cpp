/*
 * Checks how a uAdhesion hands out items and pieces from its fixed pools, what a fresh item
 * contains, how the setters pack its words, and how pieces are ordered in the linked list. Each
 * test builds its own unit and calls createPools before expecting any index; the index from
 * allocItem then names the item for the setters and for allocPiece. State carries on from step to
 * step within a test, so the order of the calls matters to the later expectations.
 */
#include "adhesion_test_rig.h"

#include "engine/core/reflection/property_list.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <vector>

// Named: a unity batch shares one anonymous namespace between the test files.
namespace adhesion_pools_test {

using adhesion_rig::fakeTexture;

TEST(AdhesionPoolsTest, ItemsComeFromTheHighestIndexDownUntilThePoolIsEmpty) {
    struct Case {
        u32 items, pieces;
    };
    // The sizes cover a single item with no pieces, where the first allocPiece must already fail,
    // and pools with fewer and with more pieces than items.
    for (const Case c : {Case{1, 0}, Case{5, 3}, Case{8, 16}}) {
        uAdhesion unit;
        ASSERT_TRUE(unit.createPools(c.items, c.pieces));
        EXPECT_EQ(unit.itemCount(), c.items);
        EXPECT_EQ(unit.pieceCount(), c.pieces);
        // Five items come out as 4, 3, 2, 1, 0, and the next request gives -1.
        for (u32 k = 0; k < c.items; ++k)
            EXPECT_EQ(unit.allocItem(), static_cast<s32>(c.items - 1 - k)) << c.items;
        EXPECT_EQ(unit.allocItem(), -1);
        // Item 0 can own the pieces because the loop above has handed out every item.
        for (u32 k = 0; k < c.pieces; ++k)
            EXPECT_EQ(unit.allocPiece(0), static_cast<s32>(c.pieces - 1 - k));
        EXPECT_EQ(unit.allocPiece(0), -1);
        // The refused request must not have added anything to the list.
        EXPECT_EQ(adhesion_rig::listLength(unit), c.pieces);

        unit.resetPools();
        EXPECT_EQ(unit.pieceList(), nullptr);
        EXPECT_EQ(unit.freeItemCount(), c.items);
        EXPECT_EQ(unit.freePieceCount(), c.pieces);
        // After a reset the order starts again at the top index, not where it stopped.
        EXPECT_EQ(unit.allocItem(), static_cast<s32>(c.items - 1));
    }
}

TEST(AdhesionPoolsTest, WithoutPoolsNothingIsHandedOut) {
    uAdhesion unit;
    // No createPools yet: both requests must report failure with -1.
    EXPECT_EQ(unit.allocItem(), -1);
    EXPECT_EQ(unit.allocPiece(0), -1);
    ASSERT_TRUE(unit.createPools(2, 0));
    EXPECT_EQ(unit.allocPiece(0), -1);
    // Pieces without items: a pool of its own, and no item handed out.
    ASSERT_TRUE(unit.createPools(0, 2));
    EXPECT_EQ(unit.allocItem(), -1);
    EXPECT_EQ(unit.freePieceCount(), 2u);
    // Creating again starts over; releasing leaves nothing.
    ASSERT_TRUE(unit.createPools(3, 2));
    // Index 2 is the top of the new pool of three, so nothing of the earlier pools remains.
    EXPECT_EQ(unit.allocItem(), 2);
    unit.releasePools();
    EXPECT_EQ(unit.itemCount(), 0u);
    EXPECT_EQ(unit.pieceCount(), 0u);
    EXPECT_EQ(unit.allocItem(), -1);
    EXPECT_EQ(unit.allocPiece(0), -1);
}

TEST(AdhesionPoolsTest, AFreshUnitAndItemHaveTheirDefaults) {
    uAdhesion unit;
    EXPECT_EQ(unit.getDrawMode(), 7u);
    EXPECT_EQ(unit.lightGroup(), 3u);
    DvPropertyList list;
    unit.registerProperties(&list);
    // The base's entries first, the light group last.
    const DvProperty* last = nullptr;
    u32 entries = 0;
    // Following mpNewer leaves the most recently registered entry in last; more than one entry
    // shows that the base registered its own too.
    for (const DvProperty* p = list.first(); p != nullptr; p = p->mpNewer, ++entries)
        last = p;
    ASSERT_NE(last, nullptr);
    EXPECT_GT(entries, 1u);
    EXPECT_STREQ(last->mName, "mLightGroup");

    ASSERT_TRUE(unit.createPools(1, 1));
    // Scribble over the item: allocation writes the defaults back.
    const s32 index = unit.allocItem();
    // The reference is read again after resetPools; with a pool of one, the next allocItem returns
    // the same slot, which the ASSERT_EQ on the index confirms.
    AdhesionItem& item = *unit.item(index);
    const u32 red = 0xFF0000FFu;
    unit.setItemColor(index, &red);
    unit.setItemParams(index, 2.0f, 2, 3.0f, 1, 2, 3);
    unit.resetPools();
    ASSERT_EQ(unit.allocItem(), index);
    EXPECT_EQ(item.mColor, 0x00FFFFFFu); // alpha 0: not drawn until a colour is set
    // Mode 1 in the low four bits and vertex value 256 in the upper half: 0x01000001.
    EXPECT_EQ(item.mFlags, 1u | (256u << 16));
    EXPECT_EQ(item.mCount, 16);
    EXPECT_EQ(item.mTexture2Params[2], 5.0f);
    EXPECT_EQ(item.mLightMask, 0xFFFFFFFFu);
    EXPECT_EQ(item.mBodyIndex, -1);
    EXPECT_EQ(item.mBodyPart, -1);
    EXPECT_EQ(item.mRenderWord, 0x20u);
    EXPECT_EQ(item.mFeatureWord, 0x80u);
    EXPECT_EQ(item.mUv1[0], 1.0f);
    EXPECT_EQ(item.mExtraConstants[3], 1.0f);
    EXPECT_EQ(item.mpTexture[0], nullptr);
}

TEST(AdhesionPoolsTest, ItemSettersPackTheirFields) {
    uAdhesion unit;
    ASSERT_TRUE(unit.createPools(1, 0));
    const s32 i = unit.allocItem();
    AdhesionItem& item = *unit.item(i);

    struct ModeCase {
        u32 mode, stored;
    };
    // Modes above 3 are stored as 3, so 4 and 200 give the same result.
    for (const ModeCase c : {ModeCase{0, 0}, ModeCase{3, 3}, ModeCase{4, 3}, ModeCase{200, 3}}) {
        unit.setItemParams(i, 0.5f, c.mode, 2.9f, 1.0f, 2.0f, 3.0f);
        EXPECT_EQ(item.mFlags & 0xFu, c.stored) << c.mode;
    }
    // The 2.9 passed as the count is truncated, not rounded.
    EXPECT_EQ(item.mCount, 2);
    EXPECT_EQ(item.mParam, 0.5f);
    EXPECT_EQ(item.mTexture2Params[1], 2.0f);

    unit.setItemFlags(i, 3, 2); // low bits only: bit 5 set, bit 6 clear
    EXPECT_EQ(item.mFlags & 0x60u, 0x20u);
    unit.setItemFlags(i, 0, 1);
    EXPECT_EQ(item.mFlags & 0x60u, 0x40u);
    unit.setItemVertexByte(i, 0xAB);
    unit.setItemVertexValue(i, 0x1234);
    // Reads from the top as vertex value 0x1234, vertex byte 0xAB, bit 6 from the last
    // setItemFlags call, and mode 3 from the last setItemParams call.
    EXPECT_EQ(item.mFlags, 0x1234AB43u);

    unit.setItemRenderWords(i, 0xC0000021u, 0x0);
    unit.setItemTarget(i, fakeTexture(0x100), fakeTexture(0x200), nullptr);
    // Bits 30 and 31 of 0xC0000021 are dropped.
    EXPECT_EQ(item.mRenderWord, 0x21u);
    // The feature word was just set to 0; the second texture alone brings 0x80 back, and setting
    // the target without one clears it again below.
    EXPECT_EQ(item.mFeatureWord, 0x80u);
    unit.setItemTarget(i, fakeTexture(0x100), nullptr, nullptr);
    EXPECT_EQ(item.mFeatureWord, 0u);
}

TEST(AdhesionPoolsTest, ThePieceListKeepsEachTextureAndEachItemTogether) {
    uAdhesion unit;
    ASSERT_TRUE(unit.createPools(4, 16));
    s32 items[4];
    for (s32& i : items)
        i = unit.allocItem();
    // Items 0 and 2 share a texture; the others have their own.
    unit.setItemTarget(items[0], fakeTexture(0x2000), nullptr, nullptr);
    unit.setItemTarget(items[1], fakeTexture(0x1000), nullptr, nullptr);
    unit.setItemTarget(items[2], fakeTexture(0x2000), nullptr, nullptr);
    unit.setItemTarget(items[3], fakeTexture(0x3000), nullptr, nullptr);
    // Each item appears three times, never twice in a row, so appending in call order would break
    // the grouping; the 12 pieces fit the pool of 16.
    for (s32 order : {0, 3, 1, 2, 0, 2, 3, 1, 0, 2, 1, 3})
        ASSERT_GE(unit.allocPiece(items[order]), 0);

    std::vector<const AdhesionItem*> seen;
    std::uintptr_t lastKey = 0;
    for (const AdhesionPiece* p = unit.pieceList(); p != nullptr; p = p->mpNext) {
        const auto key = reinterpret_cast<std::uintptr_t>(p->mpItem->mpTexture[0]);
        // Textures must ascend by pointer value: item 1 first, then items 0 and 2 in either order,
        // then item 3.
        EXPECT_GE(key, lastKey);
        lastKey = key;
        // An item is noted whenever a run of its pieces starts, so one split into two runs would
        // appear twice and push the size past 4.
        if (seen.empty() || seen.back() != p->mpItem)
            seen.push_back(p->mpItem);
        if (p->mpNext != nullptr) {
            EXPECT_EQ(p->mpNext->mpPrevious, p);
        }
    }
    // One run per item.
    EXPECT_EQ(seen.size(), 4u);
    EXPECT_EQ(adhesion_rig::listLength(unit), 12u);
}

} // namespace adhesion_pools_test
