/*
 * Checks that rCnsTinyChain loads a chain file whose head, group records and node records agree
 * with each other, and refuses it otherwise. Files come from two sources, fixed hand-made bytes
 * and a builder that takes an editable description, so one test proves that both give the same
 * bytes. The count test then spoils descriptions one relation at a time and loads them into new
 * and already loaded resources. isEmptyChain is the shared measure of a resource that holds
 * nothing.
 */
#include "engine/model/constraint/tiny_chain_resource.h"

#include "engine/model/constraint/tests/constraint_test_files.h"
#include "tests/fixtures/model/constraint_files.h"
#include "tests/fixtures/model/hand_made_constraint_files.h"

#include <gtest/gtest.h>

namespace {

using constraint_test::loadBytes;
using constraint_test::prefix;
using namespace model_fixtures;

// The hand-made file, described to the builder.
CtcFile handMadeCtcDescription() {
    // Group and node counts are not set here, yet the built file carries 2 and 3: the builder
    // takes them from the lists unless a test sets groupNum or nodeNum itself.
    CtcFile file;
    file.id = 6;
    file.pri = 800;
    file.attr = 0x21;
    file.stepTime = 0.5f;
    file.gravityScaling = 2.0f;
    file.globalDamping = 0.1f;
    file.globalTransForceCoef = 0.2f;
    file.springScaling = 3.0f;
    file.windScaling = 4.0f;
    file.solveNums = {1, 2, 3, 4, 5, 6};
    CtcGroup first;
    first.nodeNum = 1;
    first.groupAttr = 0x0102;
    first.colAttribute = 3;
    first.colGroup = 4;
    first.colType = 5;
    first.gravity = {0.0f, -9.8f, 0.0f};
    first.damping = 0.25f;
    first.transForceCoef = 0.5f;
    first.springCoef = 0.75f;
    first.windCoef = 1.0f;
    first.limitForce = 5.0f;
    first.frictionCoef = 0.3f;
    first.reflectCoef = 0.7f;
    // Only the node count is set, so the built record shows the builder's defaults, such as the -1
    // gravity that the load test reads back.
    CtcGroup second;
    second.nodeNum = 2;
    file.groups = {first, second};
    // Three nodes for the 1 + 2 in the groups. Joint number and r change with n, so the last node
    // is known by joint 22 and r 3.
    for (u8 n = 0; n < 3; ++n) {
        CtcNode node;
        node.jointNo = static_cast<u8>(20 + n);
        node.attr = 1, node.attach = 2, node.rotMode = 3, node.angleMode = 4;
        node.shapeObject = 1;
        node.r = 1.0f + n;
        node.angleLimit = 1.0f;
        node.mass = 2.0f;
        node.elasticCoef = 0.5f;
        file.nodes.push_back(node);
    }
    return file;
}

bool isEmptyChain(const rCnsTinyChain& chain) {
    return chain.mpGroupData == nullptr && chain.mpNodeData == nullptr && chain.mHeader.mGroupNum == 0 &&
           chain.mHeader.mNodeNum == 0 && chain.mHeader.mAttr == 0 && chain.mHeader.mStepTime == 0.0f &&
           chain.mHeader.mSolveChnColNum == 0;
}

// Groups of the given node counts and as many nodes, joint numbers counting from 0.
CtcFile ctcChainOf(std::initializer_list<u32> groupNodes) {
    CtcFile file;
    // Runs on across groups, so {3, 2} gives joints 0 to 2 to the first group and 3 and 4 to the
    // second.
    u32 joint = 0;
    for (u32 n : groupNodes) {
        CtcGroup group;
        group.nodeNum = n;
        file.groups.push_back(group);
        for (u32 i = 0; i < n; ++i) {
            CtcNode node;
            node.jointNo = static_cast<u8>(joint++);
            file.nodes.push_back(node);
        }
    }
    return file;
}

TEST(TinyChainResourceTest, TheBuilderReproducesTheHandMadeFileWhichLoadsFieldByField) {
    const std::vector<u8> file = handMadeCtcFile();
    EXPECT_EQ(handMadeCtcDescription().build(), file);
    ASSERT_EQ(file.size(), 60u + 2 * 80 + 3 * 96);

    rCnsTinyChain chain;
    EXPECT_STREQ(chain.getExt(), "ctc");
    EXPECT_EQ(chain.mAttr, ResourceAttr::Native);
    EXPECT_EQ(chain.mMagic, 0x00435443u);
    EXPECT_EQ(chain.mVersion, 22u);
    ASSERT_TRUE(loadBytes(chain, file));
    EXPECT_EQ(chain.mID, 6u);
    EXPECT_EQ(chain.mPri, 800u);
    const TinyChainHeader& h = chain.mHeader;
    EXPECT_EQ(h.mGroupNum, 2u);
    EXPECT_EQ(h.mNodeNum, 3u);
    EXPECT_EQ(h.mAttr, 0x21u);
    EXPECT_EQ(h.mStepTime, 0.5f);
    EXPECT_EQ(h.mGravityScaling, 2.0f);
    EXPECT_EQ(h.mGlobalDamping, 0.1f);
    EXPECT_EQ(h.mGlobalTransForceCoef, 0.2f);
    EXPECT_EQ(h.mSpringScaling, 3.0f);
    EXPECT_EQ(h.mWindScaling, 4.0f);
    EXPECT_EQ(h.mSolveStrNum, 1);
    EXPECT_EQ(h.mSolveChnColNum, 6);

    const TinyChainGroupData& g = chain.mpGroupData[0];
    EXPECT_EQ(g.mNodeNum, 1u);
    EXPECT_EQ(g.mGroupAttr, 0x0102u);
    EXPECT_EQ(g.mColAttribute, 3u);
    EXPECT_EQ(g.mColGroup, 4u);
    EXPECT_EQ(g.mColType, 5u);
    EXPECT_EQ(g.mGravity[1], -9.8f);
    EXPECT_EQ(g.mDamping, 0.25f);
    EXPECT_EQ(g.mTransForceCoef, 0.5f);
    EXPECT_EQ(g.mSpringCoef, 0.75f);
    EXPECT_EQ(g.mWindCoef, 1.0f);
    EXPECT_EQ(g.mLimitForce, 5.0f);
    EXPECT_EQ(g.mFrictionCoef, 0.3f);
    EXPECT_EQ(g.mReflectCoef, 0.7f);
    EXPECT_EQ(chain.mpGroupData[1].mGravity[1], -1.0f);

    // The last record starts at byte 60 + 160 + 2 x 96 = 412, so a wrong record size would move
    // these fields.
    const TinyChainNodeData& last = chain.mpNodeData[2];
    EXPECT_EQ(last.mJointNo, 22);
    EXPECT_EQ(last.mAttr, 1);
    EXPECT_EQ(last.mAttach, 2);
    EXPECT_EQ(last.mRotMode, 3);
    EXPECT_EQ(last.mAngleMode, 4);
    EXPECT_EQ(last.mRefJntNo, 255);
    EXPECT_EQ(last.ShapeObject, 1);
    EXPECT_EQ(last.ShapeScroll, 0);
    EXPECT_EQ(last.mR, 3.0f);
    // Entries 0 and 15 are 1 and entry 1 is 0, as in an identity 4x4 matrix, whose diagonal is
    // every fifth element.
    EXPECT_EQ(last.mAngleAxis[0], 1.0f);
    EXPECT_EQ(last.mAngleAxis[1], 0.0f);
    EXPECT_EQ(last.mAngleAxis[15], 1.0f);
    EXPECT_EQ(last.mAngleLimit, 1.0f);
    EXPECT_EQ(last.mMass, 2.0f);
    EXPECT_EQ(last.mElasticCoef, 0.5f);
}

TEST(TinyChainResourceTest, NoGroupsLoadFromTheSixtyByteHead) {
    const std::vector<u8> file = CtcFile().build();
    ASSERT_EQ(file.size(), 60u);
    rCnsTinyChain chain;
    ASSERT_TRUE(loadBytes(chain, file));
    EXPECT_EQ(chain.mHeader.mGroupNum, 0u);
    EXPECT_EQ(chain.mpGroupData, nullptr);
    EXPECT_EQ(chain.mpNodeData, nullptr);
    // The out pointer may be null, and a group index past the end gives a count of 0.
    EXPECT_EQ(chain.groupNodes(0, nullptr), 0u);
}

TEST(TinyChainResourceTest, EachGroupOwnsTheNextRunOfNodesAndUnloadEmptiesTheResource) {
    rCnsTinyChain chain;
    ASSERT_TRUE(loadBytes(chain, ctcChainOf({3, 2}).build()));
    // Starts at a value no group can have here, so the 0 expected below must have been written by
    // the call.
    u32 first = 99;
    EXPECT_EQ(chain.groupNodes(0, &first), 3u);
    EXPECT_EQ(first, 0u);
    EXPECT_EQ(chain.groupNodes(1, &first), 2u);
    EXPECT_EQ(first, 3u);
    EXPECT_EQ(chain.groupNodes(2, &first), 0u);
    for (u32 i = 0; i < 5; ++i)
        EXPECT_EQ(chain.mpNodeData[i].mJointNo, i);

    chain.unload();
    EXPECT_TRUE(isEmptyChain(chain));
}

// Counts that disagree with each other or with the file, or wrap when multiplied by the record
// sizes, and a group count past what the unit keeps: refused, holding nothing, over a loaded
// resource as over a new one.
TEST(TinyChainResourceTest, CountsTheRecordsDoNotBackAreRefused) {
    struct Case {
        const char* what;
        CtcFile file;
    };
    std::vector<Case> cases;
    // Takes the file by value, so f is copied into the case and can be rebuilt for the next one.
    auto add = [&](const char* what, CtcFile file) { cases.push_back({what, std::move(file)}); };
    CtcFile f = ctcChainOf({3, 2});
    f.nodeNum = 4;
    add("groups sum to 5, header says 4", f);
    f = ctcChainOf({3, 2});
    f.nodeNum = 6;
    // The header matches the records present, so a check of the file length alone would pass; only
    // the sum over the groups, 5, disagrees.
    f.nodes.push_back(CtcNode());
    add("groups sum to 5, header and file say 6", f);
    f = ctcChainOf({});
    f.nodeNum = 1;
    f.nodes.push_back(CtcNode());
    add("nodes without groups", f);
    f = ctcChainOf({3, 2});
    f.nodes.pop_back();
    // Set by hand after the pop so that header and groups still agree on 5 while the file holds 4
    // records.
    f.nodeNum = 5;
    add("the last node record missing", f);
    f = ctcChainOf({3, 2});
    f.groupNum = 3;
    add("a group record missing", f);
    f = ctcChainOf({});
    f.groups.resize(256);
    add("256 empty groups", f);
    f = ctcChainOf({});
    f.groupNum = 0x40000000; // x 80 wraps to 0
    add("group count that wraps", f);
    f = ctcChainOf({1});
    f.groups[0].nodeNum = 0x2AAAAAABu; // x 96 wraps to 16
    f.nodeNum = 0x2AAAAAABu;
    add("node count that wraps", f);
    f = ctcChainOf({1, 1});
    // With the second group's 1 added the total is 2^32, so a 32-bit sum equals the header's 0,
    // with no nodes in the file.
    f.groups[0].nodeNum = 0xFFFFFFFFu; // the sum wraps to 0 in 32 bits
    f.nodeNum = 0;
    f.nodes.clear();
    add("node counts whose sum wraps", f);
    f = CtcFile();
    f.version = 21;
    add("version 21", f);

    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        rCnsTinyChain fresh;
        EXPECT_FALSE(loadBytes(fresh, c.file.build()));
        EXPECT_TRUE(isEmptyChain(fresh));
        EXPECT_EQ(fresh.mID, 0u);
        EXPECT_EQ(fresh.mPri, 1000u);
        rCnsTinyChain loaded;
        // Loaded anew for each case so that the refusal has groups, nodes and header values to
        // clear.
        ASSERT_TRUE(loadBytes(loaded, handMadeCtcFile()));
        EXPECT_FALSE(loadBytes(loaded, c.file.build()));
        EXPECT_TRUE(isEmptyChain(loaded));
    }
    // The most groups the unit keeps.
    f = ctcChainOf({});
    // 255 loads where 256 was refused, which fixes the limit from both sides.
    f.groups.resize(255);
    rCnsTinyChain chain;
    EXPECT_TRUE(loadBytes(chain, f.build()));
    EXPECT_EQ(chain.mHeader.mGroupNum, 255u);
}

TEST(TinyChainResourceTest, EveryCutOfAFileIsRefusedWithoutAReadPastIt) {
    const std::vector<u8> file = handMadeCtcFile();
    for (size_t size = 0; size < file.size(); ++size) {
        SCOPED_TRACE(size);
        rCnsTinyChain chain;
        EXPECT_FALSE(loadBytes(chain, prefix(file, size)));
        EXPECT_TRUE(isEmptyChain(chain));
    }
    std::vector<u8> wrongMagic = file;
    // One changed letter, with length and counts still valid, is enough for a refusal.
    wrongMagic[0] = 'c';
    rCnsTinyChain chain;
    EXPECT_FALSE(loadBytes(chain, wrongMagic));
    EXPECT_TRUE(isEmptyChain(chain));
}

} // namespace
