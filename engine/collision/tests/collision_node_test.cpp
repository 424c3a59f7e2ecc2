/*
 * Exercises collision nodes: the pair test between two nodes, the entry slots, the saved record,
 * copying, grouping and the calls to an owner. Sphere nodes are built with fill, which also brings
 * the box up to date, and collide then runs the pair test with a Hits object as the context of its
 * callbacks. The result counts how far a test got, while Hits keeps what was reported. Nodes made
 * directly get different mGroup values before they meet, because two nodes of one group are not
 * tested. The record tests write a node to bytes, patch single fields and read them into a fresh
 * node.
 */
#include "engine/collision/collision_node.h"
#include "engine/collision/tests/copy_test_classes.h"
#include "engine/core/stream/dv_memory_stream.h"
#include "engine/core/stream/stream_reader.h"
#include "engine/core/stream/stream_writer.h"
#include "engine/geometry/geom_contact.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cstring>
#include <utility>
#include <vector>

// Named: the unity build joins this file's helpers with its neighbours'.
namespace collision_node_test {

using nCollision::cCollisionNode;
using nCollision::cCollisionNodeGroup;
using nCollision::cCollisionNodeObject;
using nCollision::cGeometry;
using nCollision::cGeometryExpansion;
using nCollision::NodeCollideResult;

Vector3 v(f32 x, f32 y, f32 z) {
    return {x, y, z, 0.0f};
}

DvGeomSphere sphereAt(f32 x, f32 y, f32 z, f32 r) {
    DvGeomSphere s;
    s.mSphere = {Float3{x, y, z}, r};
    return s;
}

// What the hit callback saw.
struct Hits : DvObject {
    struct Hit {
        u32 i, j;
        GeomContact contact;
    };
    std::vector<Hit> hits;
    // Makes nodeFilter turn the two nodes down as a whole, before their entries are looked at.
    bool refuseNodes = false;
    int refuseAfterPairs = -1; // the geometry filter's answer turns false after that many pairs
    // Counts only while refuseAfterPairs is zero or more; with a negative limit pairFilter stops
    // at its first condition and leaves this alone.
    int pairsAsked = 0;
};

// The contact is stored by value, so the record does not depend on the pointer staying good after
// the callback returns.
void recordHit(DvObject* context, cCollisionNode*, cCollisionNode*, u32 i, u32 j, GeomContact* contact,
               void*) {
    static_cast<Hits*>(context)->hits.push_back({i, j, *contact});
}
bool nodeFilter(DvObject* context, cCollisionNode*, cCollisionNode*, void*) {
    return !static_cast<Hits*>(context)->refuseNodes;
}
bool pairFilter(DvObject* context, cCollisionNode*, cCollisionNode*, u32, u32, void*) {
    auto* h = static_cast<Hits*>(context);
    // The post-increment compares the number of pairs asked before this one. With a limit of 2 the
    // calls compare 0, 1 and 2, so the first two pairs pass and the third is refused.
    return h->refuseAfterPairs < 0 || h->pairsAsked++ < h->refuseAfterPairs;
}

// Hands hits over as the context for all three callbacks. They cast it back to Hits without a
// check, so they must not be paired with another kind of context.
NodeCollideResult collide(cCollisionNode& a, cCollisionNode& b, u32 kind, Hits& hits) {
    return a.collideNodes(&b, kind, &hits, &recordHit, &nodeFilter, &pairFilter, nullptr);
}

// A node object with copies of the given shapes, its box brought up to date.
void fill(cCollisionNodeObject& node, std::initializer_list<DvGeomSphere> shapes) {
    // The spheres of the list last only as long as the call, so the entries must hold copies,
    // which the true asks for. The cast is there because addGeometry takes a pointer to non-const.
    for (const DvGeomSphere& s : shapes)
        node.addGeometry(const_cast<DvGeomSphere*>(&s), true);
    node.update();
}

template <class Node> std::vector<u8> writeNode(Node& node) {
    DvMemoryStream out;
    {
        StreamWriter writer(&out, 256, 0);
        EXPECT_TRUE(node.write(writer, out));
        // Flushed before the length is taken with tell, so that bytes still held by the writer are
        // counted.
        writer.flush();
    }
    // The bytes are copied out, which lets a test patch them and keeps them beyond the life of the
    // local stream.
    const u8* data = static_cast<const u8*>(out.getBuffer());
    return std::vector<u8>(data, data + out.tell());
}

// Takes the bytes by value: the stream wants a non-const buffer, and the caller's record stays as
// it was for the next read. A refused record comes back as false.
template <class Node> bool readNode(Node& node, std::vector<u8> bytes) {
    DvMemoryStream in(bytes.data(), static_cast<u32>(bytes.size()), DvMemoryStream::kModeReadable);
    StreamReader reader(&in, 256);
    return node.read(reader, in);
}

// Overwrites four bytes with memcpy, as the offset need not be aligned, and in the machine's own
// byte order. The caller keeps at + 4 within the vector.
void put32(std::vector<u8>& bytes, size_t at, u32 value) {
    std::memcpy(&bytes[at], &value, 4);
}

// Counts its own destruction in an int of the test, which must outlive it. A count tells a
// deletion that never came (0) from one that came twice (2).
struct CountedUser : DvObject {
    explicit CountedUser(int* deletes) : mDeletes(deletes) {}
    ~CountedUser() override { ++*mDeletes; }
    int* mDeletes;
};

// The two nodes start in different groups, so their overlapping spheres are tested and hit once.
// copyFrom takes over the group of its source as well, and from then on the test between them
// stops at the group check, before the attribute words are compared.
TEST(CollisionNode, FactoryNodesNeverShareAGroupUntilCopied) {
    DvObject* a = sCollision::Node::sDTI.newInstance();
    DvObject* b = sCollision::Node::sDTI.newInstance();
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    auto& na = *static_cast<sCollision::Node*>(a);
    auto& nb = *static_cast<sCollision::Node*>(b);
    EXPECT_NE(na.mGroup, nb.mGroup);
    EXPECT_NE(na.mGroup, 0u);
    fill(na, {sphereAt(0, 0, 0, 1)});
    fill(nb, {sphereAt(0.5f, 0, 0, 1)});
    Hits hits;
    NodeCollideResult r = collide(na, nb, nCollision::kNodeTestOverlap, hits);
    EXPECT_EQ(r.mGroup, 1);
    EXPECT_EQ(r.mHits, 1);

    nb.copyFrom(na);
    EXPECT_EQ(na.mGroup, nb.mGroup);
    // Hits gathers over several calls, so the first call's hit has to go before the second call
    // can be seen to report nothing.
    hits.hits.clear();
    r = collide(na, nb, nCollision::kNodeTestOverlap, hits);
    EXPECT_EQ(r.mGroup, 0);
    EXPECT_EQ(r.mAttribute, 0);
    EXPECT_EQ(r.mTests, 0);
    EXPECT_TRUE(hits.hits.empty());
    delete a;
    delete b;
}

TEST(CollisionNode, FilterWordsAndFilters) {
    struct Case {
        u32 mine, theirs;
        bool meet;
    };
    // Two nodes meet when their attribute words share a bit: 0x1 and 0x2 share none, while 0x6 and
    // 0x3 share 0x2. All ones meets a word with just the top bit set, but not the word 0, which
    // has no bit to share.
    const Case cases[] = {{0x1, 0x2, false},
                          {0xFFFFFFFF, 0x2, true},
                          {0xFFFFFFFF, 0x80000000, true},
                          {0xFFFFFFFF, 0, false},
                          {0x6, 0x3, true}};
    for (const Case& c : cases) {
        cCollisionNodeObject a, b;
        a.mGroup = 1;
        b.mGroup = 2;
        a.mAttribute = c.mine;
        b.mAttribute = c.theirs;
        // Unit spheres one apart overlap, so the attribute words alone decide whether a hit is
        // reported.
        fill(a, {sphereAt(0, 0, 0, 1)});
        fill(b, {sphereAt(1, 0, 0, 1)});
        Hits hits;
        const NodeCollideResult r = collide(a, b, nCollision::kNodeTestOverlap, hits);
        EXPECT_EQ(r.mAttribute, c.meet ? 1 : 0) << std::hex << c.mine << " " << c.theirs;
        EXPECT_EQ(hits.hits.size(), c.meet ? 1u : 0u);
    }

    cCollisionNodeObject a, b;
    a.mGroup = 1;
    b.mGroup = 2;
    // All four entry pairs overlap: the centres farthest apart are 0 and 1.2, and the radii add up
    // to 2.
    fill(a, {sphereAt(0, 0, 0, 1), sphereAt(0.2f, 0, 0, 1)});
    fill(b, {sphereAt(1, 0, 0, 1), sphereAt(1.2f, 0, 0, 1)});
    Hits refused;
    refused.refuseNodes = true;
    NodeCollideResult r = collide(a, b, nCollision::kNodeTestOverlap, refused);
    // The node filter is asked after the attribute words have matched and before the boxes are
    // compared, hence 1 here and 0 for the box.
    EXPECT_EQ(r.mAttribute, 1);
    EXPECT_EQ(r.mBox, 0);
    EXPECT_TRUE(refused.hits.empty());
    // A refused entry pair ends the whole call with the counts reached.
    Hits cut;
    cut.refuseAfterPairs = 2;
    // The filter passes two pairs and refuses the third, so two of the four overlapping pairs are
    // tested and both of them hit.
    r = collide(a, b, nCollision::kNodeTestOverlap, cut);
    EXPECT_EQ(r.mTests, 2);
    EXPECT_EQ(cut.hits.size(), 2u);
    // Inactive entries are passed over; an inactive node tests nothing; a node never meets itself.
    a.getEntryAt(0)->setActive(false);
    Hits some;
    // With a0 off, only a1 is left to meet the two entries of b, which makes two tests.
    r = collide(a, b, nCollision::kNodeTestOverlap, some);
    EXPECT_EQ(r.mTests, 2);
    a.setActive(false);
    EXPECT_EQ(collide(a, b, nCollision::kNodeTestOverlap, some).mGroup, 0);
    b.mGroup = 3;
    // b is still active, so this zero does not come from the active flag as the one for a did.
    EXPECT_EQ(collide(b, b, nCollision::kNodeTestOverlap, some).mGroup, 0);
}

// The hint a caller takes from its copies of the entry boxes names the pairs whose boxes meet: the
// node test calls back for the same pairs, in the same order and with the same contacts, as the
// walk over every pair, also when a callback changes a node on the way or the hint is out of date.
TEST(CollisionNode, AHintTestsThePairsTheWalkOverEveryPairTests) {
    // Context for the hint test. It keeps pairs and contacts in the order they were reported, and
    // edit is the change that the first hit makes to the nodes.
    struct Edited : DvObject {
        std::vector<std::pair<u32, u32>> pairs;
        std::vector<GeomContact> contacts;
        void (*edit)(cCollisionNodeObject& self, cCollisionNodeObject& other) = nullptr;
    };
    struct Case {
        const char* name;
        void (*edit)(cCollisionNodeObject& self, cCollisionNodeObject& other); // at the first hit
        bool stale; // the other moved after the hint was taken
        size_t hits;
    };
    // Untouched, three pairs hit: a0 with b0, a1 with b0 and a1 with b1. The first hit is a0 with
    // b0. Switching b1 off at that point loses a1 with b1 and leaves 2; moving a1 away loses both
    // of its pairs and leaves 1. When b1 has been moved beforehand, all four pairs hit.
    const Case cases[] = {
        {"nothing changes", nullptr, false, 3},
        {"a callback switches an entry of the other off",
         [](cCollisionNodeObject&, cCollisionNodeObject& other) {
             other.getEntryAt(1)->setActive(false);
             // The flag was set on the entry, behind the node's back, so the node has to be told.
             // The next case needs no such call, because the box update notices the moved shape
             // itself.
             other.markEdited();
         },
         false, 2},
        {"a callback moves an entry of its own away",
         [](cCollisionNodeObject& self, cCollisionNodeObject&) {
             static_cast<DvGeomSphere*>(self.getGeometryAt(1))->mSphere = {Float3{50, 0, 0}, 1};
             // At x 50 the sphere is out of reach of both entries of b. The update brings the
             // entry box along and moves the stamp, so the running test can no longer go by what
             // it knew before.
             self.updateBoundingAABB();
         },
         false, 1},
        {"the other moved after the hint was taken", nullptr, true, 4},
    };
    const auto onHit = [](DvObject* context, cCollisionNode* self, cCollisionNode* other, u32 i, u32 j,
                          GeomContact* contact, void*) {
        auto* seen = static_cast<Edited*>(context);
        seen->pairs.push_back({i, j});
        seen->contacts.push_back(*contact);
        // std::exchange empties edit before the old function is called, so the change happens at
        // the first hit and is not repeated at later ones. The casts hold because this test
        // collides nothing but cCollisionNodeObject.
        if (seen->edit)
            std::exchange(seen->edit, nullptr)(*static_cast<cCollisionNodeObject*>(self),
                                               *static_cast<cCollisionNodeObject*>(other));
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Edited seen[2];
        NodeCollideResult results[2];
        // Round 0 runs without the hint and round 1 with it. The nodes are built anew for each
        // round, since an edit in the first would otherwise carry over into the second.
        for (int hinted = 0; hinted < 2; ++hinted) {
            cCollisionNodeObject a, b;
            a.mGroup = 1;
            b.mGroup = 2;
            // Every pair meets but a0 and b1.
            fill(a, {sphereAt(0, 0, 0, 1), sphereAt(1, 0, 0, 1)});
            // a0 ends at x 1 and b1 begins at 1.6, which is the one gap. a1 reaches to 2 and so
            // overlaps b1.
            fill(b, {sphereAt(0.5f, 0, 0, 1), sphereAt(2.6f, 0, 0, 1)});
            a.updateBoundingAABB();
            b.updateBoundingAABB();
            // The stamps are read after the box updates, so they belong to the same boxes that the
            // bits below are worked out from. A later change moves a node's stamp, and the one
            // kept in the hint then no longer agrees with it.
            nCollision::EntryPairHint hint{a.editStamp(), b.editStamp(), 0};
            for (u32 i = 0; i < 2; ++i)
                for (u32 j = 0; j < 2; ++j)
                    if (nCollision::boxesOverlap(a.getEntryAt(i)->mGeometryAABB,
                                                 b.getEntryAt(j)->mGeometryAABB))
                        hint.meets |= u64{1} << (i * 8 + j);
            // Entry i of a and entry j of b have bit i * 8 + j. Bits 0, 8 and 9 are set for the
            // three overlapping pairs, and bit 1, for a0 with b1, stays clear.
            EXPECT_EQ(hint.meets, u64{1} | u64{1} << 8 | u64{1} << 9);
            if (c.stale) {
                // Now b1 meets a0 too, a pair the hint leaves out.
                static_cast<DvGeomSphere*>(b.getGeometryAt(1))->mSphere = {Float3{0.8f, 0, 0}, 1};
                // b1 now spans x -0.2 to 1.8. The update refreshes its entry box and moves the
                // stamp of b, while the hint still holds the old stamp and lacks bit 1.
                b.updateBoundingAABB();
            }
            seen[hinted].edit = c.edit;
            results[hinted] = a.collideNodes(&b, nCollision::kNodeTestContact, &seen[hinted], onHit, nullptr,
                                             nullptr, nullptr, hinted ? &hint : nullptr);
        }
        EXPECT_EQ(seen[0].pairs.size(), c.hits);
        EXPECT_EQ(seen[1].pairs, seen[0].pairs);
        // An assert, because the loop below uses one index for both lists.
        ASSERT_EQ(seen[1].contacts.size(), seen[0].contacts.size());
        // Compared byte for byte: the hinted walk has to give identical contacts, not merely close
        // ones.
        for (size_t k = 0; k < seen[0].contacts.size(); ++k)
            EXPECT_EQ(std::memcmp(&seen[1].contacts[k], &seen[0].contacts[k], sizeof(GeomContact)), 0);
        EXPECT_EQ(results[1].mTests, results[0].mTests);
        EXPECT_EQ(results[1].mHits, results[0].mHits);
    }
}

// Each kind answers as the shape operation it names, on the same shapes and motions.
TEST(CollisionNode, EachTestKindRunsItsShapeOperation) {
    cCollisionNodeObject a, b;
    a.mGroup = 1;
    b.mGroup = 2;
    DvGeomSphere ball = sphereAt(0, 0, 0, 1);
    DvGeomAABB box;
    box.mAABB = {v(1.5f, -1, -1), v(3, 1, 1)}; // 0.5 beyond the ball
    a.addGeometry(&ball, true);
    b.addGeometry(&box, true);
    // The gap between ball and box is 0.5, so a motion of 2 along x carries the ball into the box.
    // At rest the two do not touch.
    a.mMotion = v(2, 0, 0);
    b.mMotion = v(0, 0, 0);
    a.update();
    b.update();
    // Widen the ball's entry box so the entry test lets the moving kinds through.
    a.getEntryAt(0)->mGeometryAABB.maxpos.x = 3.0f;
    // The node's own box is widened too, because the node boxes are compared before the entries.
    // No update may follow until the kinds have run, as it would work out both boxes afresh from
    // the shape and undo this.
    a.mBoundingAABB.maxpos.x = 3.0f;
    DvGeometry* s = a.getGeometryAt(0);
    DvGeometry* t = b.getGeometryAt(0);
    struct Case {
        u32 kind;
        bool hit;
    };
    const Vector3 motion = a.mMotion, still = b.mMotion;
    // Kinds 0 to 2 judge the shapes where they stand, 0.5 apart, and miss; kind 3 sweeps by the
    // motion of a and hits. Kind 9 names no operation, so it cannot hit, yet the pair still counts
    // as one test.
    for (const Case& c :
         {Case{0, false}, Case{1, false}, Case{2, false}, Case{3, true}, Case{4, false}, Case{9, false}}) {
        SCOPED_TRACE(c.kind);
        GeomContact direct;
        clearContact(direct);
        bool expected = false;
        switch (c.kind) {
        case 0:
            expected = s->isHitGeometry(t);
            break;
        case 1:
            expected = s->checkContactGeometry(t, &direct);
            break;
        case 2:
            expected = s->getPushOutXZGeometry(t, &direct);
            break;
        case 3:
            expected = s->sweepGeometry(t, &motion, &direct);
            break;
        case 4:
            expected = s->sweepBothGeometry(t, &motion, &still, &direct, nullptr);
            break;
        default:
            break;
        }
        EXPECT_EQ(expected, c.hit);
        Hits hits;
        const NodeCollideResult r = collide(a, b, c.kind, hits);
        EXPECT_EQ(r.mTests, 1);
        EXPECT_EQ(r.mHits, expected ? 1 : 0);
        ASSERT_EQ(hits.hits.size(), expected ? 1u : 0u);
        // Only a hit leaves a record, so the contacts can be compared only here.
        if (expected) {
            EXPECT_EQ(hits.hits[0].contact.toi, direct.toi);
            EXPECT_EQ(hits.hits[0].contact.normal.x, direct.normal.x);
        }
    }
    // Pushed out sideways: a ball overlapping the box, through getPushOutXZGeometry.
    static_cast<DvGeomSphere*>(a.getGeometryAt(0))->mSphere.pos = Float3{1.2f, 0, 0};
    // The update also replaces the boxes widened by hand. The ball now spans x 0.2 to 2.2 and the
    // box starts at 1.5, so they overlap where they stand.
    a.update();
    Hits pushed;
    const NodeCollideResult r = collide(a, b, nCollision::kNodeTestPushOut, pushed);
    GeomContact direct;
    clearContact(direct);
    // Called directly on the nodes' own shapes, so the expected contact comes from the shape
    // operation and not from a number written down here.
    ASSERT_TRUE(a.getGeometryAt(0)->getPushOutXZGeometry(b.getGeometryAt(0), &direct));
    EXPECT_EQ(r.mHits, 1);
    ASSERT_EQ(pushed.hits.size(), 1u);
    EXPECT_EQ(pushed.hits[0].contact.normal.x, direct.normal.x);
    EXPECT_EQ(pushed.hits[0].contact.distance, direct.distance);
}

// The two boxes share the plane x = 1 and no volume. The box comparison counts equal bounds as
// meeting, so the entry pair is still tested; whether it then hits is left open.
TEST(CollisionNode, TouchingBoxesStillTestTheirEntries) {
    cCollisionNodeObject a, b;
    a.mGroup = 1;
    b.mGroup = 2;
    DvGeomAABB left, right;
    left.mAABB = {v(0, 0, 0), v(1, 1, 1)};
    right.mAABB = {v(1, 0, 0), v(2, 1, 1)};
    a.addGeometry(&left, true);
    b.addGeometry(&right, true);
    a.update();
    b.update();
    Hits hits;
    const NodeCollideResult r = collide(a, b, nCollision::kNodeTestOverlap, hits);
    EXPECT_EQ(r.mBox, 1);
    EXPECT_EQ(r.mTests, 1);
}

TEST(CollisionNode, AnEmptyNodesBoxOverlapsNothing) {
    cCollisionNodeObject empty, other;
    empty.update();
    // Without an entry to widen it the box stays inside out, its minimum above its maximum, which
    // is what makes the overlap test fail.
    EXPECT_EQ(empty.getBoundingAABB().minpos.x, FLT_MAX);
    EXPECT_EQ(empty.getBoundingAABB().maxpos.x, -FLT_MAX);
    // Huge, but 1e30 is still far below FLT_MAX, about 3.4e38, so the empty box's minimum lies
    // beyond this box's maximum.
    other.mBoundingAABB = {v(-1e30f, -1e30f, -1e30f), v(1e30f, 1e30f, 1e30f)};
    EXPECT_FALSE(nCollision::boxesOverlap(empty.getBoundingAABB(), other.getBoundingAABB()));
    // Inactive: the box stays as it was.
    cCollisionNodeObject idle;
    idle.setActive(false);
    DvGeomSphere s = sphereAt(0, 0, 0, 1);
    idle.addGeometry(&s, true);
    idle.update();
    EXPECT_EQ(idle.getBoundingAABB().maxpos.x, 1.0f); // the default (0, 0, 0)-(1, 1, 1)
    idle.updateBoundingAABB();                        // the collider's form looks at no flag
    EXPECT_EQ(idle.getBoundingAABB().minpos.x, -1.0f);
}

// The box update moves the stamp only when it changes what the node test reads: a node at rest is
// left as it was, a shape moved or an entry switched off or emptied behind the node's back is seen.
TEST(CollisionNode, TheBoxUpdateMovesTheStampOnlyForAChange) {
    struct Case {
        const char* name;
        void (*edit)(cCollisionNodeObject& node);
        bool moves;
        f32 maxX; // of the box after the edit
    };
    // The spheres span x -1 to 1 and 1 to 3. Moved to 9, the second one ends at 10. An entry
    // switched off still counts towards the box, which stays at 3, so in that case only the stamp
    // tells of the change. Emptying entry 0 leaves the second sphere in place and the maximum at 3
    // as well.
    const Case cases[] = {
        {"nothing", [](cCollisionNodeObject&) {}, false, 3.0f},
        {"shape moved in place",
         [](cCollisionNodeObject& node) {
             static_cast<DvGeomSphere*>(node.getGeometryAt(1))->mSphere = {Float3{9, 0, 0}, 1};
         },
         true, 10.0f},
        {"entry switched off", [](cCollisionNodeObject& node) { node.getEntryAt(1)->setActive(false); }, true,
         3.0f},
        {"entry emptied", [](cCollisionNodeObject& node) { node.getEntryAt(0)->setGeometry(nullptr, false); },
         true, 3.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        cCollisionNodeObject node;
        fill(node, {sphereAt(0, 0, 0, 1), sphereAt(2, 0, 0, 1)});
        // fill has already run update. This call settles what is left, so the stamp taken next
        // belongs to a node at rest.
        node.updateBoundingAABB();
        const u32 stamp = node.editStamp();
        node.updateBoundingAABB();
        EXPECT_EQ(node.editStamp(), stamp);
        c.edit(node);
        node.updateBoundingAABB();
        EXPECT_EQ(node.editStamp() != stamp, c.moves);
        EXPECT_FLOAT_EQ(node.getBoundingAABB().maxpos.x, c.maxX);
        // Once seen, the change is not counted again.
        const u32 after = node.editStamp();
        node.updateBoundingAABB();
        EXPECT_EQ(node.editStamp(), after);
    }
}

TEST(CollisionNode, EntrySlots) {
    cCollisionNode node;
    // The false given to addGeometry asks for no copy: the node keeps the address of the caller's
    // sphere. The pointer comparisons below rely on that, and the spheres have to last as long as
    // a node uses them.
    DvGeomSphere s[4] = {sphereAt(0, 0, 0, 1), sphereAt(1, 0, 0, 1), sphereAt(2, 0, 0, 1),
                         sphereAt(3, 0, 0, 1)};
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(node.addGeometry(&s[i], false), i);
    // An empty slot is filled first.
    EXPECT_TRUE(node.removeGeometryAt(1, false));
    // Without compaction the slot stays behind empty, so the count is still 3 and the later
    // entries keep their index.
    EXPECT_EQ(node.getEntryCount(), 3u);
    EXPECT_EQ(node.getGeometryAt(1), nullptr);
    EXPECT_FALSE(node.removeGeometryAt(1, false)); // already empty
    EXPECT_EQ(node.addGeometry(&s[3], false), 1);
    EXPECT_EQ(node.getGeometryAt(1), &s[3]);
    // Inserting at 1 moves the old 1 and 2 up.
    cCollisionNode three;
    for (int i = 0; i < 3; ++i)
        three.addGeometry(&s[i], false);
    EXPECT_EQ(three.insertGeometryAt(&s[3], 1, false), 1);
    ASSERT_EQ(three.getEntryCount(), 4u);
    EXPECT_EQ(three.getGeometryAt(0), &s[0]);
    EXPECT_EQ(three.getGeometryAt(1), &s[3]);
    EXPECT_EQ(three.getGeometryAt(2), &s[1]);
    EXPECT_EQ(three.getGeometryAt(3), &s[2]);
    // Past the end: an added entry; compaction moves the later ones down.
    EXPECT_EQ(three.insertGeometryAt(&s[0], 9, false), 4);
    // The five slots hold s0, s3, s1, s2 and s0. Taking out the first with compaction leaves s3 in
    // front and four entries, which puts index 4 past the end for the removal below.
    EXPECT_TRUE(three.removeGeometryAt(0, true));
    EXPECT_EQ(three.getGeometryAt(0), &s[3]);
    EXPECT_EQ(three.getEntryCount(), 4u);
    EXPECT_FALSE(three.removeGeometryAt(4, true));
    EXPECT_EQ(three.setGeometryAt(&s[2], 0, false), 0);
    EXPECT_EQ(three.getGeometryAt(0), &s[2]);
    // Without an edit class nothing is made.
    cCollisionNode none;
    // Setting CopyLeaf leaves the node with no edit class at all, and add and insert then answer
    // -1 in place of an index.
    none.setEditClass(&CopyLeaf::sDTI);
    EXPECT_EQ(none.getEditClass(), nullptr);
    EXPECT_EQ(none.addGeometry(&s[0], false), -1);
    EXPECT_EQ(none.insertGeometryAt(&s[0], 0, false), -1);
}

TEST(CollisionNode, RecordRoundTripKeepsEmptySlotsAsDefaultEntries) {
    cCollisionNodeObject node;
    DvGeomSphere a = sphereAt(1, 2, 3, 0.5f), b = sphereAt(-1, 0, 0, 2);
    node.setGeometryInfo(&a, 0x11, 5, nullptr, true, false);
    node.setGeometryInfo(&b, 0x22, 6, nullptr, true, false);
    // Without compaction b stays at index 1 behind an empty slot, and the record has to carry that
    // slot for b to come back at the same index.
    node.removeGeometryAt(0, false);
    node.mAttribute = 0x40;
    node.mUserValue = 99;
    auto* user = new CopyLeaf;
    user->value = 31;
    node.setUserDataObject(user);
    // From here on the node owns user and deletes it; the test must not.
    node.mAutoDelete = 1;
    const std::vector<u8> bytes = writeNode(node);

    cCollisionNodeObject back;
    ASSERT_TRUE(readNode(back, bytes));
    ASSERT_EQ(back.getEntryCount(), 2u);
    ASSERT_NE(back.getEntryAt(0), nullptr); // the empty slot comes back as a default entry
    EXPECT_EQ(back.getGeometryAt(0), nullptr);
    // The 0x11 went away with the removed entry, so the slot reads as all ones, the default
    // attribute.
    EXPECT_EQ(back.getGeometryAttribute(0), 0xFFFFFFFFu);
    ASSERT_NE(back.getGeometryAt(1), nullptr);
    EXPECT_EQ(static_cast<DvGeomSphere*>(back.getGeometryAt(1))->mSphere.r, 2.0f);
    EXPECT_EQ(back.getGeometryAttribute(1), 0x22u);
    EXPECT_EQ(back.getGeometryUserId(1), 6u);
    EXPECT_EQ(back.mAttribute, 0x40u);
    EXPECT_EQ(back.mUserValue, 99u);
    ASSERT_NE(back.mpUserDataPtr, nullptr);
    EXPECT_EQ(static_cast<CopyLeaf*>(back.mpUserDataPtr)->value, 31u);
    // b sits at x -1 with radius 2, so the box begins at -3. No update is called on back: the box
    // is right as soon as the read is done.
    EXPECT_EQ(back.getBoundingAABB().minpos.x, -3.0f);

    // The record's AutoDelete 0 does not leave the object the read made without an owner.
    node.setUserDataObject(nullptr);
    // Without a user object the record ends in the AutoDelete byte and a class id of four bytes,
    // which puts that byte at size - 5. What comes before is the same in both records, so the
    // offset also fits the longer one, and the assert below checks that it lands on the 1 that was
    // written.
    const size_t autoDeleteAt = writeNode(node).size() - 4 - 1; // the byte before the class id
    std::vector<u8> lent = bytes;
    ASSERT_EQ(lent[autoDeleteAt], 1);
    lent[autoDeleteAt] = 0;
    cCollisionNodeObject taken;
    ASSERT_TRUE(readNode(taken, lent));
    ASSERT_NE(taken.mpUserDataPtr, nullptr);
    EXPECT_EQ(taken.mAutoDelete, 1);
}

// The record is trusted for nothing: a shape class that is no shape, or more entries than bytes.
TEST(CollisionNode, RecordsThatNameTooMuchAreRefused) {
    cCollisionNodeObject node;
    DvGeomSphere s = sphereAt(0, 0, 0, 1);
    node.addGeometry(&s, true);
    const std::vector<u8> good = writeNode(node);
    {
        // The unpatched record is read first, so that a refusal further down can only come from
        // the field that was changed.
        cCollisionNodeObject back;
        EXPECT_TRUE(readNode(back, good));
    }
    // Active byte, n, presence byte, then the entry: its active byte, then the shape's class id.
    std::vector<u8> notAShape = good;
    // The sum is offset 7. CopyLeaf is a class the reader can make, as the user object of the
    // round trip shows, so the record is refused for what the class is and not for an unknown id.
    put32(notAShape, 1 + 4 + 1 + 1, CopyLeaf::sDTI.id());
    cCollisionNodeObject a;
    EXPECT_FALSE(readNode(a, notAShape));
    EXPECT_EQ(a.getGeometryAt(0), nullptr);

    // Counts the bytes left cannot hold: refused before any entry is made.
    for (u32 n : {100u, 1000u, 0x7FFFFFFFu, 0xFFFFFFFFu}) {
        std::vector<u8> bytes = good;
        // n stands right behind the active byte, at offset 1. The values go from counts merely too
        // big for this short record up to the largest signed and unsigned ones, where a size
        // multiplied out in 32 bits could wrap round to a small number.
        put32(bytes, 1, n);
        cCollisionNodeObject b;
        EXPECT_FALSE(readNode(b, bytes)) << n;
        EXPECT_EQ(b.getEntryCount(), 0u) << n;
    }
}

// The copy borrows the user objects its source owns: both deleted, each object goes once.
TEST(CollisionNode, ACopiedNodeBorrowsItsSourcesUserObjects) {
    int entryDeletes = 0, dataDeletes = 0;
    {
        auto* source = new cCollisionNodeObject;
        DvGeomSphere s = sphereAt(0, 0, 0, 1);
        source->setGeometryInfo(&s, 1, 2, new CountedUser(&entryDeletes), true, true);
        source->setUserDataObject(new CountedUser(&dataDeletes));
        // The source owns this object through mAutoDelete, and the one in the entry through the
        // entry's own flag. The copy has to clear both.
        source->mAutoDelete = 1;
        auto* copy = new cCollisionNodeObject;
        copy->copyFrom(*source);
        EXPECT_EQ(copy->getGeometryUserObject(0), source->getGeometryUserObject(0));
        EXPECT_FALSE(copy->getGeometryAutoDelete(0));
        EXPECT_EQ(copy->mpUserDataPtr, source->mpUserDataPtr);
        EXPECT_EQ(copy->mAutoDelete, 0);
        EXPECT_NE(copy->getGeometryAt(0), source->getGeometryAt(0)); // its own shape copy
        // The copy goes first: had it owned the objects, the counts would already be above 0 here,
        // and the source would delete them a second time.
        delete copy;
        EXPECT_EQ(entryDeletes + dataDeletes, 0);
        delete source;
    }
    EXPECT_EQ(entryDeletes, 1);
    EXPECT_EQ(dataDeletes, 1);
}

TEST(CollisionNode, GroupsTakeOverlappingNodes) {
    cCollisionNodeObject a, b, far;
    fill(a, {sphereAt(0, 0, 0, 1)});
    fill(b, {sphereAt(1.5f, 0, 0, 1)});
    // Spans x 9 to 11, clear of a (-1 to 1) and b (0.5 to 2.5), which overlap each other.
    fill(far, {sphereAt(10, 0, 0, 1)});
    cCollisionNodeGroup group;
    ASSERT_TRUE(group.addNode(&far)); // an empty group takes any node
    EXPECT_EQ(group.getAreaAABB().minpos.x, 9.0f);
    EXPECT_EQ(group.getAreaAABB().maxpos.x, 11.0f);
    EXPECT_FALSE(group.addNode(&a));
    // Clears the area along with the nodes; with 9 to 11 still in place a would be refused again.
    group.reset();
    EXPECT_EQ(group.getNodeCount(), 0u);
    ASSERT_TRUE(group.addNode(&a));
    ASSERT_TRUE(group.addNode(&b));
    // The area grew to take in b: its maximum went from 1 to 2.5, the right edge of b.
    EXPECT_EQ(group.getAreaAABB().maxpos.x, 2.5f);
    EXPECT_EQ(group.getNodeAt(1), &b);
    EXPECT_FALSE(group.addNode(nullptr, a.getBoundingAABB())); // no node, whatever its box
    EXPECT_EQ(group.getNodeCount(), 2u);
}

TEST(CollisionNode, SetupRunsOncePerFrameAndTheHitReachesTheOwner) {
    struct Owner : DvObject {
        int setups = 0;
        u32 kind = 0, i = 0, j = 0;
        nCollision::cCollisionNode* self = nullptr;
        nCollision::cCollisionNode* other = nullptr;
    } owner;
    sCollision::Node node;
    node.mpOwner = &owner;
    node.mpSetup = [](DvObject* o) { ++static_cast<Owner*>(o)->setups; };
    EXPECT_TRUE(node.isSetupPending(false));
    node.runSetup();
    // The second call finds the setup done and does nothing. clearSetupFlag below opens it again,
    // so the count goes to 1 and then to 2.
    node.runSetup();
    EXPECT_EQ(owner.setups, 1);
    EXPECT_FALSE(node.isSetupPending(true));
    node.clearSetupFlag();
    node.runSetup();
    EXPECT_EQ(owner.setups, 2);

    cCollisionNodeObject partner;
    node.setOwner(&owner, [](DvObject* o, u32 kind, sCollision::Node* self, nCollision::cCollisionNode* other,
                             GeomContact*, u32, u32, u32 a, u32 b, u32) {
        auto* w = static_cast<Owner*>(o);
        w->kind = kind;
        w->self = self;
        w->other = other;
        w->i = a;
        w->j = b;
    });
    // 3 and 4 must arrive as a and b, behind the two numbers the callback leaves unnamed. They
    // differ from each other and from the rest, so a swapped argument would show.
    node.onHit(1, &partner, 7, nullptr, 0, 3, 4, 0);
    EXPECT_EQ(owner.kind, 1u);
    EXPECT_EQ(owner.self, &node);
    EXPECT_EQ(owner.other, &partner);
    EXPECT_EQ(owner.i, 3u);
    EXPECT_EQ(owner.j, 4u);
}

} // namespace collision_node_test
