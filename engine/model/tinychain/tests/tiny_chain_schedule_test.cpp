// Which collision passes a whole step runs, for which groups: two strands side by side, held still
// (no integration, no length constraint), so that only the collisions move their nodes.

#include "engine/model/tinychain/tiny_chain.h"

#include "engine/model/constraint/chain_collision_resource.h"
#include "tests/fixtures/model/joint_table_builder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace {

using Chain = uCnsTinyChain;

// Strand A on joints 1 (root), 2, 3 down y from the origin; strand B on joints 4, 5, 6 down y from
// x = 9, so that their middle nodes (radius 5) overlap by 1.
std::unique_ptr<model_fixtures::JointTableUnit> scheduleModel() {
    model_fixtures::JointTableBuilder b;
    b.joint(1, 255).joint(2, 0, 0, -10, 0).joint(3, 1, 0, -10, 0);
    b.joint(4, 255, 9, 0, 0).joint(5, 3, 0, -10, 0).joint(6, 4, 0, -10, 0);
    auto built = b.buildUnit();
    built->unit.updateWorldMatrix();
    return built;
}

f32 scheduleDistance(const Vector4& a, const Vector4& b) {
    return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) + (a.z - b.z) * (a.z - b.z));
}

struct ScheduleCase {
    const char* name;
    bool interleaved;
    u32 groupA, groupB; // group attribute words (no integration is added)
    bool attachedB;
    bool modelShape; // a model-collision sphere beside strand A's middle node
    u8 shapeA1;      // ShapeObject of strand A's middle node
    // What moves: strand A's tip toward or from its root (self), the middles apart (chain), A's
    // middle off the model sphere (model).
    bool self, chain, model;
};

TEST(TinyChainScheduleTest, EachCollisionPassRunsForTheAttachedGroupsThatAskForIt) {
    using C = Chain;
    const ScheduleCase cases[] = {
        {"self collision", false, C::kGroupSelfCollision, 0, true, false, 1, true, false, false},
        {"no self collision", false, 0, 0, true, false, 1, false, false, false},
        {"interleaved self collision", true, C::kGroupSelfCollision, 0, true, false, 1, true, false, false},
        {"chains, both asking", false, C::kGroupChainCollision, C::kGroupChainCollision, true, false, 1, false, true,
         false},
        {"chains, one asking", false, C::kGroupChainCollision, 0, true, false, 1, false, false, false},
        {"interleaved chains, one asking", true, C::kGroupChainCollision, 0, true, false, 1, false, false, false},
        {"chains, the other detached", true, C::kGroupChainCollision, C::kGroupChainCollision, false, false, 1,
         false, false, false},
        {"model sphere, sphere node", false, C::kGroupModelCollision, 0, true, true, 1, false, false, true},
        {"model sphere, capsule node", false, C::kGroupModelCollision, 0, true, true, 2, false, false, true},
        {"model sphere, no shape", false, C::kGroupModelCollision, 0, true, true, 0, false, false, false},
        {"interleaved model sphere", true, C::kGroupModelCollision, 0, true, true, 1, false, false, true},
        {"model sphere, no model collision asked", false, 0, 0, true, true, 1, false, false, false},
    };
    ChainColRecord record = {};
    record.mKind = ChainColRecord::kKindSphere;
    record.mJointNoA = 2;
    record.mPos0[0] = -6.0f; // 6 to the side of A's middle node: 3 inside its radius 5 + 4
    record.mRadius = 4.0f;
    for (const ScheduleCase& c : cases) {
        SCOPED_TRACE(c.name);
        auto built = scheduleModel();
        Chain unit;
        unit.mAttr = Chain::kAttrNoLength | (c.interleaved ? Chain::kAttrInterleaved : 0u);
        // The interleaved schedule runs the length pass whatever the unit's bit: no sweeps asked.
        unit.mSolveStrNum = 0;
        unit.setGroupNum(2);
        for (u32 g = 0; g < 2; ++g) {
            Chain::cChainGroup* group = unit.chainGroup(g);
            group->setNodeNum(3);
            for (u32 i = 0; i < 3; ++i)
                group->node(i)->mJointNo = 1 + 3 * g + i;
            group->mGroupAttr = (g == 0 ? c.groupA : c.groupB) | Chain::kGroupNoIntegration;
        }
        unit.chainGroup(0)->node(1)->setShapeObject(c.shapeA1);
        rChainCollision shapes;
        if (c.modelShape) {
            shapes.mpShapes = &record;
            shapes.mShapeNum = 1;
            ASSERT_TRUE(unit.setModelColRes(&shapes));
        }
        unit.setModel(&built->unit);
        if (!c.attachedB)
            unit.chainGroup(1)->detach(0);
        Chain::cChainNode* aRoot = unit.chainGroup(0)->node(0);
        Chain::cChainNode* aMiddle = unit.chainGroup(0)->node(1);
        Chain::cChainNode* aTip = unit.chainGroup(0)->node(2);
        Chain::cChainNode* bMiddle = unit.chainGroup(1)->node(1);
        // A's tip folded up next to its root, clear of strand B and of the model sphere.
        aTip->setPosition({0.0f, -4.0f, 4.0f, 0.0f});
        aTip->mPrevPos = aTip->position();
        const Vector4 middleA = aMiddle->position(), middleB = bMiddle->position();

        unit.mStepped = 0;
        unit.mStabilizeNum = 1;
        unit.step(nullptr, &built->unit);

        // The pinned root takes its share of the push too: the tip moves half of the overlap.
        EXPECT_EQ(scheduleDistance(aTip->position(), aRoot->position()) > std::sqrt(32.0f) + 1e-3f, c.self)
            << "self";
        const bool middlesMoved = scheduleDistance(aMiddle->position(), middleA) > 1e-3f &&
                                  scheduleDistance(bMiddle->position(), middleB) > 1e-3f;
        EXPECT_EQ(middlesMoved, c.chain) << "chain";
        EXPECT_EQ(aMiddle->position().x > middleA.x + 1e-3f, c.model) << "model";
        unit.setModelColRes(nullptr);
        shapes.mpShapes = nullptr;
        shapes.mShapeNum = 0;
        unit.detach();
    }
}

} // namespace
