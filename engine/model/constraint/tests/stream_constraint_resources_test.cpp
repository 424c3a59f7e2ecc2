/*
 * Checks that five constraint resource types load their binary files field by field and refuse
 * files that are cut short or carry the wrong head. The table from streamFormats pairs each
 * format's hand-made bytes and builder output with a factory, a check of the loaded fields and a
 * test for the new state, and two loops run each entry through loading and refusal. Separate tests
 * cover heads of another format or version, and the node table of rCnsParentN, whose size depends
 * on a count in the file. Each test makes its own resources and shares no state.
 */
#include "engine/model/constraint/stream_constraint_resources.h"

#include "engine/core/reflection/property_list.h"
#include "engine/model/constraint/tests/constraint_test_files.h"
#include "tests/fixtures/model/constraint_files.h"
#include "tests/fixtures/model/hand_made_constraint_files.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

using constraint_test::loadBytes;
using constraint_test::prefix;
using namespace model_fixtures;

struct StreamFormatCase {
    // Doubles as the expected result of getExt(), so it must be the format's extension and not a
    // free label.
    const char* name;
    std::vector<u8> handMade;
    std::vector<u8> built;
    // Returns through the base class, so the loops can run without knowing the type. The two
    // checks below cast back with static_cast, so make and both checks of one entry must name the
    // same class.
    std::function<std::unique_ptr<cResource>()> make;
    // Checks a resource that loaded the hand-made file.
    std::function<void(cResource&)> expectLoaded;
    // True when the resource holds what a new one holds.
    std::function<bool(cResource&)> isFresh;
};

std::vector<StreamFormatCase> streamFormats() {
    std::vector<StreamFormatCase> cases;
    // A head lists magic, version, ID and priority. With 0 in the first two the built file matches
    // the hand-made one, which loads, whereas another format's magic or a version of 1 is refused
    // in the tests further down.
    cases.push_back({"pan", handMadePanFile(), panFile({0, 0, 7, 500}, 3, 0x11, {10, 11, 12, 1, 1, 2}),
                     [] { return std::make_unique<rCnsParentN>(); },
                     [](cResource& r) {
                         auto& pan = static_cast<rCnsParentN&>(r);
                         EXPECT_EQ(pan.mID, 7u);
                         EXPECT_EQ(pan.mPri, 500u);
                         EXPECT_EQ(pan.mData.jointNum, 3u);
                         EXPECT_EQ(pan.mData.attr, 0x11u);
                         // An ASSERT in a lambda leaves only the lambda, so a null table skips the
                         // node checks here and the loop goes on to the next format.
                         ASSERT_NE(pan.mpJointNo, nullptr);
                         // The table is two runs of jointNum bytes: joint numbers 10, 11, 12, then
                         // parents 1, 1, 2. Node 2 therefore has its joint at entry 2 and its
                         // parent at entry 3 + 2 = 5.
                         for (u32 i = 0; i < 3; ++i) {
                             EXPECT_EQ(pan.jointNoOf(i), 10 + i);
                             EXPECT_EQ(pan.parentNoOf(i), i == 2 ? 2 : 1);
                         }
                     },
                     [](cResource& r) {
                         auto& pan = static_cast<rCnsParentN&>(r);
                         // A new resource has priority 1000, not 0, so the head must be compared
                         // with these defaults and not simply with zero.
                         return pan.mID == 0 && pan.mPri == 1000 && pan.mData.jointNum == 0 &&
                                pan.mData.attr == 0 && pan.mpJointNo == nullptr;
                     }});
    cases.push_back({"par", handMadeParFile(), parFile({0, 0, 2, 900}, 0x0102, 5, 4),
                     [] { return std::make_unique<rCnsParent>(); },
                     [](cResource& r) {
                         auto& par = static_cast<rCnsParent&>(r);
                         EXPECT_EQ(par.mID, 2u);
                         EXPECT_EQ(par.mPri, 900u);
                         EXPECT_EQ(par.mData.attr, 0x0102);
                         EXPECT_EQ(par.mData.jointNo, 5);
                         EXPECT_EQ(par.mData.parentNo, 4);
                     },
                     [](cResource& r) {
                         auto& par = static_cast<rCnsParent&>(r);
                         return par.mID == 0 && par.mPri == 1000 && par.mData.attr == 0 &&
                                par.mData.jointNo == 0 && par.mData.parentNo == 0;
                     }});
    cases.push_back({"lat", handMadeLatFile(), latFile({0, 0, 3, 1000}, 1, 2, 6, 7, {1.5f, -2.0f, 3.25f}),
                     [] { return std::make_unique<rCnsLookAt>(); },
                     [](cResource& r) {
                         auto& lat = static_cast<rCnsLookAt&>(r);
                         EXPECT_EQ(lat.mID, 3u);
                         EXPECT_EQ(lat.mPri, 1000u);
                         EXPECT_EQ(lat.mData.dir, 1);
                         EXPECT_EQ(lat.mData.up, 2);
                         EXPECT_EQ(lat.mData.jointNo, 6);
                         EXPECT_EQ(lat.mData.targetJointNo, 7);
                         EXPECT_EQ(lat.mData.targetPos.x, 1.5f);
                         EXPECT_EQ(lat.mData.targetPos.y, -2.0f);
                         EXPECT_EQ(lat.mData.targetPos.z, 3.25f);
                     },
                     [](cResource& r) {
                         auto& lat = static_cast<rCnsLookAt&>(r);
                         return lat.mID == 0 && lat.mPri == 1000 && lat.mData.dir == 0 && lat.mData.up == 0 &&
                                lat.mData.jointNo == 0 && lat.mData.targetJointNo == 0 &&
                                lat.mData.targetPos.x == 0.0f && lat.mData.targetPos.y == 0.0f &&
                                lat.mData.targetPos.z == 0.0f;
                     }});
    cases.push_back({"scl", handMadeSclFile(), sclFile({0, 0, 4, 1100}, 9),
                     [] { return std::make_unique<rCnsScaleNormalize>(); },
                     [](cResource& r) {
                         auto& scl = static_cast<rCnsScaleNormalize&>(r);
                         EXPECT_EQ(scl.mID, 4u);
                         EXPECT_EQ(scl.mPri, 1100u);
                         EXPECT_EQ(scl.mJointNo, 9u);
                     },
                     [](cResource& r) {
                         auto& scl = static_cast<rCnsScaleNormalize&>(r);
                         return scl.mID == 0 && scl.mPri == 1000 && scl.mJointNo == 0;
                     }});
    cases.push_back({"lim", handMadeLimFile(),
                     limFile({0, 0, 5, 1200}, 8, 2, 7, {90.0f, 45.0f, 30.0f}, {-90.0f, -45.0f, -30.0f}),
                     [] { return std::make_unique<rCnsRotateLimit>(); },
                     [](cResource& r) {
                         auto& lim = static_cast<rCnsRotateLimit&>(r);
                         EXPECT_EQ(lim.mID, 5u);
                         EXPECT_EQ(lim.mPri, 1200u);
                         EXPECT_EQ(lim.mData.jointNo, 8);
                         EXPECT_EQ(lim.mData.order, 2);
                         EXPECT_EQ(lim.mData.axis, 7);
                         EXPECT_EQ(lim.mData.rotMax.x, 90.0f);
                         EXPECT_EQ(lim.mData.rotMax.y, 45.0f);
                         EXPECT_EQ(lim.mData.rotMax.z, 30.0f);
                         EXPECT_EQ(lim.mData.rotMin.x, -90.0f);
                         EXPECT_EQ(lim.mData.rotMin.y, -45.0f);
                         EXPECT_EQ(lim.mData.rotMin.z, -30.0f);
                     },
                     [](cResource& r) {
                         auto& lim = static_cast<rCnsRotateLimit&>(r);
                         return lim.mID == 0 && lim.mPri == 1000 && lim.mData.jointNo == 0 &&
                                lim.mData.order == 0 && lim.mData.axis == 0 && lim.mData.rotMax.x == 0.0f &&
                                lim.mData.rotMin.z == 0.0f;
                     }});
    return cases;
}

TEST(StreamConstraintResourceTest, BuildersReproduceTheHandMadeFilesWhichLoadFieldByField) {
    for (const StreamFormatCase& c : streamFormats()) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.built, c.handMade);
        std::unique_ptr<cResource> resource = c.make();
        EXPECT_STREQ(resource->getExt(), c.name);
        EXPECT_EQ(resource->mAttr, ResourceAttr::Native);
        // Asked before the load to prove that isFresh accepts a new resource; the refusal test
        // depends on that answer.
        EXPECT_TRUE(c.isFresh(*resource));
        ASSERT_TRUE(loadBytes(*resource, c.handMade));
        c.expectLoaded(*resource);
    }
}

// Every cut of every format, from the empty file to one byte short, and the whole file with a
// wrong magic or version: refused, with the resource as a new one (loaded first, so the refusal
// also shows that nothing of the earlier file is kept by the classes that unload).
TEST(StreamConstraintResourceTest, ShortFilesAndWrongHeadsAreRefusedWithoutAReadPastTheFile) {
    for (const StreamFormatCase& c : streamFormats()) {
        SCOPED_TRACE(c.name);
        for (size_t size = 0; size < c.handMade.size(); ++size) {
            SCOPED_TRACE(size);
            std::unique_ptr<cResource> resource = c.make();
            EXPECT_FALSE(loadBytes(*resource, prefix(c.handMade, size)));
            EXPECT_TRUE(c.isFresh(*resource));
        }
        for (const u32 word : {0u, 1u}) {
            // Copied anew for each word, so just one of the two is wrong at a time and each must
            // be enough for a refusal.
            std::vector<u8> wrong = c.handMade;
            wrong[4 * word] ^= 0x01; // the magic's first letter, the version's low byte
            std::unique_ptr<cResource> resource = c.make();
            EXPECT_FALSE(loadBytes(*resource, wrong));
            EXPECT_TRUE(c.isFresh(*resource));
        }
    }
}

TEST(StreamConstraintResourceTest, AFileOfAnotherFormatOrVersionIsRefused) {
    rCnsLookAt lat;
    // The body is valid and the length right, so the version alone causes the refusal; joint 6 and
    // ID 3 must not remain in lat.
    EXPECT_FALSE(loadBytes(lat, latFile({0, 1, 3, 1000}, 1, 2, 6, 7, {1.0f, 2.0f, 3.0f})));
    EXPECT_EQ(lat.mData.jointNo, 0);
    EXPECT_EQ(lat.mID, 0u);

    rCnsParent par;
    // A parent body under the pan magic: the magic decides, and 900 from the file must not replace
    // the default priority of 1000.
    EXPECT_FALSE(loadBytes(par, parFile({kPanFileMagic, 0, 2, 900}, 1, 5, 4)));
    EXPECT_EQ(par.mData.jointNo, 0);
    EXPECT_EQ(par.mPri, 1000u);

    // Lower-case letters are another magic.
    rCnsScaleNormalize scl;
    EXPECT_FALSE(loadBytes(scl, sclFile({0x006C6373, 0, 4, 1100}, 9)));
    EXPECT_EQ(scl.mJointNo, 0u);
}

TEST(ParentNResourceTest, NoNodesLoadWithoutATable) {
    rCnsParentN pan;
    ASSERT_TRUE(loadBytes(pan, panFile({0, 0, 1, 2}, 0, 5, {})));
    EXPECT_EQ(pan.mData.jointNum, 0u);
    EXPECT_EQ(pan.mData.attr, 5u);
    EXPECT_EQ(pan.mpJointNo, nullptr);
    // 255 is the answer for a node outside the count, so a caller needs no null check on the table
    // first.
    EXPECT_EQ(pan.jointNoOf(0), 255);
}

TEST(ParentNResourceTest, AReloadReplacesTheTableAndARefusedOneLeavesTheResourceUnloaded) {
    rCnsParentN pan;
    ASSERT_TRUE(loadBytes(pan, handMadePanFile()));
    // Loaded over the first file without an unload between; the count drops from 3 to 1, so old
    // nodes 1 and 2 must no longer be reachable.
    ASSERT_TRUE(loadBytes(pan, panFile({0, 0, 8, 9}, 1, 3, {40, 41})));
    EXPECT_EQ(pan.mData.jointNum, 1u);
    EXPECT_EQ(pan.jointNoOf(0), 40);
    EXPECT_EQ(pan.parentNoOf(0), 41);
    EXPECT_EQ(pan.jointNoOf(1), 255); // past the nodes

    // Two nodes need 2 x 2 = 4 table bytes and the file has 3. The refusal also drops the earlier
    // good table, so a caller cannot fall back on the old contents after a failed reload.
    EXPECT_FALSE(loadBytes(pan, panFile({0, 0, 8, 9}, 2, 3, {40, 41, 42})));
    EXPECT_EQ(pan.mData.jointNum, 0u);
    EXPECT_EQ(pan.mData.attr, 0u);
    EXPECT_EQ(pan.mpJointNo, nullptr);
    pan.unload();
    EXPECT_EQ(pan.mpJointNo, nullptr);
}

// The unit reads entries i and jointNum + i: a count that the table does not back, or that is no
// joint count, is refused.
TEST(ParentNResourceTest, JointCountsBeyondTheJointsOrTheFileAreRefused) {
    struct Case {
        const char* what;
        u32 jointNum;
        u32 tableBytes;
        bool loads;
    };
    // A count needs 2 x jointNum bytes and may be at most 255, so 256 fails even with its 512
    // bytes present. In 32 bits, 2 x 0x80000000 is 0 and 2 x 0x80000001 is 2, which matches the
    // table given, so a size check done in that width would accept both.
    const Case cases[] = {
        {"255 nodes, table whole", 255, 510, true},
        {"256 nodes, table whole", 256, 512, false},
        {"3 nodes, table one byte short", 3, 5, false},
        {"3 nodes, no table", 3, 0, false},
        {"2 x jointNum wraps to 0", 0x80000000u, 0, false},
        {"2 x jointNum wraps to 2", 0x80000001u, 2, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<u8> table(c.tableBytes);
        // Each byte holds its own index modulo 256, so a value read back tells which entry it came
        // from.
        for (u32 i = 0; i < c.tableBytes; ++i)
            table[i] = static_cast<u8>(i);
        rCnsParentN pan;
        EXPECT_EQ(loadBytes(pan, panFile({0, 0, 1, 2}, c.jointNum, 7, table)), c.loads);
        if (c.loads) {
            EXPECT_EQ(pan.mData.jointNum, c.jointNum);
            // The last node's parent is the last table byte: for 255 nodes, entry 255 + 254 = 509,
            // which holds 509 - 256 = 253.
            EXPECT_EQ(pan.parentNoOf(c.jointNum - 1), static_cast<u8>(2 * c.jointNum - 1));
        } else {
            EXPECT_EQ(pan.mData.jointNum, 0u);
            EXPECT_EQ(pan.mpJointNo, nullptr);
            EXPECT_EQ(pan.mID, 0u);
        }
    }
}

TEST(ParentNResourceTest, TheTablePropertyCoversBothHalvesOfTheTable) {
    rCnsParentN pan;
    ASSERT_TRUE(loadBytes(pan, handMadePanFile()));
    DvPropertyList list;
    pan.registerProperties(&list);
    DvProperty* table = list.find(PropertyType::U8, "mpJointNo");
    ASSERT_NE(table, nullptr);
    // Three nodes give 2 x 3 = 6 bytes; a count of 3 would expose only the joint numbers.
    EXPECT_EQ(table->getCount(), 6u);
    // mIndex picks the element that getU8 reads; entry 5 is jointNum + 2, the last of the parent
    // half.
    table->mIndex = 5;
    EXPECT_EQ(table->getU8(), 2); // node 2's parent
    ASSERT_NE(list.find(PropertyType::U32, "mData.jointNum"), nullptr);
    EXPECT_EQ(list.find(PropertyType::U32, "mData.jointNum")->getU32(), 3u);
}

} // namespace
