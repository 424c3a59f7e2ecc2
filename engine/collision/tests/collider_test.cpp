#include "engine/app/shell/main_services.h"
#include "engine/collision/collider.h"
#include "engine/geometry/geom_contact.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

// Named: the unity build joins this file's helpers with its neighbours'.
namespace collider_test {

using nCollision::cCollisionNode;
using Collider = sCollision::Collider;

Vector3 v(f32 x, f32 y, f32 z) {
    return {x, y, z, 0.0f};
}

// What the callbacks saw, in order; callbacks may come from job threads.
struct Recorder : DvObject {
    struct Call {
        u32 kind;
        cCollisionNode* node;
        cCollisionNode* other;
        u32 i, j;
        f32 distance;
        bool hasContact;
    };
    std::mutex lock;
    std::vector<Call> calls;
    bool refuseNodes = false;

    std::vector<u32> kinds() {
        std::vector<u32> k;
        for (const Call& c : calls)
            k.push_back(c.kind);
        return k;
    }
};

void record(DvObject* user, u32 kind, cCollisionNode* node, cCollisionNode* other, GeomContact* contact, u32,
            u32, u32 i, u32 j, u32) {
    auto* r = static_cast<Recorder*>(user);
    std::lock_guard<std::mutex> hold(r->lock);
    r->calls.push_back({kind, node, other, i, j, contact ? contact->distance : 0.0f, contact != nullptr});
}

void recordPassive(DvObject* owner, u32 kind, sCollision::Node* self, cCollisionNode* other,
                   GeomContact* contact, u32 id, u32 a5, u32 i, u32 j, u32 a8) {
    record(owner, kind, self, other, contact, id, a5, i, j, a8);
}

bool nodeFilter(DvObject* user, cCollisionNode*, cCollisionNode*, u32) {
    return !static_cast<Recorder*>(user)->refuseNodes;
}

// A collider node holding copies of the given shapes.
std::unique_ptr<sCollision::Node> nodeWith(std::initializer_list<DvGeometry*> shapes) {
    auto node = std::make_unique<sCollision::Node>();
    for (DvGeometry* s : shapes)
        node->addGeometry(s, true);
    return node;
}

DvGeomSphere ballAt(f32 x, f32 y, f32 z, f32 r = 1.0f) {
    DvGeomSphere s;
    s.mSphere = {Float3{x, y, z}, r};
    return s;
}

struct ColliderTest : ::testing::Test {
    void SetUp() override { collider.initGroups(8); }
    Collider collider;
    Recorder active, passive;
};

TEST_F(ColliderTest, PassivesFormAreaGroupsAndAnActiveMeetsOnlyTheAreaItOverlaps) {
    DvGeomSphere a = ballAt(0, 0, 0), b = ballAt(1.5f, 0, 0), c = ballAt(20, 0, 0),
                 probe = ballAt(20.5f, 0, 0);
    auto first = nodeWith({&a}), second = nodeWith({&b}), far = nodeWith({&c}), mover = nodeWith({&probe});
    for (auto* n : {first.get(), second.get(), far.get()})
        collider.registerPassive(n, 1);
    collider.registerActive(mover.get(), 1, &active, &record, 5, nCollision::kNodeTestContact);
    sCollision::NodeList* list = collider.currentList(0);
    ASSERT_NE(list, nullptr);
    collider.runPass();
    ASSERT_EQ(list->groupCount(), 2u);
    EXPECT_EQ(list->groupAt(0)->getNodeCount(), 2u);
    EXPECT_EQ(list->groupAt(1)->getNodeAt(0), far.get());
    bool metFar = false;
    for (const Recorder::Call& call : active.calls) {
        EXPECT_TRUE(call.other == nullptr || call.other == far.get());
        metFar |= call.other == far.get();
    }
    EXPECT_TRUE(metFar);
}

// Only the newest group is tried: a node that misses it starts the next group, even when it
// overlaps an earlier one.
TEST_F(ColliderTest, APassiveMissingTheNewestGroupStartsAnother) {
    DvGeomSphere a = ballAt(0, 0, 0), far = ballAt(20, 0, 0), back = ballAt(0.5f, 0, 0);
    auto n1 = nodeWith({&a}), n2 = nodeWith({&far}), n3 = nodeWith({&back});
    for (auto* n : {n1.get(), n2.get(), n3.get()})
        collider.registerPassive(n, 1);
    sCollision::NodeList* list = collider.currentList(0);
    collider.runPass();
    ASSERT_EQ(list->groupCount(), 3u);
    EXPECT_EQ(list->groupAt(2)->getNodeAt(0), n3.get());
}

// Pass after pass the areas keep their x order only while it holds: a node that moves past the
// others, or back, is met where it is in each pass.
TEST_F(ColliderTest, AreasThatChangeTheirXOrderBetweenPassesAreMetWhereTheyAreNow) {
    DvGeomSphere a = ballAt(0, 0, 0), b = ballAt(20, 0, 0), c = ballAt(40, 0, 0), probe = ballAt(0, 0, 0);
    auto moving = nodeWith({&a}), middle = nodeWith({&b}), last = nodeWith({&c}), mover = nodeWith({&probe});
    for (const f32 x : {0.0f, 60.0f, 60.0f, 30.0f, 0.0f}) {
        SCOPED_TRACE(x);
        static_cast<DvGeomSphere*>(moving->getGeometryAt(0))->mSphere.pos = Float3{x, 0, 0};
        static_cast<DvGeomSphere*>(mover->getGeometryAt(0))->mSphere.pos = Float3{x + 0.5f, 0, 0};
        active.calls.clear();
        for (auto* n : {moving.get(), middle.get(), last.get()})
            collider.registerPassive(n, 1);
        collider.registerActive(mover.get(), 1, &active, &record, 0, nCollision::kNodeTestContact);
        sCollision::NodeList* list = collider.currentList(0);
        collider.runPass();
        ASSERT_EQ(list->groupCount(), 3u);
        std::vector<cCollisionNode*> met;
        for (const Recorder::Call& call : active.calls)
            if (call.kind == Collider::kContact)
                met.push_back(call.other);
        EXPECT_EQ(met, std::vector<cCollisionNode*>{moving.get()});
    }
}

// The areas are looked up by their x order: a wide area that starts far to the left, small ones
// on both sides, and an empty node's inverted area are all found, and met in group order.
TEST_F(ColliderTest, AnActiveMeetsEveryAreaItOverlapsInGroupOrder) {
    DvGeomCapsule wideShape;
    wideShape.mCapsule = {v(-100, 0, 0), v(100, 0, 0), 0.5f};
    auto wide = nodeWith({&wideShape});
    auto empty = nodeWith({});
    std::vector<std::unique_ptr<sCollision::Node>> row;
    for (int k = -5; k <= 5; ++k) {
        DvGeomSphere s = ballAt(10.0f * k, 0, 0, 0.5f);
        row.push_back(nodeWith({&s}));
    }
    collider.registerPassive(row[8].get(), 1); // x 30, before the wide one
    collider.registerPassive(wide.get(), 1);
    collider.registerPassive(empty.get(), 1);
    for (auto& n : row)
        collider.registerPassive(n.get(), 1);
    struct Case {
        f32 x;
        std::vector<cCollisionNode*> met;
    };
    const Case cases[] = {
        {20.0f, {wide.get(), row[7].get()}},
        {30.0f, {row[8].get(), wide.get(), row[8].get()}},
        {-50.0f, {wide.get(), row[0].get()}},
        {5.0f, {wide.get()}},
        {150.0f, {}},
    };
    std::vector<std::unique_ptr<sCollision::Node>> probes;
    std::vector<Recorder> seen(std::size(cases));
    for (size_t c = 0; c < std::size(cases); ++c) {
        DvGeomSphere s = ballAt(cases[c].x, 0.3f, 0, 0.6f);
        probes.push_back(nodeWith({&s}));
        collider.registerActive(probes.back().get(), 1, &seen[c], &record, 0, nCollision::kNodeTestContact);
    }
    collider.runPass();
    for (size_t c = 0; c < std::size(cases); ++c) {
        std::vector<cCollisionNode*> met;
        for (const Recorder::Call& call : seen[c].calls)
            if (call.kind == Collider::kPassiveNode)
                met.push_back(call.other);
        EXPECT_EQ(met, cases[c].met) << cases[c].x;
    }
}

TEST_F(ColliderTest, OneContactGivesTheKindsInOrder) {
    DvGeomSphere a = ballAt(0, 0, 0), b = ballAt(1.5f, 0, 0);
    auto mover = nodeWith({&a});
    auto target = nodeWith({&b});
    target->setOwner(&passive, &recordPassive);
    collider.registerPassive(target.get(), 1);
    collider.registerActive(mover.get(), 1, &active, &record, 7, nCollision::kNodeTestContact);
    collider.runPass();
    EXPECT_EQ(active.kinds(), (std::vector<u32>{Collider::kContact, Collider::kPassiveNode, Collider::kTested,
                                                Collider::kPassEnd}));
    ASSERT_EQ(active.calls.size(), 4u);
    // The per-node call names the passive node and no contact or entries; the later two no node.
    EXPECT_EQ(active.calls[1].other, target.get());
    EXPECT_FALSE(active.calls[1].hasContact);
    EXPECT_EQ(active.calls[1].i + active.calls[1].j, 0u);
    EXPECT_EQ(active.calls[2].other, nullptr);
    EXPECT_EQ(active.calls[3].other, nullptr);
    EXPECT_EQ(active.calls[3].node, mover.get());
    const Recorder::Call& contact = active.calls[0];
    EXPECT_EQ(contact.node, mover.get());
    EXPECT_EQ(contact.other, target.get());
    EXPECT_TRUE(contact.hasContact);
    ASSERT_EQ(passive.calls.size(), 1u);
    const Recorder::Call& hit = passive.calls[0];
    EXPECT_EQ(hit.kind, Collider::kPassiveHit);
    EXPECT_EQ(hit.node, target.get());
    EXPECT_EQ(hit.other, mover.get());
    // The contact's distance is handed on negated, to both sides from the one record.
    GeomContact direct;
    clearContact(direct);
    ASSERT_TRUE(mover->getGeometryAt(0)->checkContactGeometry(target->getGeometryAt(0), &direct));
    EXPECT_EQ(contact.distance, -direct.distance);
    EXPECT_EQ(hit.distance, -direct.distance);
}

TEST_F(ColliderTest, EntryIndicesAreSwappedForThePassiveSide) {
    DvGeomSphere far = ballAt(50, 0, 0), a = ballAt(0, 0, 0), b = ballAt(1.5f, 0, 0);
    auto mover = nodeWith({&far, &a}); // entry 1 touches
    auto target = nodeWith({&b});      // entry 0
    target->setOwner(&passive, &recordPassive);
    collider.registerPassive(target.get(), 1);
    collider.registerActive(mover.get(), 1, &active, &record, 0, nCollision::kNodeTestContact);
    collider.runPass();
    ASSERT_FALSE(active.calls.empty());
    EXPECT_EQ(active.calls[0].i, 1u);
    EXPECT_EQ(active.calls[0].j, 0u);
    ASSERT_EQ(passive.calls.size(), 1u);
    EXPECT_EQ(passive.calls[0].i, 0u);
    EXPECT_EQ(passive.calls[0].j, 1u);
}

TEST_F(ColliderTest, FiltersMasksAndMissingUserObjects) {
    DvGeomSphere a = ballAt(0, 0, 0), b = ballAt(1.5f, 0, 0);
    auto mover = nodeWith({&a});
    auto target = nodeWith({&b});
    target->setOwner(&passive, &recordPassive);

    // A refusing node filter: no kind 0, 1 or 4 (and so no 2); the pass end still comes.
    active.refuseNodes = true;
    collider.registerPassive(target.get(), 1);
    collider.registerActiveEx(mover.get(), 1, &active, &record, &nodeFilter, nullptr, 0, 1);
    collider.runPass();
    EXPECT_EQ(active.kinds(), (std::vector<u32>{Collider::kPassEnd}));
    EXPECT_TRUE(passive.calls.empty());

    // No user object: tested, the passive side still hears of it, no callbacks.
    active.calls.clear();
    collider.registerPassive(target.get(), 1);
    collider.registerActive(mover.get(), 1, nullptr, &record, 0, 1);
    collider.runPass();
    EXPECT_TRUE(active.calls.empty());
    EXPECT_EQ(passive.calls.size(), 1u);

    // Group mask 0 registers nothing.
    passive.calls.clear();
    collider.registerPassive(target.get(), 0);
    collider.registerActive(mover.get(), 0, &active, &record, 0, 1);
    collider.runPass();
    EXPECT_TRUE(active.calls.empty());
    EXPECT_TRUE(passive.calls.empty());
}

TEST_F(ColliderTest, ANodeRegisteredBothWaysNeverMeetsItself) {
    DvGeomSphere a = ballAt(0, 0, 0);
    auto both = nodeWith({&a});
    both->setOwner(&passive, &recordPassive);
    collider.registerPassive(both.get(), 1);
    collider.registerActive(both.get(), 1, &active, &record, 0, nCollision::kNodeTestOverlap);
    collider.runPass();
    EXPECT_EQ(active.kinds(), (std::vector<u32>{Collider::kPassEnd}));
    EXPECT_TRUE(passive.calls.empty());
}

// Each pass has a list of its own for as long as the collider runs, and the lists do not grow.
// A contact callback may change a passive node while the pass runs: a record tested after it meets
// the node as it is then, whether the change went through the node or was marked on it. Without the
// change the later record meets nothing.
TEST_F(ColliderTest, APassiveChangedByACallbackMidPassIsTestedAsItIsThen) {
    using Change = void (*)(sCollision::Node & target, sCollision::Node & later);
    struct Case {
        const char* name;
        Change prepare; // before the pass
        Change change;  // in the first record's contact callback
    };
    const Case cases[] = {
        {"entry moved, box brought up to date", [](sCollision::Node&, sCollision::Node&) {},
         [](sCollision::Node& target, sCollision::Node&) {
             static_cast<DvGeomSphere*>(target.getGeometryAt(1))->mSphere.pos = Float3{25, 0, 0};
             target.updateBoundingAABB();
         }},
        {"group word changed and marked",
         [](sCollision::Node& target, sCollision::Node& later) {
             static_cast<DvGeomSphere*>(target.getGeometryAt(1))->mSphere.pos = Float3{25, 0, 0};
             target.updateBoundingAABB();
             target.mGroup = later.mGroup;
         },
         [](sCollision::Node& target, sCollision::Node&) {
             target.mGroup = ~target.mGroup;
             target.markEdited();
         }},
        {"node switched on",
         [](sCollision::Node& target, sCollision::Node&) {
             static_cast<DvGeomSphere*>(target.getGeometryAt(1))->mSphere.pos = Float3{25, 0, 0};
             target.updateBoundingAABB();
             target.setActive(false);
         },
         [](sCollision::Node& target, sCollision::Node&) { target.setActive(true); }},
        {"entry switched on and marked",
         [](sCollision::Node& target, sCollision::Node&) {
             static_cast<DvGeomSphere*>(target.getGeometryAt(1))->mSphere.pos = Float3{25, 0, 0};
             target.updateBoundingAABB();
             target.getEntryAt(1)->setActive(false);
         },
         [](sCollision::Node& target, sCollision::Node&) {
             target.getEntryAt(1)->mActive = 1;
             target.markEdited();
         }},
    };
    struct Changer : DvObject {
        Change change = nullptr;
        sCollision::Node* target = nullptr;
        sCollision::Node* later = nullptr;
    };
    for (const u32 least : {0u, ~0u})
        for (const Case& c : cases) {
            for (const bool changed : {true, false}) {
                SCOPED_TRACE(std::string(c.name) + (changed ? ", changed" : ", unchanged"));
                SCOPED_TRACE(least == 0 ? "sorted entries" : "group by group");
                DvGeomSphere t = ballAt(0, 0, 0), first = ballAt(0.5f, 0, 0), near = ballAt(20, 0, 0),
                             far = ballAt(30, 0, 0), probe = ballAt(25, 0, 0);
                auto trigger = nodeWith({&t}), firstActive = nodeWith({&first});
                // Its box spans x 19 to 31, so it meets the later record's box; its entries do not.
                auto target = nodeWith({&near, &far});
                auto later = nodeWith({&probe});
                target->updateBoundingAABB();
                c.prepare(*target, *later);
                Collider pass;
                pass.initGroups(1);
                pass.setParallel(false);
                pass.mLeastSweptGroupSize = least;
                pass.registerPassive(trigger.get(), 1);
                pass.registerPassive(target.get(), 1);
                Changer changer;
                changer.change = changed ? c.change : nullptr;
                changer.target = target.get();
                changer.later = later.get();
                pass.registerActive(
                    firstActive.get(), 1, &changer,
                    [](DvObject* user, u32 kind, cCollisionNode*, cCollisionNode*, GeomContact*, u32, u32,
                       u32, u32, u32) {
                        auto* ch = static_cast<Changer*>(user);
                        if (kind == Collider::kContact && ch->change)
                            ch->change(*ch->target, *ch->later);
                    },
                    0, nCollision::kNodeTestContact);
                Recorder seen;
                pass.registerActive(later.get(), 1, &seen, &record, 0, nCollision::kNodeTestContact);
                pass.runPass();
                u32 contacts = 0;
                for (const Recorder::Call& call : seen.calls)
                    if (call.kind == Collider::kContact) {
                        EXPECT_EQ(call.other, target.get());
                        EXPECT_EQ(call.j, 1u);
                        ++contacts;
                    }
                EXPECT_EQ(contacts, changed ? 1u : 0u);
            }
        }
}

// A callback may move a passive node from far away to meet a record: the record meets it as it
// is then, whether an earlier record's contact moved it or the record's own earlier contact did.
// A floor nothing meets (attribute 0) keeps the three passives in one group, whose area spans
// both places; it is wider than every other entry, so it is looked at whatever the window.
TEST_F(ColliderTest, APassiveMovedFromFarAwayByACallbackIsMetWhereItIsThen) {
    struct Mover : DvObject {
        sCollision::Node* target = nullptr;
        bool move = false;
        u32 metTarget = 0;
    };
    auto onContact = [](DvObject* user, u32 kind, cCollisionNode*, cCollisionNode* other, GeomContact*, u32,
                        u32, u32, u32, u32) {
        auto* m = static_cast<Mover*>(user);
        if (kind != Collider::kContact)
            return;
        if (other == m->target) {
            ++m->metTarget;
        } else if (m->move) {
            static_cast<DvGeomSphere*>(m->target->getGeometryAt(0))->mSphere.pos = Float3{25, 0, 0};
            m->target->updateBoundingAABB();
        }
    };
    for (const u32 least : {0u, ~0u})
        for (const bool sameRecord : {false, true}) {
            for (const bool move : {true, false}) {
                SCOPED_TRACE(std::string(sameRecord ? "own contact" : "earlier record") +
                             (move ? ", moved" : ""));
                SCOPED_TRACE(least == 0 ? "sorted entries" : "group by group");
                DvGeomAABB floorShape;
                floorShape.mAABB = {v(-1, -1, -1), v(101, 1, 1)};
                DvGeomSphere t = ballAt(0, 0, 0), farBall = ballAt(100, 0, 0), near = ballAt(0.5f, 0, 0),
                             there = ballAt(25, 0, 0);
                auto floor = nodeWith({&floorShape});
                floor->mAttribute = 0;
                auto trigger = nodeWith({&t}), target = nodeWith({&farBall});
                auto first = nodeWith({&near}), later = nodeWith({&there}), both = nodeWith({&near, &there});
                Collider pass;
                pass.initGroups(1);
                pass.setParallel(false);
                pass.mLeastSweptGroupSize = least;
                for (auto* n : {floor.get(), trigger.get(), target.get()})
                    pass.registerPassive(n, 1);
                Mover mover;
                mover.target = target.get();
                mover.move = move;
                if (sameRecord) {
                    pass.registerActive(both.get(), 1, &mover, onContact, 0, nCollision::kNodeTestContact);
                } else {
                    pass.registerActive(first.get(), 1, &mover, onContact, 0, nCollision::kNodeTestContact);
                    pass.registerActive(later.get(), 1, &mover, onContact, 0, nCollision::kNodeTestContact);
                }
                sCollision::NodeList* list = pass.currentList(0);
                pass.runPass();
                EXPECT_EQ(list->groupCount(), 1u);
                EXPECT_EQ(mover.metTarget, move ? 1u : 0u);
            }
        }
}

// The entry boxes are looked up by their x minimum: entries far from the rest, wider than the
// rest, at negative and huge x, of no width at all, or never meeting anything (NaN) give the
// contacts the node test gives, one pair at a time.
TEST_F(ColliderTest, EntriesAreFoundWhereverTheirXIs) {
    const f32 inf = std::numeric_limits<f32>::infinity();
    DvGeomAABB floorShape, flat, endless;
    floorShape.mAABB = {v(-1000, -1, -1), v(1000, 0, 1)};
    flat.mAABB = {v(3, 0, 0), v(3, 1, 1)};
    endless.mAABB = {v(-inf, -1, -1), v(-40, 1, 1)};
    DvGeomSphere far = ballAt(1.0e6f, 0, 0), left = ballAt(-50, 0, 0), point = ballAt(7, 0, 0, 0.0f),
                 bad = ballAt(std::nanf(""), 0, 0);
    DvGeomSphere atFar = ballAt(1.0e6f + 0.5f, 0.5f, 0), atLeft = ballAt(-50.5f, 0, 0),
                 atFlat = ballAt(3.5f, 0.5f, 0.5f), atPoint = ballAt(7.5f, 0, 0),
                 atNothing = ballAt(500, 50, 0);
    struct Case {
        const char* name;
        std::vector<DvGeometry*> passives, actives;
        size_t contacts; // of the node test over every pair
    };
    const Case cases[] = {
        // Each active but the last meets one passive of its own, and the floor those within its x.
        {"odd boxes among others",
         {&floorShape, &flat, &far, &left, &point, &bad},
         {&atFar, &atLeft, &atFlat, &atPoint, &atNothing},
         7},
        // No box of finite x minimum to sort at all.
        {"only an endless box", {&endless}, {&atLeft, &atFlat}, 1},
    };
    using Pair = std::pair<cCollisionNode*, cCollisionNode*>;
    struct Sink : DvObject {
        u32 hits = 0;
    };
    for (const u32 least : {0u, ~0u})
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            SCOPED_TRACE(least == 0 ? "sorted entries" : "group by group");
            std::vector<std::unique_ptr<sCollision::Node>> passives, actives;
            for (DvGeometry* shape : c.passives)
                passives.push_back(nodeWith({shape}));
            for (DvGeometry* shape : c.actives)
                actives.push_back(nodeWith({shape}));
            std::vector<Pair> expected;
            for (auto& a : actives) {
                a->updateBoundingAABB();
                for (auto& p : passives) {
                    p->updateBoundingAABB();
                    Sink sink;
                    a->collideNodes(
                        p.get(), nCollision::kNodeTestContact, &sink,
                        [](DvObject* ctx, cCollisionNode*, cCollisionNode*, u32, u32, GeomContact*, void*) {
                            ++static_cast<Sink*>(ctx)->hits;
                        },
                        nullptr, nullptr, nullptr);
                    if (sink.hits != 0)
                        expected.push_back({a.get(), p.get()});
                }
            }
            ASSERT_EQ(expected.size(), c.contacts);
            Collider pass;
            pass.initGroups(1);
            pass.setParallel(false);
            pass.mLeastSweptGroupSize = least;
            Recorder seen;
            for (auto& p : passives)
                pass.registerPassive(p.get(), 1);
            for (auto& a : actives)
                pass.registerActive(a.get(), 1, &seen, &record, 0, nCollision::kNodeTestContact);
            pass.runPass();
            std::vector<Pair> found;
            for (const Recorder::Call& call : seen.calls)
                if (call.kind == Collider::kContact)
                    found.push_back({call.node, call.other});
            std::sort(expected.begin(), expected.end());
            std::sort(found.begin(), found.end());
            EXPECT_EQ(found, expected);
        }
}

// The pass reads the entries a node test would try: past empty slots and switched-off entries, and
// every one of a node with many.
TEST_F(ColliderTest, EveryEntryTheNodeTestWouldTryIsTried) {
    DvGeomSphere farBall = ballAt(40, 0, 0), hit = ballAt(0, 0, 0), other = ballAt(1.5f, 0, 0);
    struct Case {
        const char* name;
        std::unique_ptr<sCollision::Node> mover, target;
        u32 i, j;
    };
    std::vector<Case> cases;
    {
        // Nine entries, the last the one that meets.
        auto mover =
            nodeWith({&farBall, &farBall, &farBall, &farBall, &farBall, &farBall, &farBall, &farBall, &hit});
        cases.push_back({"many entries", std::move(mover), nodeWith({&other}), 8, 0});
    }
    {
        auto target = nodeWith({&farBall, &other});
        target->removeGeometryAt(0, false);
        cases.push_back({"empty slot first", nodeWith({&hit}), std::move(target), 0, 1});
    }
    {
        auto mover = nodeWith({&hit, &hit});
        mover->getEntryAt(0)->setActive(false);
        cases.push_back({"switched-off entry first", std::move(mover), nodeWith({&other}), 1, 0});
    }
    for (const u32 least : {0u, ~0u})
        for (Case& c : cases) {
            SCOPED_TRACE(c.name);
            SCOPED_TRACE(least == 0 ? "sorted entries" : "group by group");
            Collider pass;
            pass.initGroups(1);
            pass.setParallel(false);
            pass.mLeastSweptGroupSize = least;
            Recorder seen;
            pass.registerPassive(c.target.get(), 1);
            pass.registerActive(c.mover.get(), 1, &seen, &record, 0, nCollision::kNodeTestContact);
            pass.runPass();
            std::vector<std::pair<u32, u32>> contacts;
            for (const Recorder::Call& call : seen.calls)
                if (call.kind == Collider::kContact)
                    contacts.push_back({call.i, call.j});
            EXPECT_EQ(contacts, (std::vector<std::pair<u32, u32>>{{c.i, c.j}}));
        }
}

TEST_F(ColliderTest, RegistrationsWorkInEveryFrame) {
    DvGeomSphere a = ballAt(0, 0, 0), b = ballAt(1.5f, 0, 0);
    auto mover = nodeWith({&a});
    auto target = nodeWith({&b});
    target->setOwner(&passive, &recordPassive);
    for (u32 frame = 0; frame <= 1000; ++frame) {
        const bool checked = frame == 3 || frame == 1000;
        if (checked) {
            active.calls.clear();
            passive.calls.clear();
        }
        collider.registerPassive(target.get(), 1);
        collider.registerActive(mover.get(), 1, &active, &record, frame, 1);
        sCollision::NodeList* list = collider.currentList(0);
        ASSERT_NE(list, nullptr) << frame;
        collider.runPass();
        if (checked) {
            EXPECT_EQ(active.kinds().size(), 4u) << frame;
            EXPECT_EQ(passive.calls.size(), 1u) << frame;
            // One registration of each kind in the list this pass used: nothing piles up.
            EXPECT_EQ(list->mPassive[0].getLength() + list->mPassive[40].getLength(), 1u) << frame;
            EXPECT_EQ(list->activeCount(), 1u) << frame;
        }
    }
}

// The immediate test reads the previous pass's passive nodes, and only that pass's.
TEST_F(ColliderTest, TestNodeNowReadsThePreviousPass) {
    DvGeomSphere a = ballAt(0, 0, 0), b = ballAt(1.5f, 0, 0);
    auto mover = nodeWith({&a});
    auto target = nodeWith({&b});
    collider.registerPassive(target.get(), 1);
    collider.runPass(); // pass 0 done: counter 1
    for (s32 index : {1, 2, -1}) {
        collider.testNodeNow(mover.get(), 1, index, &active, &record, nullptr, nullptr, 0, 1);
        EXPECT_TRUE(active.calls.empty()) << index;
    }
    collider.testNode(mover.get(), 1, 0, &active, &record, 0, 1);
    EXPECT_EQ(active.kinds(),
              (std::vector<u32>{Collider::kContact, Collider::kPassiveNode, Collider::kTested}));
    // One pass later that list is two passes old.
    active.calls.clear();
    collider.runPass();
    collider.testNode(mover.get(), 1, 0, &active, &record, 0, 1);
    EXPECT_TRUE(active.calls.empty());
}

// Fewer lists a group, reserved arrays, and the parallel flags from the main system's threads.
TEST_F(ColliderTest, ListCountsReservesAndParallelFlags) {
    collider.reserveLists(0x2, 100, 50);
    const sCollision::NodeList* list = collider.listForPass(1, 0);
    ASSERT_NE(list, nullptr);
    EXPECT_GE(list->mPassive[7].getCapacity(), 100u);
    EXPECT_GE(list->mActiveRecords[40].getCapacity(), 50u);
    EXPECT_LT(collider.listForPass(0, 0)->mPassive[7].getCapacity(), 100u); // group 0 was not asked

    collider.setListCount(1);
    DvGeomSphere a = ballAt(0, 0, 0), b = ballAt(1.5f, 0, 0);
    auto mover = nodeWith({&a});
    auto target = nodeWith({&b});
    for (int pass = 0; pass < 3; ++pass) {
        active.calls.clear();
        collider.registerPassive(target.get(), 1);
        collider.registerActive(mover.get(), 1, &active, &record, 0, 1);
        collider.runPass();
        EXPECT_EQ(active.kinds().size(), 4u) << pass;
    }
    // With one list a pass there is no earlier pass left to test against.
    active.calls.clear();
    collider.testNode(mover.get(), 1, static_cast<s32>(collider.passCounter()) - 1, &active, &record, 0, 1);
    EXPECT_TRUE(active.calls.empty());

    struct Threads : MainServices {
        explicit Threads(u32 n) : count(n) {}
        f32 getDeltaTime() const override { return 1.0f; }
        bool isMoveStopped() const override { return false; }
        u32 getThreadCount() const override { return count; }
        u32 addJob(void* object, JobFunction function) override {
            function(object, nullptr);
            return 0;
        }
        void runJobs(u32) override {}
        void setThreadArgument(u32, void*) override {}
        u32 count;
    };
    for (u32 n : {1u, 2u, 16u}) {
        Threads main(n);
        setMainServices(&main);
        Collider c;
        c.initGroups(3);
        setMainServices(nullptr);
        EXPECT_EQ(c.groupCount(), 3u);
        EXPECT_EQ(c.isParallelUpdate(), n > 1) << n;
        EXPECT_EQ(c.isParallelTest(), n > 1) << n;
    }
}

TEST(ColliderSystem, ResetClosesTheColliderUntilTheFlagsAreReset) {
    std::unique_ptr<sCollision> owned{new sCollision()};
    sCollision& system = *owned;
    Collider* collider = system.collider();
    ASSERT_NE(collider, nullptr);
    EXPECT_EQ(collider->groupCount(), 8u);
    Recorder active;
    DvGeomSphere a = ballAt(0, 0, 0), b = ballAt(1.5f, 0, 0);
    auto mover = nodeWith({&a});
    auto target = nodeWith({&b});
    system.reset();
    collider->registerPassive(target.get(), 1);
    collider->registerActive(mover.get(), 1, &active, &record, 0, 1);
    system.move();
    EXPECT_TRUE(active.calls.empty());
    system.resetNodeListFlags();
    collider->registerPassive(target.get(), 1);
    collider->registerActive(mover.get(), 1, &active, &record, 0, 1);
    system.move();
    EXPECT_EQ(active.kinds().size(), 4u);
}

// Jobs on four threads, the caller one of them, as the main system runs them.
class FourThreadJobs : public MainServices {
public:
    f32 getDeltaTime() const override { return 1.0f; }
    bool isMoveStopped() const override { return false; }
    u32 getThreadCount() const override { return 4; }
    u32 addJob(void* object, JobFunction function) override {
        mJobs.push_back({object, function});
        return static_cast<u32>(mJobs.size() - 1);
    }
    void runJobs(u32) override {
        if (!mJobs.empty())
            ++batches;
        jobsRun += mJobs.size();
        std::atomic<size_t> next{0};
        auto drain = [&] {
            for (size_t k = next++; k < mJobs.size(); k = next++)
                mJobs[k].function(mJobs[k].object, nullptr);
        };
        std::thread workers[3] = {std::thread(drain), std::thread(drain), std::thread(drain)};
        drain();
        for (std::thread& t : workers)
            t.join();
        mJobs.clear();
    }
    void setThreadArgument(u32, void*) override {}

    u32 batches = 0;
    size_t jobsRun = 0;

private:
    struct Job {
        void* object;
        JobFunction function;
    };
    std::vector<Job> mJobs;
};

using Contact = std::tuple<cCollisionNode*, cCollisionNode*, u32, u32>;

struct SeededScene {
    std::vector<std::unique_ptr<sCollision::Node>> nodes;
    std::vector<u32> colliderGroups; // the collider group mask of each node
    std::vector<bool> isActive, isPassive;

    explicit SeededScene(u32 seed) {
        std::mt19937 rng(seed);
        auto u = [&](f32 lo, f32 hi) { return std::uniform_real_distribution<f32>(lo, hi)(rng); };
        auto pick = [&](u32 n) { return std::uniform_int_distribution<u32>(0, n - 1)(rng); };
        Vector3 clusters[6];
        for (Vector3& c : clusters)
            c = v(u(-30, 30), u(-5, 5), u(-30, 30));
        for (u32 n = 0; n < 500; ++n) {
            const Vector3 c = clusters[pick(6)];
            const Vector3 p = v(c.x + u(-4, 4), c.y + u(-2, 2), c.z + u(-4, 4));
            auto node = std::make_unique<sCollision::Node>();
            const u32 shapes = 1 + pick(2);
            for (u32 k = 0; k < shapes; ++k) {
                const Vector3 q = v(p.x + u(-1, 1), p.y + u(-1, 1), p.z + u(-1, 1));
                switch (pick(3)) {
                case 0: {
                    DvGeomSphere s = ballAt(q.x, q.y, q.z, u(0.3f, 1.0f));
                    node->addGeometry(&s, true);
                    break;
                }
                case 1: {
                    DvGeomCapsule s;
                    s.mCapsule = {q, v(q.x + u(-1, 1), q.y + u(-1, 1), q.z + u(-1, 1)), u(0.2f, 0.6f)};
                    node->addGeometry(&s, true);
                    break;
                }
                default: {
                    DvGeomAABB s;
                    const f32 h = u(0.3f, 1.0f);
                    s.mAABB = {v(q.x - h, q.y - h, q.z - h), v(q.x + h, q.y + h, q.z + h)};
                    node->addGeometry(&s, true);
                    break;
                }
                }
            }
            node->mGroup = 1 + pick(6);
            node->mAttribute = 1u << pick(3) | 1u << pick(3);
            colliderGroups.push_back(1u + pick(3)); // bits of groups 0 and 1
            const u32 role = pick(3);
            isActive.push_back(role != 0);
            isPassive.push_back(role != 1);
            nodes.push_back(std::move(node));
        }
    }

    void registerAll(Collider& collider, Recorder& r) {
        for (size_t k = 0; k < nodes.size(); ++k) {
            if (isPassive[k])
                collider.registerPassive(nodes[k].get(), colliderGroups[k]);
            if (isActive[k])
                collider.registerActive(nodes[k].get(), colliderGroups[k], &r, &record, 0, 1);
        }
    }

    // Every active against every passive of each collider group they share.
    std::vector<Contact> allPairs() {
        std::vector<Contact> out;
        struct Sink : DvObject {
            std::vector<Contact>* out;
        } sink;
        sink.out = &out;
        for (auto& node : nodes)
            node->updateBoundingAABB();
        for (u32 g = 0; g < 2; ++g)
            for (size_t a = 0; a < nodes.size(); ++a) {
                if (!isActive[a] || !(colliderGroups[a] >> g & 1u))
                    continue;
                for (size_t p = 0; p < nodes.size(); ++p) {
                    if (!isPassive[p] || !(colliderGroups[p] >> g & 1u) || p == a)
                        continue;
                    nodes[a]->collideNodes(
                        nodes[p].get(), 1, &sink,
                        [](DvObject* ctx, cCollisionNode* self, cCollisionNode* other, u32 i, u32 j,
                           GeomContact*, void*) {
                            static_cast<Sink*>(ctx)->out->push_back({self, other, i, j});
                        },
                        nullptr, nullptr, nullptr);
                }
            }
        std::sort(out.begin(), out.end());
        return out;
    }
};

// `groups` groups, the parallel flags as given, and an update in jobs however few registrations.
void prepare(Collider& collider, u32 groups, bool parallel) {
    collider.initGroups(groups);
    collider.setParallel(parallel);
    collider.mParallelUpdateNodes = 0;
}

std::vector<Contact> contactsOf(Recorder& r) {
    std::vector<Contact> out;
    for (const Recorder::Call& c : r.calls)
        if (c.kind == Collider::kContact)
            out.push_back({c.node, c.other, c.i, c.j});
    std::sort(out.begin(), out.end());
    return out;
}

TEST(ColliderAgainstAllPairs, OnePassFindsTheContactsOfEveryPairSerialAndOnFourThreads) {
    SeededScene scene(86);
    const std::vector<Contact> reference = scene.allPairs();
    ASSERT_GT(reference.size(), 50u); // the clusters make plenty of contacts

    Collider serial;
    serial.initGroups(8);
    serial.setParallel(false);
    Recorder r1;
    scene.registerAll(serial, r1);
    serial.runPass();
    EXPECT_EQ(contactsOf(r1), reference);

    // Through the group tree: the same contacts.
    Collider viaTree;
    viaTree.initGroups(8);
    for (u32 g = 0; g < 2; ++g)
        viaTree.currentList(g)->mUseTree = 1;
    Recorder r3;
    scene.registerAll(viaTree, r3);
    viaTree.runPass();
    EXPECT_EQ(contactsOf(r3), reference);
    EXPECT_GT(viaTree.listForPass(0, 0)->mGroupTree.leafCount(), 1u);

    FourThreadJobs jobs;
    setMainServices(&jobs);
    Collider parallel;
    parallel.initGroups(8);
    EXPECT_TRUE(parallel.isParallelUpdate());
    EXPECT_TRUE(parallel.isParallelTest());
    Recorder r2;
    scene.registerAll(parallel, r2);
    parallel.runPass();
    setMainServices(nullptr);
    EXPECT_EQ(contactsOf(r2), reference);
}

// The steps hand work to jobs by its amount: with every least amount at 0 each step runs in jobs
// (the rows in runs, the records in ranges), with the largest none does; the contacts, and one
// end-of-pass call a registration, are the same either way.
TEST(ColliderAgainstAllPairs, StepsInJobsOrOnTheCallerFindTheSameContacts) {
    SeededScene scene(87);
    const std::vector<Contact> reference = scene.allPairs();
    ASSERT_GT(reference.size(), 50u);
    u32 registrations = 0;
    for (size_t k = 0; k < scene.nodes.size(); ++k)
        if (scene.isActive[k])
            registrations += __builtin_popcount(scene.colliderGroups[k]);

    struct Case {
        u32 least;
        bool inJobs;
    };
    for (const Case c : {Case{0, true}, Case{0xFFFFFFFFu, false}}) {
        SCOPED_TRACE(c.least);
        FourThreadJobs jobs;
        setMainServices(&jobs);
        Collider collider;
        collider.initGroups(8);
        collider.mParallelUpdateNodes = c.least;
        collider.mParallelTestWork = c.least;
        collider.mParallelNotifyRecords = c.least;
        // The test looks through the sorted entries in one case and walks the groups in the other.
        collider.mLeastSweptGroupSize = c.least;
        Recorder r;
        scene.registerAll(collider, r);
        collider.runPass();
        setMainServices(nullptr);
        EXPECT_EQ(contactsOf(r), reference);
        const auto kinds = r.kinds();
        EXPECT_EQ(std::count(kinds.begin(), kinds.end(), Collider::kPassEnd), registrations);
        if (c.inJobs) {
            // Two update batches, then a test and a notify batch for each of the two groups.
            EXPECT_EQ(jobs.batches, 6u);
            EXPECT_GT(jobs.jobsRun, 2u * 4u + 2u * 2u * 4u);
        } else {
            EXPECT_EQ(jobs.batches, 0u);
        }
    }
}

// Pass after pass the collider keeps what it built where nothing changed: over frames that change
// nothing, move shapes in place behind the nodes' backs, switch entries and nodes off and on again,
// change filter words directly, and leave registrations out, each pass finds the contacts of its
// own frame, serially, with every step in jobs, and with the update in jobs only for the test that
// follows it. A list finds what it built two passes back still holding only after two frames at
// rest: then its update builds nothing.
TEST(ColliderAgainstAllPairs, PassesOverAChangingSceneFindTheContactsOfEachFrame) {
    struct Case {
        const char* name;
        bool parallel;
        u32 updateNodes, updateBeforeTest;
        u64 testWork;
        u32 batches; // two update batches a pass, and a test batch for each of the two groups
    };
    const Case cases[] = {
        {"serial", false, 0, 0, 0, 0},
        // Frames 11 and 12 build no groups, nor their batch.
        {"every step in jobs", true, 0, 0, 0, 13 * 4 - 2},
        // The first pass has no test in jobs before it, and updates on the caller.
        {"update in jobs before the test", true, 0xFFFFFFFFu, 0, 0, 2 + 12 * 4 - 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SeededScene scene(89);
        FourThreadJobs jobs;
        setMainServices(&jobs);
        Collider collider;
        collider.initGroups(8);
        collider.setParallel(c.parallel);
        collider.mParallelUpdateNodes = c.updateNodes;
        collider.mParallelUpdateBeforeTest = c.updateBeforeTest;
        collider.mParallelTestWork = c.testWork;
        std::mt19937 rng(7);
        auto sphereOf = [&](size_t k) -> DvGeomSphere* {
            DvGeometry* shape = scene.nodes[k]->getGeometryAt(0);
            return shape && shape->isKindOf(&DvGeomSphere::sDTI) ? static_cast<DvGeomSphere*>(shape)
                                                                 : nullptr;
        };
        std::vector<std::vector<Contact>> frames;
        for (u32 frame = 0; frame < 13; ++frame) {
            for (size_t k = 0; k < scene.nodes.size(); ++k) {
                sCollision::Node& node = *scene.nodes[k];
                switch (frame) {
                case 2: // a third of the spheres jump next to another node, the node not told
                    if (DvGeomSphere* s = sphereOf(k); s && k % 3 == 0) {
                        const AabbRecord& there = scene.nodes[rng() % scene.nodes.size()]->getBoundingAABB();
                        s->mSphere = {Float3{there.maxpos.x, there.minpos.y, there.maxpos.z}, 0.7f};
                    }
                    break;
                case 3:
                    if (k % 4 == 1)
                        node.getEntryAt(0)->setActive(false);
                    if (k % 9 == 2)
                        node.setActive(false);
                    break;
                case 5:
                    if (k % 4 == 1)
                        node.getEntryAt(0)->setActive(true);
                    if (k % 9 == 2)
                        node.setActive(true);
                    break;
                case 7: // filter words written between passes, the node not told
                    if (k % 5 == 3)
                        node.mGroup = node.mGroup % 6 + 1;
                    break;
                case 9: // some passive registrations left out
                    if (k % 7 == 4)
                        scene.isPassive[k] = false;
                    break;
                default: // frames at rest
                    break;
                }
            }
            Recorder r;
            scene.registerAll(collider, r);
            collider.runPass();
            // The pass brought the boxes up to date; the loop finds them so. The collider passes
            // over switched-off passive nodes, which the node test of the loop only asks of itself.
            std::vector<Contact> reference = scene.allPairs();
            std::erase_if(reference, [](const Contact& c) { return !std::get<1>(c)->isActive(); });
            frames.push_back(reference);
            EXPECT_EQ(contactsOf(r), frames.back()) << "frame " << frame;
        }
        setMainServices(nullptr);
        // The edits made a difference, and switching back on restores what was.
        EXPECT_EQ(frames[1], frames[0]);
        EXPECT_NE(frames[2], frames[1]);
        EXPECT_NE(frames[3], frames[2]);
        EXPECT_EQ(frames[4], frames[3]);
        EXPECT_EQ(frames[5], frames[2]);
        EXPECT_EQ(frames[6], frames[5]);
        EXPECT_NE(frames[7], frames[6]);
        EXPECT_EQ(frames[8], frames[7]);
        EXPECT_NE(frames[9], frames[8]);
        for (u32 frame = 10; frame < 13; ++frame)
            EXPECT_EQ(frames[frame], frames[9]) << "frame " << frame;
        EXPECT_EQ(jobs.batches, c.batches);
    }
}

// A scene at rest keeps its groups from pass to pass, until the lists are told to look through a
// tree of them: the tree is built then, and the contacts stay those of every pair.
TEST(ColliderAgainstAllPairs, ATreeAskedForOverASceneAtRestIsBuilt) {
    SeededScene scene(91);
    const std::vector<Contact> reference = scene.allPairs();
    Collider collider;
    collider.initGroups(8);
    collider.setParallel(false);
    for (u32 pass = 0; pass < 6; ++pass) {
        if (pass == 4)
            for (u32 g = 0; g < 2; ++g)
                for (sCollision::NodeList* list : {collider.currentList(g), collider.listForPass(g, 3)}) {
                    ASSERT_NE(list, nullptr);
                    list->mUseTree = 1;
                }
        Recorder r;
        scene.registerAll(collider, r);
        collider.runPass();
        EXPECT_EQ(contactsOf(r), reference) << "pass " << pass;
    }
    // The lists of passes 5 and 4, the latter taken for the next pass since.
    for (u32 g = 0; g < 2; ++g)
        for (const sCollision::NodeList* list : {collider.listForPass(g, 5), collider.currentList(g)}) {
            ASSERT_NE(list, nullptr);
            EXPECT_GT(list->mGroupTree.leafCount(), 1u) << "group " << g;
        }
}

// A passive node registered twice in a list and once more in the other, beside nodes the node test
// passes over (one with an entry switched off, one switched off, one without entries): the update
// in jobs finds each registration's node as the serial one does, pass after pass, when a shape
// moves behind its node's back and back again.
TEST(ColliderAgainstAllPairs, NodesRegisteredSeveralTimesMeetTheActiveAsOnTheCaller) {
    DvGeomSphere a = ballAt(0, 0, 0), b = ballAt(1.5f, 0, 0), off = ballAt(1.0f, 0, 0),
                 c = ballAt(-1.5f, 0, 0), probe = ballAt(0.5f, 0, 0);
    auto twice = nodeWith({&a}), partly = nodeWith({&off, &b}), dark = nodeWith({&c}), empty = nodeWith({}),
         mover = nodeWith({&probe});
    partly->getEntryAt(0)->setActive(false);
    dark->setActive(false);
    auto moveTwiceTo = [&](f32 x) {
        static_cast<DvGeomSphere*>(twice->getGeometryAt(0))->mSphere.pos = Float3{x, 0, 0};
    };
    // Each frame's contacts, then the node of each member of each group of both lists.
    using Frame = std::pair<std::vector<Contact>, std::vector<std::vector<cCollisionNode*>>>;
    auto run = [&](bool inJobs) {
        FourThreadJobs jobs;
        setMainServices(&jobs);
        Collider collider;
        prepare(collider, 2, inJobs);
        collider.mParallelTestWork = 0;
        std::vector<Frame> frames;
        for (const f32 x : {0.0f, 9.0f, 0.0f}) {
            moveTwiceTo(x);
            Recorder r;
            collider.registerPassive(twice.get(), 1);
            collider.registerPassive(empty.get(), 3);
            collider.registerPassive(partly.get(), 3);
            collider.registerPassive(twice.get(), 3);
            collider.registerPassive(dark.get(), 2);
            collider.registerActive(mover.get(), 3, &r, &record, 0, 1);
            sCollision::NodeList* lists[2] = {collider.currentList(0), collider.currentList(1)};
            collider.runPass();
            Frame f{contactsOf(r), {}};
            for (sCollision::NodeList* list : lists)
                for (u32 g = 0; g < list->groupCount(); ++g) {
                    f.second.emplace_back();
                    for (u32 i = 0; i < list->groupAt(g)->getNodeCount(); ++i)
                        f.second.back().push_back(list->groupAt(g)->getNodeAt(i));
                }
            frames.push_back(f);
        }
        setMainServices(nullptr);
        // A pass's boxes are too few to share and its one record a list is tested on the caller:
        // the group building beside the entry sort is the one batch.
        EXPECT_EQ(jobs.batches, inJobs ? 3u : 0u);
        return frames;
    };
    const std::vector<Frame> serial = run(false);
    // Both entries of the mover's first list meet the node registered twice there.
    const Contact withTwice{mover.get(), twice.get(), 0, 0}, withPartly{mover.get(), partly.get(), 0, 1};
    std::vector<Contact> near{withTwice, withTwice, withTwice, withPartly, withPartly};
    std::sort(near.begin(), near.end()); // as contactsOf orders them
    EXPECT_EQ(serial[0].first, near);
    EXPECT_EQ(serial[1].first, (std::vector<Contact>{withPartly, withPartly}));
    EXPECT_EQ(serial[2].first, near);
    const std::vector<Frame> parallel = run(true);
    ASSERT_EQ(parallel.size(), serial.size());
    for (size_t k = 0; k < serial.size(); ++k) {
        EXPECT_EQ(parallel[k].first, serial[k].first) << "frame " << k;
        EXPECT_EQ(parallel[k].second, serial[k].second) << "frame " << k;
    }
}

// A node's setup runs once a pass however many registrations name it, before its box is read: a
// setup that moves the node's shape is met where it moved to. The node here is registered passive
// 100 times in each of two groups and active once, so that the update in jobs hands its
// registrations to several jobs at once; each of its passive registrations meets the probe.
TEST(ColliderSetups, RunOnceAPassBeforeTheBoxIsReadSeriallyAndInJobs) {
    struct Owner : DvObject {
        std::atomic<u32> runs{0};
        sCollision::Node* node = nullptr;
    };
    DvGeomSphere far = ballAt(10, 0, 0), at = ballAt(0, 0, 0);
    auto mover = nodeWith({&far}), probe = nodeWith({&at});
    Owner owner;
    owner.node = mover.get();
    mover->mpOwner = &owner;
    // On odd runs next to the probe, on even ones far from it.
    mover->mpSetup = [](DvObject* o) {
        auto& self = static_cast<Owner&>(*o);
        const u32 run = ++self.runs;
        static_cast<DvGeomSphere*>(self.node->getGeometryAt(0))->mSphere.pos =
            Float3{run % 2 ? 1.5f : 10.0f, 0, 0};
    };
    for (const bool inJobs : {false, true}) {
        SCOPED_TRACE(inJobs ? "in jobs" : "serial");
        owner.runs = 0;
        FourThreadJobs jobs;
        setMainServices(&jobs);
        Collider collider;
        prepare(collider, 2, inJobs);
        for (u32 pass = 0; pass < 4; ++pass) {
            Recorder r;
            for (u32 k = 0; k < 100; ++k)
                collider.registerPassive(mover.get(), 3);
            collider.registerActive(mover.get(), 1, &r, &record, 0, 1);
            collider.registerActive(probe.get(), 3, &r, &record, 0, 1);
            collider.runPass();
            EXPECT_EQ(owner.runs.load(), pass + 1) << "pass " << pass;
            EXPECT_FALSE(mover->isSetupPending(false));
            const std::vector<Contact> contacts = contactsOf(r);
            EXPECT_EQ(contacts.size(), pass % 2 ? 0u : 200u) << "pass " << pass;
            for (const Contact& c : contacts)
                EXPECT_EQ(c, (Contact{probe.get(), mover.get(), 0, 0}));
        }
        setMainServices(nullptr);
        EXPECT_EQ(jobs.batches != 0, inJobs);
    }
}

// Registrations that move from pass to pass, in lists switched off and on and in a second
// collider between the first one's passes: each node registered in a list that is on is set up
// once in each pass of either collider and has the box of the shape its setup placed; a node in
// lists that are off only is not set up. Serially and with the update in jobs.
TEST(ColliderSetups, OnceAPassWhereverTheRegistrationsGo) {
    struct Owner : DvObject {
        std::atomic<u32> runs{0};
        std::atomic<s32> x{0};
        sCollision::Node* node = nullptr;
    };
    constexpr u32 kNodes = 120;
    std::vector<std::unique_ptr<sCollision::Node>> nodes;
    std::vector<Owner> owners(kNodes);
    for (u32 k = 0; k < kNodes; ++k) {
        DvGeomSphere s = ballAt(0, 0, 0, 0.5f);
        nodes.push_back(nodeWith({&s}));
        owners[k].node = nodes[k].get();
        nodes[k]->mpOwner = &owners[k];
        // Each run moves the shape one further along x.
        nodes[k]->mpSetup = [](DvObject* o) {
            auto& self = static_cast<Owner&>(*o);
            ++self.runs;
            static_cast<DvGeomSphere*>(self.node->getGeometryAt(0))->mSphere.pos =
                Float3{static_cast<f32>(++self.x), 0, 0};
        };
    }
    for (const bool inJobs : {false, true}) {
        SCOPED_TRACE(inJobs ? "in jobs" : "serial");
        FourThreadJobs jobs;
        setMainServices(&jobs);
        Collider first, second;
        prepare(first, 3, inJobs);
        prepare(second, 3, inJobs);
        std::mt19937 rng(5);
        Recorder r;
        for (u32 pass = 0; pass < 8; ++pass) {
            // Group 2's list is off in passes 3 and 4.
            first.currentList(2)->mActive = pass == 3 || pass == 4 ? 0 : 1;
            std::vector<u32> order(kNodes);
            for (u32 k = 0; k < kNodes; ++k)
                order[k] = k;
            std::shuffle(order.begin(), order.end(), rng);
            std::vector<u32> expected(kNodes);
            for (u32 k = 0; k < kNodes; ++k)
                expected[k] = owners[k].runs;
            for (u32 k : order) {
                // Every third node in group 2 only; the others in one to three groups, passive,
                // active or both.
                const u32 mask = k % 3 == 0 ? 4u : 1u + rng() % 7u;
                const u32 role = rng() % 3;
                if (role != 1)
                    first.registerPassive(nodes[k].get(), mask);
                if (role != 0)
                    first.registerActive(nodes[k].get(), mask, &r, &record, 0, 1);
                const bool on = (mask & 3u) != 0 || first.currentList(2)->mActive;
                expected[k] += on ? 1 : 0;
            }
            first.runPass();
            for (u32 k = 0; k < kNodes; ++k) {
                ASSERT_EQ(owners[k].runs, expected[k]) << "pass " << pass << " node " << k;
                if (expected[k] != 0) {
                    EXPECT_EQ(nodes[k]->getBoundingAABB().minpos.x, static_cast<f32>(owners[k].x) - 0.5f)
                        << "pass " << pass << " node " << k;
                }
            }
            // The second collider between the first one's passes, with half the nodes in the
            // order the first had them.
            for (u32 k = 0; k < kNodes; k += 2)
                second.registerPassive(nodes[order[k]].get(), 1);
            second.runPass();
            for (u32 k = 0; k < kNodes; k += 2)
                EXPECT_EQ(owners[order[k]].runs, expected[order[k]] + 1) << "pass " << pass;
        }
        setMainServices(nullptr);
        EXPECT_EQ(jobs.batches != 0, inJobs);
    }
}

} // namespace collider_test
