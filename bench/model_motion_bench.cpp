// One frame of the animated models: 100 units of a 60-joint skeleton, each playing a full-body
// motion on layer 0 and an upper-body motion blended at half weight on layer 1, both changing motion
// with a cross-fade from the saved pose. A frame is what the unit's move runs (binding of the layers
// started, track evaluation, root motion, the fade, the joint hierarchy, the bounds) and the matrix
// palette the draw writes. The argument is the frames between two motion changes of a layer; the
// units are staggered, so 20 binds a few units a frame and 1 rebinds both layers of every unit.
#include "bench/register_once.h"
#include "engine/app/motion_list.h"
#include "engine/app/shell/app_classes.h"
#include "engine/core/classes/core_classes.h"
#include "engine/core/stream/dv_memory_stream.h"
#include "engine/model/model_classes.h"
#include "engine/model/model_unit.h"
#include "engine/render/execution/render_system.h"
#include "tests/fixtures/model/joint_table_builder.h"
#include "tests/fixtures/model/lmt_builder.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

namespace {

using model_fixtures::JointTableBuilder;
using model_fixtures::LmtMotion;
using model_fixtures::LmtTrack;

constexpr u32 kUnits = 100;
constexpr u32 kJoints = 60;
constexpr u32 kFrames = 61;  // a two-second loop
constexpr u32 kKeyEvery = 5; // frames between rotation keys
constexpr f32 kFadeFrames = 8.0f;
constexpr u32 kBodyMotions = 3;  // motions 0-2, layer 0
constexpr u32 kUpperMotions = 2; // motions 3-4, layer 1
constexpr f32 kUpperBlend = 0.5f;
constexpr u32 kPaletteFloats = 12; // per joint

void registerClassesOnce() {
    runRegistrationsOnce(registerCoreClasses, registerAppClasses, registerRenderClasses,
                         registerModelClasses);
}

// A humanoid of 60 joints: hips, a spine of four, neck and head, two arms of shoulder, upper arm,
// forearm and hand with three fingers of three, two legs of four and three cloth chains of six
// hanging from the hips. Joint numbers are the indices. Returns the joints [0, upperEnd) of the
// upper body in `upperEnd`; the inverse bind matrices undo the rest pose, as an exporter writes them.
JointTableBuilder humanoid(u32* upperEnd) {
    JointTableBuilder b;
    auto add = [&b](u32 parent, f32 x, f32 y, f32 z) {
        const auto no = static_cast<u8>(b.joints.size());
        b.joint(no, static_cast<u8>(parent), x, y, z);
        return static_cast<u32>(no);
    };
    const u32 hips = add(255, 0.0f, 1.0f, 0.0f);
    u32 spine = hips;
    for (u32 i = 0; i < 4; ++i)
        spine = add(spine, 0.0f, 0.12f, 0.0f);
    add(add(add(spine, 0.0f, 0.1f, 0.0f), 0.0f, 0.08f, 0.0f), 0.0f, 0.1f, 0.02f); // neck, head, top
    for (f32 side : {1.0f, -1.0f}) {
        u32 arm = add(spine, 0.08f * side, 0.05f, 0.0f);
        for (u32 i = 0; i < 3; ++i)
            arm = add(arm, 0.2f * side, 0.0f, 0.0f);
        for (u32 f = 0; f < 3; ++f) {
            u32 finger = arm;
            for (u32 i = 0; i < 3; ++i)
                finger = add(finger, 0.03f * side, 0.0f, (static_cast<f32>(f) - 1.0f) * 0.015f);
        }
    }
    *upperEnd = static_cast<u32>(b.joints.size());
    for (f32 side : {1.0f, -1.0f}) {
        u32 leg = add(hips, 0.1f * side, -0.05f, 0.0f);
        leg = add(leg, 0.0f, -0.45f, 0.0f);
        leg = add(leg, 0.0f, -0.45f, 0.0f);
        add(leg, 0.0f, -0.05f, 0.12f);
    }
    for (u32 c = 0; c < 3; ++c) {
        u32 cloth = hips;
        for (u32 i = 0; i < 6; ++i)
            cloth = add(cloth, (static_cast<f32>(c) - 1.0f) * 0.05f, -0.08f, -0.04f);
    }
    std::vector<Vector3> rest(b.joints.size());
    for (u32 j = 0; j < b.joints.size(); ++j) {
        model_fixtures::ModJoint& joint = b.joints[j];
        const Vector3 parent = joint.parent == 255 ? Vector3{} : rest[joint.parent];
        rest[j] = {parent.x + joint.offset[0], parent.y + joint.offset[1], parent.z + joint.offset[2], 0.0f};
        joint.radius = 0.05f;
        joint.invBind.m[3][0] = -rest[j].x;
        joint.invBind.m[3][1] = -rest[j].y;
        joint.invBind.m[3][2] = -rest[j].z;
    }
    return b;
}

// A looping rotation track: a swing about an axis that differs by joint, a key every kKeyEvery
// frames, as signed 14-bit quaternions.
LmtTrack swingTrack(u32 joint, u32 motion) {
    LmtTrack t;
    t.kind = 6;
    t.channel = 0;
    t.jointNo = static_cast<u8>(joint);
    const u32 axis = (joint + motion) % 3;
    const f32 amplitude = 0.2f + 0.05f * static_cast<f32>(motion);
    for (u32 f = 0; f < kFrames; f += kKeyEvery) {
        const f32 phase = 6.2831853f * static_cast<f32>(f) / static_cast<f32>(kFrames - 1);
        const f32 half = 0.5f * amplitude * std::sin(phase + 0.3f * static_cast<f32>(joint));
        s32 q[4] = {0, 0, 0, static_cast<s32>(std::lround(std::cos(half) * 4096.0f))};
        q[axis] = static_cast<s32>(std::lround(std::sin(half) * 4096.0f));
        const u32 frames = f + kKeyEvery < kFrames ? kKeyEvery : 0;
        model_fixtures::appendKey(
            t.keys, model_fixtures::packKind6Key(q[0], q[1], q[2], q[3], static_cast<u8>(frames)));
    }
    return t;
}

// A linear vector track over the whole motion, then holding.
LmtTrack lineTrack(u8 channel, u8 joint, f32 ax, f32 ay, f32 az, f32 bx, f32 by, f32 bz) {
    LmtTrack t;
    t.kind = 3;
    t.channel = channel;
    t.jointNo = joint;
    model_fixtures::appendKey(t.keys, model_fixtures::packKind3Key(ax, ay, az, kFrames - 1));
    model_fixtures::appendKey(t.keys, model_fixtures::packKind3Key(bx, by, bz, 0));
    return t;
}

// Body motions turn every joint, move the hips and carry root motion forward; upper-body motions
// turn the joints before `upperEnd` only.
std::vector<u8> motionList(u32 upperEnd) {
    model_fixtures::LmtBuilder b;
    for (u32 n = 0; n < kBodyMotions + kUpperMotions; ++n) {
        LmtMotion m;
        m.frames = kFrames;
        m.loopFrame = 0;
        const bool body = n < kBodyMotions;
        for (u32 j = 0; j < (body ? kJoints : upperEnd); ++j)
            m.tracks.push_back(swingTrack(j, n));
        if (body) {
            m.tracks.push_back(lineTrack(1, 0, 0.0f, 1.0f, 0.0f, 0.0f, 0.95f, 0.05f));
            m.tracks.push_back(lineTrack(4, 255, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 2.0f));
        }
        b.motions.emplace_back(m);
    }
    return b.build().bytes;
}

class MotionScene {
public:
    explicit MotionScene(u32 fadeEvery) : mFadeEvery(fadeEvery) {
        registerClassesOnce();
        u32 upperEnd = 0;
        const JointTableBuilder joints = humanoid(&upperEnd);
        mModel = joints.buildModel();
        mBytes = motionList(upperEnd);
        DvMemoryStream in(mBytes.data(), static_cast<u32>(mBytes.size()), DvMemoryStream::kModeReadable);
        mLoaded = joints.joints.size() == kJoints && mList.load(&in);
        mPalette.resize(kUnits * kJoints * kPaletteFloats);
        for (u32 i = 0; i < kUnits; ++i) {
            auto unit = std::make_unique<uModel>();
            unit->setBeFlag(cUnit::kBeAlive);
            unit->setDraw(true);
            unit->setDrawEnable(true);
            unit->setModel(mModel->get());
            unit->setMotionList(&mList, 0);
            unit->mPos = {static_cast<f32>(i % 10) * 2.0f, 0.0f, static_cast<f32>(i / 10) * 2.0f, 0.0f};
            unit->setMotionLayer(0, static_cast<u16>(i % kBodyMotions), 0.0f, static_cast<f32>(i % kFrames),
                                 1.0f, 0);
            startUpper(*unit, i, 0.0f);
            unit->move();
            mUnits.push_back(std::move(unit));
        }
    }
    ~MotionScene() {
        for (auto& unit : mUnits)
            unit->setMotionList(nullptr, 0);
        mUnits.clear();
    }
    MotionScene(const MotionScene&) = delete;
    MotionScene& operator=(const MotionScene&) = delete;

    bool loaded() const { return mLoaded && mUnits.size() == kUnits && mUnits.front()->mJointNum == kJoints; }

    // One frame: the units whose turn it is change motion, then every unit moves and writes its
    // palette. The layers started this frame.
    u32 frame() {
        u32 started = 0;
        for (u32 i = 0; i < kUnits; ++i) {
            uModel& unit = *mUnits[i];
            // Layer 0 and layer 1 change half a period apart.
            const u32 turn = mFrame + i;
            if (turn % mFadeEvery == 0) {
                unit.setMotionLayer(0, static_cast<u16>((turn / mFadeEvery) % kBodyMotions), kFadeFrames,
                                    0.0f, 1.0f, 0);
                ++started;
            }
            if ((turn + mFadeEvery / 2) % mFadeEvery == 0) {
                startUpper(unit, turn / mFadeEvery, kFadeFrames);
                ++started;
            }
            unit.move();
            unit.writeMatrixPalette(&mPalette[i * kJoints * kPaletteFloats]);
        }
        ++mFrame;
        return started;
    }

    // Units whose joints were posed and computed with both layers playing.
    u32 animatedUnits() const {
        u32 n = 0;
        for (const auto& unit : mUnits)
            n += (unit->mModelStatus & uModel::kStatusJointsComputed) != 0 &&
                         (unit->mMotionCalcFlag & uModel::kCalcMotionOn) != 0 &&
                         unit->mMotion[0].mMotionNo != uModel::Motion::kNoMotion &&
                         unit->mMotion[1].mMotionNo != uModel::Motion::kNoMotion
                     ? 1
                     : 0;
        return n;
    }

    // Palette entries the motions turned: the units stand unturned, so a joint at rest has an
    // identity rotation in its skinning matrix (the translation is the unit's place).
    u32 turnedJoints() const {
        u32 n = 0;
        for (u32 j = 0; j < kUnits * kJoints; ++j) {
            const f32* p = &mPalette[j * kPaletteFloats];
            bool turned = false;
            for (u32 c = 0; c < 3; ++c)
                for (u32 r = 0; r < 3; ++r)
                    turned |= std::fabs(p[4 * c + r] - (r == c ? 1.0f : 0.0f)) > 1e-3f;
            n += turned ? 1 : 0;
        }
        return n;
    }

    u32 fadingLayers() const {
        u32 n = 0;
        for (const auto& unit : mUnits)
            for (u32 L = 0; L < 2; ++L)
                n += (unit->mMotion[L].mState & uModel::Motion::kStateFading) != 0 ? 1 : 0;
        return n;
    }

private:
    static void startUpper(uModel& unit, u32 turn, f32 interFrame) {
        unit.setMotionLayer(1, static_cast<u16>(kBodyMotions + turn % kUpperMotions), interFrame, 0.0f, 1.0f,
                            0);
        unit.mMotion[1].mBlend = kUpperBlend;
    }

    u32 mFadeEvery;
    u32 mFrame = 0;
    std::unique_ptr<model_fixtures::JointTableModel> mModel;
    std::vector<u8> mBytes;
    rMotionList mList;
    std::vector<std::unique_ptr<uModel>> mUnits;
    std::vector<f32> mPalette;
    bool mLoaded = false;
};

void animateModelUnits(benchmark::State& state) {
    const auto fadeEvery = static_cast<u32>(state.range(0));
    MotionScene scene(fadeEvery);
    if (!scene.loaded()) {
        state.SkipWithError("the model or its motion list did not load");
        return;
    }
    u64 started = 0;
    for (auto _ : state)
        started += scene.frame();
    // A unit that bound nothing or posed nothing would make the figure look better than it is.
    if (scene.animatedUnits() != kUnits)
        state.SkipWithError("not every unit played both layers");
    if (scene.turnedJoints() < kUnits * kJoints / 2)
        state.SkipWithError("the motions left most joints at rest");
    const auto frames = static_cast<double>(state.iterations());
    state.counters["binds/frame"] = static_cast<double>(started) / frames;
    state.counters["fading"] = static_cast<double>(scene.fadingLayers()); // in the last frame
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kUnits);
}
BENCHMARK(animateModelUnits)->ArgName("fadeEvery")->Arg(20)->Arg(1)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
