// The trail and cloth kinds played whole: the effect fixtures' trail-and-cloth list run by the unit
// manager at fixed steps while the effect goes round its circle, drawn every frame for one camera
// into the recording batch. The trail's recorded points lie on the circle its joint runs, within
// the drift and the chord its sliding tail cuts; its ribbon's pairs sit on its points with opposite
// widths, and turned to face the camera about their tangents (as the vertex program turns them)
// their edges run kTrailWidth inside and outside the circle. Every cloth quad's vertex normals
// point to the side of the face its corners make.
#include "engine/effect/draw/tests/particle_batch_fakes.h"
#include "engine/effect/kinds/cloth_polygon_generator.h"
#include "engine/effect/kinds/polygon_draw.h"
#include "engine/effect/kinds/trail_draw.h"
#include "engine/effect/kinds/trail_generator.h"
#include "engine/effect/unit/tests/effect_unit_test_support.h"
#include "tests/fixtures/effect/memory_resources.h"
#include "tests/fixtures/effect/trail_cloth_effect.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace trail_cloth_end_to_end_test {

using namespace effect_unit_test;
namespace Fx = effect_fixtures::TrailClothFx;

constexpr f32 kTrailClothEyeY = 0.0f, kTrailClothEyeZ = 12.0f;
constexpr u32 kTrailClothFrames = 240;
constexpr f64 kTrailClothPi = 3.14159265358979323846;
// The widths the vertices carry are sixteenths.
constexpr f32 kTrailClothWidthUnit = 16.0f;

struct Point {
    f64 x, y, z;
};
Point operator-(const Point& a, const Point& b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
Point cross(const Point& a, const Point& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
f64 dot(const Point& a, const Point& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
f64 length(const Point& a) {
    return std::sqrt(dot(a, a));
}
Point unit(const Point& a) {
    const f64 l = length(a);
    return {a.x / l, a.y / l, a.z / l};
}
// A direction packed as three bytes of trunc((c + 1) x 127.5), or of 128 + 127.5 x c.
Point unpacked(const u8 (&b)[3], f64 centre) {
    return {(b[0] - centre) / 127.5, (b[1] - centre) / 127.5, (b[2] - centre) / 127.5};
}
f64 radius(const Point& p) {
    return std::hypot(p.x - Fx::kJointOffset[Fx::kTrailElement][0],
                      p.y - Fx::kJointOffset[Fx::kTrailElement][1]);
}

class TrailClothEndToEnd : public EffectUnitFixture {
protected:
    void SetUp() override {
        EffectUnitFixture::SetUp();
        (*mEffect)->allocScratch(1u << 20);
        mTexture = effect_fixtures::memoryTexture(Fx::kTextureName, Fx::kTextureSide, Fx::kTextureSide);
        ASSERT_TRUE(mTexture);
    }
    void TearDown() override {
        mUnits.reset();
        mTexture = HeldResource();
        EffectUnitFixture::TearDown();
    }
    uEffect* start() {
        mLists.emplace_back(effect_fixtures::resourceFromBytes(&rEffectList::sDTI, Fx::kListName,
                                                               effect_fixtures::trailClothList().bytes));
        rEffectList* list = mLists.back().as<rEffectList>();
        EXPECT_NE(list, nullptr);
        if (list == nullptr)
            return nullptr;
        uEffect* effect = addEffect(list);
        EXPECT_TRUE(effect->generatorsBuilt()) << std::hex << effect->mEffectFlags;
        for (cParticleManager* m = effect->mpManagerTop; m != nullptr; m = m->mpNext)
            mElements.push_back(m);
        return effect;
    }
    void frame(uEffect& effect, u32 moves) {
        const Vector4 at = effect_fixtures::trailClothEffectPlace(moves);
        effect.mPos = {at.x, at.y, at.z, 1.0f};
        mUnits->move();
        mUnits->prepareDraw();
        mUnits->lateMove();
        mRecorder.clear();
        effect.draw(mView.draw());
    }
    // The commands whose vertices carry element `e`'s vertex word.
    std::vector<const PrimRecord*> commandsOf(u32 e) const {
        std::vector<const PrimRecord*> out;
        for (u32 c = 0; c < mRecorder.commandCount(); ++c) {
            const PrimRecord& command = mRecorder.command(c);
            u16 word = 0;
            if (command.mVertexCount != 0)
                std::memcpy(&word, static_cast<const u8*>(command.mpVertices) + 20, sizeof word);
            if (word == Fx::kVertexWordBase + e)
                out.push_back(&command);
        }
        return out;
    }
    template <class V> static V vertex(const PrimRecord& c, u32 v) {
        V out;
        std::memcpy(&out, static_cast<const u8*>(c.mpVertices) + sizeof(V) * v, sizeof out);
        return out;
    }

    HeldResource mTexture;
    batch_test::RecordingBatch mRecorder;
    batch_test::FixedView mView{batch_test::viewFromHeight(kTrailClothEyeY, kTrailClothEyeZ),
                                batch_test::perspective(0.1f, 1000.0f)};
    std::vector<cParticleManager*> mElements;
};

TEST_F(TrailClothEndToEnd, TheTrailFollowsTheCircleFacingTheCameraAndTheClothQuadsFaceTheirCorners) {
    uEffect* effect = start();
    ASSERT_NE(effect, nullptr);
    ASSERT_EQ(mElements.size(), Fx::kElements);
    auto* trail = dynamic_cast<cParticleGeneratorTrail*>(mElements[Fx::kTrailElement]);
    auto* cloth = dynamic_cast<cParticleGeneratorClothPolygon*>(mElements[Fx::kClothElement]);
    ASSERT_NE(trail, nullptr);
    ASSERT_NE(cloth, nullptr);

    // The tail slides along the chord between two recorded points: at most the arc's sagitta off
    // the circle. The newest fixed point drifts by up to the drift in each axis.
    const f64 angle = 2.0 * kTrailClothPi * Fx::kTrailInterval / effect_fixtures::kTrailClothPathPeriod;
    const f64 sagitta = effect_fixtures::kTrailClothPathRadius * (1.0 - std::cos(angle / 2.0));
    const f64 slack = sagitta + 2.0 * Fx::kTrailDrift + 1e-4;
    const Point eye{0.0, kTrailClothEyeY, kTrailClothEyeZ};
    u32 quads = 0, faced = 0, against = 0, fullTrails = 0, facing = 0;
    for (u32 f = 0; f < kTrailClothFrames; ++f) {
        SCOPED_TRACE("frame " + std::to_string(f));
        frame(*effect, f);
        ASSERT_NE(trail->mpActiveHead, nullptr);
        ASSERT_EQ(trail->mpActiveHead->mpNext, nullptr) << "one trail";
        auto& p = static_cast<TrailParticle&>(*trail->mpActiveHead);
        const u32 used = p.usedPoints();
        ASSERT_GE(used, 1u);
        ASSERT_LE(used, Fx::kTrailPoints);
        fullTrails += used == Fx::kTrailPoints ? 1 : 0;
        const Vector4* a = trail->absolutePoints(p);
        for (u32 i = 0; i < used; ++i) {
            EXPECT_LE(effect_fixtures::trailClothOffCircle(a[i]), slack) << "point " << i;
            EXPECT_LE(std::fabs(a[i].z), 2.0 * Fx::kTrailDrift) << "point " << i;
        }

        const std::vector<const PrimRecord*> ribbons = commandsOf(Fx::kTrailElement);
        if (used >= 2) {
            ASSERT_EQ(ribbons.size(), 1u);
            const PrimRecord& r = *ribbons[0];
            ASSERT_EQ(r.mVertexCount % 2, 0u);
            for (u32 k = 0; k < r.mVertexCount / 2; ++k) {
                SCOPED_TRACE("pair " + std::to_string(k));
                const TrailVertex inner = vertex<TrailVertex>(r, 2 * k),
                                  outer = vertex<TrailVertex>(r, 2 * k + 1);
                const Point at{inner.x, inner.y, inner.z};
                EXPECT_EQ(inner.x, outer.x);
                EXPECT_EQ(inner.y, outer.y);
                EXPECT_EQ(inner.z, outer.z);
                EXPECT_EQ(inner.mWidth, -outer.mWidth);
                EXPECT_LE(std::abs(outer.mWidth), kTrailClothWidthUnit * Fx::kTrailWidth);
                // Where the points still coincide (a new trail) there is no direction to face.
                const u32 next = k + 1 < r.mVertexCount / 2 ? k + 1 : k - 1;
                const TrailVertex beside = vertex<TrailVertex>(r, 2 * next);
                if (length(Point{beside.x, beside.y, beside.z} - at) < 0.05)
                    continue;
                ++facing;
                // Turned to the camera about its tangent, the pair spans the ribbon across the
                // circle: its edges kTrailWidth (at most) inside and outside.
                const Point tangent = unit(unpacked(inner.mTangent, 127.5));
                const Point n = unit(cross(tangent, at - eye));
                const f64 w = outer.mWidth / static_cast<f64>(kTrailClothWidthUnit);
                const Point edgeA{at.x + w * n.x, at.y + w * n.y, at.z + w * n.z};
                const Point edgeB{at.x - w * n.x, at.y - w * n.y, at.z - w * n.z};
                EXPECT_NEAR(std::fabs(radius(edgeA) - radius(edgeB)), 2.0 * std::fabs(w),
                            0.02 * std::fabs(w) + slack);
                // The tangent runs along the circle.
                const Point radial = unit({at.x - Fx::kJointOffset[Fx::kTrailElement][0],
                                           at.y - Fx::kJointOffset[Fx::kTrailElement][1], 0.0});
                EXPECT_LT(std::fabs(dot(tangent, radial)), 0.25);
            }
        }

        for (const PrimRecord* q : commandsOf(Fx::kClothElement)) {
            ASSERT_EQ(q->mVertexCount, 4u);
            bool face = false;
            if (!effect_fixtures::clothQuadFacesItsCorners(q->mpVertices, &face))
                ++against;
            ++quads;
            faced += face ? 1 : 0;
        }
    }
    EXPECT_GT(fullTrails, 0u) << "the ring filled";
    EXPECT_GT(facing, kTrailClothFrames * (Fx::kTrailPoints / 2)) << "pairs checked for facing";
    EXPECT_EQ(quads, kTrailClothFrames * (Fx::kClothStrands - 1) * (Fx::kClothNodes - 1));
    // Laid out flat at birth, the cloth opens once the effect has moved: the first two frames.
    EXPECT_EQ(faced + 2 * (Fx::kClothStrands - 1) * (Fx::kClothNodes - 1), quads);
    EXPECT_EQ(against, 0u);
}

} // namespace trail_cloth_end_to_end_test
