#pragma once

// What the 2D-effect draw tests build on: an element bound by hand to a one-element body built
// with E2DBuilder (an emitter block and a particle block the test fills), a 64 x 64 texture per
// target and an effect animation of two known cells, particle records the test places in the
// element's list, and a primitive batch recording over a draw context whose viewport is the effect
// system's reference size.

#include "engine/effect/draw/tests/particle_batch_fakes.h"
#include "engine/effect/e2d/e2d_draw.h"
#include "engine/effect/e2d/e2d_element.h"
#include "engine/effect/e2d/e2d_resource.h"
#include "engine/effect/e2d/e2d_unit.h"
#include "engine/effect/particle/tests/particle_test_support.h"
#include "engine/effect/resource/effect_anim.h"
#include "engine/render/device/texture_resource.h"
#include "tests/fixtures/effect/e2d_builder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <new>
#include <vector>

// Reaches the element's bound state, which only its start and steps set otherwise.
struct Effect2DDrawTestAccess {
    static void bind(Effect2DElement& e, uEffect2D* owner, EffectDataView body, EffectDataView emitter,
                     EffectDataView particleBlock, u8 kind, const Effect2DElementInfo* binding,
                     u16 extraOffset) {
        e.mpOwner = owner;
        e.mBody = body;
        e.mEmitter = emitter;
        e.mParticleBlock = particleBlock;
        e.mParticleKind = kind;
        e.mpBinding = binding;
        e.mExtraOffset = extraOffset;
        e.mState = 0x7;
        e.mDrawFlags = emitter.u32At(E2DEmitter::kDrawFlags);
    }
    static void setParticles(Effect2DElement& e, Effect2DParticle* head) { e.mpActiveHead = head; }
    static void setState(Effect2DElement& e, u16 state) { e.mState = state; }
    static void setSlot(Effect2DElement& e, u16 slot) { e.mSlot = slot; }
    static void setDrawFlags(Effect2DElement& e, u32 flags) { e.mDrawFlags = flags; }
    static void setPassFlags(Effect2DElement& e, u32 target, u32 flags) { e.mPassFlags[target] = flags; }
    static void setPassValues(Effect2DElement& e, f32 a, f32 b) {
        e.mPassValues[0] = a;
        e.mPassValues[1] = b;
    }
};

namespace e2d_draw_test {

inline constexpr u32 kEmitterBytes = 112;
inline constexpr u32 kParticleBytes = 512;
inline constexpr u32 kTextureSize = 64;
// The animation's two cells (texels x, y, w, h; then ua, va, ub, vb) and its base size.
struct E2DTestCell {
    u16 x, y, w, h;
    f32 ua, va, ub, vb;
};
inline constexpr E2DTestCell kCells[2] = {{8, 16, 32, 16, 0.125f, 0.25f, 0.625f, 0.5f},
                                          {40, 0, 8, 24, 0.625f, 0.0f, 0.75f, 0.375f}};
inline constexpr u16 kBaseWidth = 32;
inline constexpr u16 kBaseHeight = 16;
inline constexpr u32 kCellsAt = 64;
inline constexpr Int2 kReferenceScreen{1280, 720};
inline constexpr u32 kBatchType = 16;
inline constexpr u32 kBatchKey = 0x12345;
inline constexpr u32 kRecordBytes = 8192; // room for a trail of 255 points

class E2DDrawFixture : public ::testing::Test {
protected:
    E2DDrawFixture()
        : mEmitterBlock(effect_fixtures::E2DBlock::ofSize(kEmitterBytes, 1)),
          mParticleBlock(effect_fixtures::E2DBlock::ofSize(kParticleBytes, 0)),
          mAnimBody(kCellsAt + 24 * 2, 0) {
        mEffect->mDefaultScreenSize = kReferenceScreen;
        setViewport(kReferenceScreen.x, kReferenceScreen.y);
        mTexture.mTextureWidth = kTextureSize;
        mTexture.mTextureHeight = kTextureSize;
        const u32 cells = kCellsAt;
        std::memcpy(&mAnimBody[0], &cells, 4);
        const u16 count = 2;
        std::memcpy(&mAnimBody[4], &count, 2);
        std::memcpy(&mAnimBody[28], &kBaseWidth, 2);
        std::memcpy(&mAnimBody[30], &kBaseHeight, 2);
        for (u32 c = 0; c < 2; ++c) {
            u8* at = &mAnimBody[kCellsAt + 24 * c];
            const u16 rect[4] = {kCells[c].x, kCells[c].y, kCells[c].w, kCells[c].h};
            const f32 uv[4] = {kCells[c].ua, kCells[c].va, kCells[c].ub, kCells[c].vb};
            std::memcpy(at, rect, 8);
            std::memcpy(at + 8, uv, 16);
        }
        mAnim.mpBody = mAnimBody.data();
        mAnim.mBodySize = static_cast<u32>(mAnimBody.size());
        for (u32 t = 0; t < 3; ++t)
            mInfo.mpTexture[t] = &mTexture;
        mInfo.mpEffectAnim = &mAnim;
        mUnit.setSizeAdjustType(0);
        mUnit.mTimeInterpolationRate = 1.0f;
        mBatch.list.beginBatch(draw(), kBatchType, kBatchKey);
    }
    ~E2DDrawFixture() override {
        // The body is the fixture's.
        mAnim.mpBody = nullptr;
        mAnim.mBodySize = 0;
    }

    cDraw* draw() { return mContext.draw.get(); }
    void setViewport(s32 width, s32 height) {
        const Matrix44 identity = identityMatrix();
        const s32 viewport[4] = {0, 0, width, height};
        draw()->setViewProjection(&identity, &identity, viewport, 100000.0f);
    }

    // Block fields, in place once the element is bound.
    template <class T> void putEmitter(u32 offset, T value) {
        put(mEmitterBlock, offset, &value, sizeof value);
    }
    template <class T> void putParticle(u32 offset, T value) {
        put(mParticleBlock, offset, &value, sizeof value);
    }
    void setCanvas(u16 width, u16 height) {
        mCanvas = {width, height};
        if (!mBody.empty()) {
            std::memcpy(&mBody[E2DHeader::kCanvasWidth], &width, 2);
            std::memcpy(&mBody[E2DHeader::kCanvasHeight], &height, 2);
        }
    }

    // The element bound to a freshly built body as particle kind `kind`.
    void bind(u8 kind) {
        mParticleBlock.kind = kind;
        effect_fixtures::E2DBuilder file;
        file.canvasSize(static_cast<u32>(mCanvas.x), static_cast<u32>(mCanvas.y));
        const u32 index = file.element({mEmitterBlock, mParticleBlock, {}, {}});
        mBody = file.body();
        mEmitterAt = file.blockOffset(index, Effect2DElementEntry::kEmitter);
        mParticleAt = file.blockOffset(index, Effect2DElementEntry::kParticle);
        const EffectDataView body(mBody.data(), static_cast<u32>(mBody.size()));
        Effect2DDrawTestAccess::bind(mElement, &mUnit, body, body.from(mEmitterAt), body.from(mParticleAt),
                                     kind, &mInfo, static_cast<u16>(effect2DBaseRecordSize(kind)));
    }

    // A new record of kind P appended to the element's list: in the active list, from slot 1,
    // to slot 0, both slots of its values left for the test.
    template <class P> P& addParticle() {
        mRecords.push_back(std::make_unique<Record>());
        auto* p = new (mRecords.back()->bytes) P();
        p->mFlags = kE2DInActiveList | kE2DReadSlot;
        if (mLast != nullptr) {
            mLast->mpNext = p;
            p->mpPrev = mLast;
        } else {
            Effect2DDrawTestAccess::setParticles(mElement, p);
        }
        mLast = p;
        return *p;
    }
    // The element's list emptied (the records stay the fixture's).
    void clearParticles() {
        Effect2DDrawTestAccess::setParticles(mElement, nullptr);
        mLast = nullptr;
    }
    // The stored chain points of `p` in its extra part: slot 0 then slot 1.
    Float2* storedPoints(Effect2DParticle& p) { return reinterpret_cast<Float2*>(mElement.extraOf(&p)); }
    void setPoints(Effect2DParticle& p, const std::vector<Float2>& points) {
        Float2* slots = storedPoints(p);
        const u32 n = static_cast<u32>(points.size());
        for (u32 i = 0; i < n; ++i)
            slots[i] = slots[n + i] = points[i];
    }

    u32 commandCount() const { return mBatch.commandCount(); }
    const PrimRecord& command(u32 i) const { return mBatch.command(i); }
    template <class V> const V& vertex(u32 i, u32 v) const {
        return static_cast<const V*>(command(i).mpVertices)[v];
    }
    u32 textureHandle() const { return mBatch.list.textureHandle(); }

    particle_test::EffectSystemScope mEffect;
    TestDrawSource mSource;
    TestDrawContext mContext;
    batch_test::RecordingBatch mBatch;
    effect_fixtures::E2DBlock mEmitterBlock;
    effect_fixtures::E2DBlock mParticleBlock;
    Int2 mCanvas;
    // The bound body and its blocks' offsets in it.
    std::vector<u8> mBody;
    u32 mEmitterAt = 0;
    u32 mParticleAt = 0;
    std::vector<u8> mAnimBody;
    rTexture mTexture;
    rEffectAnim mAnim;
    Effect2DElementInfo mInfo;
    uEffect2D mUnit;
    Effect2DElement mElement;

private:
    // Into the block, and into the bound body when there is one.
    void put(effect_fixtures::E2DBlock& block, u32 offset, const void* bytes, u32 size) {
        const auto* b = static_cast<const u8*>(bytes);
        block.bytesAt(offset, std::vector<u8>(b, b + size));
        const u32 at = &block == &mEmitterBlock ? mEmitterAt : mParticleAt;
        if (!mBody.empty() && at != 0 && at + offset + size <= mBody.size())
            std::memcpy(&mBody[at + offset], bytes, size);
    }

    struct Record {
        alignas(16) u8 bytes[kRecordBytes] = {};
    };
    std::vector<std::unique_ptr<Record>> mRecords;
    Effect2DParticle* mLast = nullptr;
};

} // namespace e2d_draw_test
