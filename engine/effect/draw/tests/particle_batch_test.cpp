// How particle draws record: the texture set, draw parameters and light block of the draw packet,
// and one quad's vertices and command in the view's batch.
#include "engine/effect/draw/particle_batch.h"

#include "engine/core/math/vector_math.h"
#include "engine/effect/draw/tests/particle_batch_fakes.h"
#include "engine/effect/generator/tests/inert_generator.h"
#include "engine/effect/particle/effect_joint_slot.h"
#include "engine/effect/resource/effect_list.h"
#include "engine/effect/unit/effect_unit.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <vector>

namespace {

using batch_test::FixedView;
using batch_test::RecordingBatch;

// Texture objects the batch only stores: they are never read through.
alignas(16) u8 gBatchTextureBytes[3][64];
// Callers compare these pointers by identity, so what matters is that each `k` from 0 to 2 gives a
// different address; the array has no fourth entry.
rTexture* batchTexture(u32 k) {
    return reinterpret_cast<rTexture*>(gBatchTextureBytes[k]);
}

// Wires one generator to an owner, an element info and a particle block, so that a test only
// changes the field it is about. Batches begun through it land in `recorder`, unless a test puts a
// second RecordingBatch on top; that one takes over the view hooks until it goes out of scope and
// then hands them back.
class ParticleBatchTest : public testing::Test {
protected:
    ParticleBatchTest() : view(identityMatrix(), identityMatrix()) {
        generator.mpOwner = &owner;
        generator.mpElementInfo = &info;
        generator.mParticleBlock = block.view();
        // Three different values that a float holds exactly, so the parameters can be compared
        // with EXPECT_EQ and a swapped pair would show.
        info.mDrawParam[0] = 0.25f;
        info.mDrawParam[1] = 0.5f;
        info.mDrawParam[2] = 7.0f;
    }
    // Each call starts a new batch but returns the same list object, because the recorder hands
    // out its one `list`. References from two calls in one test are therefore aliases: anything
    // needed from the earlier batch must be read or copied before the next call.
    cPrim& begin() {
        cPrim* batch = beginParticleBatch(view.draw(), generator);
        EXPECT_NE(batch, nullptr);
        return *batch;
    }

    // Declared first so that the hooks are in place before the other members are built and are
    // taken down after those are gone.
    RecordingBatch recorder;
    FixedView view;
    uEffect owner;
    EffectElementInfo info;
    generator_test::TestBlock block;
    // Declared last and so destroyed first, while the owner, info and block it points to still
    // exist.
    generator_test::InertGenerator generator;
};

// The expected flags add up by slot: 1 for slot 0, 4 for slot 1 and 8 for slot 2, so slots 0 and 2
// give 9 and all three give 13. Parameters are expected just where slot 2 is bound and omit mode
// is off.
TEST_F(ParticleBatchTest, TheTextureSetNamesTheBoundSlotsAndPassesTheThirdTexturesParameters) {
    struct Case {
        const char* what;
        bool slot1, slot2, omit;
        u32 flags;
        bool params;
    } cases[] = {
        {"slot 0 alone", false, false, false, 1, false},
        {"slot 1 bound", true, false, false, 5, false},
        {"slot 1 empty, slot 2 bound", false, true, false, 9, true},
        {"all three", true, true, false, 13, true},
        {"texture omit mode binds slot 0 alone, no parameters", true, true, true, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        info.mpTexture[0] = batchTexture(0);
        info.mpTexture[1] = c.slot1 ? batchTexture(1) : nullptr;
        info.mpTexture[2] = c.slot2 ? batchTexture(2) : nullptr;
        // Written in every case, also when false, so that each case sets its own mode whatever the
        // order of the table.
        owner.setFlag(uBaseEffect::kModeTextureOmit, c.omit);
        // A new batch per case drops the previous attachments. Without it the parameters of "all
        // three" could still be there when the omit case expects none.
        cPrim& batch = begin();
        generator.setupDrawPacket(batch, view.draw());
        const PrimTexEntry& entry = batch.textureEntry();
        EXPECT_EQ(entry.mFlags, c.flags);
        EXPECT_EQ(entry.mpObjects[0], batchTexture(0));
        EXPECT_EQ(entry.mpObjects[1], c.slot1 && !c.omit ? batchTexture(1) : nullptr);
        EXPECT_EQ(entry.mpObjects[2], c.slot2 && !c.omit ? batchTexture(2) : nullptr);
        EXPECT_NE(batch.textureHandle(), 0u);
        const f32* params = batch.extras().mpTextureParams;
        ASSERT_EQ(params != nullptr, c.params);
        EXPECT_EQ(batch.extras().mAttached, c.params ? 1u : 0u);
        if (params) {
            EXPECT_EQ(params[0], 0.25f);
            EXPECT_EQ(params[1], 0.5f);
            EXPECT_EQ(params[2], 7.0f);
        }
    }
}

TEST_F(ParticleBatchTest, ElementsWithTheSameTexturesShareOneTextureSet) {
    info.mpTexture[0] = batchTexture(0);
    info.mpTexture[1] = batchTexture(1);
    cPrim& batch = begin();
    generator.setupDrawPacket(batch, view.draw());
    const u32 first = batch.textureHandle();
    const u32 used = recorder.texHandles.usedCount();
    generator_test::InertGenerator other;
    // A copy at another address with equal texture pointers: sharing has to come from the
    // textures, not from the identity of the element info.
    EffectElementInfo same = info;
    other.mpElementInfo = &same;
    cPrim& again = begin();
    other.setupDrawPacket(again, view.draw());
    // `again` is the same object as `batch`, so the comparison works only because `first` was
    // saved as a number beforehand.
    EXPECT_EQ(again.textureHandle(), first);
    EXPECT_EQ(recorder.texHandles.usedCount(), used);
    // A different set is a new entry.
    same.mpTexture[1] = batchTexture(2);
    // Set up a second time without beginning a new batch: the later setup replaces the handle the
    // list holds.
    other.setupDrawPacket(again, view.draw());
    EXPECT_NE(again.textureHandle(), first);
}

// The slot's matrix has no rotation, so the expected position is its translation plus the light's
// offset: 10 + 1, 20 + 2, 30 + 3. The colour's low byte is red, giving 255 / 255 = 1 in b[4], and
// the next is green, 128 / 255 in b[5]. The top byte, 0x99, does not reach the block: b[7] stays
// 0.
TEST_F(ParticleBatchTest, TheLightBlockCarriesThePositionAtTheSlotTheColourInUnitsAndTheMode) {
    EffectJointSlot slot;
    slot.mPrimaryMatrix = identityMatrix();
    slot.mPrimaryMatrix.m[3][0] = 10.0f;
    slot.mPrimaryMatrix.m[3][1] = 20.0f;
    slot.mPrimaryMatrix.m[3][2] = 30.0f;
    generator.mpJointSlot = &slot;
    GeneratorLight light{};
    light.mOffset = {1.0f, 2.0f, 3.0f, 0.0f};
    light.mColor = 0x990080FFu; // red 255, green 128, blue 0
    light.mParam0 = 4.5f;
    light.mParam1 = -2.0f;
    generator.mpLightColor = &light;
    struct Case {
        u32 mode, word;
    } modes[] = {{0, 0}, {2, 2}, {3, 1}, {5, 1}, {15, 1}};
    for (const Case& m : modes) {
        SCOPED_TRACE(m.mode);
        // The mode sits in bits 8-11. The byte below and some higher bits are set as well, so
        // reading too wide a field would give a wrong mode; mode 3 makes the word 0xF0F003FF.
        block.u32At(24, 0xF0F000FFu | (m.mode << 8));
        cPrim& batch = begin();
        generator.setupDrawPacket(batch, view.draw());
        const f32* b = batch.extras().mpLightBlock;
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(batch.extras().mAttached, 1u);
        EXPECT_FLOAT_EQ(b[0], 11.0f);
        EXPECT_FLOAT_EQ(b[1], 22.0f);
        EXPECT_FLOAT_EQ(b[2], 33.0f);
        EXPECT_EQ(b[3], 0.0f);
        EXPECT_FLOAT_EQ(b[4], 1.0f);
        EXPECT_FLOAT_EQ(b[5], 128.0f / 255.0f);
        EXPECT_EQ(b[6], 0.0f);
        EXPECT_EQ(b[7], 0.0f);
        EXPECT_EQ(b[8], 4.5f);
        EXPECT_EQ(b[9], -2.0f);
        u32 word;
        // The mode word is stored as raw bits in a float slot, so it is copied out bytewise; a
        // numeric conversion would change it. Only its low four bits are compared.
        std::memcpy(&word, &b[10], 4);
        EXPECT_EQ(word & 0xFu, m.word);
    }
    // With no light the new batch must carry no block, although the previous batch on the same
    // list had one.
    generator.mpLightColor = nullptr;
    cPrim& batch = begin();
    generator.setupDrawPacket(batch, view.draw());
    EXPECT_EQ(batch.extras().mpLightBlock, nullptr);
    // `slot` is a local and dies before the fixture's generator does, so the pointer is cleared to
    // keep it from dangling.
    generator.mpJointSlot = nullptr;
}

TEST_F(ParticleBatchTest, AQuadCopiesItsVerticesAndFillsTheCommandWords) {
    info.mpTexture[0] = batchTexture(0);
    cPrim& batch = begin();
    generator.setupDrawPacket(batch, view.draw());
    // Four vertices of eight words, 128 bytes in all. Every word differs, so a vertex copied to
    // the wrong place fails the memcmp.
    u32 vertices[32];
    for (u32 k = 0; k < 32; ++k)
        vertices[k] = 0x1000u + k;
    struct Case {
        const char* what;
        u32 key0, key1;
        bool billboard;
        s32 depth;
        u32 state;
        bool features;
    } cases[] = {
        {"billboard vertices set bit 22", 0xFFFFFFFFu, 0x00000001u, true, 100, 0x00400001u, false},
        {"sized vertices clear it", 0x00000000u, 0x00400000u, false, 0x7FFE, 0x00000000u, false},
        {"a feature bit carries the feature block", 0x12345678u, 0x00000080u, true, 0, 0x00400080u, true},
        {"the top feature bits too", 0u, 0x80000000u, false, 5, 0x80000000u, true},
    };
    const u32 handle = batch.textureHandle();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const u32 before = recorder.commandCount();
        const u32 key[2] = {c.key0, c.key1};
        ASSERT_TRUE(appendParticleQuad(view.draw(), batch, vertices, key, c.depth, c.billboard));
        ASSERT_EQ(recorder.commandCount(), before + 1);
        const PrimRecord& r = recorder.command(before);
        // Bits 30-31 do not survive the list.
        const u32 flags = ((c.key0 & ~(0x3FFu << 16) & ~0x1Bu) | 0x4u | (handle << 16)) & 0x3FFFFFFFu;
        // Key word 0 gives up bits 16-25 to the texture handle and loses bits 0, 1, 3 and 4, while
        // bit 2 is forced on. A key of 0xFFFFFFFF thus becomes 0x3C00FFE4 with the handle put in
        // at bit 16, and a key of 0 becomes 4 plus the handle.
        EXPECT_EQ(r.mFlags, flags);
        EXPECT_EQ(r.mState, c.state);
        // From the top: batch type from bit 27, depth in bits 12-26, the low 12 bits of the batch
        // key below. Depth 100 adds 0x64000. Depth has 15 bits, so a value above 0x7FFF would
        // spill into the type; 0x7FFE tests close to that limit.
        EXPECT_EQ(r.mSortKey,
                  ((batch.mBatchType << 15 | static_cast<u32>(c.depth)) << 12) | (batch.mBatchKey & 0xFFFu));
        EXPECT_EQ(r.mpBuffer, batch.buffer());
        EXPECT_EQ(r.mpStateBlock != nullptr, c.features);
        EXPECT_EQ(r.mVertexCount, 4u);
        EXPECT_EQ(r.mIndexCount, 6u);
        EXPECT_EQ(std::memcmp(r.mpVertices, vertices, sizeof vertices), 0);
    }
    // One feature block a batch, shared by its primitives.
    EXPECT_EQ(recorder.command(2).mpStateBlock, recorder.command(3).mpStateBlock);
    EXPECT_EQ(batch.mBatchType, generator.mPrimitiveType);
    // The owner's address is the batch key with its low byte shifted away, so quads of one owner
    // get the same low bits in their sort keys.
    EXPECT_EQ(batch.mBatchKey, static_cast<u32>(reinterpret_cast<std::uintptr_t>(&owner) >> 8));
}

// Slot 2 is bound so that the batch has texture parameters to name, and bit 5 in key word 1 is
// what makes the quad ask for a feature block.
TEST_F(ParticleBatchTest, TheFeatureBlockNamesTheAttachedBlocks) {
    info.mpTexture[0] = batchTexture(0);
    info.mpTexture[2] = batchTexture(2);
    cPrim& batch = begin();
    generator.setupDrawPacket(batch, view.draw());
    const u32 vertices[32] = {};
    const u32 key[2] = {0, 0x20u};
    ASSERT_TRUE(appendParticleQuad(view.draw(), batch, vertices, key, 1, true));
    const auto* block = static_cast<const PrimFeatureBlock*>(recorder.command(0).mpStateBlock);
    ASSERT_NE(block, nullptr);
    // The block points at the batch's own parameters instead of holding a copy. This has to be
    // checked before the next begin(), which clears the extras of this same list.
    EXPECT_EQ(reinterpret_cast<const f32*>(block->mpValue657), batch.extras().mpTextureParams);
    // A new batch builds its own.
    cPrim& next = begin();
    EXPECT_EQ(next.extras().mpTextureParams, nullptr);
    // No setup ran for this batch, yet the feature bit alone still gets it a block, at a new
    // address.
    ASSERT_TRUE(appendParticleQuad(view.draw(), next, vertices, key, 1, true));
    EXPECT_NE(recorder.command(1).mpStateBlock, block);
}

TEST_F(ParticleBatchTest, QuadsStopWhenTheVertexPoolIsUsedUp) {
    // From here on `small` receives the batches. Its record count keeps the large default, so the
    // vertex pool is what runs out first.
    RecordingBatch small(0x20000 + 200); // one full slice, then 200 bytes
    cPrim* batch = beginParticleBatch(view.draw(), generator);
    ASSERT_EQ(batch, &small.list);
    const u32 vertices[32] = {};
    const u32 key[2] = {0, 0};
    u32 drawn = 0;
    // The bound of 10000 only ends the loop should the pool never refuse a quad.
    while (drawn < 10000 && appendParticleQuad(view.draw(), *batch, vertices, key, 1, true))
        ++drawn;
    // 0x20000 / 128 = 1024 quads fill the first slice. The 200 bytes after it hold one more and
    // leave 72, too few for another.
    EXPECT_EQ(drawn, 0x20000u / 128u + 1u);
    EXPECT_EQ(small.commandCount(), drawn);
}

TEST_F(ParticleBatchTest, AFullListDropsTheQuadAndKeepsItsVertexSpace) {
    // The pool has room for 1024 quads but the list for two commands, so the third quad fails on
    // the list alone.
    RecordingBatch small(0x20000, 2);
    cPrim* batch = beginParticleBatch(view.draw(), generator);
    ASSERT_EQ(batch, &small.list);
    const u32 vertices[32] = {};
    const u32 key[2] = {0, 0};
    EXPECT_TRUE(appendParticleQuad(view.draw(), *batch, vertices, key, 1, true));
    EXPECT_TRUE(appendParticleQuad(view.draw(), *batch, vertices, key, 1, true));
    const u32 committed = batch->buffer()->committedSize();
    EXPECT_FALSE(appendParticleQuad(view.draw(), *batch, vertices, key, 1, true));
    EXPECT_EQ(small.commandCount(), 2u);
    // A dropped quad must not move the committed size, or every refusal would use up vertex space
    // that no command refers to.
    EXPECT_EQ(batch->buffer()->committedSize(), committed);
}

// A strip takes two calls: the first hands out pool memory to write vertices into, the second
// records the command and commits that memory. Unlike a quad, its flags and state go in as given:
// 0x2 survives, and no texture handle is merged in.
TEST_F(ParticleBatchTest, AStripIsOneCommandOverItsVerticesCommittedOnlyWhenRecorded) {
    RecordingBatch small(0x20000, 2);
    cPrim* batch = beginParticleBatch(view.draw(), generator);
    ASSERT_EQ(batch, &small.list);
    struct Case {
        u32 flags, state;
        s32 depth;
        bool features;
    } cases[] = {{0xC0012345u, 0x00400001u, 0x7FFE, false}, {0x2u, 0x00000080u, 3, true}};
    for (const Case& c : cases) {
        const u32 before = small.commandCount();
        const u32 committed = batch->buffer()->committedSize();
        u8* out = beginParticleStrip(*batch, 6 * 32);
        ASSERT_NE(out, nullptr);
        for (u32 k = 0; k < 6 * 32; ++k)
            out[k] = static_cast<u8>(k);
        ASSERT_TRUE(appendParticleStrip(view.draw(), *batch, out, c.flags, c.state, c.depth, 6, 8));
        const PrimRecord& r = small.command(before);
        EXPECT_EQ(r.mFlags, c.flags & 0x3FFFFFFFu); // bits 30-31 do not survive the list
        EXPECT_EQ(r.mState, c.state);
        EXPECT_EQ(r.mSortKey, ((batch->mBatchType << 15 | static_cast<u32>(c.depth)) << 12) |
                                  (batch->mBatchKey & 0xFFFu));
        // The command points at the memory that was handed out, so the vertices are not copied
        // again.
        EXPECT_EQ(r.mpVertices, out);
        EXPECT_EQ(r.mVertexCount, 6u);
        EXPECT_EQ(r.mIndexCount, 8u);
        EXPECT_EQ(r.mpStateBlock != nullptr, c.features);
        EXPECT_EQ(batch->buffer()->committedSize(), committed + 6 * 32);
    }
    // The list is full: the strip is dropped and its vertex space given back to the next one.
    const u32 committed = batch->buffer()->committedSize();
    u8* out = beginParticleStrip(*batch, 64);
    ASSERT_NE(out, nullptr);
    EXPECT_FALSE(appendParticleStrip(view.draw(), *batch, out, 0, 0, 1, 2, 4));
    EXPECT_EQ(small.commandCount(), 2u);
    EXPECT_EQ(batch->buffer()->committedSize(), committed);
    // The refused strip committed nothing, so the next request of the same size gets the same
    // address.
    EXPECT_EQ(beginParticleStrip(*batch, 64), out);
}

// Compares the run with the same quads appended one by one, both in the commands and in how the
// pool is left, and covers either limit being reached midway.
TEST_F(ParticleBatchTest, ARunOfQuadsRecordsEachAsOneQuadWouldUpToTheFirstThatDoesNotFit) {
    constexpr u32 kCells = 40; // more than one stamping pass
    // Each pair is two vertices, 64 bytes. One more pair than cells is needed because the last
    // cell, 39, also uses pair 40.
    u32 pairs[kCells + 1][16];
    for (u32 c = 0; c <= kCells; ++c)
        for (u32 w = 0; w < 16; ++w)
            pairs[c][w] = c << 8 | w;
    // Cell c: pairs c and c + 1, as the rows of a grid share them.
    ParticleQuadCell cells[kCells];
    for (u32 c = 0; c < kCells; ++c)
        cells[c] = {pairs[c], pairs[c + 1], static_cast<s32>(c * 100)};
    struct Case {
        const char* what;
        // `recorded` is what still fits after the `before` filler quads: 10 records less 3 leave
        // 7, and 1025 quads of pool less 1000 leave 25.
        u32 vertexBytes, records, before, recorded;
    } cases[] = {
        {"room for all", 0x20000, 64, 0, kCells},
        {"the list ends inside the run", 0x20000, 10, 3, 7},
        // 1,024 quads fill the first slice, the second holds one.
        {"the vertex pool ends inside the run", 0x20000 + 200, 2000, 1000, 25},
    };
    const u32 key[2] = {0x12345678u, 0x80u}; // a feature bit: the command names the feature block
    const u32 filler[32] = {};
    // Where each quad's vertices land in the pool, and the slice left at the end.
    struct Layout {
        // Offsets from the pool's base, since two recorders have their pools at different
        // addresses and raw pointers could not be compared.
        std::vector<std::ptrdiff_t> at;
        // These catch a run that leaves space granted or committed beyond what single quads would,
        // even when all vertices land in the right places.
        u32 granted = 0, committed = 0;
        bool operator==(const Layout&) const = default;
    };
    const auto layoutOf = [](const RecordingBatch& recorder) {
        Layout layout;
        for (u32 k = 0; k < recorder.commandCount(); ++k)
            layout.at.push_back(static_cast<const u8*>(recorder.command(k).mpVertices) -
                                recorder.buffers.base());
        layout.granted = recorder.list.buffer()->grantedSize();
        layout.committed = recorder.list.buffer()->committedSize();
        return layout;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The same quads one at a time: the run must leave the pool as they do.
        Layout single;
        {
            // Lives only in this block, so its hooks are gone before `small` installs its own. The
            // layout it leaves behind holds plain numbers and outlasts it.
            RecordingBatch one(c.vertexBytes, c.records);
            cPrim* batch = beginParticleBatch(view.draw(), generator);
            ASSERT_EQ(batch, &one.list);
            for (u32 k = 0; k < c.before; ++k)
                ASSERT_TRUE(appendParticleQuad(view.draw(), *batch, filler, key, 1, false, true));
            // Stops at the first refusal, as the run does; going on would compare a different set
            // of quads.
            for (const ParticleQuadCell& cell : cells)
                if (!appendParticleQuad(view.draw(), *batch, cell.mpFirstPair, cell.mpSecondPair, key,
                                        cell.mDepth, false, true))
                    break;
            single = layoutOf(one);
        }
        RecordingBatch small(c.vertexBytes, c.records);
        cPrim* batch = beginParticleBatch(view.draw(), generator);
        ASSERT_EQ(batch, &small.list);
        for (u32 k = 0; k < c.before; ++k)
            ASSERT_TRUE(appendParticleQuad(view.draw(), *batch, filler, key, 1, false, true));
        EXPECT_EQ(appendParticleQuads(view.draw(), *batch, cells, kCells, key, false, true), c.recorded);
        EXPECT_TRUE(layoutOf(small) == single);
        ASSERT_EQ(small.commandCount(), c.before + c.recorded);
        EXPECT_EQ(batch->appendedCount(), c.before + c.recorded);
        // With filler this is a quad recorded singly, so the checks below also show that the run
        // shares flags and feature block with quads appended before it. With `before` at 0 it is
        // the run's own first quad.
        const PrimRecord& first = small.command(0);
        for (u32 k = 0; k < c.recorded; ++k) {
            const PrimRecord& r = small.command(c.before + k);
            EXPECT_EQ(r.mFlags, first.mFlags);
            EXPECT_EQ(r.mState, 0x80u);
            EXPECT_EQ(r.mSortKey, ((batch->mBatchType << 15 | k * 100) << 12) | (batch->mBatchKey & 0xFFFu));
            // The tag list keeps each key a second time in its pair array, and the two must agree.
            EXPECT_EQ(small.list.tagList()->pairBase()[c.before + k].mKey, r.mSortKey);
            EXPECT_EQ(r.mpBuffer, batch->buffer());
            EXPECT_NE(r.mpStateBlock, nullptr);
            EXPECT_EQ(r.mpStateBlock, first.mpStateBlock);
            EXPECT_EQ(r.mReserved, kPrimPolygonVertices);
            EXPECT_EQ(r.mVertexCount, 4u);
            EXPECT_EQ(r.mIndexCount, 6u);
            // Quad k holds pair k followed by pair k + 1. The shared pair is written again as the
            // first half of the next quad, since each command has four vertices of its own.
            EXPECT_EQ(std::memcmp(r.mpVertices, pairs[k], 64), 0);
            EXPECT_EQ(std::memcmp(static_cast<const u8*>(r.mpVertices) + 64, pairs[k + 1], 64), 0);
        }
    }
}

// A plain TEST, because the fixture's recorder would install hooks and there would be a batch to
// get.
TEST(ParticleBatchHooks, NoBatchWithoutTheViewLibrary) {
    ViewSystemHooks* previous = viewSystemHooks();
    setViewSystemHooks(nullptr);
    FixedView view(identityMatrix(), identityMatrix());
    generator_test::InertGenerator generator;
    // EXPECT and not ASSERT: a failed ASSERT would return before the hooks are restored and leave
    // later tests without them.
    EXPECT_EQ(beginParticleBatch(view.draw(), generator), nullptr);
    setViewSystemHooks(previous);
}

} // namespace
