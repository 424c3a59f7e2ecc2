/*
 * Turns recorded particles into draw calls on a `cDraw`, with one `draw` per particle kind. Quads,
 * points, lines and ribbons share a path: `arenaGate` decides whether to go on, `setUpArenaDraw`
 * selects pass, sort key and shader state, temporary data is copied into the frame buffers, the
 * draw is appended and `finishContext` closes the record. The node kind has its own storage and
 * checks but sets pass, blend, fog and filter through the same helpers. The shared path binds the
 * arena's current buffers, so it has to run before `endFrame` flips them.
 */
#include "engine/effect/gpu/gpu_particle_buffer.h"
#include "engine/effect/gpu/gpu_particle_system.h"
#include "engine/render/device/gpu_buffer.h"
#include "engine/render/device/texture_resource.h"
#include "engine/render/draw/draw_context.h"
#include "engine/render/scene_system/scene_system.h"
#include "engine/render/shader/shader_params.h"

#include <algorithm>
#include <cstring>

namespace gpuparticledraw {

namespace Id = GpuParticleParam;

// Has two uses: passed as `depth` it asks for the depth to be measured from the particles, and it
// is the top of the near-key range, whose 15 bits sit above the 12 of the serial.
constexpr s32 kFarKey = 32767;
constexpr u32 kReductionPass = 18;
constexpr u32 kSortPassA = 16;
constexpr u32 kSortPassB = 20;
constexpr u32 kBlendEntries = 33;     // the last entry of the blend-state table
constexpr u32 kAlternateEntries = 17; // where the alternate technique's half of the table starts
// The second particle texture's scene-table entry: the arena kinds', the node kind's.
constexpr u32 kArenaSecondTexture = 25;
constexpr u32 kNodeSecondTexture = 10;

namespace Flag {
// These are bits of `sortKey[1]`, which carries the draw flags; the blend code comes from
// `sortKey[0]`.
constexpr u32 kNoReduction = 1u << 1;
constexpr u32 kFilterBit = 1u << 2;
constexpr u32 kSceneBitA = 1u << 3;
constexpr u32 kSceneBitB = 1u << 4;
constexpr u32 kBit8 = 1u << 8;
constexpr u32 kNoFog = 1u << 12;
constexpr u32 kBit18 = 1u << 18;
constexpr u32 kColourFilter = 1u << 29;
} // namespace Flag

// Takes bits 5 to 15 of the first key word, so 0x60 gives code 3. The mask lets codes up to 2047
// through, so a table lookup has to bound the result first, as `setBlendEntry` and
// `setBlendStates` do.
u32 blendCodeOf(const u32 sortKey[2]) {
    return (sortKey[0] >> 5) & 0x7FFu;
}

// Writes `count` floats into a fresh block of `parameter` (fewer when the block is smaller),
// leaving word `skip` as the block came; a block that cannot be had stays unfilled.
void fillBlock(cDraw* view, u32 parameter, const f32* values, u32 count, u32 skip = ~0u) {
    f32* block = view->allocConstants(parameter);
    if (block == nullptr)
        return;
    const u32 words = std::min(count, view->blockWords(parameter));
    // The default `skip` of ~0u can't equal an index below `words`, so by default no word is left
    // out.
    for (u32 i = 0; i < words; ++i)
        if (i != skip)
            block[i] = values[i];
}

// -(view-space z) of a world position, whole units, 0..32767.
s32 viewDepth(cDraw* view, const f32 p[3]) {
    // Positions are row vectors, so the view-space z needs just column 2, with the translation in
    // row 3. The sign is turned to make points in front of the camera positive.
    const Matrix44& m = *view->getViewMatrix();
    const f32 ahead = -(m.m[0][2] * p[0] + m.m[1][2] * p[1] + m.m[2][2] * p[2] + m.m[3][2]);
    // Clamped as a float: a far point (or NaN) would not fit the integer.
    if (!(ahead > 0.0f))
        return 0;
    // The fraction is cut off, so 12.9 units give 12; anything from 32767 on, infinity included,
    // gives 32767.
    return ahead >= static_cast<f32>(kFarKey) ? kFarKey : static_cast<s32>(ahead);
}

// Chooses the pass (the reduction pass for near particles) and writes the context's sort key:
// the near key over the buffer's identity, so that one buffer's draws stay together.
void setPassAndKey(cDraw* view, const GpuParticleBuffer& buffer, const sGpuParticle& system, u32 pass,
                   const u32 sortKey[2], s32 depth, const f32* firstPosition) {
    const u32 blend = blendCodeOf(sortKey);
    // Only blend codes 0 and 1 may move to the reduction pass, and only while flag bit 1 is clear.
    const bool reducible = (sortKey[1] & Flag::kNoReduction) == 0 && blend <= 1;
    // A depth of 32767 means "not known yet" and is replaced by a measurement; any other depth is
    // taken as a finished near key and used unchanged.
    const bool computed = depth == kFarKey;
    const s32 measured = computed && firstPosition != nullptr ? viewDepth(view, firstPosition) : 0;
    // Distance becomes nearness: 100 units ahead gives 32667, so the larger key is the nearer
    // draw. When there is no position to measure, `measured` is 0 and the draw ranks as the
    // nearest possible.
    const s32 nearKey = computed ? kFarKey - measured : depth;
    if (pass == kSortPassA && reducible && system.mAutoReduction) {
        // The clamp keeps the threshold below within the near-key range.
        const s32 r = std::clamp(static_cast<s32>(static_cast<f32>(system.mReductionDist)), 0, kFarKey);
        // With a reduction distance of 500 the threshold is 32267: a draw 100 units away (key
        // 32667) changes pass, while one at exactly 500 stays, since the comparison is strict. A
        // distance of 0 moves no measured draw.
        if (kFarKey - r < nearKey)
            pass = kReductionPass;
    }
    view->setPass(pass, false);
    // Tested after the possible change of pass, so a reduced draw still counts as sorted. Outside
    // these three passes a measured draw is ordered by plain distance, farther ones getting the
    // larger number, and its low 12 bits are all set in place of the serial.
    const bool sorted = pass == kSortPassA || pass == kReductionPass || pass == kSortPassB;
    if (computed && !sorted)
        view->setSortPriority((static_cast<u32>(measured) << 12) | 0xFFFu);
    else
        view->setSortPriority((static_cast<u32>(nearKey) << 12) | (buffer.serial() & 0xFFFu));
}

// A clip of 0 or less turns the test off. Otherwise the fraction is scaled to an 8-bit reference
// and truncated, so 0.5 becomes 127.
void setAlphaClip(cDraw* view, const sGpuParticle& system) {
    if (system.mAlphaClip > 0.0f)
        view->setAlphaTest(true, 4, static_cast<u32>(static_cast<s32>(system.mAlphaClip * 255.0f)) & 0xFFu);
    else
        view->setAlphaTest(false, 7, 0);
}

// The technique: the blend-state table's entry of the blend code, in the table's second half under
// the context's alternate technique.
void setBlendEntry(cDraw* view, const sGpuParticle& system, u32 blendCode) {
    const u32 shifted = view->alternateTechnique() ? blendCode + kAlternateEntries : blendCode;
    // Code 3 picks entry 3, or entry 20 under the alternate technique. An index past the table
    // falls back to entry 1: the alternate technique gets there from code 17 (17 + 17 = 34), the
    // normal one from code 34.
    const u32 j = shifted > kBlendEntries ? 1 : shifted;
    view->setPassState(system.blendStates().word(j));
}

// The scene texture by draw-flag bits 3 and 4 (both: entry 4, 3 alone: 0, 4 alone: 1, neither: 3)
// and the second particle texture, from the context's table.
void bindSceneTextures(cDraw* view, u32 drawFlags, u32 secondEntry) {
    const bool a = (drawFlags & Flag::kSceneBitA) != 0;
    const bool b = (drawFlags & Flag::kSceneBitB) != 0;
    const u32 entry = a && b ? 4 : a ? 0 : b ? 1 : 3;
    view->setTexture(Id::kSceneTexture, view->sceneTexture(entry));
    view->setTexture(Id::kSecondTexture, view->sceneTexture(secondEntry));
}

// The distances are system-wide settings, so the arena kinds all blend alike; the node path
// doesn't fill this block.
void fillDepthBlend(cDraw* view, const sGpuParticle& system) {
    const f32 values[4] = {system.mNearStart, system.mNearEnd, system.mFarStart, system.mFarEnd};
    fillBlock(view, Id::kDepthBlendBlock, values, 4);
}

void fillTexture(cDraw* view, const GpuParticleContext& c) {
    f32 values[9] = {};
    // Without a texture the size and inverse-size words go out as zeros, while the pattern words
    // after them are filled all the same.
    if (const rTexture* t = c.mpTexture) {
        values[0] = static_cast<f32>(t->mTextureWidth);
        values[1] = static_cast<f32>(t->mTextureHeight);
        values[2] = t->mInvWidth;
        values[3] = t->mInvHeight;
    }
    values[4] = static_cast<f32>(c.mPatternOrigin[0]);
    values[5] = static_cast<f32>(c.mPatternOrigin[1]);
    for (u32 i = 0; i < 3; ++i)
        values[6 + i] = static_cast<f32>(c.mPatternValues[i]);
    fillBlock(view, Id::kTextureBlock, values, 9);
}

// The colour filter's block and state; `second` is filter value B or A by kind.
void setColourFilter(cDraw* view, const GpuParticleContext& c, u32 drawFlags, bool secondIsB) {
    // With the flag clear the state takes its own id, which is the off value, and no filter block
    // is allocated.
    if ((drawFlags & Flag::kColourFilter) == 0) {
        view->setParameterEntry(Id::kColourFilterState, Id::kColourFilterState);
        return;
    }
    const GpuParticleFilter& f = c.mFilter;
    const f32 values[7] = {f.mWeight[0],
                           f.mWeight[1],
                           f.mWeight[2],
                           0.0f,
                           f.mValueA,
                           secondIsB ? f.mValueB : f.mValueA,
                           static_cast<f32>(f.mMode)};
    // Word 3 is skipped, so the 0.0f standing in that place only keeps the later values at their
    // positions and is not written.
    fillBlock(view, Id::kFilterBlock, values, 7, 3);
    // Options 1 to 3 follow the sign of the mode: 0 gives 1, a negative mode 2, a positive one 3.
    // Option 0 is the off value used above.
    view->setParameterEntry(Id::kColourFilterState, Id::kColourFilterState + (f.mMode == 0  ? 1
                                                                              : f.mMode < 0 ? 2
                                                                                            : 3));
}

void setFlag18State(cDraw* view, u32 drawFlags) {
    view->setParameterEntry(Id::kFlag18State, Id::kFlag18State + ((drawFlags & Flag::kBit18) != 0 ? 2 : 1));
}

nDraw::Texture* gpuTexture(const rTexture* texture) {
    return texture != nullptr ? texture->getTexture() : nullptr;
}

// What the arena kinds draw differently.
struct ArenaKind {
    // The option fields are offsets added to the parameter's own id, so each has to stay within
    // the few values its parameter accepts.
    u32 layout;
    DrawTopology topology;
    u32 shapeOption;    // of kShapeState
    u32 quadOption;     // of kQuadState
    bool textureBlock;  // quads and ribbons
    bool textured;      // the record's texture is used
    u32 texturedOption; // of kTextureState with a texture
    bool filterSecondB; // the filter block's second value
};

constexpr ArenaKind kQuadKind{Id::kQuadLayout, DrawTopology::TriangleStrip, 1, 1, true, true, 2, true};
// Points use the quads' layout and quad option, and are told apart by topology and shape option.
// They take no texture, even if the record holds one.
constexpr ArenaKind kPointKind{Id::kQuadLayout, DrawTopology::PointList, 0, 1, false, false, 0, false};
constexpr ArenaKind kLineKind{Id::kLineLayout, DrawTopology::LineList, 2, 0, false, false, 0, false};
constexpr ArenaKind kRibbonKind{Id::kRibbonLayout, DrawTopology::TriangleStrip, 3, 0, true, true, 3, false};

// Steps shared by the arena kinds from the pass to the colour filter (the caller writes indices,
// copies and records).
void setUpArenaDraw(GpuParticleBuffer& buffer, cDraw* view, const sGpuParticle& system, const ArenaKind& kind,
                    u32 pass, const u32 sortKey[2], s32 depth) {
    GpuParticleContext& c = buffer.context(view);
    // The position is read from the temporary vertices, so the first 12 bytes of the first vertex
    // have to be its x, y and z. The whole record is then sorted by this one particle.
    const f32* first = c.mpTempVertices != nullptr ? reinterpret_cast<const f32*>(c.mpTempVertices) : nullptr;
    f32 position[3] = {};
    if (first != nullptr)
        std::memcpy(position, first, sizeof position);
    setPassAndKey(view, buffer, system, pass, sortKey, depth, first != nullptr ? position : nullptr);
    view->setTechnique(Id::kArenaTechnique, 0);
    view->setLayout(0, kind.layout);
    view->setTopology(kind.topology);
    view->setParameterEntry(Id::kShapeState, Id::kShapeState + kind.shapeOption);
    view->setParameterEntry(Id::kStateB, Id::kStateB + 1);
    view->setParameterEntry(Id::kQuadState, Id::kQuadState + kind.quadOption);
    setAlphaClip(view, system);
    const u32 flags = sortKey[1];
    // The flags decide the scene texture here, before it is known whether the record has a texture
    // of its own.
    bindSceneTextures(view, flags, kArenaSecondTexture);
    setBlendEntry(view, system, blendCodeOf(sortKey));
    if (kind.textureBlock)
        fillTexture(view, c);
    fillDepthBlend(view, system);
    if (kind.textured && c.mpTexture != nullptr) {
        view->setTexture(Id::kTexture, gpuTexture(c.mpTexture));
        view->setParameterEntry(Id::kTextureState, Id::kTextureState + kind.texturedOption);
        view->setParameterEntry(Id::kFilterFlagState,
                                Id::kFilterFlagState + ((flags & Flag::kFilterBit) != 0 ? 2 : 3));
    } else {
        // Points and lines come here, and so do quads and ribbons whose record has no texture.
        // Filter bit 2 has no effect on this branch.
        view->setParameterEntry(Id::kTextureState, Id::kTextureState + 1);
        view->setParameterEntry(Id::kFilterFlagState, Id::kFilterFlagState + 1);
    }
    setFlag18State(view, flags);
    view->setParameterEntry(Id::kFlag8State, Id::kFlag8State + ((flags & Flag::kBit8) != 0 ? 2 : 1));
    setColourFilter(view, c, flags, kind.filterSecondB);
}

// Binds the set's current frame buffers: the vertex stream at the record's offset, and the index
// buffer for the indexed kinds.
void bindFrameBuffers(cDraw* view, const sGpuParticle& system, const GpuParticleContext& c, bool indexed) {
    const GpuParticleBufferSet* set = system.bufferSet();
    if (set == nullptr)
        return;
    // The stream starts at the record's byte offset, so vertex 0 of the draw is the record's own
    // first vertex and its indices can count from 0. Vertices are 32 bytes apart. `unlockAndFlip`
    // changes the current indices, so after it this would bind the other pair.
    view->setVertexStream(set->mpVertexBuffers[set->mCurrentVertex & 1u], 32, c.mVertexOffset);
    if (indexed)
        view->setIndexBuffer(set->mpIndexBuffers[set->mCurrentIndex & 1u]);
}

// Returning to idle makes `arenaGate` refuse a second draw until the record is begun again. The
// targets are dropped because they point into this frame's buffers, while `mDrawn` keeps adding up
// for the total taken in `endFrame`.
void finishContext(GpuParticleContext& c, u32 drawn) {
    c.mDrawn += drawn;
    c.mCount = 0;
    c.mpIndexTarget = nullptr;
    c.mpVertexTarget = nullptr;
    c.mState = GpuParticleContext::kIdle;
}

// Steps 1-3 of every arena draw: the status to return, or -1 to go on.
s32 arenaGate(const GpuParticleContext& c, const sGpuParticle* system, u32 count, s32 depth, bool counted) {
    // Switched-off drawing counts as success and is tested first, so neither the record's state
    // nor its count can turn it into a refusal.
    if (system == nullptr || !system->mDrawParticle)
        return GpuParticleStatus::kOk;
    if (c.mState != GpuParticleContext::kBegun)
        return GpuParticleStatus::kRefused;
    // The callers have already cut `count` to the record's own, so 0 can mean an empty request or
    // an empty record. Like the other early returns, this leaves the record begun, as only
    // `finishContext` makes it idle.
    if (counted && count < 1)
        return GpuParticleStatus::kNothing;
    if (depth < 0)
        return GpuParticleStatus::kBehind;
    // The callers test for `status >= 0`, so no status code may be negative.
    return -1;
}

void copyOut(u8* target, const u8* source, u32 bytes) {
    // memcpy needs valid pointers, so a missing side skips the copy; the caller isn't told.
    if (target != nullptr && source != nullptr && bytes != 0)
        std::memcpy(target, source, bytes);
}

} // namespace gpuparticledraw

using namespace gpuparticledraw;

void GpuParticleBuffer::setBlendStates(cDraw* view, bool fog, u32 blendCode) {
    // With fog off both states go back to their own ids, whatever the blend code.
    if (!fog) {
        view->setParameterEntry(Id::kFogState, Id::kFogState);
        view->setParameterEntry(Id::kFogStateB, Id::kFogStateB);
        return;
    }
    // Without a scene no fog values are applied, but the states below are still chosen.
    if (sScene* scene = sScene::instance())
        scene->applyFog(view, 1);
    // Blend class by code: 2 the additive family, 3 the multiplying one, 1 the rest.
    static constexpr u8 kClass[28] = {2, 1, 3, 3, 3, 2, 2, 3, 3, 3, 1, 1, 3, 3,
                                      2, 1, 3, 3, 3, 2, 2, 3, 3, 3, 1, 1, 3, 3};
    // The table ends at code 27; a larger code counts as class 1 instead of reading past the end.
    const u32 blendClass = blendCode < 28 ? kClass[blendCode] : 1;
    if (blendClass == 2) {
        view->setParameterEntry(Id::kFogState, Id::kFogState + 2);
        view->setParameterEntry(Id::kFogStateB, Id::kFogStateB);
    } else if (blendClass == 3) {
        view->setParameterEntry(Id::kFogState, Id::kFogState + 3);
        view->setParameterEntry(Id::kFogStateB, Id::kFogStateB);
    } else {
        // Only class 1 also moves the second fog state off its own id.
        view->setParameterEntry(Id::kFogState, Id::kFogState + 1);
        view->setParameterEntry(Id::kFogStateB, Id::kFogStateB + 1);
    }
}

s32 GpuParticleQuadBuffer::draw(cDraw* view, u32 pass, u32 count, const u32 sortKey[2], s32 depth) {
    GpuParticleContext& c = context(view);
    // Asking for more than the record holds draws just what it holds.
    count = std::min(count, c.mCount);
    const sGpuParticle* system = sGpuParticle::get();
    if (const s32 status = arenaGate(c, system, count, depth, true); status >= 0)
        return status;
    setUpArenaDraw(*this, view, *system, kQuadKind, pass, sortKey, depth);
    // One strip: quads joined by repeated indices.
    const u32 indexCount = 6 * count - 1;
    u16* indices = reinterpret_cast<u16*>(c.mpTempIndices);
    if (indices != nullptr) {
        u32 k = 0;
        for (u32 q = 0; q < count; ++q) {
            // The indices are 16 bits wide, and 4 * 16383 + 3 = 65535, so one record can address
            // 16384 quads.
            const u16 v = static_cast<u16>(4 * q);
            // The repeated corners form triangles without area that bridge two quads. They also
            // put the first real corner of quad q at place 6 * q, an even one, so the winding
            // stays the same from quad to quad.
            if (q != 0)
                indices[k++] = v;
            indices[k++] = v;
            indices[k++] = static_cast<u16>(v + 1);
            indices[k++] = static_cast<u16>(v + 2);
            indices[k++] = static_cast<u16>(v + 3);
            indices[k++] = static_cast<u16>(v + 3);
        }
    }
    setBlendStates(view, (sortKey[1] & Flag::kNoFog) == 0, blendCodeOf(sortKey));
    // A quad is four vertices of 32 bytes. The indices were built in temporary memory above and
    // must be complete before they are copied out.
    copyOut(c.mpVertexTarget, c.mpTempVertices, count * 128);
    copyOut(c.mpIndexTarget, c.mpTempIndices, indexCount * 2);
    bindFrameBuffers(view, *system, c, true);
    view->beginPrimitive();
    // `mIndexOffset` counts bytes but the draw starts at an index number, hence the division by
    // the two bytes of an index.
    view->appendIndexedDraw(c.mIndexOffset / 2, indexCount, 0);
    view->endPrimitive();
    finishContext(c, count);
    return GpuParticleStatus::kOk;
}

s32 GpuParticlePointBuffer::draw(cDraw* view, u32 pass, u32 count, const u32 sortKey[2], s32 depth) {
    GpuParticleContext& c = context(view);
    count = std::min(count, c.mCount);
    const sGpuParticle* system = sGpuParticle::get();
    if (const s32 status = arenaGate(c, system, count, depth, true); status >= 0)
        return status;
    setUpArenaDraw(*this, view, *system, kPointKind, pass, sortKey, depth);
    setBlendStates(view, (sortKey[1] & Flag::kNoFog) == 0, blendCodeOf(sortKey));
    // One 32-byte vertex per particle and no index data, so the vertices are drawn in the order
    // they were written.
    copyOut(c.mpVertexTarget, c.mpTempVertices, count * 32);
    bindFrameBuffers(view, *system, c, false);
    view->beginPrimitive();
    // Starts at vertex 0 because the stream is already bound at the record's offset.
    view->appendDraw(0, count);
    view->endPrimitive();
    finishContext(c, count);
    return GpuParticleStatus::kOk;
}

s32 GpuParticleLineBuffer::draw(cDraw* view, u32 pass, u32 count, const u32 sortKey[2], s32 depth) {
    GpuParticleContext& c = context(view);
    count = std::min(count, c.mCount);
    const sGpuParticle* system = sGpuParticle::get();
    if (const s32 status = arenaGate(c, system, count, depth, true); status >= 0)
        return status;
    setUpArenaDraw(*this, view, *system, kLineKind, pass, sortKey, depth);
    setBlendStates(view, (sortKey[1] & Flag::kNoFog) == 0, blendCodeOf(sortKey));
    // A line is two 32-byte vertices: 10 lines copy 640 bytes and draw 20 vertices.
    copyOut(c.mpVertexTarget, c.mpTempVertices, count * 64);
    bindFrameBuffers(view, *system, c, false);
    view->beginPrimitive();
    view->appendDraw(0, 2 * count);
    view->endPrimitive();
    finishContext(c, count);
    return GpuParticleStatus::kOk;
}

s32 GpuParticlePolylineBuffer::draw(cDraw* view, u32 pass, u32, const u32 sortKey[2], s32 depth) {
    GpuParticleContext& c = context(view);
    // Tested before the gate, so an empty ribbon is refused even while drawing is switched off.
    // The count argument is ignored, since a ribbon's size is what was written into its polyline
    // context.
    if (c.mCount == 0)
        return GpuParticleStatus::kRefused;
    const sGpuParticle* system = sGpuParticle::get();
    if (const s32 status = arenaGate(c, system, 0, depth, false); status >= 0)
        return status;
    GpuParticlePolylineContext& p = polylineContext(view);
    setUpArenaDraw(*this, view, *system, kRibbonKind, pass, sortKey, depth);
    setBlendStates(view, (sortKey[1] & Flag::kNoFog) == 0, blendCodeOf(sortKey));
    copyOut(c.mpVertexTarget, c.mpTempVertices, p.mVerticesWritten * 32);
    copyOut(c.mpIndexTarget, c.mpTempIndices, p.mIndicesWritten * 2);
    bindFrameBuffers(view, *system, c, true);
    view->beginPrimitive();
    view->appendIndexedDraw(c.mIndexOffset / 2, p.mIndicesWritten, 0);
    view->endPrimitive();
    // The count is passed by value, so it is read before `finishContext` sets the field to 0.
    finishContext(c, c.mCount);
    // These counts size the copy and the draw above, so they are cleared together with the record.
    p.mIndicesWritten = p.mIndexBudget = p.mVerticesWritten = p.mVertexBudget = p.mWriterWord = 0;
    return GpuParticleStatus::kOk;
}

s32 GpuParticleNodeBuffer::draw(cDraw* view, u32 pass, u32 count, const u32 sortKey[2], s32 depth) {
    return drawRange(view, pass, 0, count, sortKey, depth);
}

s32 GpuParticleNodeBuffer::drawRange(cDraw* view, u32 pass, u32 firstQuad, u32 quadCount,
                                     const u32 sortKey[2], s32 depth) {
    // There is no begun state to check here, and the buffer's quads and counts are left as they
    // are, so several ranges can be drawn in one frame. `mDrawn` isn't raised either.
    const sGpuParticle* system = sGpuParticle::get();
    if (system == nullptr || !system->mDrawParticle)
        return GpuParticleStatus::kOk;
    // Quads lie six indices apart. With 17 indices written, two quads from quad 1 start at 6 and
    // draw 11, while quad 3 would start at 18, past the end, and draws nothing.
    const u32 start = firstQuad * 6;
    if (mIndicesWritten == 0 || quadCount == 0 || start >= mIndicesWritten)
        return GpuParticleStatus::kNothing;
    if (depth < 0)
        return GpuParticleStatus::kBehind;
    // The missing index is the repeat that would lead to the next quad, and the minimum cuts a
    // range that runs past the written data. The checks above keep both sides above zero.
    const u32 count = std::min(quadCount * 6 - 1, mIndicesWritten - start);
    // Both flushes come before the draw that reads this data is appended.
    if (mpStorage != nullptr) {
        mpStorage->flushVertices();
        mpStorage->flushIndices();
    }
    // Row 3 of the node matrix is its translation, so the node is sorted by its origin and not by
    // its particles.
    const f32 position[3] = {mNodeMatrix.m[3][0], mNodeMatrix.m[3][1], mNodeMatrix.m[3][2]};
    setPassAndKey(view, *this, *system, pass, sortKey, depth, position);
    view->setTechnique(Id::kNodeTechnique, 0);
    view->setLayout(0, Id::kNodeLayout);
    view->setTopology(DrawTopology::TriangleStrip);
    // A mode outside its range leaves the parameter as it stands, since adding it would select an
    // id that belongs to something else.
    if (mModeA <= 1)
        view->setParameterEntry(Id::kNodeModeAState, Id::kNodeModeAState + 1 + mModeA);
    if (mModeB <= 4)
        view->setParameterEntry(Id::kNodeModeBState, Id::kNodeModeBState + mModeB);
    view->setParameterEntry(Id::kNodeStateC, Id::kNodeStateC + 1);
    setAlphaClip(view, *system);
    const u32 flags = sortKey[1];
    setBlendStates(view, (flags & Flag::kNoFog) == 0, blendCodeOf(sortKey));
    bindSceneTextures(view, flags, kNodeSecondTexture);
    setBlendEntry(view, *system, blendCodeOf(sortKey));

    // In floats the block holds the matrix at 0-15, the points at 16-31, three single values at
    // 32-34, the extents at 36-51 and the colours at 52-67. Word 35 belongs to none of them, so
    // the fill leaves it alone.
    f32 node[68] = {};
    std::memcpy(node, &mNodeMatrix, 16 * sizeof(f32));
    for (u32 i = 0; i < 4; ++i) {
        const Vector4& point = mPoints[i];
        const Vector4& extent = mExtents[i];
        const Vector4& colour = mColors[i];
        // The components are gathered into plain arrays so that the copies don't depend on how
        // Vector4 is laid out.
        const f32 p[4] = {point.x, point.y, point.z, point.w};
        const f32 e[4] = {extent.x, extent.y, extent.z, extent.w};
        const f32 k[4] = {colour.x, colour.y, colour.z, colour.w};
        std::memcpy(node + 16 + 4 * i, p, sizeof p);
        std::memcpy(node + 36 + 4 * i, e, sizeof e);
        std::memcpy(node + 52 + 4 * i, k, sizeof k);
    }
    node[32] = mValueP;
    node[33] = mValueQ;
    node[34] = mValueR;
    fillBlock(view, Id::kNodeBlock, node, 68, 35);

    if (mpTexture != nullptr) {
        if (mModeC <= 2)
            view->setParameterEntry(Id::kNodeModeCState, Id::kNodeModeCState + mModeC);
        view->setParameterEntry(Id::kNodeTexStateB, Id::kNodeTexStateB + 1);
        view->setParameterEntry(Id::kNodeTexStateA, Id::kNodeTexStateA + 1);
        view->setParameterEntry(Id::kNodeSampler,
                                (flags & Flag::kFilterBit) != 0 ? Id::kNodeSampler + 1 : Id::kNodeSampler);
        view->setTexture(Id::kTexture, gpuTexture(mpTexture));
        const f32 values[12] = {static_cast<f32>(mpTexture->mTextureWidth),
                                static_cast<f32>(mpTexture->mTextureHeight),
                                mpTexture->mInvWidth,
                                mpTexture->mInvHeight,
                                mTextureRect[0],
                                mTextureRect[1],
                                mTextureRect[2],
                                mTextureRect[3],
                                static_cast<f32>(mTextureValues[0]),
                                static_cast<f32>(mTextureValues[1]),
                                static_cast<f32>(mTextureValues[2]),
                                static_cast<f32>(mTextureValue)};
        fillBlock(view, Id::kNodeTextureBlock, values, 12);
    } else {
        // Without a texture only these two states are set; the sampler, mode C and the texture
        // block are left untouched.
        view->setParameterEntry(Id::kNodeTexStateB, Id::kNodeTexStateB);
        view->setParameterEntry(Id::kNodeTexStateA, Id::kNodeTexStateA);
    }
    setFlag18State(view, flags);
    view->setParameterEntry(Id::kNodeExtraState, mExtraState ? Id::kNodeExtraState + 1 : Id::kNodeExtraState);
    // The filter comes from the first context whichever view is drawing, unlike the arena kinds,
    // which use the view's own.
    setColourFilter(view, mContexts[0], flags, true);

    if (mpStorage != nullptr) {
        // The stream begins at byte 0, so `start` alone selects the range.
        view->setVertexStream(mpStorage->vertexBuffer(), 32, 0);
        view->setIndexBuffer(mpStorage->indexBuffer());
    }
    view->beginPrimitive();
    view->appendIndexedDraw(start, count, 0);
    view->endPrimitive();
    return GpuParticleStatus::kOk;
}
