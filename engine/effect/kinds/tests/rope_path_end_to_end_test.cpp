// The effect fixtures' rope and loop played whole on a swinging model joint: 240 frames run by the
// unit manager, drawn every frame for one camera into the recording batch. The rope's root is the
// joint's place every frame, its quads ride it at their travelled distance and the damped rope comes
// to rest once the joint stops; each loop quad sits on the strip's four-point spline at its travelled
// distance, as the fixture's reference works it in double from the strip's points apart from the
// engine; each quad's corners are its record's size, angles and place through the generator's world
// axes, worked here in double.
#include "engine/effect/draw/chain_solvers.h"
#include "engine/effect/draw/strip_chains.h"
#include "engine/effect/draw/tests/particle_batch_fakes.h"
#include "engine/effect/generator/particle_generator.h"
#include "engine/effect/kinds/polygon_generators.h"
#include "engine/effect/particle/effect_joint_slot.h"
#include "engine/effect/resource/effect_anim.h"
#include "engine/effect/resource/effect_strip.h"
#include "engine/effect/unit/tests/effect_unit_test_support.h"
#include "tests/fixtures/effect/rope_path_effect.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <vector>

namespace rope_path_end_to_end {

using namespace effect_unit_test;
namespace Fx = effect_fixtures::RopePathFx;

constexpr u32 kRopePathFrames = 240;
constexpr f32 kRopePathEyeY = 1.0f, kRopePathEyeZ = 8.0f;

using Vec3d = std::array<double, 3>;

double ropePathDistance(const Vec3d& a, const Vec3d& b) {
    return std::hypot(a[0] - b[0], a[1] - b[1], a[2] - b[2]);
}

// A row vector turned about x by a, then y by b, then z by c, in double.
Vec3d ropePathTurn(Vec3d v, double a, double b, double c) {
    double y = v[1] * std::cos(a) - v[2] * std::sin(a);
    double z = v[1] * std::sin(a) + v[2] * std::cos(a);
    v[1] = y;
    v[2] = z;
    double x = v[0] * std::cos(b) + v[2] * std::sin(b);
    z = -v[0] * std::sin(b) + v[2] * std::cos(b);
    v[0] = x;
    v[2] = z;
    x = v[0] * std::cos(c) - v[1] * std::sin(c);
    y = v[0] * std::sin(c) + v[1] * std::cos(c);
    return {x, y, v[2]};
}

// `local` through rows 0-2 of `m` plus its row 3.
Vec3d ropePathPlace(const Matrix44& m, const Vec3d& local) {
    Vec3d out{m.m[3][0], m.m[3][1], m.m[3][2]};
    for (u32 c = 0; c < 3; ++c)
        for (u32 r = 0; r < 3; ++r)
            out[c] += local[r] * m.m[r][c];
    return out;
}

class RopePathEndToEnd : public EffectUnitFixture {
protected:
    void SetUp() override {
        EffectUnitFixture::SetUp();
        mTexture = effect_fixtures::memoryTexture(Fx::kTextureName, Fx::kCellSide, Fx::kCellSide);
        mAnim = effect_fixtures::resourceFromBytes(&rEffectAnim::sDTI, Fx::kAnimName,
                                                   effect_fixtures::ropePathCells().bytes);
        mStrip = effect_fixtures::resourceFromBytes(&rEffectStrip::sDTI, Fx::kStripName,
                                                    effect_fixtures::ropePathStrip().bytes);
        ASSERT_TRUE(mTexture);
        ASSERT_TRUE(mAnim);
        ASSERT_TRUE(mStrip);
        mLists.emplace_back(effect_fixtures::resourceFromBytes(&rEffectList::sDTI, Fx::kListName,
                                                               effect_fixtures::ropePathList().bytes));
        mList = mLists.back().as<rEffectList>();
        ASSERT_NE(mList, nullptr);
        for (u32 e = 0; e < 2; ++e)
            ASSERT_TRUE(mList->getElementInfo(e)->isUsable())
                << e << " " << std::hex << mList->getElementInfo(e)->mStatus;
        mJoints = effect_fixtures::ropePathJoints();
        mModel = new effect_fixtures::RopePathModel();
        mModel->setModel(mJoints->get());
        ASSERT_TRUE(mUnits->add(0, mModel));
        mView.emplace(batch_test::viewFromHeight(kRopePathEyeY, kRopePathEyeZ),
                      batch_test::perspective(0.1f, 1000.0f));
    }
    void TearDown() override {
        mView.reset();
        // The list holds references of its own; the resource manager goes with the fixture, and the
        // units (the model among them) before the model's joints.
        mStrip = HeldResource();
        mAnim = HeldResource();
        mTexture = HeldResource();
        EffectUnitFixture::TearDown();
        mJoints.reset();
    }
    uEffect* start() {
        auto* effect = new uEffect();
        EXPECT_TRUE(mUnits->add(1, effect));
        effect->setupAtParent(mList, 0xFFFFFFFFu, 0xFFFFFFFFu, {0.0f, 0.0f, 0.0f, 1.0f}, mModel, -1, {}, 0);
        return effect;
    }
    void frameAll() {
        mUnits->move();
        mUnits->prepareDraw();
        mUnits->lateMove();
    }
    static cParticleGeneratorPolygon* generatorOf(uEffect& effect, u32 vertexType) {
        for (cParticleManager* m = effect.mpManagerTop; m != nullptr; m = m->mpNext) {
            auto* gen = dynamic_cast<cParticleGeneratorPolygon*>(m);
            if (gen != nullptr && ((gen->mKindBits >> 16) & 0xFu) == vertexType)
                return gen;
        }
        return nullptr;
    }
    Vec3d jointPlace() const {
        const Matrix44& j = *mModel->getJointMatrix(Fx::kRopeJoint);
        return {j.m[3][0], j.m[3][1], j.m[3][2]};
    }

    HeldResource mTexture, mAnim, mStrip;
    rEffectList* mList = nullptr;
    std::unique_ptr<model_fixtures::JointTableModel> mJoints;
    effect_fixtures::RopePathModel* mModel = nullptr; // owned by the unit manager
    batch_test::RecordingBatch mRecorder;
    std::optional<batch_test::FixedView> mView;
};

// The command whose corners' centre is nearest `at`, or -1.
s32 ropePathCommandAt(const batch_test::RecordingBatch& r, const Vec3d& at) {
    s32 best = -1;
    double bestDistance = 1e-3;
    for (u32 c = 0; c < r.commandCount(); ++c) {
        Vec3d centre{};
        for (u32 v = 0; v < 4; ++v)
            for (u32 k = 0; k < 3; ++k)
                centre[k] += r.vertexFloat(c, v, k) / 4.0;
        const double d = ropePathDistance(centre, at);
        if (d < bestDistance) {
            bestDistance = d;
            best = static_cast<s32>(c);
        }
    }
    return best;
}

TEST_F(RopePathEndToEnd, TheRopeFollowsTheJointAndSettlesWhileTheLoopQuadsRideTheSpline) {
    uEffect* effect = start();
    ASSERT_TRUE(effect->generatorsBuilt()) << std::hex << effect->mEffectFlags;
    cParticleGeneratorPolygon* rope = generatorOf(*effect, Fx::kRopeVertexType);
    cParticleGeneratorPolygon* path = generatorOf(*effect, Fx::kPathVertexType);
    ASSERT_NE(rope, nullptr);
    ASSERT_NE(path, nullptr);
    const effect_fixtures::RopePathLoopReference loop;

    std::vector<Vec3d> lastNodes;
    f32 largestSwingStep = 0.0f;
    f32 step = 0.0f;
    u32 pathChecked = 0, quadsChecked = 0;
    for (u32 frame = 1; frame <= kRopePathFrames; ++frame) {
        SCOPED_TRACE("frame " + std::to_string(frame));
        frameAll();
        mRecorder.clear();
        effect->draw(mView->draw());

        // The rope's root is the joint's place, to the last bit.
        const NodeChain* chain = rope->vertexChain();
        ASSERT_NE(chain, nullptr);
        ASSERT_EQ(chain->nodeCount(), Fx::kRopeNodes);
        const Vec3d joint = jointPlace();
        ASSERT_EQ(mModel->moves(), frame);
        EXPECT_FLOAT_EQ(static_cast<f32>(joint[0]), effect_fixtures::ropePathSwingX(frame));
        EXPECT_EQ(chain->mRoot.x, static_cast<f32>(joint[0]));
        EXPECT_EQ(chain->mRoot.y, static_cast<f32>(joint[1]));
        EXPECT_EQ(chain->mRoot.z, static_cast<f32>(joint[2]));

        // Its nodes' world places and their largest step since the last frame.
        const u32 half = (rope->mGenFlags >> 8) & 1u;
        std::vector<Vec3d> nodes;
        for (u32 i = 0; i < chain->nodeCount(); ++i) {
            const Vector4& p = chain->positions(half)[i];
            nodes.push_back({chain->mRoot.x + p.x, chain->mRoot.y + p.y, chain->mRoot.z + p.z});
        }
        EXPECT_EQ(chain->positions(half)[0].x, 0.0f);
        step = 0.0f;
        if (!lastNodes.empty())
            for (u32 i = 0; i < nodes.size(); ++i)
                step = std::max(step, static_cast<f32>(ropePathDistance(nodes[i], lastNodes[i])));
        lastNodes = nodes;
        if (frame <= Fx::kSwingFrames)
            largestSwingStep = std::max(largestSwingStep, step);
        // Hanging: the end below the root by about the rope's length once at rest.
        if (frame == kRopePathFrames) {
            EXPECT_NEAR(nodes.back()[0], joint[0], 1e-3);
            EXPECT_NEAR(joint[1] - nodes.back()[1], Fx::kRopeLength, 0.05);
        }

        // Each rope quad on the rope at its travelled distance from the root: born at 0, kRopeSpeed a
        // step.
        for (const ParticleRecord* r = rope->mpActiveHead; r != nullptr; r = r->mpNext) {
            double left = static_cast<double>(Fx::kRopeSpeed) * r->mAge;
            Vec3d want = nodes.back();
            for (u32 i = 0; i + 1 < nodes.size(); ++i) {
                const double span = ropePathDistance(nodes[i], nodes[i + 1]);
                if (left < span) {
                    for (u32 a = 0; a < 3; ++a)
                        want[a] = nodes[i][a] + (nodes[i + 1][a] - nodes[i][a]) * left / span;
                    break;
                }
                left -= span;
            }
            const Vector4& got = r->mPos[r->currentHalf()];
            EXPECT_LT(ropePathDistance({got.x, got.y, got.z}, want), 1e-4) << "rope quad of age " << r->mAge;
        }

        // Each loop quad on the spline at its travelled distance: born at 0, kPathSpeed a step.
        const Matrix44& pathJoint = path->mpJointSlot->mPrimaryMatrix;
        for (const ParticleRecord* r = path->mpActiveHead; r != nullptr; r = r->mpNext) {
            const auto* block = reinterpret_cast<const StripPathVertexBlock*>(path->vertexBlockOf(*r));
            ASSERT_NE(block, nullptr);
            const double travelled = std::fmod(static_cast<double>(Fx::kPathSpeed) * r->mAge, loop.total());
            const double d = block->mPathDistance[r->currentHalf()];
            const double wrapped =
                std::min(std::fabs(d - travelled), loop.total() - std::fabs(d - travelled));
            EXPECT_LT(wrapped, 1e-3) << "age " << r->mAge;
            const Vec3d want = ropePathPlace(pathJoint, loop.at(d));
            const Vector4& got = r->mPos[r->currentHalf()];
            EXPECT_LT(ropePathDistance({got.x, got.y, got.z}, want), 5e-5) << "age " << r->mAge;
            ++pathChecked;
        }

        // Every live quad of both elements drawn once, its corners from its record.
        u32 live = 0;
        for (cParticleGeneratorPolygon* gen : {rope, path}) {
            const f32 t = gen->mTimeFraction;
            // The generator's world axes; each quad's own place goes in row 3.
            Matrix44 world = identityMatrix();
            setMatrixRow(world, 0, gen->mScaledAxisX);
            setMatrixRow(world, 1, gen->mScaledAxisY);
            setMatrixRow(world, 2, gen->mScaledAxisZ);
            for (const ParticleRecord* r = gen->mpActiveHead; r != nullptr; r = r->mpNext) {
                ++live;
                const auto& p = static_cast<const PolygonParticle&>(*r);
                const u32 c = p.currentHalf(), b = p.previousHalf();
                auto mix = [t](f32 from, f32 to) { return from + (static_cast<double>(to) - from) * t; };
                Vector4 at4;
                p.lerpVectorA(at4, t);
                const Vec3d at{at4.x, at4.y, at4.z};
                setMatrixRow(world, 3, {at4.x, at4.y, at4.z, 1.0f});
                const s32 command = ropePathCommandAt(mRecorder, at);
                ASSERT_GE(command, 0) << "no quad about the particle";
                ASSERT_EQ(mRecorder.command(static_cast<u32>(command)).mVertexCount, 4u);
                const double size = mix(p.mScalarB[b], p.mScalarB[c]);
                const double width = mix(p.mWidth[b], p.mWidth[c]);
                const double height = mix(p.mHeight[b], p.mHeight[c]);
                const double angles[3] = {mix(p.mRotation[b].x, p.mRotation[c].x),
                                          mix(p.mRotation[b].y, p.mRotation[c].y),
                                          mix(p.mRotation[b].z, p.mRotation[c].z)};
                for (u32 k = 0; k < 4; ++k) {
                    const Vec3d corner{((k & 1u) - 0.5) * width * size, (0.5 - (k >> 1)) * height * size,
                                       0.0};
                    const Vec3d want =
                        ropePathPlace(world, ropePathTurn(corner, angles[0], angles[1], angles[2]));
                    const Vec3d got{mRecorder.vertexFloat(static_cast<u32>(command), k, 0),
                                    mRecorder.vertexFloat(static_cast<u32>(command), k, 1),
                                    mRecorder.vertexFloat(static_cast<u32>(command), k, 2)};
                    EXPECT_LT(ropePathDistance(got, want), 1e-5) << "corner " << k;
                }
                ++quadsChecked;
            }
        }
        EXPECT_EQ(mRecorder.commandCount(), live);
    }
    EXPECT_GT(largestSwingStep, 0.01f) << "the swing moved the rope";
    EXPECT_LT(step, 1e-4f) << "the rope came to rest";
    EXPECT_GT(pathChecked, 0u);
    EXPECT_GT(quadsChecked, 0u);
    // Both elements emitted all along and their quads died where they should: the rope's at its end,
    // the loop's when their life runs out (a quad lives kPathLife - 1 frames, one born in the first
    // frame and every kPathEmitFrames after it).
    EXPECT_EQ(rope->getActiveCount(),
              static_cast<u32>(Fx::kRopeLength / Fx::kRopeSpeed) / Fx::kRopeEmitFrames);
    u32 loopLive = 0;
    for (u32 born = 1; born <= kRopePathFrames; born += Fx::kPathEmitFrames)
        loopLive += kRopePathFrames - born < Fx::kPathLife - 1u ? 1u : 0u;
    EXPECT_EQ(path->getActiveCount(), loopLive);
}

} // namespace rope_path_end_to_end
