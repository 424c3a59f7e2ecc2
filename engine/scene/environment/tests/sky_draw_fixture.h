/*
 * Gives a sky test a recording draw context, a source that decodes its commands, one picture
 * shared by the sun, moon and star textures, and a sky already initialised and moved once. A test
 * adjusts the sky or its resource, calls move() where derived state must follow, draws, then
 * inspects the result through draws(), command() or the context's parameter blocks. Records pile
 * up in the source until restart() rewinds it, so tests that draw several frames call it in
 * between. Blocks start out filled with -1, which tells a float the sky wrote from one it left
 * alone.
 */
#pragma once

#include "engine/app/unit/unit_manager.h"
#include "engine/core/math/random.h"
#include "engine/core/math/vector_math.h"
#include "engine/render/device/gpu_buffer.h"
#include "engine/render/device/gpu_texture.h"
#include "engine/render/device/texture_resource.h"
#include "engine/render/shader/shader_params.h"
#include "engine/render/tests/draw_test_source.h"
#include "engine/render/tests/gpu_object_fixture.h"
#include "engine/scene/environment/sky.h"
#include "engine/scene/environment/sky_fog.h"
#include "engine/scene/environment/sky_resources.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

// The sky draw tests' device, recorder and night sky, shared with the weather's day test.
namespace sky_draw_test {

namespace SkyP = SkyParam;

// The handles the sky selects by, at their package indices in the test package.
constexpr u32 kNamedHandles[] = {SkyP::kSkyTechnique,
                                 SkyP::kDepthRayleigh,
                                 SkyP::kDepthMie,
                                 SkyP::kScatterRayleigh,
                                 SkyP::kScatterMie,
                                 SkyP::kScatterCloud,
                                 SkyP::kPhaseRayleigh,
                                 SkyP::kPhaseMie,
                                 SkyP::kPhaseCloud,
                                 SkyP::kHorizonPlain,
                                 SkyP::kHorizonCorrected,
                                 SkyP::kBlurAcross,
                                 SkyP::kBlurBack,
                                 SkyP::kRayleighDepthMap,
                                 SkyP::kMieDepthMap,
                                 SkyP::kRayleighScatterMap,
                                 SkyP::kMieScatterMap,
                                 SkyP::kCloudScatterMap,
                                 SkyP::kStarrySkyMap,
                                 SkyP::kFogDistanceSky,
                                 0x055E34C5,
                                 0x388624CC};

// A copy of what a buffer holds, read through a lock.
template <class T, class Buffer> std::vector<T> contents(Buffer* buffer, u32 count) {
    // The count is in elements of T and must not exceed what the buffer holds, since nothing here
    // compares the two. A null buffer or a failed lock gives an empty vector, so callers check
    // size() before they index the result.
    std::vector<T> out(count);
    if (buffer == nullptr)
        return {};
    const u8* bytes = buffer->lock(1);
    if (bytes == nullptr)
        return {};
    std::memcpy(out.data(), bytes, count * sizeof(T));
    buffer->unlock();
    return out;
}

// A device for the sky's buffers, a recorder on a package with the sky's rows, and a sky with its
// resource and sprite textures, drawn at night unless a test moves it on.
class SkyDrawTest : public GpuObjectTest {
protected:
    // What every recorded draw carries of the context's parameters.
    static constexpr u16 kProgramObjects[3] = {SkyP::kHorizonSwitch, SkyP::kStarrySkyConstants,
                                               SkyP::kBlurConstants};

    SkyDrawTest() {
        std::memcpy(mSource.mProgramObjects, kProgramObjects, sizeof kProgramObjects);
        // The low 12 bits of a handle are its package index: 0x055E34C5 & 0xFFF is 0x4C5, slot
        // 1221, and 0x388624CC gives 0x4CC, slot 1228, the two slots the fog test reads by number.
        for (u32 handle : kNamedHandles)
            mSource.nameHandle(handle & 0xFFFu, handle);
        // Sizes are in floats and must reach past the last one a test reads: the blur test goes up
        // to float 64 of 92.
        mSource.setBlock(SkyP::kSkyConstants, 44, -1.0f);
        mSource.setBlock(SkyP::kFogConstants, 28, -1.0f);
        mSource.setBlock(SkyP::kSpriteConstants, 36, -1.0f);
        mSource.setBlock(SkyP::kStarConstants, 24, -1.0f);
        mSource.setBlock(SkyP::kStarrySkyConstants, 20, -1.0f);
        mSource.setBlock(SkyP::kBlurConstants, 92, -1.0f);
        mContext = std::make_unique<TestDrawContext>();
        d().setViewport(0, 0, 1280, 720);
        const Matrix44 view = identityMatrix();
        const Matrix44 projection = makePerspectiveFovRH(1.0f, 1000.0f, 1.0f, 16.0f / 9.0f);
        const s32 viewport[4] = {0, 0, 1280, 720};
        d().setViewProjection(&view, &projection, viewport, 1000.0f);
        mPicture.mWidth = 16;
        mPicture.mHeight = 16;
        for (rTexture* t : {&mSun, &mMoon, &mStar})
            t->mpTexture = &mPicture;
        mResource.mpSunTexture = &mSun;
        mResource.mpMoonTexture = &mMoon;
        mSky.mpStarTexture = &mStar;
        mSky.setResource(&mResource);
        mSky.init();
        // Sky state that follows the time is worked out here, so a test that sets mTime calls
        // move() again before it draws.
        mSky.move();
    }
    ~SkyDrawTest() override {
        // The test's own textures: no resource manager counts them.
        mSky.mpStarTexture = nullptr;
        mResource.mpSunTexture = nullptr;
        mResource.mpMoonTexture = nullptr;
        // The textures only borrowed mPicture, a member of this fixture, so the pointers are
        // cleared before the textures' own destructors run.
        for (rTexture* t : {&mSun, &mMoon, &mStar})
            t->mpTexture = nullptr;
    }

    cDraw& d() { return *mContext->draw; }
    DrawCommandType typeOf(u32 key) { return TestDrawSource::typeOf(d(), key); }
    template <typename Record> const Record& command(u32 key) {
        return TestDrawSource::commandOf<Record>(d(), key);
    }
    struct Recorded {
        DrawCommandType type;
        // This pass is the technique's own; the pass field below comes from the draw's sort key.
        // Tests filter on both, so keep them apart.
        u32 technique; // pass << 16 | technique index
        u32 count;     // vertices or indices
        u32 pass;
        // This pointer and the viewport lead into recorded command memory, so read a Recorded
        // before restart() rewinds the source.
        const uintptr_t* objects; // the program's objects: kProgramObjects
        const s32* viewport;
        u32 first; // first index of an indexed draw
        const nDraw::RenderTargetView* target;
    };
    // Every draw, those closed into tagged branches included, in recording order.
    std::vector<Recorded> draws() {
        std::vector<Recorded> out;
        u8* base = const_cast<u8*>(mSource.commandBase());
        // Records of other types, such as the star query's begin and end, match neither case and
        // are skipped. A plain draw reports 0 as its first index.
        auto take = [&](const u8* record, u32 key) {
            const DrawCommandType type = drawHeaderType(*reinterpret_cast<const u32*>(record));
            if (type == DrawCommandType::Draw) {
                const auto& draw = *reinterpret_cast<const DrawPrimitiveRecord*>(record);
                out.push_back({type, draw.records.shader->techniqueWord, draw.vertexCount, drawKeyPass(key),
                               draw.records.shader->values(), draw.records.target->viewport, 0,
                               draw.records.target->colour[0]});
            } else if (type == DrawCommandType::IndexedDraw) {
                const auto& draw = *reinterpret_cast<const DrawIndexedRecord*>(record);
                out.push_back({type, draw.records.shader->techniqueWord, draw.indexCount, drawKeyPass(key),
                               draw.records.shader->values(), draw.records.target->viewport, draw.firstIndex,
                               draw.records.target->colour[0]});
            }
        };
        for (u32 k = 0; k < d().mTagNum; ++k) {
            const u8* record = drawKeyCommand(base, d().mpKeys[k]);
            // A branch holds its own list of keys, and the pass of an inner draw is read from that
            // inner key, not from the branch's. One level is opened: a branch inside a branch
            // would be skipped by take().
            if (typeOf(k) == DrawCommandType::Branch) {
                const auto& branch = *reinterpret_cast<const DrawBranchRecord*>(record);
                for (u32 i = 0; i < branch.keyCount; ++i)
                    take(drawKeyCommand(base, branch.keys[i]), branch.keys[i].key);
            } else {
                take(record, d().mpKeys[k].key);
            }
        }
        return out;
    }
    u32 countTechnique(u32 word) {
        u32 n = 0;
        for (const Recorded& r : draws())
            n += r.technique == word;
        return n;
    }
    // Starts an empty recording with the same view and viewport as the constructor. The old
    // context is destroyed before the source rewinds and the new one made after, so no context
    // spans the rewind. The sky is left alone: its time, settings and rendered depth tables carry
    // over.
    void restart() {
        mContext.reset();
        mSource.rewind();
        mContext = std::make_unique<TestDrawContext>();
        d().setViewport(0, 0, 1280, 720);
        const Matrix44 view = identityMatrix();
        const Matrix44 projection = makePerspectiveFovRH(1.0f, 1000.0f, 1.0f, 16.0f / 9.0f);
        const s32 viewport[4] = {0, 0, 1280, 720};
        d().setViewProjection(&view, &projection, viewport, 1000.0f);
    }

    TestDrawSource mSource;
    std::unique_ptr<TestDrawContext> mContext;
    nDraw::Texture mPicture;
    rTexture mSun, mMoon, mStar;
    rSky mResource; // outlives the sky
    uSky mSky;
};

// Builds the value that Recorded::technique holds, for comparison: pass 3 gives 0x30000 with the
// technique's 12-bit index in the low bits.
constexpr u32 techniqueWord(u32 pass) {
    return (pass << 16) | (SkyP::kSkyTechnique & 0xFFFu);
}

} // namespace sky_draw_test
