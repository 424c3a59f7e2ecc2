// One frame of the face and material units of a scene: 16 facial units of 40 expressions, each
// posing its own face model of 32 joints from an in-memory pattern (a rotation entry on every joint,
// a translation entry on half of them) and animation (keyed eye and weight tracks), and 16 material
// control units, each driving the four animated materials of its own model with its controllers.
// One iteration moves all 32 units. Before timing, one frame is checked against the blend and
// slot formulas, so an early return (no buffers, no target, no match) fails the run instead of
// being timed.
#include "bench/register_once.h"
#include "engine/app/shell/app_classes.h"
#include "engine/core/classes/core_classes.h"
#include "engine/model/base/base_model.h"
#include "engine/model/leaf/facial_pattern.h"
#include "engine/model/leaf/facial_unit.h"
#include "engine/model/leaf/material_control.h"
#include "engine/model/model_classes.h"
#include "engine/model/model_unit.h"
#include "engine/render/execution/render_system.h"
#include "engine/render/material/material.h"
#include "engine/render/material/material_animation.h"
#include "engine/render/tests/draw_test_source.h"
#include "engine/render/tests/material_file_writer.h"
#include "tests/fixtures/model/facial_fixtures.h"
#include "tests/fixtures/model/joint_table_builder.h"

#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

using model_fixtures::FacialKey;
using model_fixtures::FacialPatternEntry;
using model_fixtures::FacialPatternWriter;
using model_fixtures::JointTableBuilder;
using model_fixtures::JointTableUnit;

constexpr u32 kFmbFaces = 16;
constexpr u32 kFmbExpressions = 40;
// Face joints 1 to kFmbFaceJoints under root 0; the last two are the eyes.
constexpr u32 kFmbFaceJoints = 32;
constexpr u32 kFmbTranslatedJoints = 16; // joints 1 to 16 also move
constexpr s32 kFmbRightEye = 31;
constexpr s32 kFmbLeftEye = 32;
constexpr u32 kFmbFrames = 100;

constexpr u32 kFmbControls = 16;
constexpr u32 kFmbMaterials = uBaseModel::kInternalMaterials;
constexpr u32 kFmbAnimations = 6;

void fmbRegisterClassesOnce() {
    runRegistrationsOnce(registerCoreClasses, registerAppClasses, registerRenderClasses,
                         registerModelClasses);
}

// ---- faces ----

// Expression e turns joint j about axis (e + j) % 3 by 0.01 e radians and moves it by 0.01 e (j % 3
// + 1) along x and 0.02 e along y; the neutral pose is no turn and (j, 0, 0).
std::array<f32, 4> fmbExpressionTurn(u32 joint, u32 e) {
    std::array<f32, 4> q{0.0f, 0.0f, 0.0f, std::cos(0.005f * static_cast<f32>(e))};
    q[(e + joint) % 3] = std::sin(0.005f * static_cast<f32>(e));
    return q;
}
std::array<f32, 4> fmbExpressionMove(u32 joint, u32 e) {
    const f32 s = static_cast<f32>(e);
    return {static_cast<f32>(joint) + 0.01f * s * static_cast<f32>(joint % 3 + 1), 0.02f * s, 0.0f, 0.0f};
}

FacialPatternWriter fmbPattern() {
    FacialPatternWriter writer;
    for (u32 j = 1; j <= kFmbFaceJoints; ++j) {
        FacialPatternEntry turn;
        turn.channel = FacialChannel::Rotation;
        turn.form = FacialPatternLayout::kRotationExpressions;
        turn.jointNo = static_cast<u8>(j);
        for (u32 e = 0; e <= kFmbExpressions; ++e)
            turn.values.push_back(fmbExpressionTurn(j, e));
        writer.entries.push_back(turn);
        if (j > kFmbTranslatedJoints)
            continue;
        FacialPatternEntry move;
        move.channel = FacialChannel::Translation;
        move.form = FacialPatternLayout::kVectorExpressions;
        move.jointNo = static_cast<u8>(j);
        for (u32 e = 0; e <= kFmbExpressions; ++e)
            move.values.push_back(fmbExpressionMove(j, e));
        writer.entries.push_back(move);
    }
    return writer;
}

// Eye tracks swinging a little, then a weight track per expression rising to its own peak and back,
// the peaks spread over the animation by face.
std::vector<std::vector<FacialKey>> fmbTracks(u32 face) {
    std::vector<std::vector<FacialKey>> tracks;
    for (u32 t = 0; t < uFacial::kEyeTracks; ++t)
        tracks.push_back(
            {{0, 0.0f}, {50, 0.1f + 0.05f * static_cast<f32>(t)}, {static_cast<s32>(kFmbFrames), 0.0f}});
    for (u32 e = 1; e <= kFmbExpressions; ++e) {
        const s32 peak = 5 + static_cast<s32>((e * 7 + face * 3) % 90);
        tracks.push_back(
            {{0, 0.0f}, {peak, 0.3f + 0.015f * static_cast<f32>(e)}, {static_cast<s32>(kFmbFrames), 0.0f}});
    }
    return tracks;
}

std::unique_ptr<JointTableUnit> fmbFaceModel() {
    JointTableBuilder builder;
    builder.joint(0, 255);
    for (u32 j = 1; j <= kFmbFaceJoints; ++j)
        builder.joint(static_cast<u8>(j), 0, static_cast<f32>(j), 0.0f, 0.0f);
    return builder.buildUnit();
}

// A face model, its pattern and animation, and the unit posing it (destroyed first).
struct FmbFace {
    explicit FmbFace(u32 index)
        : model(fmbFaceModel()), pattern(model_fixtures::makeFacialPattern(fmbPattern())),
          animation(
              model_fixtures::makeFacialAnimation(fmbTracks(index), kFmbFrames, kFmbRightEye, kFmbLeftEye)) {
        model->unit.setBeFlag(cUnit::kBeAlive);
        facial.setBeFlag(cUnit::kBeAlive);
        facial.setModel(&model->unit);
        facial.setPattern(pattern.get());
        facial.setAnimation(animation.get());
        facial.setFrame(static_cast<f32>(3 + index * 5));
    }
    std::unique_ptr<JointTableUnit> model;
    std::unique_ptr<rFacialPattern> pattern;
    std::unique_ptr<rFacialAnimation> animation;
    uFacial facial;
};

// Moves the face once and compares its joints with the blend of the weights it read before: the
// neutral value plus each weighted expression's difference from it. Empty when it matches.
std::string fmbCheckFace(FmbFace& face) {
    if (face.pattern == nullptr || face.animation == nullptr)
        return "the facial data was refused";
    if (face.facial.getExpressionNum() != kFmbExpressions)
        return "the animation has " + std::to_string(face.facial.getExpressionNum()) + " expressions";
    f32 weights[kFmbExpressions + 1] = {};
    u32 weighted = 0;
    for (u32 e = 1; e <= kFmbExpressions; ++e) {
        weights[e] = face.facial.getExpressionWeight(e);
        weighted += weights[e] > 0.01f ? 1 : 0;
    }
    if (weighted < kFmbExpressions / 2)
        return "only " + std::to_string(weighted) + " expressions are weighted";
    const f32 before = face.facial.getFrame();
    face.facial.move();
    if (face.facial.getFrame() != before + 1.0f)
        return "the frame did not advance";
    for (u32 j = 1; j < static_cast<u32>(kFmbRightEye); ++j) {
        const uModel::Joint* joint = face.model->unit.getJoint(static_cast<s32>(j));
        if (joint == nullptr)
            return "joint " + std::to_string(j) + " is missing";
        const std::array<f32, 4> rest = fmbExpressionTurn(j, 0);
        std::array<f32, 4> quat = rest;
        std::array<f32, 4> trans = fmbExpressionMove(j, 0);
        for (u32 e = 1; e <= kFmbExpressions; ++e) {
            const std::array<f32, 4> turn = fmbExpressionTurn(j, e), move = fmbExpressionMove(j, e);
            for (u32 k = 0; k < 4; ++k) {
                quat[k] += (turn[k] - rest[k]) * weights[e];
                trans[k] += (move[k] - fmbExpressionMove(j, 0)[k]) * weights[e];
            }
        }
        const f32 gotQuat[4] = {joint->mQuat.x, joint->mQuat.y, joint->mQuat.z, joint->mQuat.w};
        const f32 gotTrans[3] = {joint->mTrans.x, joint->mTrans.y, joint->mTrans.z};
        for (u32 k = 0; k < 4; ++k)
            if (std::fabs(gotQuat[k] - quat[k]) > 1e-4f)
                return "joint " + std::to_string(j) + " is not turned by the weights";
        if (j <= kFmbTranslatedJoints)
            for (u32 k = 0; k < 3; ++k)
                if (std::fabs(gotTrans[k] - trans[k]) > 1e-4f)
                    return "joint " + std::to_string(j) + " is not moved by the weights";
    }
    // The eyes are turned away from their neutral pose by the eye tracks.
    const uModel::Joint* eye = face.model->unit.getJoint(kFmbRightEye);
    if (eye == nullptr || std::fabs(eye->mQuat.x) + std::fabs(eye->mQuat.y) < 1e-4f)
        return "the right eye is not turned";
    return {};
}

// ---- materials ----

std::string fmbAnimationName(u32 k) {
    return "anim" + std::to_string(k);
}
u32 fmbAnimationLength(u32 material, u32 k) {
    return 10 + 7 * k + material;
}

// A model unit whose four materials have control numbers 0 to 3 and animation sets of six named
// animations, and a control unit aimed at it (destroyed first).
struct FmbMaterialRig {
    explicit FmbMaterialRig(u32 index) {
        target.setBeFlag(cUnit::kBeAlive);
        control.setBeFlag(cUnit::kBeAlive);
        target.mpMaterials = target.mMaterialStorage;
        target.mMaterialNum = kFmbMaterials;
        for (u32 m = 0; m < kFmbMaterials; ++m) {
            mrltest::Held<nDraw::Material> material(new nDraw::Material());
            material->mCounts |= m << nDraw::MaterialCount::kIdShift;
            std::vector<mrltest::AnimDef> defs;
            for (u32 k = 0; k < kFmbAnimations; ++k) {
                mrltest::AnimDef def;
                def.name = fmbAnimationName(k);
                def.length = fmbAnimationLength(m, k);
                defs.push_back(def);
            }
            const std::vector<u8> block = mrltest::buildAnimationBlock(defs);
            nDraw::MaterialAnimationSource from;
            from.data = block.data();
            from.size = static_cast<u32>(block.size());
            mrltest::Held<nDraw::Animation> set(nDraw::Animation::build(from, "facial material bench"));
            if (set != nullptr)
                material->setAnimation(set.get());
            target.setMaterial(material.get(), m);
        }
        control.setTarget(&target);
        // Every controller: a control number or all materials, a slot, an animation (some names
        // no set has), and a frame past the animations' lengths so that it wraps.
        for (u32 c = 0; c < uMaterialControl::kControllerNum; ++c) {
            uMaterialControl::Controller& controller = control.mController[c];
            controller.mControlID = c % 5 == 4 ? -1 : static_cast<s32>(c % kFmbMaterials);
            controller.mSlot = (c / 4 + index) % uMaterialControl::kSlotNum;
            const u32 k = (c + index) % (kFmbAnimations + 1);
            controller.mAnimation.assign(k < kFmbAnimations ? fmbAnimationName(k).c_str() : "missing");
            controller.mFrame = 3.5f + static_cast<f32>(c * 9 + index);
        }
    }
    ~FmbMaterialRig() { control.setTarget(nullptr); }

    uBaseModel target;
    uMaterialControl control;
};

// Moves the control unit once and compares every slot of every material with what the controllers
// ask for, the last one writing a slot winning. Empty when it matches.
std::string fmbCheckMaterials(FmbMaterialRig& rig) {
    struct Expected {
        s16 index = -1;
        f32 time = 0.0f;
    };
    Expected expected[kFmbMaterials][uMaterialControl::kSlotNum];
    for (u32 c = 0; c < uMaterialControl::kControllerNum; ++c) {
        const uMaterialControl::Controller& controller = rig.control.mController[c];
        for (u32 m = 0; m < kFmbMaterials; ++m) {
            if (controller.mControlID >= 0 && static_cast<u32>(controller.mControlID) != m)
                continue;
            Expected& slot = expected[m][controller.mSlot];
            slot.index = -1;
            for (u32 k = 0; k < kFmbAnimations; ++k)
                if (fmbAnimationName(k) == controller.mAnimation.text()) {
                    slot.index = static_cast<s16>(k);
                    slot.time = std::fmod(controller.mFrame, static_cast<f32>(fmbAnimationLength(m, k)));
                }
        }
    }
    rig.control.move();
    u32 playing = 0;
    for (u32 m = 0; m < kFmbMaterials; ++m) {
        const nDraw::Material* material = rig.target.getMaterial(m);
        if (material == nullptr || material->animation() == nullptr)
            return "material " + std::to_string(m) + " has no animation set";
        for (u32 s = 0; s < uMaterialControl::kSlotNum; ++s) {
            const nDraw::Material::AnimationSlot& slot = material->animationSlot(s);
            if (slot.mIndex != expected[m][s].index)
                return "material " + std::to_string(m) + " slot " + std::to_string(s) + " plays " +
                       std::to_string(slot.mIndex) + ", not " + std::to_string(expected[m][s].index);
            if (slot.mIndex >= 0 && slot.mTime != expected[m][s].time)
                return "material " + std::to_string(m) + " slot " + std::to_string(s) +
                       " is at the wrong frame";
            playing += slot.mIndex >= 0 ? 1 : 0;
        }
    }
    if (playing < kFmbMaterials * uMaterialControl::kSlotNum / 2)
        return "only " + std::to_string(playing) + " slots play";
    return {};
}

// ---- the scene ----

class FmbScene {
public:
    FmbScene() {
        for (u32 i = 0; i < kFmbFaces; ++i)
            mFaces.push_back(std::make_unique<FmbFace>(i));
        for (u32 i = 0; i < kFmbControls; ++i)
            mMaterials.push_back(std::make_unique<FmbMaterialRig>(i));
    }

    // Moves every unit once, checking each against its formulas. Empty when all work.
    std::string check() {
        for (u32 i = 0; i < kFmbFaces; ++i)
            if (std::string fault = fmbCheckFace(*mFaces[i]); !fault.empty())
                return "face " + std::to_string(i) + ": " + fault;
        for (u32 i = 0; i < kFmbControls; ++i)
            if (std::string fault = fmbCheckMaterials(*mMaterials[i]); !fault.empty())
                return "material control " + std::to_string(i) + ": " + fault;
        return {};
    }

    void frame() {
        for (auto& face : mFaces)
            face->facial.move();
        for (auto& rig : mMaterials)
            rig->control.move();
    }

    // Something of the frame's result, so that it is not optimised away.
    f32 sample() const {
        return mFaces[0]->model->unit.getJoint(1)->mQuat.x +
               mMaterials[0]->target.getMaterial(0)->animationSlot(0).mTime;
    }

private:
    TestDrawSource mSource; // the frame source the materials read while they live
    std::vector<std::unique_ptr<FmbFace>> mFaces;
    std::vector<std::unique_ptr<FmbMaterialRig>> mMaterials;
};

void BM_FacialMaterialFrame(benchmark::State& state) {
    fmbRegisterClassesOnce();
    FmbScene scene;
    if (const std::string fault = scene.check(); !fault.empty()) {
        state.SkipWithError(fault.c_str());
        return;
    }
    for (auto _ : state) {
        scene.frame();
        benchmark::DoNotOptimize(scene.sample());
        benchmark::ClobberMemory();
    }
    state.counters["units"] = kFmbFaces + kFmbControls;
    state.counters["frames"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_FacialMaterialFrame)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
