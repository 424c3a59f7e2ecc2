#pragma once

// What the polygon tests build on: the billboard tests' one-element effect (its texture and its
// pattern of two 16 x 8 cells) with a polygon kind's particle block, and particles whose draw
// values the test sets itself.

#include "engine/effect/kinds/polygon_draw.h"
#include "engine/effect/kinds/polygon_generators.h"
#include "engine/effect/kinds/tests/billboard_test_support.h"

#include <functional>
#include <memory>
#include <utility>

namespace polygon_test {

using billboard_test::EflBuilder;

inline constexpr u32 kPolygonKind = 2;
inline constexpr u32 kAxisPolygonKind = 23;
inline constexpr u32 kLiteTag = 16;
// Plane axis +Z (code 4), Euler order 0 (XYZ), no facing axis (6).
inline constexpr u32 kPlainBits = 0x604;

struct PolygonShape {
    PolygonShape(u32 kind_ = kPolygonKind, u32 drawTag_ = 0, u32 bits_ = kPlainBits, bool pattern_ = true,
                 std::function<void(EflBuilder&, u32 at)> more_ = {})
        : kind(kind_), drawTag(drawTag_), bits(bits_), pattern(pattern_), more(std::move(more_)) {}
    u32 kind;
    u32 drawTag;
    u32 bits;
    bool pattern; // the element binds the pattern animation
    std::function<void(EflBuilder&, u32 at)> more;
};

class PolygonFixture : public billboard_test::BillboardFixture {
protected:
    void buildPolygon(const PolygonShape& shape, std::unique_ptr<uEffect> owner = nullptr) {
        build({shape.kind, shape.drawTag, 8,
               [shape](EflBuilder& b, u32 at) {
                   b.u32At(at, PolygonBlock::kBits, shape.bits);
                   b.u32At(at, PolygonBlock::kVertexWord, 0xABCD1234u);
                   for (u32 k = 0; k < 4; ++k)
                       b.f32At(at, PolygonBlock::kCornerScales + 4 * k, 1.0f);
                   b.f32At(at, PolygonBlock::kWidthBase, 4.0f);
                   b.f32At(at, PolygonBlock::kHeightBase, 2.0f);
                   if (!shape.pattern)
                       b.name(at, effect_fixtures::EflLayout::kParticleAnim, "");
                   if (shape.more)
                       shape.more(b, at);
               }},
              std::move(owner));
        ASSERT_TRUE(mEffect->generatorsBuilt());
        gen = dynamic_cast<cParticleGeneratorPolygon*>(mEffect->mpManagerTop);
        ASSERT_NE(gen, nullptr);
        // The world frame the generator's transform gives under an unturned, unscaled joint.
        gen->mScaledAxisX = {1.0f, 0.0f, 0.0f, 0.0f};
        gen->mScaledAxisY = {0.0f, 1.0f, 0.0f, 0.0f};
        gen->mScaledAxisZ = {0.0f, 0.0f, 1.0f, 0.0f};
    }
    // A new particle at `at` with fixed draw values in both halves: no rotation, facing +Z, size 1,
    // a 4 x 2 quad, colour `colour`.
    template <class P = PolygonParticle> P* polygonAt(const Vector4& at, u32 colour = 0xFF203040u) {
        auto* p = spawn<P>(*gen);
        EXPECT_NE(p, nullptr);
        if (p == nullptr)
            return nullptr;
        for (u32 h = 0; h < 2; ++h) {
            p->mPos[h] = at;
            p->mRotation[h] = {};
            p->mDirection[h] = {0.0f, 0.0f, 1.0f, 0.0f};
            p->mScalarB[h] = 1.0f;
            p->mWidth[h] = 4.0f;
            p->mHeight[h] = 2.0f;
            p->mColor[h] = colour;
            p->mScalarA8[h] = 0x180;
        }
        p->mTexIndex = 9;
        return p;
    }

    cParticleGeneratorPolygon* gen = nullptr;
};

} // namespace polygon_test
