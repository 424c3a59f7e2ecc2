/*
 * Draws particle buffers through a real context and checks what was recorded: commands, sort keys,
 * constant blocks, bound states and copied frame memory. An arena-kind test begins a buffer,
 * pushes particles or writes them through the cursors, then draws; a draw that records something
 * returns the context to idle, so one buffer can serve several cases in a loop. The node kind has
 * no begin step and keeps its quads after a draw. Commands pile up in the context during a test,
 * so the helpers search for the latest one. The key pair given to a draw holds the blend code from
 * bit 5 of word 0 and the draw flags in word 1.
 */
#include "engine/effect/gpu/gpu_particle_buffer.h"

#include "engine/effect/gpu/tests/gpu_particle_test_support.h"
#include "engine/render/device/gpu_texture.h"
#include "engine/render/device/texture_resource.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

namespace gpu_particle_draw_test {

using gpu_particle_test::GpuParticleFixture;

// The quad strip's indices built one quad at a time: two triangles each, joined by repeating the
// last index of one quad and the first of the next.
std::vector<u16> quadStrip(u32 quads) {
    // With q quads before it, a quad's own four indices start at position 6 x q: for two quads the
    // result is 0 1 2 3, 3 4, 4 5 6 7, 7, so quad 1 starts at position 6. Zero quads give an empty
    // list, which keeps the later back() calls valid. The vertex number is a u16, so it wraps from
    // quad 16384 on.
    std::vector<u16> out;
    for (u32 q = 0; q < quads; ++q) {
        const u16 v = static_cast<u16>(4 * q);
        if (q > 0) {
            // The joint makes triangles that share two equal corners and so cover no area. This
            // must read back() before the new quad's first index goes in, or the wrong index would
            // be repeated.
            out.push_back(out.back());
            out.push_back(v);
        }
        for (u16 k = 0; k < 4; ++k)
            out.push_back(static_cast<u16>(v + k));
    }
    // The strip ends on a repeated last index: 6 x quads - 1 in all.
    if (quads > 0)
        out.push_back(out.back());
    // For three quads the count is 4 + 6 + 6 + 1 = 17, the number the quad draw test expects in
    // its command.
    return out;
}

// Fields not set here are zero from the value initialisation, so byte comparisons of pushed
// particles start from known contents.
GpuParticleVertex particleAt(f32 x, f32 y, f32 z) {
    GpuParticleVertex v{};
    v.x = x;
    v.y = y;
    v.z = z;
    v.mColor = 0xFF808080u;
    return v;
}

// The node tests look at counts, states and the node's own parameters, so one fixed record is
// enough for each quad they push.
NodeStaticRecord nodeQuad() {
    NodeStaticRecord q{};
    q.mColor = 0xFFFFFFFFu;
    q.mSize = 8;
    return q;
}

// Adds filling and command lookup to the shared fixture. The lookups walk the context's commands
// by index up to mTagNum, so they see whatever has been recorded since the context was set up,
// including draws of earlier loop cases.
class GpuParticleDrawTest : public GpuParticleFixture {
protected:
    cDraw* ctx() { return view.draw(); }
    // Begins `buffer` and pushes particles at the depths (view-space -z) given.
    void fill(GpuParticleBuffer& buffer, const std::vector<f32>& depths) {
        // An ASSERT leaves only this helper, not the test that called it, and it needs a void
        // return type. The buffer must be idle here: a context that is still begun answers
        // kRefused. An empty depth list is useful too, as it leaves a begun context with no
        // particles.
        ASSERT_EQ(buffer.begin(ctx()), GpuParticleStatus::kOk);
        for (f32 d : depths) {
            // The default view looks along -z, so a depth of 10 becomes z = -10. With such a view
            // x and y play no part in the depth.
            const GpuParticleVertex v = particleAt(1.0f, 2.0f, -d);
            ASSERT_EQ(buffer.push(ctx(), &v), GpuParticleStatus::kOk);
        }
    }
    // The keys of the draw commands recorded so far.
    std::vector<u32> drawKeys() {
        // Keys come out in recording order, with other command types skipped. That order is what
        // lets a caller take back() as the key of the latest draw; on an empty list back() must
        // not be called.
        std::vector<u32> out;
        for (u32 k = 0; k < ctx()->mTagNum; ++k) {
            const DrawCommandType type = TestDrawSource::typeOf(*ctx(), k);
            if (type == DrawCommandType::IndexedDraw || type == DrawCommandType::Draw)
                out.push_back(ctx()->mpKeys[k].key);
        }
        return out;
    }
    const DrawIndexedRecord* lastIndexed() {
        // Each match overwrites the one before, so the last indexed draw wins. The result is null
        // if there was none, and it points at the recorded command itself rather than at a copy.
        const DrawIndexedRecord* found = nullptr;
        for (u32 k = 0; k < ctx()->mTagNum; ++k)
            if (TestDrawSource::typeOf(*ctx(), k) == DrawCommandType::IndexedDraw)
                found = &TestDrawSource::commandOf<DrawIndexedRecord>(*ctx(), k);
        return found;
    }
    const DrawPrimitiveRecord* lastDraw() {
        // Same search for draws without indices, which is how the point kind records its
        // particles.
        const DrawPrimitiveRecord* found = nullptr;
        for (u32 k = 0; k < ctx()->mTagNum; ++k)
            if (TestDrawSource::typeOf(*ctx(), k) == DrawCommandType::Draw)
                found = &TestDrawSource::commandOf<DrawPrimitiveRecord>(*ctx(), k);
        return found;
    }
    // The low 5 bits of the pass word are the pass and the 27 above are the sort value. In the
    // sorted passes that value is a 15-bit depth key over a 12-bit buffer serial: 15 + 12 + 5 =
    // 32.
    u32 pass() { return ctx()->mPassWord & 31u; }
    u32 sortValue() { return ctx()->mPassWord >> 5; }
};

TEST_F(GpuParticleDrawTest, AQuadDrawOfThreeParticlesCopiesTheirQuadsAndOneStripOfSeventeenIndices) {
    GpuParticleBuffer* buffer = sGpuParticle::createBuffer(4);
    ASSERT_NE(buffer, nullptr);
    fill(*buffer, {10.0f, 20.0f, 30.0f});
    // A reference, so the checks after the draw read the live context and see the reset that the
    // draw made.
    const GpuParticleContext& c = buffer->context(ctx());
    // Three particles take 3 x 4 vertices x 32 bytes = 384 bytes. The bytes and the two frame
    // offsets are saved before the draw, because drawing ends the batch and resets its context,
    // and the comparison must use what was there before.
    std::vector<u8> temporary(c.mpTempVertices, c.mpTempVertices + 384);
    const u32 vertexOffset = c.mVertexOffset;
    const u32 indexOffset = c.mIndexOffset;
    const u32 key[2] = {0, 0};
    // The depth key of 100 is given outright, so no depth is worked out from the particles here.
    ASSERT_EQ(buffer->draw(ctx(), 14, 3, key, 100), GpuParticleStatus::kOk);
    EXPECT_EQ(std::memcmp(frameVertices(vertexOffset), temporary.data(), 384), 0);
    const u16* indices = reinterpret_cast<const u16*>(frameIndices(indexOffset));
    // Checked twice: against a written-out list, and against quadStrip. The list guards the helper
    // itself, so a mistake shared by helper and buffer cannot pass unseen.
    EXPECT_EQ(std::vector<u16>(indices, indices + 17),
              (std::vector<u16>{0, 1, 2, 3, 3, 4, 4, 5, 6, 7, 7, 8, 8, 9, 10, 11, 11}));
    EXPECT_EQ(std::vector<u16>(indices, indices + 17), quadStrip(3));
    const DrawIndexedRecord* command = lastIndexed();
    ASSERT_NE(command, nullptr);
    EXPECT_EQ(command->indexCount, 17u);
    // The offset counts bytes while the command counts 16-bit indices, hence the division by 2.
    EXPECT_EQ(command->firstIndex, indexOffset / 2);
    EXPECT_EQ(command->records.stream->offsets[0], vertexOffset);
    EXPECT_EQ(command->records.stream->strides[0], 32u);
    EXPECT_EQ(shaderFlagsTopology(ctx()->mShaderFlags), static_cast<u32>(DrawTopology::TriangleStrip));
    EXPECT_EQ(c.mDrawn, 3u);
    EXPECT_EQ(c.mCount, 0u);
    EXPECT_EQ(c.mState, GpuParticleContext::kIdle);
}

TEST_F(GpuParticleDrawTest, TheStatusCodesOfADrawThatRecordsNothing) {
    GpuParticleBuffer* buffer = sGpuParticle::createBuffer(4);
    ASSERT_NE(buffer, nullptr);
    const u32 key[2] = {0, 0};
    // The order of these calls matters, since each status depends on the state the call before it
    // left: not begun, begun but empty, then begun with one particle.
    EXPECT_EQ(buffer->draw(ctx(), 16, 1, key, 0), GpuParticleStatus::kRefused); // not begun
    fill(*buffer, {});
    EXPECT_EQ(buffer->draw(ctx(), 16, 1, key, 0), GpuParticleStatus::kNothing);
    EXPECT_EQ(buffer->begin(ctx()), GpuParticleStatus::kRefused); // still begun
    const GpuParticleVertex v = particleAt(0.0f, 0.0f, -5.0f);
    ASSERT_EQ(buffer->push(ctx(), &v), GpuParticleStatus::kOk);
    // A depth key of -1 is refused as behind the view, but the batch survives: the next draw, with
    // key 0, succeeds without a new begin or push and records the single command counted at the
    // end.
    EXPECT_EQ(buffer->draw(ctx(), 16, 1, key, -1), GpuParticleStatus::kBehind);
    EXPECT_TRUE(drawKeys().empty());
    EXPECT_EQ(buffer->draw(ctx(), 16, 1, key, 0), GpuParticleStatus::kOk);
    EXPECT_EQ(drawKeys().size(), 1u);
}

TEST_F(GpuParticleDrawTest, WithDrawingSwitchedOffABegunContextReportsSuccessAndStaysBegun) {
    GpuParticleBuffer* buffer = sGpuParticle::createBuffer(4);
    ASSERT_NE(buffer, nullptr);
    fill(*buffer, {10.0f});
    // Switched off after the fill, so there is a begun batch holding one particle for the draw to
    // leave alone. The count stays 1 and a further begin is refused, which shows the particles
    // were neither drawn nor dropped.
    system->mDrawParticle = false;
    const u32 key[2] = {0, 0};
    EXPECT_EQ(buffer->draw(ctx(), 16, 1, key, 0), GpuParticleStatus::kOk);
    EXPECT_EQ(buffer->context(ctx()).mState, GpuParticleContext::kBegun);
    EXPECT_EQ(buffer->context(ctx()).mCount, 1u);
    EXPECT_EQ(buffer->begin(ctx()), GpuParticleStatus::kRefused);
    EXPECT_TRUE(drawKeys().empty());
}

TEST_F(GpuParticleDrawTest, APointDrawAskedForMoreThanWasPushedDrawsOnlyThePushed) {
    GpuParticleBuffer* buffer = sGpuParticle::createPointBuffer(8);
    ASSERT_NE(buffer, nullptr);
    fill(*buffer, {10.0f, 11.0f});
    const u32 key[2] = {0, 0};
    // Asks for 8 with 2 pushed, so the smaller number counts. A point is one vertex, not four, so
    // the command holds 2 vertices and has no index list.
    ASSERT_EQ(buffer->draw(ctx(), 16, 8, key, 0), GpuParticleStatus::kOk);
    const DrawPrimitiveRecord* command = lastDraw();
    ASSERT_NE(command, nullptr);
    EXPECT_EQ(command->vertexCount, 2u);
    EXPECT_EQ(buffer->context(ctx()).mDrawn, 2u);
    EXPECT_EQ(shaderFlagsTopology(ctx()->mShaderFlags), static_cast<u32>(DrawTopology::PointList));
}

// The reference is the clip scaled to 255 with the fraction dropped: 0.5 x 255 = 127.5 gives 127,
// and 1.0 gives 255. Zero and negative clips turn the test off, and then the compare and reference
// bits are not looked at.
TEST_F(GpuParticleDrawTest, TheAlphaClipSetsTheAlphaTest) {
    struct Case {
        f32 clip;
        bool on;
        u32 compare;
        u32 reference;
    } cases[] = {{0.5f, true, 4, 127}, {0.0f, false, 0, 0}, {-1.0f, false, 0, 0}, {1.0f, true, 4, 255}};
    GpuParticleBuffer* buffer = sGpuParticle::createBuffer(1);
    ASSERT_NE(buffer, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.clip);
        // Set before the draw, which reads it then. The case with the test off follows one with it
        // on, so a bit left over from the earlier draw would be noticed.
        system->mAlphaClip = c.clip;
        fill(*buffer, {10.0f});
        const u32 key[2] = {0, 0};
        ASSERT_EQ(buffer->draw(ctx(), 16, 1, key, 0), GpuParticleStatus::kOk);
        const u32 flags = ctx()->mShaderFlags;
        EXPECT_EQ((flags & DrawShaderFlag::kAlphaTest) != 0, c.on);
        if (c.on) {
            EXPECT_EQ((flags >> DrawShaderFlag::kCompareShift) & 0xFFu, c.compare);
            EXPECT_EQ((flags >> DrawShaderFlag::kReferenceShift) & 0xFFu, c.reference);
        }
    }
}

TEST_F(GpuParticleDrawTest, AutomaticReductionMovesNearParticlesToTheReductionPass) {
    // Each row after the first changes what is needed to rule the move in or out. The distance is
    // compared strictly: with the limit at 500, depth 499 moves from pass 16 to 18 and depth 500
    // stays.
    struct Case {
        const char* what;
        f32 depth;
        u32 blend;
        u32 flags;
        bool autoReduction;
        u32 pass;
        u32 expectedPass;
    } cases[] = {
        {"nearer than the distance", 499.0f, 0, 0, true, 16, 18},
        {"at the distance", 500.0f, 0, 0, true, 16, 16},
        {"blend code 1 reduces too", 10.0f, 1, 0, true, 16, 18},
        {"blend code 2", 499.0f, 2, 0, true, 16, 16},
        {"draw-flag bit 1", 499.0f, 0, 0x2, true, 16, 16},
        {"switched off", 499.0f, 0, 0, false, 16, 16},
        {"another pass", 499.0f, 0, 0, true, 14, 14},
    };
    GpuParticleBuffer* buffer = sGpuParticle::createBuffer(1);
    ASSERT_NE(buffer, nullptr);
    system->mReductionDist = 500;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        system->mAutoReduction = c.autoReduction;
        fill(*buffer, {c.depth});
        const u32 key[2] = {c.blend << 5, c.flags};
        // The depth key 32767 asks the draw to work out the depth from the first particle, which
        // is what gets compared with the reduction distance.
        ASSERT_EQ(buffer->draw(ctx(), c.pass, 1, key, 32767), GpuParticleStatus::kOk);
        EXPECT_EQ(pass(), c.expectedPass);
        ASSERT_FALSE(drawKeys().empty());
        // The pass is held in two places, the context's pass word and the top bits of the recorded
        // key, and both must name the pass after the move. back() is needed because keys of
        // earlier cases are still in the list.
        EXPECT_EQ(drawKeys().back() >> kDrawPassShift, c.expectedPass);
    }
}

TEST_F(GpuParticleDrawTest, TheSortKeyCarriesTheNearKeyOverTheBuffersIdentity) {
    // Made only so that two buffers are alive at once and their serials can be compared at the
    // end.
    GpuParticleBuffer* other = sGpuParticle::createBuffer(1);
    GpuParticleBuffer* buffer = sGpuParticle::createBuffer(1);
    ASSERT_TRUE(other != nullptr && buffer != nullptr);
    const u32 key[2] = {0, 0};
    // In a sorted pass a worked-out depth is turned round so that nearer particles get larger
    // keys: depth 300 gives 32767 - 300 = 32467, shifted up 12 bits over the serial. Pass 14 keeps
    // the plain depth 300 and fills the low 12 bits with ones instead of the serial. A given key
    // such as 1234 is used as it stands, whatever the particle's depth.
    struct Case {
        const char* what;
        u32 pass;
        s32 depth;
        f32 particleDepth;
        u32 sortValue;
    } cases[] = {
        {"a given key", 16, 1234, 10.0f, (1234u << 12) | buffer->serial()},
        {"a computed key", 20, 32767, 300.0f, ((32767u - 300) << 12) | buffer->serial()},
        {"a computed depth outside the sorted passes", 14, 32767, 300.0f, (300u << 12) | 0xFFFu},
        {"a depth key of 0 draws", 16, 0, 10.0f, buffer->serial()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fill(*buffer, {c.particleDepth});
        ASSERT_EQ(buffer->draw(ctx(), c.pass, 1, key, c.depth), GpuParticleStatus::kOk);
        EXPECT_EQ(sortValue(), c.sortValue);
        EXPECT_EQ(drawKeys().back() & kDrawSortValueMask, c.sortValue);
    }
    EXPECT_NE(other->serial(), buffer->serial());
}

TEST_F(GpuParticleDrawTest, ABlendCodePastTheTableTakesEntryOneAndClassOne) {
    GpuParticleBuffer* buffer = sGpuParticle::createBuffer(1);
    ASSERT_NE(buffer, nullptr);
    fill(*buffer, {10.0f});
    // Code 40 is beyond the last blend entry. The draw must fall back rather than index the table
    // with it.
    const u32 key[2] = {40u << 5, 0};
    ASSERT_EQ(buffer->draw(ctx(), 16, 1, key, 0), GpuParticleStatus::kOk);
    // The table holds parameter words, so the expected state is reached in two steps: word to
    // parameter index, then the value stored under that index.
    const u32 entry = ctx()->indexOf(system->blendStates().word(1));
    EXPECT_EQ(reinterpret_cast<uintptr_t>(ctx()->mStates.blend), ctx()->param(entry).value);
    // Class 1: the fog states take their first and second values.
    EXPECT_EQ(view.source.switchOf(*ctx(), GpuParticleParam::kFogState), 1);
    EXPECT_EQ(view.source.switchOf(*ctx(), GpuParticleParam::kFogStateB), 1);
}

// The blend-state entry the technique takes, by blend code and the context's alternate technique,
// for an arena kind and the node kind.
TEST_F(GpuParticleDrawTest, TheAlternateTechniqueShiftsTheBlendEntryBySeventeen) {
    // The alternate technique adds 17 before the range check. So 5 becomes 22 and 16 becomes 33,
    // the last entry, while 17 becomes 34, which is past the end and falls back to entry 1.
    // Without it, 33 is used directly and 40 falls back.
    struct Case {
        u32 blend;
        bool alternate;
        u32 entry;
    } cases[] = {{5, false, 5},  {5, true, 22}, {0, true, 17},  {16, false, 16},
                 {16, true, 33}, {17, true, 1}, {40, false, 1}, {33, false, 33}};
    GpuParticleBuffer* buffer = sGpuParticle::createBuffer(1);
    auto* node = static_cast<GpuParticleNodeBuffer*>(sGpuParticle::createNodeBuffer(1));
    ASSERT_TRUE(buffer != nullptr && node != nullptr);
    // One quad serves the whole loop, because a node buffer draws its last quads again when no new
    // ones were pushed. The arena buffer has to be filled anew for each case.
    ASSERT_EQ(node->pushQuad(nodeQuad()), GpuParticleStatus::kOk);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "blend " << c.blend << (c.alternate ? " alternate" : ""));
        // Must be set before the draw, which picks its entry by it. Each case sets it both ways,
        // so nothing carries over from the case before.
        ctx()->setAlternateTechnique(c.alternate);
        const uintptr_t expected = ctx()->param(ctx()->indexOf(system->blendStates().word(c.entry))).value;
        const u32 key[2] = {c.blend << 5, 0};
        fill(*buffer, {10.0f});
        ASSERT_EQ(buffer->draw(ctx(), 16, 1, key, 0), GpuParticleStatus::kOk);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(ctx()->mStates.blend), expected) << "quads";
        ASSERT_EQ(node->draw(ctx(), 16, 1, key, 0), GpuParticleStatus::kOk);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(ctx()->mStates.blend), expected) << "node";
    }
}

// Which of the context's scene textures the two particle texture parameters hold, by draw-flag
// bits 3 and 4 and kind; an entry nobody set binds no texture.
TEST_F(GpuParticleDrawTest, TheSceneTexturesComeFromTheContextsTableByDrawFlagBitsThreeAndFour) {
    // Every entry gets its own texture, so comparing pointers tells which entry was taken. The
    // vector owns them through unique_ptr, so their addresses stay the same as it grows; the
    // context is given plain pointers.
    std::vector<std::unique_ptr<nDraw::Texture>> textures;
    for (u32 entry : {0u, 1u, 3u, 4u, 10u, 25u}) {
        textures.emplace_back(new nDraw::Texture(1, 1, 1, 1, 39, 0, 0, nullptr, nullptr));
        ctx()->setSceneTexture(entry, textures.back().get());
    }
    auto held = [&](u32 parameter) {
        return reinterpret_cast<nDraw::Texture*>(ctx()->param(parameter).value);
    };
    // Bits 3 and 4 together make a choice of four: neither gives entry 3, bit 3 alone entry 0, bit
    // 4 alone entry 1, both entry 4. The last row adds bit 2 to show that it has no say here.
    struct Case {
        u32 flags;
        u32 entry;
    } cases[] = {{0, 3}, {0x8, 0}, {0x10, 1}, {0x18, 4}, {0x18 | 0x4, 4}};
    GpuParticleBuffer* buffer = sGpuParticle::createPointBuffer(1);
    auto* node = static_cast<GpuParticleNodeBuffer*>(sGpuParticle::createNodeBuffer(1));
    ASSERT_TRUE(buffer != nullptr && node != nullptr);
    ASSERT_EQ(node->pushQuad(nodeQuad()), GpuParticleStatus::kOk);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "flags " << std::hex << c.flags);
        const u32 key[2] = {0, c.flags};
        fill(*buffer, {10.0f});
        ASSERT_EQ(buffer->draw(ctx(), 16, 1, key, 0), GpuParticleStatus::kOk);
        EXPECT_EQ(held(GpuParticleParam::kSceneTexture), ctx()->sceneTexture(c.entry));
        // The second texture does not depend on the flags but on the kind: entry 25 for the arena
        // kinds, entry 10 for the node kind.
        EXPECT_EQ(held(GpuParticleParam::kSecondTexture), ctx()->sceneTexture(25));
        ASSERT_EQ(node->draw(ctx(), 16, 1, key, 0), GpuParticleStatus::kOk);
        EXPECT_EQ(held(GpuParticleParam::kSceneTexture), ctx()->sceneTexture(c.entry));
        EXPECT_EQ(held(GpuParticleParam::kSecondTexture), ctx()->sceneTexture(10));
    }
    // Without this the two second-texture checks could pass on one shared pointer.
    EXPECT_NE(ctx()->sceneTexture(25), ctx()->sceneTexture(10));
    // Flags 0 choose entry 3, now empty. The parameter must become null and not keep the texture
    // bound by the earlier draws, while the second texture is unaffected.
    ctx()->setSceneTexture(3, nullptr);
    const u32 key[2] = {0, 0};
    fill(*buffer, {10.0f});
    ASSERT_EQ(buffer->draw(ctx(), 16, 1, key, 0), GpuParticleStatus::kOk);
    EXPECT_EQ(held(GpuParticleParam::kSceneTexture), nullptr);
    EXPECT_EQ(held(GpuParticleParam::kSecondTexture), ctx()->sceneTexture(25));
}

// The options the draw flags pick, with and without the record's texture: bit 2 for the filter
// flag state (textured only), bits 18 and 8 for their own states.
TEST_F(GpuParticleDrawTest, TheDrawFlagsPickTheirStatesOptions) {
    const std::unique_ptr<nDraw::Texture> texels(new nDraw::Texture(1, 1, 1, 1, 39, 0, 0, nullptr, nullptr));
    rTexture resource;
    resource.mpTexture = texels.get();
    // Locals are destroyed in reverse order: this guard clears the pointer, then the resource goes
    // with nothing in it, then the unique_ptr frees the texture, its one owner. Being a
    // destructor, it also runs when an ASSERT leaves the test early.
    struct Untexture {
        rTexture& resource;
        ~Untexture() { resource.mpTexture = nullptr; }
    } untexture{resource};
    // Without a texture the filter flag state stays 1 even with bit 2 set; with one it is 3, or 2
    // when bit 2 is set. Bits 18 (0x40000) and 8 (0x100) each move their own state from 1 to 2,
    // textured or not.
    struct Case {
        bool textured;
        u32 flags;
        s32 texture, filterFlag, flag18, flag8;
    } cases[] = {
        {false, 0, 1, 1, 1, 1},      {false, 0x4 | 0x40000 | 0x100, 1, 1, 2, 2},
        {true, 0, 2, 3, 1, 1},       {true, 0x4, 2, 2, 1, 1},
        {true, 0x40000, 2, 3, 2, 1}, {true, 0x100, 2, 3, 1, 2},
    };
    GpuParticleBuffer* buffer = sGpuParticle::createBuffer(1);
    ASSERT_NE(buffer, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << (c.textured ? "textured" : "plain") << " flags " << std::hex << c.flags);
        fill(*buffer, {10.0f});
        const s32 origin[2] = {0, 0};
        const u32 values[3] = {0, 0, 0};
        // Given again for each case, with null for the plain ones, so that a case does not depend
        // on the texture of the one before.
        ASSERT_EQ(buffer->setDrawParams(ctx(), c.textured ? &resource : nullptr, origin, values),
                  GpuParticleStatus::kOk);
        const u32 key[2] = {0, c.flags};
        ASSERT_EQ(buffer->draw(ctx(), 16, 1, key, 0), GpuParticleStatus::kOk);
        EXPECT_EQ(view.source.switchOf(*ctx(), GpuParticleParam::kTextureState), c.texture);
        EXPECT_EQ(view.source.switchOf(*ctx(), GpuParticleParam::kFilterFlagState), c.filterFlag);
        EXPECT_EQ(view.source.switchOf(*ctx(), GpuParticleParam::kFlag18State), c.flag18);
        EXPECT_EQ(view.source.switchOf(*ctx(), GpuParticleParam::kFlag8State), c.flag8);
        if (c.textured) {
            EXPECT_EQ(ctx()->param(GpuParticleParam::kTexture).value,
                      reinterpret_cast<uintptr_t>(texels.get()));
        }
    }
}

TEST_F(GpuParticleDrawTest, TheBlendClassPicksTheFogStatesAndNoFogKeepsTheDefaults) {
    // Three classes show up in the rows: codes 0, 5 and 19 give fog states 2 and 0, codes 1, 24
    // and 28 give 1 and 1, codes 2 and 27 give 3 and 0. The last row repeats code 2 with draw-flag
    // bit 12 (0x1000), which leaves both states at 0.
    struct Case {
        u32 blend;
        u32 flags;
        s32 fog;
        s32 fogB;
    } cases[] = {{0, 0, 2, 0},  {5, 0, 2, 0},  {1, 0, 1, 1},  {2, 0, 3, 0},     {27, 0, 3, 0},
                 {28, 0, 1, 1}, {19, 0, 2, 0}, {24, 0, 1, 1}, {2, 0x1000, 0, 0}};
    GpuParticleBuffer* buffer = sGpuParticle::createBuffer(1);
    ASSERT_NE(buffer, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "blend " << c.blend << " flags " << c.flags);
        fill(*buffer, {10.0f});
        const u32 key[2] = {c.blend << 5, c.flags};
        ASSERT_EQ(buffer->draw(ctx(), 16, 1, key, 0), GpuParticleStatus::kOk);
        EXPECT_EQ(view.source.switchOf(*ctx(), GpuParticleParam::kFogState), c.fog);
        EXPECT_EQ(view.source.switchOf(*ctx(), GpuParticleParam::kFogStateB), c.fogB);
    }
}

TEST_F(GpuParticleDrawTest, TheDrawSelectsTheParticleProgramLayoutAndStatesByKind) {
    // The factory is a function pointer, so both kinds run through the same checks. They share the
    // layout and the technique; what differs is the shape state, 1 for quads and 0 for points.
    struct Case {
        const char* what;
        GpuParticleBuffer* (*create)(u32);
        u32 layout;
        s32 shape;
        s32 quad;
    } cases[] = {
        {"quads", &sGpuParticle::createBuffer, GpuParticleParam::kQuadLayout, 1, 1},
        {"points", &sGpuParticle::createPointBuffer, GpuParticleParam::kQuadLayout, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        GpuParticleBuffer* buffer = c.create(1);
        ASSERT_NE(buffer, nullptr);
        fill(*buffer, {10.0f});
        const u32 key[2] = {0, 0};
        ASSERT_EQ(buffer->draw(ctx(), 16, 1, key, 0), GpuParticleStatus::kOk);
        EXPECT_EQ(ctx()->mLayouts[0], c.layout);
        // The low 12 bits of the technique word hold the technique's parameter index, so the rest
        // is masked off before comparing.
        EXPECT_EQ(ctx()->mTechniqueWord & 0xFFFu, ctx()->indexOf(GpuParticleParam::kArenaTechnique));
        EXPECT_EQ(view.source.switchOf(*ctx(), GpuParticleParam::kShapeState), c.shape);
        EXPECT_EQ(view.source.switchOf(*ctx(), GpuParticleParam::kQuadState), c.quad);
        EXPECT_EQ(view.source.switchOf(*ctx(), GpuParticleParam::kStateB), 1);
        // No texture, no colour filter.
        EXPECT_EQ(view.source.switchOf(*ctx(), GpuParticleParam::kTextureState), 1);
        EXPECT_EQ(view.source.switchOf(*ctx(), GpuParticleParam::kColourFilterState), 0);
        sGpuParticle::releaseBuffer(buffer);
    }
}

TEST_F(GpuParticleDrawTest, TheDepthBlendAndColourFilterBlocksCarryTheSettings) {
    // The blocks must be set up before the draw writes to them. The filter block is prefilled with
    // -9, a value the draw does not write, so an element that still holds it was left alone, as
    // the fourth one is.
    view.source.setBlock(GpuParticleParam::kDepthBlendBlock, 4);
    view.source.setBlock(GpuParticleParam::kFilterBlock, 8, -9.0f);
    system->mNearStart = 1.0f;
    system->mNearEnd = 2.0f;
    system->mFarStart = 300.0f;
    system->mFarEnd = 400.0f;
    struct Case {
        const char* what;
        GpuParticleBuffer* (*create)(u32);
        f32 second; // filter value B for the quads, A again for the points
        s32 mode;
        s32 state; // of the colour-filter state: 1 mode 0, 2 negative, 3 positive
    } cases[] = {{"quads", &sGpuParticle::createBuffer, 0.75f, -2, 2},
                 {"points", &sGpuParticle::createPointBuffer, 0.25f, -2, 2},
                 {"quads, mode 0", &sGpuParticle::createBuffer, 0.75f, 0, 1},
                 {"quads, mode 3", &sGpuParticle::createBuffer, 0.75f, 3, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        GpuParticleBuffer* buffer = c.create(1);
        ASSERT_NE(buffer, nullptr);
        fill(*buffer, {10.0f});
        GpuParticleFilter filter;
        filter.mValueA = 0.25f;
        filter.mValueB = 0.75f;
        filter.mMode = c.mode;
        // Set between fill and draw, on the begun context. The mode reaches the shader twice: as a
        // float in the block, sign included, and as the option of the colour-filter state.
        buffer->setFilter(ctx(), filter);
        const u32 key[2] = {0, 1u << 29};
        ASSERT_EQ(buffer->draw(ctx(), 16, 1, key, 0), GpuParticleStatus::kOk);
        const f32* depth = ctx()->block(GpuParticleParam::kDepthBlendBlock);
        ASSERT_NE(depth, nullptr);
        EXPECT_EQ(std::vector<f32>(depth, depth + 4), (std::vector<f32>{1.0f, 2.0f, 300.0f, 400.0f}));
        const f32* f = ctx()->block(GpuParticleParam::kFilterBlock);
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(std::vector<f32>(f, f + 7), (std::vector<f32>{0.2126f, 0.7152f, 0.0722f, -9.0f, 0.25f,
                                                                c.second, static_cast<f32>(c.mode)}));
        EXPECT_EQ(view.source.switchOf(*ctx(), GpuParticleParam::kColourFilterState), c.state);
        sGpuParticle::releaseBuffer(buffer);
    }
}

TEST_F(GpuParticleDrawTest, TheDepthOfTheFirstParticleIsTakenAlongTheViewsOwnAxis) {
    // A view looking along -y: view z is world y.
    Matrix44 turned = identityMatrix();
    turned.m[1][2] = 1.0f;
    turned.m[2][2] = 0.0f;
    turned.m[3][2] = 10.0f;
    const s32 viewport[4] = {0, 0, 640, 480};
    const Matrix44 projection = identityMatrix();
    ctx()->setViewProjection(&turned, &projection, viewport, 100000.0f);
    GpuParticleBuffer* buffer = sGpuParticle::createBuffer(2);
    ASSERT_NE(buffer, nullptr);
    ASSERT_EQ(buffer->begin(ctx()), GpuParticleStatus::kOk);
    const GpuParticleVertex first = particleAt(0.0f, -250.0f, 99.0f); // 240 ahead
    // This one has view z -10 + 10 = 0, so taking the depth from it, or from the nearest of the
    // two, would give a different key than 32767 - 240 = 32527.
    const GpuParticleVertex second = particleAt(0.0f, -10.0f, 0.0f);
    ASSERT_EQ(buffer->push(ctx(), &first), GpuParticleStatus::kOk);
    ASSERT_EQ(buffer->push(ctx(), &second), GpuParticleStatus::kOk);
    const u32 key[2] = {0, 0};
    ASSERT_EQ(buffer->draw(ctx(), 16, 2, key, 32767), GpuParticleStatus::kOk);
    EXPECT_EQ(sortValue(), ((32767u - 240) << 12) | buffer->serial());
}

TEST_F(GpuParticleDrawTest, TheTextureBlockCarriesThePatternOfTheRecord) {
    // Twelve floats filled with -9, of which the draw writes the first nine: four for the texture,
    // two for the origin, three for the values. The tenth must still be -9.
    view.source.setBlock(GpuParticleParam::kTextureBlock, 12, -9.0f);
    GpuParticleBuffer* buffer = sGpuParticle::createBuffer(1);
    ASSERT_NE(buffer, nullptr);
    fill(*buffer, {10.0f});
    const s32 origin[2] = {16, -8};
    const u32 values[3] = {4, 5, 6};
    ASSERT_EQ(buffer->setDrawParams(ctx(), nullptr, origin, values), GpuParticleStatus::kOk);
    const u32 key[2] = {0, 0};
    ASSERT_EQ(buffer->draw(ctx(), 16, 1, key, 0), GpuParticleStatus::kOk);
    const f32* b = ctx()->block(GpuParticleParam::kTextureBlock);
    ASSERT_NE(b, nullptr);
    // No texture: its size and reciprocals are 0.
    EXPECT_EQ(std::vector<f32>(b, b + 10), (std::vector<f32>{0, 0, 0, 0, 16, -8, 4, 5, 6, -9.0f}));
}

TEST_F(GpuParticleDrawTest, APolylineDrawCopiesWhatTheWriterCountedAndDrawsItsIndices) {
    view.source.setBlock(GpuParticleParam::kTextureBlock, 12, -9.0f);
    auto* buffer = static_cast<GpuParticlePolylineBuffer*>(sGpuParticle::createPolylineBuffer(4));
    ASSERT_NE(buffer, nullptr);
    const u32 key[2] = {0, 0};
    // The polyline kind takes its amount from the writer's counters. The count argument is 0 both
    // here and in the draw that succeeds below, so the difference is the begun, written batch and
    // not the argument.
    EXPECT_EQ(buffer->draw(ctx(), 16, 0, key, 0), GpuParticleStatus::kRefused); // holds nothing
    ASSERT_EQ(buffer->begin(ctx()), GpuParticleStatus::kOk);
    GpuParticleContext& c = buffer->context(ctx());
    GpuParticlePolylineContext& p = buffer->polylineContext(ctx());
    // What the ribbon writer would leave: one ribbon of two pairs.
    for (u32 i = 0; i < 4; ++i) {
        GpuParticleVertex v = particleAt(static_cast<f32>(i), 0.0f, -20.0f);
        // The cursors count bytes, so steps are 32 per vertex and 2 per index. They are not moved
        // on here; the draw goes by the written counts set below.
        std::memcpy(c.mpVertexCursor + 32 * i, &v, 32);
        const u16 index = static_cast<u16>(i);
        std::memcpy(c.mpIndexCursor + 2 * i, &index, 2);
    }
    // These counts decide how much is copied and drawn: 4 vertices x 32 = 128 bytes and 4 indices.
    // mCount counts ribbons, not vertices, so it is 1 and comes back as mDrawn.
    p.mVerticesWritten = 4;
    p.mIndicesWritten = 4;
    c.mCount = 1;
    const std::vector<u8> vertices(c.mpTempVertices, c.mpTempVertices + 128);
    const u32 vertexOffset = c.mVertexOffset;
    const u32 indexOffset = c.mIndexOffset;
    ASSERT_EQ(buffer->draw(ctx(), 16, 0, key, 0), GpuParticleStatus::kOk);
    EXPECT_EQ(std::memcmp(frameVertices(vertexOffset), vertices.data(), 128), 0);
    const u16* indices = reinterpret_cast<const u16*>(frameIndices(indexOffset));
    EXPECT_EQ(std::vector<u16>(indices, indices + 4), (std::vector<u16>{0, 1, 2, 3}));
    const DrawIndexedRecord* command = lastIndexed();
    ASSERT_NE(command, nullptr);
    EXPECT_EQ(command->indexCount, 4u);
    EXPECT_EQ(ctx()->mLayouts[0], GpuParticleParam::kRibbonLayout);
    EXPECT_NE(ctx()->block(GpuParticleParam::kTextureBlock), nullptr);
    EXPECT_EQ(view.source.switchOf(*ctx(), GpuParticleParam::kShapeState), 3);
    EXPECT_EQ(c.mDrawn, 1u);
    // The draw clears the writer's counters along with the batch, so the next one starts from
    // zero.
    EXPECT_EQ(p.mIndicesWritten, 0u);
    EXPECT_EQ(p.mVertexBudget, 0u);
}

// ---- the node kind ----

TEST_F(GpuParticleDrawTest, ANodeDrawWithoutNewQuadsDrawsTheLastOnesAgain) {
    // Shows how long node quads live: they outlast both the draw and the frame, until the first
    // push of a later frame replaces them.
    auto* node = static_cast<GpuParticleNodeBuffer*>(sGpuParticle::createNodeBuffer(4));
    ASSERT_NE(node, nullptr);
    const u32 key[2] = {0, 0};
    EXPECT_EQ(node->draw(ctx(), 16, 4, key, 0), GpuParticleStatus::kNothing);
    ASSERT_EQ(node->pushQuad(nodeQuad()), GpuParticleStatus::kOk);
    ASSERT_EQ(node->pushQuad(nodeQuad()), GpuParticleStatus::kOk);
    // Asks for 4 with 2 written, so two quads are drawn: 6 x 2 - 1 = 11 indices, read from the
    // node's own index buffer and not from frame memory.
    ASSERT_EQ(node->draw(ctx(), 16, 4, key, 0), GpuParticleStatus::kOk);
    const DrawIndexedRecord* first = lastIndexed();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->indexCount, 11u);
    EXPECT_EQ(first->records.stream->indexBuffer, node->storage()->indexBuffer());
    EXPECT_EQ(ctx()->mLayouts[0], GpuParticleParam::kNodeLayout);

    system->endFrame();
    system->beginFrame();
    // Changing frames does not clear the count by itself, which is what makes the repeated draw
    // possible.
    EXPECT_EQ(node->indicesWritten(), 11u);
    ASSERT_EQ(node->draw(ctx(), 16, 4, key, 0), GpuParticleStatus::kOk);
    EXPECT_EQ(drawKeys().size(), 2u);
    EXPECT_EQ(lastIndexed()->indexCount, 11u);
    // A range from the second quad.
    ASSERT_EQ(node->drawRange(ctx(), 16, 1, 1, key, 0), GpuParticleStatus::kOk);
    EXPECT_EQ(lastIndexed()->firstIndex, 6u);
    EXPECT_EQ(lastIndexed()->indexCount, 5u);
    // A range past the quads written draws nothing.
    EXPECT_EQ(node->drawRange(ctx(), 16, 2, 1, key, 0), GpuParticleStatus::kNothing);
    // The first quad of the new frame starts the counts again.
    ASSERT_EQ(node->pushQuad(nodeQuad()), GpuParticleStatus::kOk);
    // Adding to the old two quads would have given 17; 5 shows that the new quad stands alone.
    EXPECT_EQ(node->indicesWritten(), 5u);
}

TEST_F(GpuParticleDrawTest, TheNodeBlockCarriesTheNodeParametersAndItsModesPickTheStates) {
    // Prefilled with -9 so that an element the draw leaves alone can be told from one it sets to
    // 0, as with b[35] below.
    view.source.setBlock(GpuParticleParam::kNodeBlock, 68, -9.0f);
    auto* node = static_cast<GpuParticleNodeBuffer*>(sGpuParticle::createNodeBuffer(2));
    ASSERT_NE(node, nullptr);
    ASSERT_EQ(node->pushQuad(nodeQuad()), GpuParticleStatus::kOk);
    node->mValueP = 90.0f;
    node->mModeA = 1;
    node->mModeB = 3;
    node->mExtraState = true;
    // Colour keys are four floats each from b[52] on, so key 1 lands at b[56]. Key 0 is not set
    // and shows its starting value of 1, 0, 0, 1.
    node->setColorKey(1, {0.5f, 0.25f, 0.125f, 1.0f});
    Matrix44 matrix = identityMatrix();
    matrix.m[3][0] = 5.0f;
    node->setNodeMatrix(matrix);
    const u32 key[2] = {0, 0};
    ASSERT_EQ(node->draw(ctx(), 14, 1, key, 0), GpuParticleStatus::kOk);
    EXPECT_EQ(lastIndexed()->indexCount, 5u);
    EXPECT_EQ(ctx()->mTechniqueWord & 0xFFFu, ctx()->indexOf(GpuParticleParam::kNodeTechnique));
    const f32* b = ctx()->block(GpuParticleParam::kNodeBlock);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b[0], 1.0f);
    // The matrix is stored row by row, so m[3][0] is element 3 x 4 + 0 = 12.
    EXPECT_EQ(b[12], 5.0f); // the translation row
    EXPECT_EQ(b[15], 1.0f);
    EXPECT_EQ(std::vector<f32>(b + 16, b + 24), (std::vector<f32>{0, 0, 0, 0, 0, 100, 0, 0}));
    EXPECT_EQ(std::vector<f32>(b + 32, b + 36), (std::vector<f32>{90.0f, 0.0f, 1.0f, -9.0f}));
    EXPECT_EQ(std::vector<f32>(b + 36, b + 40), (std::vector<f32>{25, 25, 25, 0}));
    EXPECT_EQ(std::vector<f32>(b + 52, b + 60), (std::vector<f32>{1, 0, 0, 1, 0.5f, 0.25f, 0.125f, 1.0f}));
    EXPECT_EQ(view.source.switchOf(*ctx(), GpuParticleParam::kNodeModeAState), 2);
    EXPECT_EQ(view.source.switchOf(*ctx(), GpuParticleParam::kNodeModeBState), 3);
    // The node's depth is its translation's, along the view.
    node->mModeB = 4;
    // The depth comes from the node's matrix and not from its quads: z = -300 gives depth 300 and
    // a key of 32467. The new matrix must be handed over again, as the change is made to the local
    // one.
    matrix.m[3][2] = -300.0f;
    node->setNodeMatrix(matrix);
    ASSERT_EQ(node->draw(ctx(), 16, 1, key, 32767), GpuParticleStatus::kOk);
    EXPECT_EQ(sortValue(), ((32767u - 300) << 12) | node->serial());
    EXPECT_EQ(view.source.switchOf(*ctx(), GpuParticleParam::kNodeModeBState), 4);
    EXPECT_EQ(view.source.switchOf(*ctx(), GpuParticleParam::kNodeStateC), 1);
    EXPECT_EQ(view.source.switchOf(*ctx(), GpuParticleParam::kNodeExtraState), 1);
    // Without a texture both texture states keep their own value.
    EXPECT_EQ(view.source.switchOf(*ctx(), GpuParticleParam::kNodeTexStateA), 0);
    EXPECT_EQ(view.source.switchOf(*ctx(), GpuParticleParam::kNodeTexStateB), 0);
}

} // namespace gpu_particle_draw_test
