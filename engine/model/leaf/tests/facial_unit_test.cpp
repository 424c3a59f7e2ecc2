/*
 * Drives uFacial, which poses a model's joints from a pattern (what each expression does to which
 * joint) and an animation (how strong each expression is at a frame). Each move writes the
 * pattern's neutral values, adds the weighted expression differences, turns the eyes and brings
 * the joint matrices up to date, and it also advances the frame. Tracks 0 to 3 hold the eye angles
 * and expression e reads track 3 + e. Most tests build a FacialRig, call move and compare joints
 * with sums worked out here; others change or remove the model, pattern, animation or memory
 * between moves.
 */
#include "engine/app/motion_list.h"
#include "engine/app/resource/resource_manager.h"
#include "engine/core/reflection/property_list.h"
#include "engine/core/tests/recording_allocator.h"
#include "engine/model/leaf/facial_pattern.h"
#include "engine/model/leaf/facial_unit.h"
#include "engine/model/model_unit.h"
#include "tests/fixtures/model/facial_fixtures.h"
#include "tests/fixtures/model/joint_table_builder.h"
#include "tests/support/log_capture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using model_fixtures::FacialKey;
using model_fixtures::FacialPatternEntry;
using model_fixtures::FacialPatternWriter;
using model_fixtures::JointTableBuilder;
using model_fixtures::JointTableUnit;
using Keys = std::vector<FacialKey>;

// Joint numbers of the face model: a root, a cheek and a brow under it, and an eye.
constexpr u8 kFacialRoot = 0;
constexpr u8 kFacialCheek = 10;
constexpr u8 kFacialBrow = 11;
constexpr u8 kFacialEye = 20;
// Eye joint numbers the model does not have, for animations that should turn no eye.
constexpr s32 kFacialNoEyeRight = 200;
constexpr s32 kFacialNoEyeLeft = 201;

// Parent 255 marks the root. The other three joints hang directly from it, one unit along x, y and
// z, so a cheek that nothing has posed shows its rest translation (1, 0, 0); several tests use
// this to prove that nothing moved.
std::unique_ptr<JointTableUnit> facialModel() {
    return JointTableBuilder()
        .joint(kFacialRoot, 255)
        .joint(kFacialCheek, 0, 1.0f, 0.0f, 0.0f)
        .joint(kFacialBrow, 0, 0.0f, 1.0f, 0.0f)
        .joint(kFacialEye, 0, 0.0f, 0.0f, 1.0f)
        .buildUnit();
}

// A quaternion holds the half angle: a turn of 0.4 about x is (sin 0.2, 0, 0, cos 0.2). Any axis
// other than 0 or 1 means z.
Vector4 facialTurn(int axis, f32 angle) {
    Vector4 q{0.0f, 0.0f, 0.0f, std::cos(angle / 2)};
    (axis == 0 ? q.x : axis == 1 ? q.y : q.z) = std::sin(angle / 2);
    return q;
}
// The Hamilton product a b: b turns first, then a.
Vector4 facialHamilton(const Vector4& a, const Vector4& b) {
    return {a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y, a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x,
            a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w, a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z};
}
std::array<f32, 4> facialValue(const Vector4& q) {
    return {q.x, q.y, q.z, q.w};
}
// Compares component by component, so q and -q differ here although they are the same rotation. A
// caller that cares only for the rotation has to settle the sign first.
void expectQuatNear(const Vector4& got, const Vector4& want, f32 tolerance = 1e-6f) {
    EXPECT_NEAR(got.x, want.x, tolerance);
    EXPECT_NEAR(got.y, want.y, tolerance);
    EXPECT_NEAR(got.z, want.z, tolerance);
    EXPECT_NEAR(got.w, want.w, tolerance);
}

// Value 0 is the neutral pose and value e belongs to expression e. Form and channel together
// decide whether the values after the first count as expressions.
FacialPatternEntry facialEntry(u8 channel, u8 form, u8 joint, std::vector<std::array<f32, 4>> values) {
    FacialPatternEntry e;
    e.channel = channel;
    e.form = form;
    e.jointNo = joint;
    e.values = std::move(values);
    return e;
}

// Four eye tracks at 0, then one constant track per expression weight.
std::vector<Keys> facialWeightTracks(std::vector<f32> weights) {
    // The eye tracks have to be there even when a test is not about eyes, since weights start with
    // the fifth track: weights {0.5} gives five tracks, and expression 1 reads track 4. A single
    // key holds its value at every frame.
    std::vector<Keys> tracks(4, Keys{{0, 0.0f}});
    for (f32 w : weights)
        tracks.push_back(Keys{{0, w}});
    return tracks;
}

// A face model, a unit posing it, and the resources it plays; the unit goes first.
struct FacialRig {
    FacialRig(const FacialPatternWriter& writer, const std::vector<Keys>& tracks, u32 frames = 100,
              s32 rightEye = kFacialNoEyeRight, s32 leftEye = kFacialNoEyeLeft)
        : model(facialModel()), pattern(model_fixtures::makeFacialPattern(writer)),
          animation(model_fixtures::makeFacialAnimation(tracks, frames, rightEye, leftEye)) {
        facial.setBeFlag(cUnit::kBeAlive);
        // The animation is set last. The unit makes its buffers once it has both pattern and
        // animation, so they are already made, or have already failed, when the constructor
        // returns.
        facial.setModel(&model->unit);
        facial.setPattern(pattern.get());
        facial.setAnimation(animation.get());
    }
    // For joint numbers the face model has; the result of the lookup is used without a null check.
    uModel::Joint& joint(u8 no) { return *model->unit.getJoint(no); }

    // The order of these members matters. They are destroyed from last to first, so the unit lets
    // go of its model and resources while those still exist.
    std::unique_ptr<JointTableUnit> model;
    std::unique_ptr<rFacialPattern> pattern;
    std::unique_ptr<rFacialAnimation> animation;
    uFacial facial;
};

TEST(FacialUnitTest, IsCreatableByNameWithItsDefaults) {
    DvDTI* record = DvDTI::findByName("uFacial", &DvDTI::rootRecord);
    ASSERT_EQ(record, &uFacial::sDTI);
    EXPECT_EQ(record->parent(), &cUnit::sDTI);
    std::unique_ptr<DvObject> made(record->newInstance());
    ASSERT_NE(made, nullptr);
    // An object made through its type record must be aligned to 16 bytes, like one placed by the
    // compiler.
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(made.get()) % 16, 0u);
    auto& facial = static_cast<uFacial&>(*made);
    EXPECT_EQ(facial.getDrawMode(), 1u);
    EXPECT_EQ(facial.query(0), nullptr);
    EXPECT_EQ(facial.getModel(), nullptr);
    EXPECT_EQ(facial.getPattern(), nullptr);
    EXPECT_EQ(facial.getAnimation(), nullptr);
    EXPECT_EQ(facial.getFrame(), 0.0f);
    EXPECT_EQ(facial.mSpeed, 1.0f);
    EXPECT_TRUE(facial.mLoop);
    EXPECT_FALSE(facial.mPause);
    // Without an animation the two eyes differ: the right one gives -1, the left one 0.
    EXPECT_EQ(facial.getEyeJointNumRight(), -1);
    EXPECT_EQ(facial.getEyeJointNumLeft(), 0);
    // With no animation to be named after, the unit goes by its class name.
    EXPECT_STREQ(facial.getName(), "uFacial");
}

TEST(FacialUnitTest, ListsItsPropertiesAfterTheUnits) {
    uFacial facial;
    DvPropertyList base;
    // The base unit's properties are listed apart to learn how many there are; the nine of this
    // class must follow them in exactly the order of the rows.
    facial.cUnit::registerProperties(&base);
    DvPropertyList list;
    facial.registerProperties(&list);
    const u32 first = base.count();
    ASSERT_EQ(list.count(), first + 9);
    struct Row {
        const char* name;
        u32 type; // 0: a custom type
        u32 attributes;
    } const rows[] = {
        {"mpModel", 2, 0x90},
        {"mpPattern", 0, 0x80},
        {"mpAnimation", 0, 0x80},
        {"mEyeJointNumRight", 10, 0x80},
        {"mEyeJointNumLeft", 10, 0x80},
        {"mFrame", 12, 0x80},
        {"mSpeed", 12, 0},
        {"mLoop", 3, 0},
        {"mPause", 3, 0},
    };
    for (u32 i = 0; i < std::size(rows); ++i) {
        SCOPED_TRACE(rows[i].name);
        const DvProperty* entry = list.getAt(first + i);
        ASSERT_NE(entry, nullptr);
        EXPECT_STREQ(entry->mName, rows[i].name);
        // For the two resource properties only the range is checked: custom types are numbered
        // from 128 up, and their exact number is left open.
        if (rows[i].type == 0)
            EXPECT_GE(entry->type(), 128u);
        else
            EXPECT_EQ(entry->type(), rows[i].type);
        EXPECT_EQ(entry->attributes(), rows[i].attributes);
    }
}

TEST(FacialUnitTest, PropertiesReachTheUnitAndRefuseOtherKinds) {
    FacialPatternWriter writer;
    FacialRig rig(writer, {Keys{{0, 0.0f}, {10, 1.0f}}}, 100, 5, 6);
    rFacialPattern otherPattern;
    uFacial plainUnit; // no model
    DvPropertyList list;
    rig.facial.registerProperties(&list);

    DvProperty* model = list.findByName("mpModel");
    ASSERT_NE(model, nullptr);
    EXPECT_EQ(model->getObject(), &rig.model->unit);
    // A uFacial is a unit but no model, so the property must keep the old pointer. Null, on the
    // other hand, is accepted and clears it.
    model->setObject(&plainUnit);
    EXPECT_EQ(rig.facial.getModel(), &rig.model->unit);
    model->setObject(nullptr);
    EXPECT_EQ(rig.facial.getModel(), nullptr);

    DvProperty* pattern = list.findByName("mpPattern");
    ASSERT_NE(pattern, nullptr);
    // The accessor takes the address of a cResource pointer, so the animation is first put in a
    // variable of that type. It must check the real class behind the pointer before it stores it.
    cResource* resource = rig.animation.get();
    pattern->accessorSet(&resource); // an animation is no pattern
    EXPECT_EQ(rig.facial.getPattern(), rig.pattern.get());
    resource = &otherPattern;
    pattern->accessorSet(&resource);
    EXPECT_EQ(rig.facial.getPattern(), &otherPattern);

    DvProperty* right = list.findByName("mEyeJointNumRight");
    ASSERT_NE(right, nullptr);
    // The eye numbers are read from the animation, here 5 and 6, so writing the property changes
    // nothing.
    right->setU32(99);
    EXPECT_EQ(right->getAsInteger(), 5);
    EXPECT_EQ(list.findByName("mEyeJointNumLeft")->getAsInteger(), 6);

    DvProperty* frame = list.findByName("mFrame");
    ASSERT_NE(frame, nullptr);
    // Setting the frame must also search the keys again. With keys at frames 0 and 10, frame 15
    // lies past the second one, which gives index 1.
    frame->setF32(15.0f);
    EXPECT_EQ(rig.facial.getFrame(), 15.0f);
    EXPECT_EQ(rig.facial.getKeyIndex(0), 1u);
    EXPECT_EQ(frame->getF32(), 15.0f);
}

TEST(FacialUnitTest, HoldsOneReferenceToEachResource) {
    auto resources = std::make_unique<sResource>();
    // A new resource starts with one reference, its creator's. The unit adds one, so 2 is right
    // while the unit holds it and 1 after it lets go.
    auto* pattern = new rFacialPattern;
    auto* animation = new rFacialAnimation;
    {
        uFacial facial;
        facial.setPattern(pattern);
        facial.setAnimation(animation);
        facial.setPattern(pattern); // the same again: no second reference
        EXPECT_EQ(pattern->mRefCount, 2);
        EXPECT_EQ(animation->mRefCount, 2);
        facial.setAnimation(nullptr);
        EXPECT_EQ(animation->mRefCount, 1);
        facial.setAnimation(animation);
    }
    EXPECT_EQ(pattern->mRefCount, 1);
    EXPECT_EQ(animation->mRefCount, 1);
    // The unit is gone by now; what is given back here is the creator's own reference.
    cResource::release(pattern);
    cResource::release(animation);
}

TEST(FacialUnitTest, IsNamedAfterItsAnimation) {
    struct Case {
        const char* path;
        const char* name;
    } const cases[] = {{"chr\\face\\smile", "smile"}, {"frown", "frown"}, {"face\\", ""}};
    // The name is what follows the last backslash, or the whole path if there is none. A path
    // ending in a backslash gives an empty name, not the class name.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        rFacialAnimation animation;
        std::strcpy(animation.mPath, c.path);
        uFacial facial;
        facial.setAnimation(&animation);
        EXPECT_STREQ(facial.getName(), c.name);
        facial.setAnimation(nullptr);
        EXPECT_STREQ(facial.getName(), "uFacial");
    }
}

// A translation entry whose neutral value is (0, 0, 0) and whose expression moves it to (2, 0, 0),
// weighted 0.5: half-way on a joint with a parent, neutral on the root.
TEST(FacialUnitTest, AnExpressionMovesItsJointByItsWeightExceptARoot) {
    struct Case {
        u8 joint;
        f32 x;
    } const cases[] = {{kFacialCheek, 1.0f}, {kFacialRoot, 0.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.joint));
        FacialPatternWriter writer;
        writer.entries = {facialEntry(FacialChannel::Translation, 1, c.joint, {{0, 0, 0, 0}, {2, 0, 0, 0}})};
        FacialRig rig(writer, facialWeightTracks({0.5f}));
        // Values unlike both the neutral and the expression value, so a joint that the neutral
        // pass missed would show 7. The cheek ends at 0 + (2 - 0) * 0.5 = 1, the root at its
        // neutral 0.
        rig.joint(c.joint).mTrans = {7.0f, 7.0f, 7.0f, 0.0f};
        rig.facial.move();
        EXPECT_FLOAT_EQ(rig.joint(c.joint).mTrans.x, c.x);
        EXPECT_EQ(rig.joint(c.joint).mTrans.y, 0.0f);
        EXPECT_EQ(rig.joint(c.joint).mTrans.z, 0.0f);
        // The weight reads 0.5 in both cases: the root is left out when expressions are applied,
        // not when weights are read.
        EXPECT_FLOAT_EQ(rig.facial.getExpressionWeight(1), 0.5f);
    }
}

TEST(FacialUnitTest, ExpressionsAddTheirRotationDifferencesUnnormalised) {
    const Vector4 neutral{0, 0, 0, 1};
    const Vector4 raise = facialTurn(0, 0.4f);
    const Vector4 tilt = facialTurn(1, 0.6f);
    FacialPatternWriter writer;
    writer.entries = {facialEntry(FacialChannel::Rotation, 3, kFacialBrow,
                                  {facialValue(neutral), facialValue(raise), facialValue(tilt)})};
    FacialRig rig(writer, facialWeightTracks({1.0f, 1.0f}));
    rig.facial.move();
    // With both weights at 1 the result is neutral + (raise - neutral) + (tilt - neutral), which
    // is raise + tilt - neutral. Its length is about 1.0009.
    const Vector4 want{raise.x + tilt.x - neutral.x, raise.y + tilt.y - neutral.y,
                       raise.z + tilt.z - neutral.z, raise.w + tilt.w - neutral.w};
    // The sum is off unit length by more than the tolerance, so a normalised result would fail.
    ASSERT_GT(
        std::fabs(std::sqrt(want.x * want.x + want.y * want.y + want.z * want.z + want.w * want.w) - 1.0f),
        1e-4f);
    expectQuatNear(rig.joint(kFacialBrow).mQuat, want);
}

TEST(FacialUnitTest, TheNeutralPassNormalisesOnTheJointsSideAndScales) {
    // Neutral rotation given at twice its length and on the far side of the joint's rotation.
    const Vector4 turn = facialTurn(2, 0.5f);
    // Dividing by the length gives -turn. Its dot product with the joint's rotation (0, 0, 0, 1)
    // is negative, so the neutral pass flips it to turn. Both steps are needed to reach the
    // expected value.
    const Vector4 given{-2 * turn.x, -2 * turn.y, -2 * turn.z, -2 * turn.w};
    FacialPatternWriter writer;
    writer.entries = {
        facialEntry(FacialChannel::Rotation, 0, kFacialCheek, {facialValue(given)}),
        facialEntry(FacialChannel::Scale, 1, kFacialCheek, {{2, 3, 4, 0}, {4, 3, 4, 0}}),
    };
    // An entry without expression values adds its neutral value's difference from the recorded one.
    for (f32 w : {0.0f, 0.25f}) {
        SCOPED_TRACE(w);
        FacialRig rig(writer, facialWeightTracks({w}));
        // The sign is chosen against the rotation the joint has before the move, so that rotation
        // has to be known.
        rig.joint(kFacialCheek).mQuat = {0, 0, 0, 1};
        rig.facial.move();
        // The recorded value is -2 * turn and the pass wrote turn, a difference of -3 * turn.
        // Weight 0 therefore leaves turn, and weight 0.25 gives turn - 0.75 * turn = 0.25 * turn.
        // The scale goes from 2 to 2 + 2 * 0.25 = 2.5.
        const Vector4 want{turn.x + (given.x - turn.x) * w, turn.y + (given.y - turn.y) * w,
                           turn.z + (given.z - turn.z) * w, turn.w + (given.w - turn.w) * w};
        expectQuatNear(rig.joint(kFacialCheek).mQuat, want);
        EXPECT_FLOAT_EQ(rig.joint(kFacialCheek).mScale.x, 2.0f + (4.0f - 2.0f) * w);
        EXPECT_FLOAT_EQ(rig.joint(kFacialCheek).mScale.y, 3.0f);
        EXPECT_FLOAT_EQ(rig.joint(kFacialCheek).mScale.z, 4.0f);
    }
}

TEST(FacialUnitTest, WithAMotionTheNeutralPassSetsOnlyTranslations) {
    FacialPatternWriter writer;
    writer.entries = {
        facialEntry(FacialChannel::Rotation, 0, kFacialCheek, {facialValue(facialTurn(0, 0.3f))}),
        facialEntry(FacialChannel::Scale, 0, kFacialCheek, {{2, 2, 2, 0}}),
        facialEntry(FacialChannel::Translation, 0, kFacialCheek, {{0, 5, 0, 0}}),
    };
    FacialRig rig(writer, facialWeightTracks({}));
    rMotionList motion;
    // A motion list in bank 0 tells the unit that rotations and scales come from the motion. The
    // neutral pass must then leave them alone, while translations are still written.
    rig.model->unit.mpMotionList[0] = &motion;
    const Vector4 posed = facialTurn(1, 0.2f);
    rig.joint(kFacialCheek).mQuat = posed;
    rig.joint(kFacialCheek).mScale = {1, 1, 1, 0};
    rig.facial.move();
    // The motion list is a local that dies before the rig, so the model must stop pointing at it
    // first.
    rig.model->unit.mpMotionList[0] = nullptr;
    expectQuatNear(rig.joint(kFacialCheek).mQuat, posed);
    EXPECT_EQ(rig.joint(kFacialCheek).mScale.x, 1.0f);
    EXPECT_EQ(rig.joint(kFacialCheek).mTrans.y, 5.0f);
}

// The animation has 100 frames, so frames run from 0 up to but not including 100. A loop subtracts
// the length (99.5 + 1 = 100.5 becomes 0.5); without a loop the frame stops at 99. Pausing stops
// the step but not this correction, so 120 still becomes 20 or 99.
TEST(FacialUnitTest, TheFrameWrapsOrStopsAtTheEnd) {
    struct Case {
        const char* name;
        bool loop;
        bool pause;
        f32 start;
        f32 frame;
        u32 keyIndex;
    } const cases[] = {
        {"loop", true, false, 99.5f, 0.5f, 0},
        {"no loop", false, false, 99.5f, 99.0f, 2},
        // Frame F itself is past the last frame.
        {"landing on the end, loop", true, false, 99.0f, 0.0f, 0},
        {"landing on the end, no loop", false, false, 99.0f, 99.0f, 2},
        {"paused past the end, loop", true, true, 120.0f, 20.0f, 0},
        {"paused past the end, no loop", false, true, 120.0f, 99.0f, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FacialPatternWriter writer;
        const Keys keys{{0, 0.0f}, {50, 1.0f}, {99, 0.0f}};
        FacialRig rig(writer, std::vector<Keys>(5, keys), 100);
        rig.facial.mLoop = c.loop;
        rig.facial.mPause = c.pause;
        rig.facial.mDeltaTime = 1.0f;
        rig.facial.setFrame(c.start);
        // Each start is late enough for the last key. An index of 0 after the move thus proves
        // that wrapping started the search again from the first key.
        for (u32 t = 0; t < 5; ++t)
            ASSERT_EQ(rig.facial.getKeyIndex(t), 2u);
        rig.facial.move();
        EXPECT_FLOAT_EQ(rig.facial.getFrame(), c.frame);
        for (u32 t = 0; t < 5; ++t)
            EXPECT_EQ(rig.facial.getKeyIndex(t), c.keyIndex) << t;
    }
}

TEST(FacialUnitTest, KeyIndicesFollowTheFrameAndWeightsInterpolate) {
    FacialPatternWriter writer;
    std::vector<Keys> tracks = facialWeightTracks({});
    tracks.push_back(Keys{{0, 0.0f}, {10, 1.0f}, {20, 0.0f}});
    FacialRig rig(writer, tracks);
    // The step is speed times delta time: 0.5 * 2 = 1 frame a move.
    rig.facial.mSpeed = 0.5f;
    rig.facial.mDeltaTime = 2.0f; // a frame a move
    for (int i = 0; i < 5; ++i)
        rig.facial.move();
    EXPECT_FLOAT_EQ(rig.facial.getFrame(), 5.0f);
    EXPECT_EQ(rig.facial.getKeyIndex(4), 0u);
    // Frame 5 is half-way between the keys 0 at frame 0 and 1 at frame 10.
    EXPECT_FLOAT_EQ(rig.facial.getExpressionWeight(1), 0.5f);
    // On the key's frame the index stays; it moves on once the whole frame is past the key.
    for (int i = 0; i < 5; ++i)
        rig.facial.move();
    EXPECT_FLOAT_EQ(rig.facial.getFrame(), 10.0f);
    EXPECT_EQ(rig.facial.getKeyIndex(4), 0u);
    rig.facial.mDeltaTime = 1.0f; // half a frame a move
    rig.facial.move();
    // Only the whole part of the frame is compared with the key, so 10.5 counts as 10 and the
    // index stays 0. At 11 it becomes 1, and the weight is 1 - 1/10 = 0.9.
    EXPECT_FLOAT_EQ(rig.facial.getFrame(), 10.5f);
    EXPECT_EQ(rig.facial.getKeyIndex(4), 0u);
    rig.facial.move();
    EXPECT_EQ(rig.facial.getKeyIndex(4), 1u);
    EXPECT_FLOAT_EQ(rig.facial.getExpressionWeight(1), 0.9f);
    rig.facial.mDeltaTime = 2.0f;
    for (int i = 0; i < 4; ++i)
        rig.facial.move();
    EXPECT_FLOAT_EQ(rig.facial.getFrame(), 15.0f);
    EXPECT_EQ(rig.facial.getKeyIndex(4), 1u);
    EXPECT_FLOAT_EQ(rig.facial.getExpressionWeight(1), 0.5f);
    EXPECT_EQ(rig.facial.getExpressionNum(), 1u);
    EXPECT_EQ(rig.facial.getExpressionWeight(2), 0.0f);
    // Expression 0 is the neutral pose, which has no weight track, so it reads 0 just like a
    // number past the last expression.
    EXPECT_EQ(rig.facial.getExpressionWeight(0), 0.0f);
}

TEST(FacialUnitTest, TheEyesTurnByTheirAnglesAfterTheNeutralRotation) {
    const Vector4 neutral = facialTurn(1, 0.3f);
    FacialPatternWriter writer;
    // Each entry holds an expression value too (no track weighs it): the eye starts from value 0.
    writer.entries = {
        facialEntry(FacialChannel::Rotation, 3, kFacialEye,
                    {facialValue(neutral), facialValue(facialTurn(0, 1.2f))}),
        facialEntry(FacialChannel::Translation, 1, kFacialEye, {{0, 0, 2, 0}, {5, 5, 5, 0}}),
        facialEntry(FacialChannel::Scale, 1, kFacialEye, {{1, 2, 1, 0}, {3, 3, 3, 0}}),
    };
    // Right eye (0.1, 0), left eye (-0.2, 0).
    std::vector<Keys> tracks = {Keys{{0, 0.1f}}, Keys{{0, 0.0f}}, Keys{{0, -0.2f}}, Keys{{0, 0.0f}}};
    struct Case {
        const char* name;
        s32 right;
        s32 left;
        u8 eyeFlag;
        bool motion; // a motion list in bank 0
        Vector4 want;
    } const cases[] = {
        {"right eye", kFacialEye, kFacialNoEyeLeft, 0, false, facialHamilton(facialTurn(0, 0.1f), neutral)},
        // The right eye's number names no joint: the left eye is still turned.
        {"left eye", kFacialNoEyeRight, kFacialEye, 0, false, facialHamilton(facialTurn(0, -0.2f), neutral)},
        {"eye control off", kFacialEye, kFacialNoEyeLeft, 1, false, neutral},
        // The neutral pass leaves the rotation to the motion; the eye still starts from value 0.
        {"right eye under a motion", kFacialEye, kFacialNoEyeLeft, 0, true,
         facialHamilton(facialTurn(0, 0.1f), neutral)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FacialRig rig(writer, tracks, 100, c.right, c.left);
        // A flag of 1 switches the eye control off; the joint then keeps what the neutral pass
        // gave it.
        rig.animation->header().mEyeFlag = c.eyeFlag;
        // A rotation found nowhere in the expected values, so an eye turned from its old pose
        // instead of from the neutral value would fail.
        rig.joint(kFacialEye).mQuat = facialTurn(2, 1.0f);
        rMotionList motion;
        rig.model->unit.mpMotionList[0] = c.motion ? &motion : nullptr;
        rig.facial.move();
        rig.model->unit.mpMotionList[0] = nullptr;
        Vector4 got = rig.joint(kFacialEye).mQuat;
        // The sign is settled here because the comparison goes by component. The expected
        // quaternions all have a positive w.
        if (got.w < 0.0f)
            got = {-got.x, -got.y, -got.z, -got.w};
        expectQuatNear(got, c.want, 1e-5f);
        const uModel::Joint& eye = rig.joint(kFacialEye);
        EXPECT_EQ(eye.mTrans.x, 0.0f);
        EXPECT_EQ(eye.mTrans.z, 2.0f);
        // This holds under a motion too, where the neutral pass writes no scale: the eye pass sets
        // the scale from value 0 itself, as it does the rotation.
        EXPECT_EQ(eye.mScale.x, 1.0f);
        EXPECT_EQ(eye.mScale.y, 2.0f);
    }
}

TEST(FacialUnitTest, TheModelsJointMatricesFollowThePose) {
    FacialPatternWriter writer;
    writer.entries = {facialEntry(FacialChannel::Translation, 0, kFacialCheek, {{3, 4, 5, 0}})};
    FacialRig rig(writer, facialWeightTracks({}));
    rig.facial.move();
    // Translation is in the fourth row of the matrix. Reading it straight after move shows that
    // the unit refreshes the matrices and does not leave them for a later step of the model.
    const Matrix44& world = rig.joint(kFacialCheek).mWmat;
    // The root stands at the origin unturned, so the cheek's world position is its translation.
    EXPECT_FLOAT_EQ(world.m[3][0], 3.0f);
    EXPECT_FLOAT_EQ(world.m[3][1], 4.0f);
    EXPECT_FLOAT_EQ(world.m[3][2], 5.0f);
}

// Mended: the eye pass reads tracks 0 to 3, so an animation with fewer turns no eye (and with at
// most three tracks no pattern pass runs either).
TEST(FacialUnitTest, AnimationsWithoutAllFourEyeTracksTouchNoJoint) {
    FacialPatternWriter writer;
    writer.entries = {facialEntry(FacialChannel::Rotation, 0, kFacialEye, {{0, 0, 0, 1}})};
    for (u32 tracks : {0u, 1u, 3u}) {
        SCOPED_TRACE(tracks);
        FacialRig rig(writer, std::vector<Keys>(tracks, Keys{{0, 0.5f}}), 100, kFacialEye, kFacialEye);
        // Differs from the entry's neutral rotation (0, 0, 0, 1), so either a neutral pass or an
        // eye pass would be noticed.
        const Vector4 posed = facialTurn(2, 1.0f);
        rig.joint(kFacialEye).mQuat = posed;
        rig.facial.move();
        expectQuatNear(rig.joint(kFacialEye).mQuat, posed);
        // The frame still advances by one: too few tracks stop the posing, not the playback.
        EXPECT_FLOAT_EQ(rig.facial.getFrame(), 1.0f);
    }
}

// Mended: an entry holding fewer values than the animation has expressions adds nothing for the
// expressions past its values.
TEST(FacialUnitTest, ExpressionsPastAnEntrysValuesAddNothing) {
    const Vector4 raise = facialTurn(0, 0.4f);
    FacialPatternWriter writer;
    writer.entries = {
        facialEntry(FacialChannel::Rotation, 3, kFacialBrow, {{0, 0, 0, 1}, facialValue(raise)}),
        facialEntry(FacialChannel::Translation, 1, kFacialCheek, {{1, 0, 0, 0}}),
    };
    // Three expressions at full weight. The brow has a value for the first only and ends exactly
    // at raise; the cheek has just its neutral value and stays there, though its form announces
    // expression values.
    FacialRig rig(writer, facialWeightTracks({1.0f, 1.0f, 1.0f}));
    rig.facial.move();
    expectQuatNear(rig.joint(kFacialBrow).mQuat, raise);
    EXPECT_EQ(rig.joint(kFacialCheek).mTrans.x, 1.0f);
}

// Mended: a track without keys reads 0 (not its stored default), as a weight and as an eye angle.
TEST(FacialUnitTest, ATrackWithoutKeysReadsZero) {
    const Vector4 neutral = facialTurn(1, 0.3f);
    FacialPatternWriter writer;
    writer.entries = {
        facialEntry(FacialChannel::Translation, 1, kFacialCheek, {{0, 0, 0, 0}, {2, 0, 0, 0}}),
        facialEntry(FacialChannel::Rotation, 0, kFacialEye, {facialValue(neutral)}),
    };
    std::vector<Keys> tracks(5);
    FacialRig rig(writer, tracks, 100, kFacialEye, kFacialNoEyeLeft);
    // A default that must not be used. If it were, the weight would read 0.7 and the cheek would
    // move to 1.4.
    for (u32 t = 0; t < 5; ++t)
        rig.animation->getTrack(t)->mDefault = 0.7f;
    // Searching the keys must also cope with tracks that have none.
    rig.facial.setFrame(3.0f);
    rig.facial.move();
    EXPECT_EQ(rig.facial.getExpressionWeight(1), 0.0f);
    EXPECT_EQ(rig.joint(kFacialCheek).mTrans.x, 0.0f);
    expectQuatNear(rig.joint(kFacialEye).mQuat, neutral, 1e-5f);
    EXPECT_FLOAT_EQ(rig.facial.getFrame(), 4.0f);
}

TEST(FacialUnitTest, TracksAndExpressionsPastTheAnimationReadZero) {
    // With no animation set there are no tracks, and the getters answer 0 instead of reading
    // anything.
    uFacial alone;
    EXPECT_EQ(alone.getExpressionNum(), 0u);
    EXPECT_EQ(alone.getTrackValue(0), 0.0f);
    FacialPatternWriter writer;
    // Tracks 0 to 3 are the eyes: expressions start with a fifth track.
    for (u32 tracks : {1u, 4u, 5u, 6u}) {
        SCOPED_TRACE(tracks);
        FacialRig rig(writer, std::vector<Keys>(tracks, Keys{{0, 0.5f}}));
        // Six tracks leave two expressions, and expression 2 reads track 5, the last one. With one
        // or four tracks none is left, so the weight asked for below is that of expression 0,
        // which is 0.
        const u32 expressions = tracks > 4 ? tracks - 4 : 0;
        EXPECT_EQ(rig.facial.getExpressionNum(), expressions);
        EXPECT_EQ(rig.facial.getTrackValue(tracks - 1), 0.5f);
        EXPECT_EQ(rig.facial.getTrackValue(tracks), 0.0f);
        EXPECT_EQ(rig.facial.getKeyIndex(tracks), 0u);
        EXPECT_EQ(rig.facial.getExpressionWeight(expressions), expressions > 0 ? 0.5f : 0.0f);
        EXPECT_EQ(rig.facial.getExpressionWeight(expressions + 1), 0.0f);
    }
}

TEST(FacialUnitTest, AnotherPatternOfMoreEntriesPosesThemAll) {
    FacialPatternWriter one;
    one.entries = {facialEntry(FacialChannel::Translation, 0, kFacialCheek, {{3, 0, 0, 0}})};
    FacialPatternWriter three = one;
    three.entries.push_back(facialEntry(FacialChannel::Translation, 0, kFacialBrow, {{0, 4, 0, 0}}));
    three.entries.push_back(facialEntry(FacialChannel::Scale, 0, kFacialEye, {{2, 2, 2, 0}}));
    struct Case {
        const char* name;
        bool inPlace; // reloaded into the pattern the unit holds, else a second pattern set
    } const cases[] = {{"set", false}, {"reloaded in place", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FacialRig rig(one, facialWeightTracks({}));
        rig.facial.move();
        std::unique_ptr<rFacialPattern> other = model_fixtures::makeFacialPattern(three);
        // The pattern object stays the same here and the unit gets no call, so it has to notice by
        // itself, on the next move, that there are now three entries instead of one.
        if (c.inPlace) {
            const std::vector<u8> bytes = three.build();
            ASSERT_TRUE(rig.pattern->loadImage(bytes.data(), bytes.size()));
        } else {
            rig.facial.setPattern(other.get());
        }
        rig.facial.move();
        EXPECT_EQ(rig.joint(kFacialCheek).mTrans.x, 3.0f);
        EXPECT_EQ(rig.joint(kFacialBrow).mTrans.y, 4.0f);
        EXPECT_EQ(rig.joint(kFacialEye).mScale.z, 2.0f);
        // The second pattern is declared after the rig and is destroyed before it, so the unit
        // must drop it here.
        rig.facial.setPattern(nullptr);
    }
}

// Without memory for its buffers the unit poses nothing and keeps its frame; it tries again on the
// next frame.
TEST(FacialUnitTest, WithoutMemoryForItsBuffersTheUnitStandsStill) {
    ScopedRecordedClassMemory memory(uFacial::sDTI, kAllocatorTableSize - 1);
    // Set before the rig exists, because the buffers are first asked for while its constructor
    // sets the resources. The unit itself is a member of the rig and needs none of this memory.
    memory.memory.failAll = true;
    FacialPatternWriter writer;
    writer.entries = {facialEntry(FacialChannel::Translation, 0, kFacialCheek, {{3, 0, 0, 0}})};
    LogCapture log;
    {
        FacialRig rig(writer, facialWeightTracks({}));
        EXPECT_TRUE(log.contains("no memory"));
        rig.facial.move();
        EXPECT_EQ(rig.facial.getFrame(), 0.0f);
        EXPECT_EQ(rig.joint(kFacialCheek).mTrans.x, 1.0f); // its rest translation
        // No setter is called again: the move alone must ask for the buffers once more, then pose
        // the cheek and advance the frame.
        memory.memory.failAll = false;
        rig.facial.move();
        EXPECT_EQ(rig.facial.getFrame(), 1.0f);
        EXPECT_EQ(rig.joint(kFacialCheek).mTrans.x, 3.0f);
    }
    // The rig is gone by this point, so whatever the unit allocated from this memory must have
    // been given back.
    EXPECT_TRUE(memory.memory.live.empty());
}

TEST(FacialUnitTest, WithoutModelPatternOrAnimationNothingMoves) {
    FacialPatternWriter writer;
    writer.entries = {facialEntry(FacialChannel::Translation, 0, kFacialCheek, {{3, 0, 0, 0}})};
    struct Case {
        const char* name;
        bool model, pattern, animation;
    } const cases[] = {{"no model", false, true, true},
                       {"no pattern", true, false, true},
                       {"no animation", true, true, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FacialRig rig(writer, facialWeightTracks({}));
        if (!c.model)
            rig.facial.setModel(nullptr);
        if (!c.pattern)
            rig.facial.setPattern(nullptr);
        if (!c.animation)
            rig.facial.setAnimation(nullptr);
        // A start frame other than 0 tells a frame left alone from one that was reset. Setting it
        // works even while a part is missing.
        rig.facial.setFrame(10.0f);
        rig.facial.move();
        EXPECT_EQ(rig.facial.getFrame(), 10.0f);
        EXPECT_EQ(rig.joint(kFacialCheek).mTrans.x, 1.0f); // its rest translation
    }
}

TEST(FacialUnitTest, DropsAModelThatDiesOrIsDeleted) {
    FacialPatternWriter writer;
    writer.entries = {facialEntry(FacialChannel::Translation, 0, kFacialCheek, {{3, 0, 0, 0}})};
    FacialRig rig(writer, facialWeightTracks({}));
    // The model object still exists here and is only marked to be killed. The next move must drop
    // it before posing, so the cheek keeps its rest translation and the frame stays at 0.
    rig.model->unit.setBeFlag(cUnit::kBeKill);
    rig.facial.move();
    EXPECT_EQ(rig.facial.getModel(), nullptr);
    EXPECT_EQ(rig.facial.getFrame(), 0.0f);
    EXPECT_EQ(rig.joint(kFacialCheek).mTrans.x, 1.0f);

    auto other = facialModel();
    rig.facial.setModel(&other->unit);
    // This time the model is really destroyed while the unit refers to it, and the unit is not
    // told by any call here. The move must not touch the old address, and getModel must give null.
    other.reset();
    rig.facial.move();
    EXPECT_EQ(rig.facial.getModel(), nullptr);
    EXPECT_EQ(rig.facial.getFrame(), 0.0f);
}

TEST(FacialUnitTest, BuffersFollowTheResourcesAndTheCurrentFrame) {
    FacialPatternWriter writer;
    writer.entries = {facialEntry(FacialChannel::Translation, 1, kFacialCheek, {{0, 0, 0, 0}, {2, 0, 0, 0}})};
    std::unique_ptr<rFacialPattern> pattern = model_fixtures::makeFacialPattern(writer);
    const Keys keys{{0, 0.0f}, {10, 1.0f}, {20, 0.0f}};
    std::unique_ptr<rFacialAnimation> animation =
        model_fixtures::makeFacialAnimation(std::vector<Keys>(5, keys));
    auto model = facialModel();
    // Built without the rig to control the order: the frame is set before either resource, so the
    // search has to use it when the animation arrives.
    uFacial facial;
    facial.setModel(&model->unit);
    facial.setFrame(15.0f);
    facial.setPattern(pattern.get());
    EXPECT_EQ(facial.getKeyIndex(0), 0u);
    facial.setAnimation(animation.get());
    // Built once both are set, searched from the frame already there.
    EXPECT_EQ(facial.getKeyIndex(4), 1u);
    EXPECT_FLOAT_EQ(facial.getExpressionWeight(1), 0.5f);

    // An animation reloaded in place with more tracks: the key indices are made again.
    ASSERT_TRUE(animation->createTracks(7));
    for (u32 t = 0; t < 7; ++t) {
        ASSERT_TRUE(animation->allocKeys(t, 1));
        animation->getTrack(t)->mpKeys[0].value = 1.0f;
    }
    facial.move();
    EXPECT_EQ(facial.getExpressionNum(), 3u);
    EXPECT_EQ(facial.getKeyIndex(6), 0u);
    // Three expressions of weight 1; the entry has one expression value.
    EXPECT_FLOAT_EQ(model->unit.getJoint(kFacialCheek)->mTrans.x, 2.0f);

    facial.setPattern(nullptr);
    EXPECT_EQ(facial.getKeyIndex(4), 0u);
    // Dropping the pattern releases the key indices, which then read 0. The weight needs only the
    // animation, and its single key still gives 1.
    EXPECT_FLOAT_EQ(facial.getExpressionWeight(1), 1.0f);
}

// Two rotation entries on one joint, a translation, a scale without expression values, and entries
// that move nothing (on the root, on a missing joint, of another channel), over many expressions
// of mixed weights: each weighted expression adds its differences entry by entry, in order.
TEST(FacialUnitTest, ManyExpressionsAddUpOverEveryEntryInOrder) {
    constexpr u32 kExpressions = 12;
    constexpr u8 kMissingJoint = 99;
    auto turnA = [](u32 e) { return facialTurn(static_cast<int>(e % 3), 0.05f * static_cast<f32>(e)); };
    auto turnB = [](u32 e) { return facialTurn(static_cast<int>((e + 1) % 3), 0.03f * static_cast<f32>(e)); };
    auto shift = [](u32 e) {
        const f32 s = static_cast<f32>(e);
        return std::array<f32, 4>{0.1f * s, -0.2f * s, 0.05f * s, 0.0f};
    };
    std::vector<std::array<f32, 4>> a, b, moves, rootMoves;
    // Runs from 0 to 12, so each list has 13 values. Value 0 of both turns is the identity and
    // that of the shift is zero, which makes the expected sums below start from plain neutral
    // values.
    for (u32 e = 0; e <= kExpressions; ++e) {
        a.push_back(facialValue(turnA(e)));
        b.push_back(facialValue(turnB(e)));
        moves.push_back(shift(e));
        rootMoves.push_back({1.0f + static_cast<f32>(e), 2.0f, 3.0f, 0.0f});
    }
    FacialPatternWriter writer;
    writer.entries = {
        facialEntry(FacialChannel::Rotation, 3, kFacialCheek, a),
        facialEntry(FacialChannel::Translation, 1, kFacialBrow, moves),
        facialEntry(FacialChannel::Rotation, 3, kFacialCheek, b),
        facialEntry(FacialChannel::Scale, 0, kFacialBrow, {{1, 2, 3, 0}}),
        facialEntry(FacialChannel::Translation, 1, kFacialRoot, rootMoves),
        facialEntry(FacialChannel::Rotation, 3, kMissingJoint, a),
        facialEntry(5, 0, kFacialCheek, {{9, 9, 9, 9}}),
    };
    std::vector<f32> weights;
    // Expression 5 has weight 0, multiples of 3 are negative (-0.15 for 3), and the rest are
    // positive (0.17 for 1). This covers skipping, subtracting and adding in a single run.
    for (u32 e = 1; e <= kExpressions; ++e)
        weights.push_back(e == 5       ? 0.0f
                          : e % 3 == 0 ? -0.05f * static_cast<f32>(e)
                                       : 0.1f + 0.07f * static_cast<f32>(e));
    FacialRig rig(writer, facialWeightTracks(weights));
    // The root must lose these values to its neutral (1, 2, 3), although expressions leave it
    // alone.
    rig.joint(kFacialRoot).mTrans = {7, 7, 7, 0};
    rig.facial.move();

    Vector4 quat{0, 0, 0, 1};
    std::array<f32, 3> trans{0, 0, 0};
    for (u32 e = 1; e <= kExpressions; ++e) {
        const f32 w = weights[e - 1];
        if (w == 0.0f)
            continue;
        // The outer loop goes over expressions and the inner one over the two cheek entries.
        // Rounding of float sums depends on the order, so the expected sum is added up in the
        // order the test asks of the unit.
        for (const Vector4& h : {turnA(e), turnB(e)}) {
            quat.x += h.x * w;
            quat.y += h.y * w;
            quat.z += h.z * w;
            // The neutral rotation is (0, 0, 0, 1), so only w needs its neutral part taken off to
            // give the difference.
            quat.w += (h.w - 1.0f) * w;
        }
        for (u32 k = 0; k < 3; ++k)
            trans[k] += shift(e)[k] * w;
    }
    expectQuatNear(rig.joint(kFacialCheek).mQuat, quat);
    EXPECT_NEAR(rig.joint(kFacialBrow).mTrans.x, trans[0], 1e-6f);
    EXPECT_NEAR(rig.joint(kFacialBrow).mTrans.y, trans[1], 1e-6f);
    EXPECT_NEAR(rig.joint(kFacialBrow).mTrans.z, trans[2], 1e-6f);
    EXPECT_EQ(rig.joint(kFacialBrow).mScale.x, 1.0f);
    EXPECT_EQ(rig.joint(kFacialBrow).mScale.y, 2.0f);
    EXPECT_EQ(rig.joint(kFacialBrow).mScale.z, 3.0f);
    // The root takes its neutral value and no expression.
    EXPECT_EQ(rig.joint(kFacialRoot).mTrans.x, 1.0f);
    EXPECT_EQ(rig.joint(kFacialRoot).mTrans.y, 2.0f);
    EXPECT_EQ(rig.joint(kFacialRoot).mTrans.z, 3.0f);
}

// The pattern's block changed in place between frames: new values are read on the next frame, and
// an entry whose values now run past the block still reads those inside it and none beyond.
TEST(FacialUnitTest, ABlockChangedInPlaceIsReadAfreshAndNeverPast) {
    FacialPatternWriter writer;
    writer.entries = {
        facialEntry(FacialChannel::Translation, 1, kFacialCheek, {{0, 0, 0, 0}, {2, 0, 0, 0}, {0, 4, 0, 0}})};
    FacialRig rig(writer, facialWeightTracks({0.5f, 0.25f}));
    rig.facial.move();
    // Expression 1 gives 2 * 0.5 = 1 along x, and expression 2 gives 4 * 0.25 = 1 along y.
    EXPECT_FLOAT_EQ(rig.joint(kFacialCheek).mTrans.x, 1.0f);
    EXPECT_FLOAT_EQ(rig.joint(kFacialCheek).mTrans.y, 1.0f);

    u8* block = rig.pattern->mpData;
    const u32 size = rig.pattern->mDataSize;
    ASSERT_NE(block, nullptr);
    const u32 entryAt = FacialPatternLayout::kEntriesAt;
    u32 valuesAt = 0;
    // The offset is copied out with memcpy because the block is plain bytes, and it counts from
    // the block's start.
    std::memcpy(&valuesAt, block + entryAt + FacialPatternLayout::kValuesAt, 4);
    // Makes sure that all three values lie inside the block before the test writes into it.
    ASSERT_LE(valuesAt + 3 * FacialPatternLayout::kVectorBytes, size);
    const f32 six = 6.0f;
    std::memcpy(block + valuesAt + FacialPatternLayout::kVectorBytes, &six, 4);
    rig.facial.move();
    // The x of value 1 is now 6, so the joint gets 6 * 0.5 = 3. It is not 1 + 3, as each move
    // starts again from the neutral value.
    EXPECT_FLOAT_EQ(rig.joint(kFacialCheek).mTrans.x, 3.0f);
    EXPECT_FLOAT_EQ(rig.joint(kFacialCheek).mTrans.y, 1.0f);

    // Values 0 and 1 in the last 24 bytes of the block, value 2 past its end.
    const u32 movedAt = size - 2 * FacialPatternLayout::kVectorBytes;
    // Written into the loaded block, so the check made when loading never sees this offset. The
    // reading on each move has to keep the bound by itself.
    std::memcpy(block + entryAt + FacialPatternLayout::kValuesAt, &movedAt, 4);
    f32 neutral[3], first[3];
    std::memcpy(neutral, block + movedAt, sizeof(neutral));
    std::memcpy(first, block + movedAt + FacialPatternLayout::kVectorBytes, sizeof(first));
    rig.facial.move();
    for (u32 k = 0; k < 3; ++k) {
        SCOPED_TRACE(k);
        const f32 got = k == 0   ? rig.joint(kFacialCheek).mTrans.x
                        : k == 1 ? rig.joint(kFacialCheek).mTrans.y
                                 : rig.joint(kFacialCheek).mTrans.z;
        // Expression 2 still has weight 0.25, but its value would begin right at the block's end.
        // It must add nothing, which leaves the neutral value and half the difference of value 1.
        EXPECT_FLOAT_EQ(got, neutral[k] + (first[k] - neutral[k]) * 0.5f);
    }
}

} // namespace
