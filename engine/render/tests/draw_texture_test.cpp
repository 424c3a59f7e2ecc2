/*
 * Exercises a texture through its CPU-side calls: lock pitches and pointers, refused locks and
 * sizes, aligned allocation and class registration. Each test builds its own textures, and bytes
 * written through a lock are read back through pixels() or a second lock. A granted lock has to be
 * paired with unlock(), because the next lock of that level is refused until then.
 */
#include "engine/render/draw_texture.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

TEST(DrawTexture, LockGivesRowsAtThePitchOfTheFormat) {
    struct Case {
        u32 format;
        u32 texelBytes;
    };
    // Format 21 takes four bytes a texel, so the 6 x 5 texture has a pitch of 24 and a slice of
    // 120; L8 gives 6 and 30.
    const Case cases[] = {{nDraw::Texture::kFormatL8, 1}, {21, 4}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        nDraw::Texture texture(6, 5, 1, 1, c.format, 1, 0, nullptr);
        EXPECT_EQ(texture.width(), 6u);
        EXPECT_EQ(texture.height(), 5u);
        // Width sits in the low 16 bits and height starts at bit 16, here 0x00050006.
        EXPECT_EQ(texture.sizeWord(), 6u | (5u << 16));

        nDraw::LockedRect locked;
        ASSERT_TRUE(texture.lock(&locked, 0, nDraw::Texture::kLockDiscard, nullptr));
        EXPECT_EQ(locked.pitch, 6 * c.texelBytes);
        EXPECT_EQ(locked.slicePitch, 5 * 6 * c.texelBytes);
        auto* rows = static_cast<u8*>(locked.pointer);
        // With four-byte texels this is byte 2 * 24 + 4 * 3 = 60, the first byte of the texel.
        rows[2 * locked.pitch + c.texelBytes * 3] = 0x7E; // texel (3, 2)
        texture.unlock(0);
        EXPECT_EQ(texture.pixels()[2 * 6 * c.texelBytes + 3 * c.texelBytes], 0x7E);

        // A rectangle starts the pointer at its corner.
        const Int4 rect{3, 2, 6, 5};
        // The byte written above must survive this lock, so it does not discard. Right and bottom
        // are exclusive: 6 and 5 equal the texture's size and are still accepted.
        ASSERT_TRUE(texture.lock(&locked, 0, nDraw::Texture::kLockNoOverwrite, &rect));
        EXPECT_EQ(*static_cast<u8*>(locked.pointer), 0x7E);
        texture.unlock(0);
    }
}

TEST(DrawTexture, LocksThatCannotBeGrantedAreRefused) {
    const std::vector<u8> initial = {1, 2, 3, 4, 5, 6, 7, 8};
    nDraw::Texture texture(4, 2, 1, 1, nDraw::Texture::kFormatL8, 1, 0, initial.data());
    EXPECT_EQ(std::vector<u8>(texture.pixels(), texture.pixels() + 8), initial);

    nDraw::LockedRect locked;
    // In order: right past the width, bottom past the height, a negative left, right before left,
    // and bottom above top.
    const Int4 outside[] = {{0, 0, 5, 2}, {0, 0, 4, 3}, {-1, 0, 2, 2}, {3, 0, 2, 2}, {0, 2, 4, 1}};
    for (const Int4& rect : outside)
        EXPECT_FALSE(texture.lock(&locked, 0, nDraw::Texture::kLockDiscard, &rect))
            << rect.left << "," << rect.top;
    // The texture was made with one level, so level 1 does not exist.
    EXPECT_FALSE(texture.lock(&locked, 1, nDraw::Texture::kLockDiscard, nullptr));
    EXPECT_FALSE(texture.lock(nullptr, 0, nDraw::Texture::kLockDiscard, nullptr));

    ASSERT_TRUE(texture.lock(&locked, 0, nDraw::Texture::kLockDiscard, nullptr));
    EXPECT_FALSE(texture.lock(&locked, 0, nDraw::Texture::kLockDiscard, nullptr)); // already locked
    texture.unlock(0);
    EXPECT_TRUE(texture.lock(&locked, 0, nDraw::Texture::kLockDiscard, nullptr));
    texture.unlock(0);

    // Sizes the size word cannot hold give an empty texture.
    nDraw::Texture tooWide(0x10000, 1, 1, 1, nDraw::Texture::kFormatL8, 1, 0, nullptr);
    // 0x4000 needs 15 bits, so the height is refused far below the limit that applies to the
    // width.
    nDraw::Texture tooHigh(1, 0x4000, 1, 1, nDraw::Texture::kFormatL8, 1, 0, nullptr);
    nDraw::Texture empty(0, 4, 1, 1, nDraw::Texture::kFormatL8, 1, 0, nullptr);
    for (nDraw::Texture* t : {&tooWide, &tooHigh, &empty}) {
        EXPECT_EQ(t->sizeWord(), 0u);
        EXPECT_FALSE(t->lock(&locked, 0, nDraw::Texture::kLockDiscard, nullptr));
    }
}

TEST(DrawTexture, AlignedNewAndTheTargetView) {
    for (size_t alignment : {size_t{16}, size_t{64}, size_t{256}}) {
        // The argument in brackets is an alignment, not an address to construct at.
        auto* texture =
            new (alignment) nDraw::Texture(16, 16, 1, 1, nDraw::Texture::kFormatL8, 1, 0, nullptr);
        ASSERT_NE(texture, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(texture) % alignment, 0u) << alignment;
        EXPECT_EQ(texture->renderTargetView()->mpTexture, texture);
        EXPECT_TRUE(texture->isKindOf(&nDraw::Resource::sDTI));
        texture->release(); // never used by a frame: deleted at once
    }
    // Calls the allocation function directly, so no constructor runs and a null result leaves
    // nothing to free.
    EXPECT_EQ(nDraw::Texture::operator new(sizeof(nDraw::Texture), 24), nullptr); // not a power of two

    // The registered classes: the factory makes default objects.
    DvObject* scene = nDraw::Scene::sDTI.newInstance();
    ASSERT_NE(scene, nullptr);
    EXPECT_EQ(static_cast<nDraw::Scene*>(scene)->mBGColor, 0xFF404040u);
    // The factory's object belongs to the caller, which deletes it through the base class.
    delete scene;
    EXPECT_STREQ(nDraw::Texture::sDTI.parent()->name(), "nDraw::Resource");
}

} // namespace
