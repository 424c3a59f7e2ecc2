#pragma once

// What the effect unit tests share: lists of recorded elements on joints with joint blocks,
// loaded through a resource manager so that child lists bind, the effect system at 60 steps a
// second, a unit manager, and the frame of an effect run as the unit manager runs it.

#include "engine/app/tests/resource_test_support.h"
#include "engine/app/unit/unit_manager.h"
#include "engine/effect/particle/effect_joint_slot.h"
#include "engine/effect/particle/particle_manager.h"
#include "engine/effect/particle/tests/particle_test_support.h"
#include "engine/effect/resource/effect_list.h"
#include "engine/effect/unit/effect_unit.h"
#include "tests/fixtures/effect/effect_file_builders.h"
#include "tests/fixtures/effect/kind_class_scope.h"
#include "tests/fixtures/effect/memory_resources.h"
#include "tests/fixtures/effect/recording_generator.h"

#include <string>
#include <vector>

namespace effect_unit_test {

using effect_fixtures::EflBuilder;
using effect_fixtures::EflChildRecord;
using effect_fixtures::EflImage;
using effect_fixtures::HeldResource;
using effect_fixtures::RecordedCall;

// The elements' kind, recorded: the fixture has its elements create the recording manager
// registered under a name of its own.
inline constexpr u32 kRecordedKind = 16;
inline constexpr const char* kRecordedClass = "cTestRecordedKind";
inline constexpr u32 kJointBlockBytes = 128;

struct ListJoint {
    Vector3 offset{};
    u32 parentJoint = 0xFFFFFFFFu; // -1: the effect's own pose
    u32 word0 = 0;                 // orders, inherit and scale modes
    u32 word1 = 0;                 // mirror, follow and target flags
    u16 facing = 0;
    Vector4 rotation{0.0f, 0.0f, 0.0f, 1.0f}; // local rotation quaternion
    Vector3 targetOffset{};
    u32 targetJoint = 0xFFFFFFFFu;
};

struct ListElement {
    u32 joint = 0;
    u32 group = 1;
    u32 material = 1;
    s32 seed = 0;
    u32 kind = kRecordedKind;
};

struct ListShape {
    std::vector<ListElement> elements;
    std::vector<ListJoint> joints;
    const EflChildRecord* child = nullptr;
    f32 baseFps = 60.0f;
    u32 unitGeneratorType = 0; // not 0: the list's effects run a unit generator
    u32 unitMoveType = 0;      // the vertex type of its particles (and of a child's follow record)
    // An options block with a bounds sphere of radius 1 at the effect and this boundary type.
    bool bounds = false;
    u32 boundaryType = 0;
};

inline EflImage buildList(const ListShape& shape) {
    EflBuilder builder(static_cast<u16>(shape.elements.size()), static_cast<u16>(shape.joints.size()));
    builder.baseFps(shape.baseFps);
    builder.flags(shape.unitGeneratorType, shape.unitMoveType);
    for (u32 j = 0; j < shape.joints.size(); ++j) {
        const ListJoint& js = shape.joints[j];
        const u32 block = builder.addBlock(kJointBlockBytes);
        builder.u32At(block, JointBlock::kWord0, js.word0).u32At(block, JointBlock::kWord1, js.word1);
        builder.u16At(block, JointBlock::kCameraFacing, js.facing);
        for (u32 a = 0; a < 3; ++a)
            builder.f32At(block, JointBlock::kRandomScale + 8 * a, 1.0f);
        builder.f32At(block, JointBlock::kPrimaryOffset, js.offset.x)
            .f32At(block, JointBlock::kPrimaryOffset + 4, js.offset.y)
            .f32At(block, JointBlock::kPrimaryOffset + 8, js.offset.z);
        builder.u32At(block, JointBlock::kPrimaryJointNo, js.parentJoint);
        const f32 q[4] = {js.rotation.x, js.rotation.y, js.rotation.z, js.rotation.w};
        for (u32 k = 0; k < 4; ++k)
            builder.f32At(block, JointBlock::kPrimaryRotation + 4 * k, q[k]);
        builder.f32At(block, JointBlock::kSecondaryOffset, js.targetOffset.x)
            .f32At(block, JointBlock::kSecondaryOffset + 4, js.targetOffset.y)
            .f32At(block, JointBlock::kSecondaryOffset + 8, js.targetOffset.z);
        builder.u32At(block, JointBlock::kSecondaryJointNo, js.targetJoint);
        builder.f32At(block, JointBlock::kSecondaryRotation + 12, 1.0f);
        builder.joint(j, block);
    }
    for (u32 i = 0; i < shape.elements.size(); ++i) {
        const ListElement& e = shape.elements[i];
        const u32 common = builder.addCommonBlock();
        builder.u32At(common, 0, e.group).u32At(common, 4, e.material);
        builder.u8At(common, 15, 1).u32At(common, 16, static_cast<u32>(e.seed));
        builder.element(i, {{common, e.joint}, {0, e.kind}, {}, {}});
    }
    if (shape.child != nullptr || shape.bounds) {
        const u32 options =
            shape.child != nullptr ? builder.addOptionsBlock(*shape.child) : builder.addBlock(16);
        builder.options(options);
        if (shape.bounds) {
            // The bounds record after the block; a sphere test with the boundary type given.
            constexpr u32 kRecordAt = 96;
            builder.u32At(options, 0, 1u << 1).u32At(options, 4, (shape.boundaryType << 16) | (1u << 20));
            builder.u16At(options, 8, kRecordAt).f32At(options, kRecordAt + 32, 1.0f);
        }
    }
    return builder.build();
}

class EffectUnitFixture : public ResourceFolderTest {
protected:
    void SetUp() override {
        ResourceFolderTest::SetUp();
        mEffect.emplace();
        (*mEffect)->mEffectFpsEnable = true;
        (*mEffect)->mEffectFps = 60.0f;
        mUnits = std::make_unique<sUnit>(kLines, 64);
        mLogScope.emplace(mLog);
        ASSERT_NE(effect_fixtures::registerRecordingKind(kRecordedClass), nullptr);
        mKindScope.emplace(
            std::initializer_list<effect_fixtures::KindClass>{{kRecordedKind, kRecordedClass}});
    }
    void TearDown() override {
        // Units first: they hold references on the lists.
        mUnits.reset();
        mKindScope.reset();
        mLogScope.reset();
        mLists.clear();
        mEffect.reset();
        ResourceFolderTest::TearDown();
    }

    // The list entered under `name` (a name of its own when none is given: the manager shares a
    // name's entry); kept for the test's life.
    rEffectList* list(const ListShape& shape, const char* name = nullptr) {
        const std::string own = name != nullptr ? name : "fx\\list" + std::to_string(mLists.size());
        mLists.emplace_back(
            effect_fixtures::resourceFromBytes(&rEffectList::sDTI, own.c_str(), buildList(shape).bytes));
        return mLists.back().as<rEffectList>();
    }

    // A new effect in move line `line` of the unit manager, set up with the list.
    uEffect* addEffect(rEffectList* list, u32 line = 1) {
        auto* effect = new uEffect();
        EXPECT_TRUE(mUnits->add(line, effect));
        effect->setup(list, 0xFFFFFFFFu, 0xFFFFFFFFu);
        return effect;
    }

    // One frame of one effect, in the unit manager's order.
    static void frame(uEffect& effect) {
        effect.move();
        effect.prepareDraw();
        effect.lateMove();
    }

    static bool ended(const cUnit& unit) { return unit.getBeFlag() == cUnit::kBeKill; }

    std::vector<RecordedCall> calls(RecordedCall::Kind kind) const { return mLog.of(kind); }

    static constexpr u32 kLines = 8;
    std::optional<particle_test::EffectSystemScope> mEffect;
    std::unique_ptr<sUnit> mUnits;
    effect_fixtures::RecordingLog mLog;
    std::optional<effect_fixtures::RecordingLogScope> mLogScope;
    std::optional<effect_fixtures::KindClassScope> mKindScope;
    std::vector<HeldResource> mLists;
};

} // namespace effect_unit_test
