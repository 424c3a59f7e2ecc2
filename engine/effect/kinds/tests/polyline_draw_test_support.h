#pragma once

// What the ribbon writer and draw tests build on: the billboard tests' one-element effect (its
// 64 x 32 texture and a pattern animation whose two cells the fixture gives known rectangles) with
// a ribbon kind's particle block, the generator's pool laid out here for records of the ribbon
// particle and its trail, and particles whose points and draw values the test sets itself.

#include "engine/effect/draw/chain_solvers.h"
#include "engine/effect/kinds/polyline_draw.h"
#include "engine/effect/kinds/polyline_generators.h"
#include "engine/effect/kinds/tests/billboard_test_support.h"
#include "engine/effect/particle/draw_material.h"

#include <bit>
#include <cstring>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace polyline_test {

using billboard_test::EflBuilder;

inline constexpr u32 kTrailKind = 1;
inline constexpr u32 kChainKind = 12;
inline constexpr u32 kLiteTag = 16;
// Where the tests put the draw material in the particle block.
inline constexpr u32 kMaterialAt = 0x1f0;
// The two cells of the pattern animation, as texel rectangles.
inline constexpr TexelRect kCells[2] = {{4, 8, 16, 32}, {40, 2, 12, 24}};
// The pattern set's origin (UV of the 64 x 32 texture) and its cell size, columns and cell count.
inline constexpr f32 kSetOriginUv[2] = {0.25f, 0.75f};
inline constexpr u16 kSetValues[3] = {6, 4, 7};
// The most points a test particle keeps.
inline constexpr u32 kMaxPoints = 16;

struct RibbonShape {
    RibbonShape(u32 kind_ = kTrailKind, u32 drawTag_ = 0, u32 flags_ = 0, u32 ribbonWord_ = 0,
                u16 capacity_ = 8, const DrawMaterial* material_ = nullptr,
                std::function<void(EflBuilder&, u32 at)> more_ = {})
        : kind(kind_), drawTag(drawTag_), flags(flags_), ribbonWord(ribbonWord_), capacity(capacity_),
          material(material_), more(std::move(more_)) {}
    u32 kind;
    u32 drawTag;
    u32 flags;      // the particle block's flag word (+4)
    u32 ribbonWord; // fade modes, chain type, subdivisions
    u16 capacity;
    // A draw material written at kMaterialAt and named at +62.
    const DrawMaterial* material;
    std::function<void(EflBuilder&, u32 at)> more;
};

// What one test ribbon shows: its points (world space), colours, widths and values, both halves
// the same.
struct RibbonSetup {
    std::vector<Vector4> points;
    u32 colorA = 0xFF102030u;
    u32 colorB = 0xFF102030u;
    u32 colorFadeMode = 0;
    u32 colorFadeStart = 0;
    u32 widthFadeMode = 0;
    u32 widthFadeStart = 0;
    f32 startWidth = 2.0f;
    f32 endWidth = 2.0f;
    u32 scalar = 0x180;
    f32 texLengthScale = 2.0f;
    u32 key0 = 0;
    u32 key1 = 0;
    u8 texIndex = 5;
    f32 frame = 0.0f;
    // The particle's position; the trail is kept relative to it.
    Vector4 at{};
};

class PolylineFixture : public billboard_test::BillboardFixture {
protected:
    void SetUp() override {
        BillboardFixture::SetUp();
        // The pattern's two cells with the rectangles of kCells.
        mAnim.reset();
        effect_fixtures::EanImage anim =
            effect_fixtures::eanFile(1, 2, 0, 0, billboard_test::kCellWidth, billboard_test::kCellHeight);
        anim.putU16(effect_fixtures::EanImage::kBodyStart + 4, 2);
        // The pattern set the GPU draws hand their buffer: its origin in UV, columns, cell count
        // and cell size.
        anim.putU32(effect_fixtures::EanImage::kBodyStart + 0x10, std::bit_cast<u32>(kSetOriginUv[0]));
        anim.putU32(effect_fixtures::EanImage::kBodyStart + 0x14, std::bit_cast<u32>(kSetOriginUv[1]));
        anim.putU16(effect_fixtures::EanImage::kBodyStart + 0x18, kSetValues[1]);
        anim.putU16(effect_fixtures::EanImage::kBodyStart + 0x1a, kSetValues[2]);
        anim.putU16(effect_fixtures::EanImage::kBodyStart + 0x1c, kSetValues[0]);
        u32 cells = 0;
        std::memcpy(&cells, &anim.bytes[effect_fixtures::EanImage::kBodyStart], 4);
        for (u32 f = 0; f < 2; ++f)
            std::memcpy(&anim.bytes[effect_fixtures::EanImage::kBodyStart + cells + 24 * f], &kCells[f],
                        sizeof(TexelRect));
        mAnim = effect_fixtures::resourceFromBytes(&rEffectAnim::sDTI, billboard_test::kAnimName, anim.bytes);
        ASSERT_TRUE(mAnim);
    }
    void TearDown() override {
        if (gen != nullptr) {
            // The pool and chains are the fixture's: the generator lets go of them first.
            gen->setBuffer(nullptr);
            gen->mpStripBuffers = nullptr;
        }
        gen = nullptr;
        BillboardFixture::TearDown();
    }

    // The element built and its pool laid out for ribbon records of up to kMaxPoints trail points
    // (and a texture scroll behind them), in memory of the fixture's.
    void buildRibbon(const RibbonShape& shape) {
        if (gen != nullptr) {
            gen->setBuffer(nullptr);
            gen->mpStripBuffers = nullptr;
        }
        gen = nullptr;
        build({shape.kind, shape.drawTag, shape.capacity, [shape](EflBuilder& b, u32 at) {
                   b.u32At(at, PolylineBlock::kFlags, shape.flags);
                   b.u32At(at, PolylineBlock::kRibbonWord, shape.ribbonWord);
                   b.u32At(at, PolylineBlock::kVertexWord, 0xABCD1234u);
                   if (shape.material != nullptr) {
                       u32 words[12];
                       std::memcpy(words, shape.material, sizeof words);
                       for (u32 k = 0; k < 12; ++k)
                           b.u32At(at, kMaterialAt + 4 * k, words[k]);
                       b.u16At(at, PolylineBlock::kDirectionBlock, static_cast<u16>(kMaterialAt));
                   }
                   if (shape.more)
                       shape.more(b, at);
               }});
        ASSERT_NE(mEffect, nullptr);
        gen = dynamic_cast<cParticleGeneratorPolyline*>(mEffect->mpManagerTop);
        ASSERT_NE(gen, nullptr);
        ASSERT_TRUE(gen->setRecordLayout(sizeof(PolylineParticle), kTrailBytes + kScrollBytes));
        mPool.assign(gen->mBufferSize / sizeof(Vector4) + 1, Vector4{});
        ASSERT_TRUE(gen->setBuffer(mPool.data()));
        mChains.assign(gen->mCapacity, ChainDescriptor{});
        mChainNodes.assign(u64{gen->mCapacity} * kMaxPoints, Vector4{});
        gen->mpStripBuffers = mChains.data();
        gen->mDrawFlags = shape.flags;
        gen->mTimeFraction = 1.0f;
        gen->mTimeFraction8 = 256;
    }

    // A particle showing `s`: its trail (kind 1) or chain (kind 12) holds the points.
    PolylineParticle* ribbon(const RibbonSetup& s) {
        EXPECT_LE(s.points.size(), kMaxPoints);
        ParticleRecord* r = gen->allocParticle(0);
        EXPECT_NE(r, nullptr);
        if (r == nullptr)
            return nullptr;
        auto* p = static_cast<PolylineParticle*>(r);
        std::memset(reinterpret_cast<u8*>(p) + sizeof(ParticleRecord), 0,
                    gen->mStride - sizeof(ParticleRecord));
        const u32 n = static_cast<u32>(s.points.size());
        p->mMotionWord = n << 8 | s.colorFadeStart << 16 | s.colorFadeMode << 24;
        p->mWidthFadeWord = s.widthFadeStart | s.widthFadeMode << 8;
        for (u32 h = 0; h < 2; ++h) {
            p->mPos[h] = s.at;
            p->mColor[h][0] = s.colorA;
            p->mColor[h][1] = s.colorB;
            p->mStartWidth[h] = s.startWidth;
            p->mEndWidth[h] = s.endWidth;
            p->mScalarA8[h] = s.scalar;
            p->mFrame[h] = s.frame;
        }
        p->mTexLengthScale = s.texLengthScale;
        p->mDrawKey[0] = s.key0;
        p->mDrawKey[1] = s.key1;
        p->mTexIndex = s.texIndex;
        // Both halves of the trail, relative to the position.
        auto* trail = reinterpret_cast<Vector4*>(reinterpret_cast<u8*>(p) + gen->mRecordSize);
        for (u32 i = 0; i < n; ++i) {
            const Vector4& q = s.points[i];
            trail[i] = trail[n + i] = {q.x - s.at.x, q.y - s.at.y, q.z - s.at.z, 0.0f};
        }
        Vector4* nodes = &mChainNodes[u64{p->mIndex} * kMaxPoints];
        for (u32 i = 0; i < n; ++i)
            nodes[i] = s.points[i];
        mChains[p->mIndex].init(nodes, 1, n);
        return p;
    }
    // The particle's texture scroll block, placed as the last 32 bytes of its stride.
    cParticleGenerator::TexScroll& scrollOf(PolylineParticle& p) {
        p.mTexScrollOffset = static_cast<u16>(gen->mStride - sizeof(cParticleGenerator::TexScroll));
        return *reinterpret_cast<cParticleGenerator::TexScroll*>(reinterpret_cast<u8*>(&p) +
                                                                 p.mTexScrollOffset);
    }
    // Enough work for any test ribbon: subdivided points and the builders' scratch behind them.
    void* work() {
        mWork.assign(kWorkBytes / sizeof(Vector4), Vector4{});
        return mWork.data();
    }

    static constexpr u32 kTrailBytes = 3 * kMaxPoints * sizeof(Vector4);
    static constexpr u32 kScrollBytes = sizeof(cParticleGenerator::TexScroll);
    static constexpr u32 kWorkBytes = 64 * (kMaxPoints + 15 * (kMaxPoints - 1)) + 16 * kMaxPoints;

    cParticleGeneratorPolyline* gen = nullptr;
    std::vector<Vector4> mPool;
    std::vector<ChainDescriptor> mChains;
    std::vector<Vector4> mChainNodes;
    std::vector<Vector4> mWork;
};

} // namespace polyline_test
