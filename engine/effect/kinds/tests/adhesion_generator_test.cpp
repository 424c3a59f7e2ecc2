// The adhesion kind: when its particles are projected, the box the scene is asked for and where the
// pieces land on a scripted floor, the triangle limits, one projection a triangle with its turn onto
// each face, and the unit each particle is given (or not, and then the particle goes).
#include "engine/effect/kinds/adhesion_generator.h"
#include "engine/effect/unit/synchro_adhesion.h"

#include "engine/app/unit/unit_manager.h"
#include "engine/core/math/vector_math.h"
#include "engine/core/math/vector_ops.h"
#include "engine/effect/draw/particle_orientation.h"
#include "engine/effect/draw/tests/particle_batch_fakes.h"
#include "engine/effect/draw/unit_links.h"
#include "engine/effect/kinds/tests/polygon_test_support.h"
#include "engine/model/chain/adhesion_unit.h"
#include "engine/render/device/texture_resource.h"
#include "engine/render/effect/effect_system.h"
#include "tests/fixtures/effect/scripted_scene_services.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <vector>

namespace adhesion_generator_test {

using namespace polygon_test;
using effect_fixtures::ScopedSceneServices;
using effect_fixtures::ScriptedHit;
using effect_fixtures::ScriptedSceneServices;

constexpr u32 kAdhesionKind = 18;
// Plane axis +Y (code 2), order XYZ, no facing axis: the decal is cast down.
constexpr u32 kDownBits = 0x602;
// The number of move lines handed to sUnit in SetUp, so the highest valid line is 7. Tests write
// that one as kLines - 1.
constexpr u32 kLines = 8;
constexpr const char* kThirdTexture = "fx\\adhesion_test_third";

// A unit standing in for the particle-following decal pool: what the generator hands it.
class RecordingAdhesion : public uAdhesion {
public:
    // Keeps the two arguments as they came, so a test can check which effect asked for the unit
    // and whether it was a counted one.
    RecordingAdhesion(uEffect* owner_, bool counted_) : owner(owner_), counted(counted_) {}
    uEffect* owner;
    bool counted;
    // Handed out by linkOf. The generator writes the followed position and the distance test here,
    // and the tests read them back.
    SynchroLink link;
    // Filled by copyFactors, which copies eight values. A test finds the effect's transparency at
    // index 7.
    f32 factors[8] = {};
    // Holds just the pointer copyFlags was given, and stays null until that hook has run. The
    // flags themselves are not copied here.
    const cUnit* flagsFrom = nullptr;
};

// What the hooks made; the creator refuses while `refuse` is set.
struct UnitLog {
    // Plain pointers in order of creation, not owned. A killed unit keeps its entry, so the size
    // counts creations rather than living units, and an old entry must not be dereferenced without
    // knowing that its unit still exists.
    std::vector<RecordingAdhesion*> made;
    bool refuse = false;
};
// The hooks are plain function pointers with no context argument, so they reach the running
// fixture's log through this global. SetUp points it at mLog and TearDown clears it.
UnitLog* gLog = nullptr;

// Answers null when no fixture is running or the test asked for a refusal, which is how the
// generator sees a creator without memory. A unit is logged before the caller gets it, so it has
// its entry even if the caller then discards it.
uAdhesion* makeUnit(uEffect* owner, bool counted) {
    if (gLog == nullptr || gLog->refuse)
        return nullptr;
    auto* unit = new RecordingAdhesion(owner, counted);
    gLog->made.push_back(unit);
    return unit;
}
// The cast here and in the two hooks below is unchecked. It holds because these hooks are
// installed as one set, so the units they receive were made by makeUnit.
SynchroLink* linkOf(uAdhesion* unit) {
    return &static_cast<RecordingAdhesion*>(unit)->link;
}
void copyFlags(uAdhesion* unit, const cUnit* owner) {
    static_cast<RecordingAdhesion*>(unit)->flagsFrom = owner;
}
void copyFactors(uAdhesion* unit, const f32 factors[8]) {
    for (u32 i = 0; i < 8; ++i)
        static_cast<RecordingAdhesion*>(unit)->factors[i] = factors[i];
}
// The initialiser goes by position: creator, link, flags, factors. The order must match the
// members of AdhesionUnitHooks.
constexpr AdhesionUnitHooks kRecordingHooks{&makeUnit, &linkOf, &copyFlags, &copyFactors};

// The floor y = 0 over -2..2 in x and z as two triangles facing up: A where x <= z, B where x >= z.
const TriangleRecord kFloorA{{-2.0f, 0.0f, -2.0f, 0.0f}, {-2.0f, 0.0f, 2.0f, 0.0f}, {2.0f, 0.0f, 2.0f, 0.0f}};
// Shares the diagonal x = z with A without overlapping it, so the areas of a square cut by the
// diagonal add up to the whole square. The corner order gives (4, 0, 4) x (4, 0, 0) = (0, 16, 0),
// a normal along +y.
const TriangleRecord kFloorB{{-2.0f, 0.0f, -2.0f, 0.0f}, {2.0f, 0.0f, 2.0f, 0.0f}, {2.0f, 0.0f, -2.0f, 0.0f}};

// The values a test may vary in the adhesion block. With the defaults a particle at y = 1 is
// projected from y = 1 down to y = -4, across the floor at y = 0.
struct Projection {
    // Has to stay the first member: tests write buildAdhesion({0x607}) to change the axis code
    // alone and keep the other defaults.
    u32 bits = kDownBits;
    u8 mode = 0;  // block +496
    u8 flags = 0; // block +497
    f32 nearDistance = 0.0f;
    f32 depth = 5.0f;
    u32 drawFlags = 0; // block +4
    u32 lightValue = 0;
};

// Puts a unit manager, scripted scene services and the recording hooks in place of the global ones
// for the length of one test. The scripted queues and query logs live for the whole test, so a
// test that loops over cases clears what it counts.
class AdhesionGeneratorTest : public PolygonFixture {
protected:
    void SetUp() override {
        PolygonFixture::SetUp();
        // Read before the new manager is constructed, so that TearDown can put back the instance
        // that was current before this test.
        mSavedUnits = sUnit::mpInstance;
        mUnits = std::make_unique<sUnit>(kLines, 64);
        mScene.emplace(mServices);
        gLog = &mLog;
        mSavedHooks = setAdhesionUnitHooks(&kRecordingHooks);
    }
    void TearDown() override {
        // The effect before the units its particles point at; the units before the systems.
        mEffect.reset();
        mUnits.reset();
        // Assigned after mUnits is destroyed, so the earlier instance is what remains whatever the
        // destructor did to the pointer.
        sUnit::mpInstance = mSavedUnits;
        setAdhesionUnitHooks(mSavedHooks);
        // mLog ends with the fixture, so the global must not keep pointing at it.
        gLog = nullptr;
        mScene.reset();
        PolygonFixture::TearDown();
    }

    // May be called repeatedly in one test; `adhesion` is then set to the newly built generator.
    // The ASSERT inside leaves this helper and not the calling test.
    void buildAdhesion(const Projection& projection = {}) {
        // The settings are captured by copy, so the callback does not depend on how long the
        // caller's object lives.
        buildPolygon({kAdhesionKind, 0, projection.bits, false, [projection](EflBuilder& b, u32 at) {
                          b.u8At(at, AdhesionBlock::kProjectionMode, projection.mode);
                          b.u8At(at, AdhesionBlock::kProjectFlags, projection.flags);
                          b.f32At(at, AdhesionBlock::kNear, projection.nearDistance);
                          b.f32At(at, AdhesionBlock::kDepth, projection.depth);
                          b.u32At(at, 4, projection.drawFlags);
                          b.u32At(at, 8, projection.lightValue);
                      }});
        // Gives null if the effect data produced another kind of generator, which the next line
        // turns into a failure before a test can use the pointer.
        adhesion = dynamic_cast<cParticleGeneratorAdhesion*>(gen);
        ASSERT_NE(adhesion, nullptr);
    }
    // A particle at `at` with a 1 x 0.5 quad of size 1: a decal square of 1 either side across the
    // first view axis and 0.5 across the second.
    AdhesionParticle* decalAt(const Vector4& at) {
        AdhesionParticle* p = polygonAt<AdhesionParticle>(at, 0xC0102030u);
        if (p != nullptr)
            for (u32 h = 0; h < 2; ++h) {
                // Both entries get the same size, so the result does not depend on which of them
                // the projection reads. The values are half sizes: the decal covers 2 x 1 on the
                // floor.
                p->mWidth[h] = 1.0f;
                p->mHeight[h] = 0.5f;
            }
        return p;
    }
    // Valid for units made by makeUnit only, as the cast is unchecked. It gives null for a
    // particle that has no unit.
    RecordingAdhesion* unitOf(const AdhesionParticle& p) const {
        return static_cast<RecordingAdhesion*>(p.mpUnit);
    }
    // Follows the linked list of pieces in use. Its length is not pieceCount(), which is the size
    // of the pool and can be larger.
    std::vector<const AdhesionPiece*> pieces(const uAdhesion& unit) const {
        std::vector<const AdhesionPiece*> out;
        for (const AdhesionPiece* q = unit.pieceList(); q != nullptr; q = q->mpNext)
            out.push_back(q);
        return out;
    }
    // One step as the frame runs it: the particles' update, then the decal pass.
    void step() {
        // The order matters: the growth and turning applied here are what the decal pass looks at
        // when it decides whether to project again.
        adhesion->updateParticles();
        adhesion->animate();
    }

    cParticleGeneratorAdhesion* adhesion = nullptr;
    // Declared before mScene, which is constructed on it, so it is destroyed after it.
    ScriptedSceneServices mServices;
    // Optional so that it can be constructed in SetUp after the base fixture, and taken down in
    // TearDown before the base fixture's own teardown.
    std::optional<ScopedSceneServices> mScene;
    UnitLog mLog;
    std::unique_ptr<sUnit> mUnits;
    sUnit* mSavedUnits = nullptr;
    const AdhesionUnitHooks* mSavedHooks = nullptr;
};

// Half the length of the cross product of two edges. Edges (2, 0, 0) and (0, 0, 1) give a cross
// product of length 2 and so an area of 1.
f32 area(const AdhesionPiece& q) {
    const Vector3 a{q.mVertex[1].x - q.mVertex[0].x, q.mVertex[1].y - q.mVertex[0].y,
                    q.mVertex[1].z - q.mVertex[0].z, 0.0f};
    const Vector3 b{q.mVertex[2].x - q.mVertex[0].x, q.mVertex[2].y - q.mVertex[0].y,
                    q.mVertex[2].z - q.mVertex[0].z, 0.0f};
    return 0.5f * length(cross(a, b));
}

// `point` in an item's texture space (u, v).
Float2 textureAt(const AdhesionItem& item, const Vector3& point) {
    // The point goes in as a row vector with w = 1, so the translation row applies, and the result
    // is divided by its own w.
    const Vector4 c = rowTimesMatrix({point.x, point.y, point.z, 1.0f}, item.mTextureMatrix);
    return {c.x / c.w, c.y / c.w};
}

// Follows one projection from end to end: the query sent to the scene, the triangles returned, the
// pieces cut from them and the look copied to the item.
TEST_F(AdhesionGeneratorTest, AFloorOfTwoTrianglesTakesTheWholeSquareUnderTheDecal) {
    buildAdhesion();
    EXPECT_EQ(adhesion->mDrawCode, ParticleDrawCode::kAdhesion);
    EXPECT_EQ(cParticleGeneratorAdhesion::sDTI.parent(), &cParticleGeneratorPolygon::sDTI);
    EXPECT_EQ(cParticleGeneratorAdhesion::sDTI.category(), kMemEffect);
    // The square covers x from -0.7 to 1.3 and z from -0.6 to 0.4. It lies inside the floor and is
    // crossed by the diagonal x = z, so both triangles contribute.
    AdhesionParticle* p = decalAt({0.3f, 1.0f, -0.1f, 0.0f});
    ASSERT_NE(p, nullptr);
    p->mPattern.mFlags |= 0x100; // u flipped: the texture corners (1, 0) and (0, 1)
    // Two different values, so that the render word and the feature word checked below cannot be
    // mistaken for each other.
    p->mDrawKey[0] = 0x1234;
    p->mDrawKey[1] = 0x5678;
    // Queues the answer to the next box query, so it has to come before animate().
    mServices.boxResults.push_back({kFloorA, kFloorB});
    adhesion->animate();

    // The box runs from the particle down its axis over near..far, as wide as the square.
    ASSERT_EQ(mServices.boxQueries.size(), 1u);
    const effect_fixtures::BoxQuery& q = mServices.boxQueries[0];
    EXPECT_EQ(q.capacity,
              sEffect::kDefaultScratchSize / cParticleGeneratorAdhesion::kScratchBytesPerTriangle);
    // The range 0..5 below y = 1 has its middle at 1 - 2.5 = -1.5, and its half length 2.5 is the
    // third extent.
    EXPECT_NEAR(q.box.coord.m[3][0], 0.3f, 1e-5f);
    EXPECT_NEAR(q.box.coord.m[3][1], -1.5f, 1e-5f);
    EXPECT_NEAR(q.box.coord.m[3][2], -0.1f, 1e-5f);
    const f32 extent[3] = {q.box.extent.x, q.box.extent.y, q.box.extent.z};
    const f32 wanted[3] = {1.0f, 0.5f, 2.5f}; // across x, across z, along y
    // The world axis each row of the box should lie along: row 0 along x, row 1 along z, row 2
    // along y.
    const u32 worldAxis[3] = {0, 2, 1};
    for (u32 r = 0; r < 3; ++r) {
        // The sign is dropped because a box is the same with an axis reversed.
        EXPECT_NEAR(std::fabs(q.box.coord.m[r][worldAxis[r]]), 1.0f, 1e-5f) << r;
        EXPECT_NEAR(extent[r], wanted[r], 1e-5f) << r;
    }
    EXPECT_TRUE(q.normalFilter);
    // The filter direction is the direction of the cast, which runs against the +Y axis of the
    // code.
    EXPECT_NEAR(q.filterDir.y, -1.0f, 1e-6f);
    EXPECT_EQ(q.param.typeMask, (*mScope)->getCollisionMask());

    RecordingAdhesion* unit = unitOf(*p);
    ASSERT_NE(unit, nullptr);
    EXPECT_EQ(unit->getMoveLine(), kLines - 1); // the owner is in no line
    EXPECT_EQ(p->mTriangleCount, 2u);
    // In mode 0 all triangles share one item.
    EXPECT_EQ(unit->itemCount(), 1u);
    // The pool holds four pieces a triangle, 4 x 2 = 8. How many of them are in use depends on how
    // the square is cut, which is why the list is checked by area and not by length.
    EXPECT_EQ(unit->pieceCount(), 8u);
    const std::vector<const AdhesionPiece*> list = pieces(*unit);
    ASSERT_FALSE(list.empty());
    f32 total = 0.0f;
    for (const AdhesionPiece* piece : list) {
        for (const Vector4& c : piece->mVertex) {
            EXPECT_LE(std::fabs(c.x - 0.3f), 1.0f + 1e-4f);
            EXPECT_LE(std::fabs(c.z + 0.1f), 0.5f + 1e-4f);
            EXPECT_NEAR(c.y, 0.0f, 1e-6f);
        }
        EXPECT_NEAR(piece->mNormal.y, 1.0f, 1e-6f);
        total += area(*piece);
    }
    EXPECT_NEAR(total, 2.0f, 1e-3f); // the square's 2 x 1, split over the two triangles

    // The particle's look on its item; its corners span the texture.
    const AdhesionItem& item = *unit->item(0);
    EXPECT_EQ(item.mColor, 0xC0102030u);
    EXPECT_EQ(item.mUv0[0], 1.0f);
    EXPECT_EQ(item.mUv0[1], 0.0f);
    EXPECT_EQ(item.mUv1[0], 0.0f);
    EXPECT_EQ(item.mUv1[1], 1.0f);
    EXPECT_EQ(item.mFlags >> AdhesionItem::kVertexValueShift, 0x180u);
    EXPECT_EQ((item.mFlags >> AdhesionItem::kVertexByteShift) & 0xFFu, 9u);
    EXPECT_EQ(static_cast<u32>(item.mVertexWord), 0xABCD1234u);
    EXPECT_EQ(item.mRenderWord, p->mDrawKey[0]);
    EXPECT_EQ(item.mFeatureWord, p->mDrawKey[1]);
    EXPECT_EQ(item.mpTexture[0], static_cast<const rTexture*>(mTexture.get()));
    EXPECT_EQ(item.mpTexture[1], nullptr);
    // The particle's x and z plus the half sizes, (0.3 + 1, -0.1 + 0.5), is a corner of the
    // square. Each texture coordinate must then be 0 or 1; the check takes either, since only the
    // distance from the middle counts.
    const Float2 corner = textureAt(item, {1.3f, 0.0f, 0.4f, 0.0f});
    EXPECT_NEAR(std::fabs(corner.x - 0.5f), 0.5f, 1e-5f);
    EXPECT_NEAR(std::fabs(corner.y - 0.5f), 0.5f, 1e-5f);
}

// The first animate() is the birth projection. A particle that must be projected each time then
// adds one query in each of three steps, 1 + 3 = 4, while an unchanged one stays at 1.
TEST_F(AdhesionGeneratorTest, AParticleIsProjectedAtBirthAndAgainOnlyWhenItChangesTurnsOrTheBlockAsks) {
    struct Case {
        const char* what;
        u8 flags;
        f32 widthRate;
        f32 turnRate;
        u32 projections; // over the birth and three steps
    } cases[] = {
        {"never changes", 0, 0.0f, 0.0f, 1},
        {"+497 bit 0", 1, 0.0f, 0.0f, 4},
        {"grows", 0, 0.1f, 0.0f, 4},
        {"turns", 0, 0.0f, 0.05f, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Projection projection;
        projection.flags = c.flags;
        buildAdhesion(projection);
        AdhesionParticle* p = decalAt({0.0f, 1.0f, 0.0f, 0.0f});
        ASSERT_NE(p, nullptr);
        // The rate is set together with its state bit. In a row with rate 0 neither is touched, so
        // the particle stays as it was made.
        if (c.widthRate != 0.0f) {
            p->mWidthRate = c.widthRate;
            p->mParticleState |= PolygonState::kWidthGrows;
        }
        if (c.turnRate != 0.0f) {
            p->mRotationVelocity = {0.0f, c.turnRate, 0.0f, 0.0f};
            p->mParticleState |= cParticleGenerator::kStateVectorIntegrates;
        }
        // The services outlive the loop, so the queries of the earlier cases would otherwise be
        // counted too.
        mServices.boxQueries.clear();
        adhesion->animate();
        for (u32 i = 0; i < 3; ++i)
            step();
        EXPECT_EQ(mServices.boxQueries.size(), c.projections);
    }
}

// Looks at the state as spawning leaves it, before any decal pass. The mark for every step depends
// on the block's flag or on a real turning rate.
TEST_F(AdhesionGeneratorTest, ATurningParticleIsMarkedForEveryStepAtBirth) {
    struct Case {
        const char* what;
        u8 flags;
        // Above 0 the particles spin at that rate, and at 0 the spin flag is left out. For -1 the
        // flag is set but the rate written is max(-1, 0) = 0, so spinning alone must not mark the
        // particle.
        f32 turnRate;
        u8 state;
    } cases[] = {
        {"still", 0, 0.0f, AdhesionParticle::kProjectNext},
        {"+497 bit 0", 1, 0.0f, AdhesionParticle::kProjectNext | AdhesionParticle::kProjectEveryStep},
        {"turning", 0, 0.25f, AdhesionParticle::kProjectNext | AdhesionParticle::kProjectEveryStep},
        {"spinning at rate 0", 0, -1.0f, AdhesionParticle::kProjectNext},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        buildPolygon({kAdhesionKind, 0, kDownBits, false, [&](EflBuilder& b, u32 at) {
                          b.u8At(at, AdhesionBlock::kProjectFlags, c.flags);
                          // The y rate's base; a negative rate here stands for a spin of rate 0.
                          b.f32At(at, PolygonBlock::kVelocityRanges + 8, std::max(c.turnRate, 0.0f));
                          if (c.turnRate != 0.0f)
                              b.u8At(at, 27, 0x80); // the particles spin
                      }});
        adhesion = dynamic_cast<cParticleGeneratorAdhesion*>(gen);
        ASSERT_NE(adhesion, nullptr);
        auto* p = spawn<AdhesionParticle>(*adhesion);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->mAdhesionState, c.state);
        // Spawning projects nothing yet; the count is filled by the first decal pass.
        EXPECT_EQ(p->mTriangleCount, 0u);
    }
}

// The scene offers three triangles in each case, so the number kept comes from the limit and the
// room: min(3, limit, capacity) gives 0, 1, 2 and 0 over the rows.
TEST_F(AdhesionGeneratorTest, TheTriangleLimitAndTheScratchBoundWhatOneParticleCovers) {
    struct Case {
        const char* what;
        u8 limit;
        // At 52 bytes a triangle, 112 bytes hold two records with 8 bytes left over, and 48 bytes
        // hold none. The rows using the default size come first, because a size set by one row is
        // not put back for the next.
        u32 scratchBytes; // 0: the default slots
        u32 capacity;
        u16 count;
    } cases[] = {
        {"limit 0", 0, 0, sEffect::kDefaultScratchSize / 52, 0},
        {"limit 1", 1, 0, sEffect::kDefaultScratchSize / 52, 1},
        {"scratch for two", 16, 112, 2, 2},
        {"scratch for none", 16, 48, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        (*mScope)->mAdhesionDivideMax = c.limit;
        if (c.scratchBytes != 0)
            (*mScope)->allocScratch(c.scratchBytes);
        // Built after the limit is set: the generator carries the limit in mTriangleLimit, as the
        // next line checks.
        buildAdhesion();
        EXPECT_EQ(adhesion->mTriangleLimit, c.limit);
        AdhesionParticle* p = decalAt({0.3f, 1.0f, -0.2f, 0.0f});
        ASSERT_NE(p, nullptr);
        mServices.boxQueries.clear();
        mServices.boxResults.push_back({kFloorA, kFloorB, kFloorA});
        adhesion->animate();
        // Without room for one record the scene is not asked.
        ASSERT_EQ(mServices.boxQueries.size(), c.capacity != 0 ? 1u : 0u);
        if (c.capacity != 0) {
            EXPECT_EQ(mServices.boxQueries[0].capacity, c.capacity);
        }
        EXPECT_EQ(p->mTriangleCount, c.count);
        // The particle has a unit even when no triangle is kept; its piece pool is then empty.
        const uAdhesion& unit = *unitOf(*p);
        EXPECT_EQ(unit.pieceCount(), 4u * c.count);
        EXPECT_EQ(unit.pieceList() == nullptr, c.count == 0);
    }
}

// Checks the axis codes other than the +Y one used elsewhere. D is the axis of the code, the box
// lies along -D, and the second row of the box carries the decal's up.
TEST_F(AdhesionGeneratorTest, TheBoxRunsAlongTheAxisOfTheCodeWithTheDecalsUpAcrossIt) {
    struct Case {
        u32 code;
        Vector3 axis; // D: the projection runs against it
        Vector3 up;
    } cases[] = {
        {0, {1.0f, 0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 1.0f, 0.0f}},
        {3, {0.0f, -1.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 1.0f, 0.0f}},
        {4, {0.0f, 0.0f, 1.0f, 0.0f}, {0.0f, 1.0f, 0.0f, 0.0f}},
        {5, {0.0f, 0.0f, -1.0f, 0.0f}, {0.0f, 1.0f, 0.0f, 0.0f}},
        {6, {0.0f, 0.0f, 1.0f, 0.0f}, {0.0f, 1.0f, 0.0f, 0.0f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        // Only the low code changes; the order bits 0x600 stay the same for each row.
        buildAdhesion({0x600u | c.code});
        // Three different coordinates, so that a swapped axis shows in the centre of the box.
        ASSERT_NE(decalAt({1.0f, 2.0f, 3.0f, 0.0f}), nullptr);
        mServices.boxQueries.clear();
        adhesion->animate();
        ASSERT_EQ(mServices.boxQueries.size(), 1u);
        const ObbRecord& box = mServices.boxQueries[0].box;
        const Vector3 rowUp = xyzOf(matrixRow(box.coord, 1));
        const Vector3 rowDepth = xyzOf(matrixRow(box.coord, 2));
        EXPECT_NEAR(std::fabs(dot(rowUp, c.up)), 1.0f, 1e-5f);
        EXPECT_NEAR(std::fabs(dot(rowDepth, c.axis)), 1.0f, 1e-5f);
        EXPECT_NEAR(box.extent.y, 0.5f, 1e-5f);
        EXPECT_NEAR(box.extent.z, 2.5f, 1e-5f);
        // Centred half-way along the range, behind the particle along -D.
        EXPECT_NEAR(box.coord.m[3][0], 1.0f - 2.5f * c.axis.x, 1e-5f);
        // For code 3, D is (0, -1, 0) and the centre is at 2 + 2.5 = 4.5, above the particle: that
        // decal is cast upwards.
        EXPECT_NEAR(box.coord.m[3][1], 2.0f - 2.5f * c.axis.y, 1e-5f);
        EXPECT_NEAR(box.coord.m[3][2], 3.0f - 2.5f * c.axis.z, 1e-5f);
        EXPECT_NEAR(mServices.boxQueries[0].filterDir.x, -c.axis.x, 1e-6f);
        EXPECT_NEAR(mServices.boxQueries[0].filterDir.z, -c.axis.z, 1e-6f);
    }
}

// The same block is built twice and only the effect's omission mode differs. With omission the
// extra textures go, and the flip, mode, count and parameters that accompany them fall back to
// fixed values.
TEST_F(AdhesionGeneratorTest, TheSecondAndThirdTexturesBringTheFlipsAndPieceParametersUnlessOmitted) {
    for (const bool omit : {false, true}) {
        SCOPED_TRACE(omit ? "texture omission" : "three textures");
        // Held for the whole pass of the loop, so the texture exists while the effect that names
        // it is built and drawn from.
        effect_fixtures::HeldResource third = effect_fixtures::memoryTexture(kThirdTexture, 16, 16);
        ASSERT_TRUE(third);
        buildPolygon({kAdhesionKind, 0, kDownBits, false, [](EflBuilder& b, u32 at) {
                          b.f32At(at, AdhesionBlock::kDepth, 5.0f);
                          b.name(at, effect_fixtures::EflLayout::kParticleTexture0 + 64,
                                 billboard_test::kTextureName);
                          b.name(at, effect_fixtures::EflLayout::kParticleTexture0 + 128, kThirdTexture);
                          b.u8At(at, AdhesionBlock::kPieceMode, 7);
                          b.u8At(at, AdhesionBlock::kPieceValue, 12);
                          b.f32At(at, AdhesionBlock::kPieceParam, 2.5f);
                      }});
        adhesion = dynamic_cast<cParticleGeneratorAdhesion*>(gen);
        ASSERT_NE(adhesion, nullptr);
        ASSERT_NE(adhesion->mpElementInfo, nullptr);
        ASSERT_NE(adhesion->mpElementInfo->mpTexture[2], nullptr);
        adhesion->mpElementInfo->mDrawParam[0] = 1.0f;
        adhesion->mpElementInfo->mDrawParam[1] = 2.0f;
        adhesion->mpElementInfo->mDrawParam[2] = 3.0f;
        // Has to be set before animate(), which is where the items receive their look.
        mEffect->setFlag(uBaseEffect::kModeTextureOmit, omit);
        AdhesionParticle* p = decalAt({0.3f, 1.0f, -0.1f, 0.0f});
        ASSERT_NE(p, nullptr);
        // 256 leaves the low byte zero, so the vertex flag bit stays clear in both passes, while
        // the second byte sets the reverse tangent bit when textures are not omitted.
        p->mFlipCode = 256; // the second byte only
        mServices.boxResults.push_back({kFloorA});
        adhesion->animate();
        const AdhesionItem& item = *unitOf(*p)->item(0);
        EXPECT_EQ(item.mpTexture[0], static_cast<const rTexture*>(mTexture.get()));
        EXPECT_EQ(item.mpTexture[1], omit ? nullptr : static_cast<const rTexture*>(mTexture.get()));
        EXPECT_EQ(item.mpTexture[2], omit ? nullptr : static_cast<const rTexture*>(third.get()));
        EXPECT_EQ((item.mFlags & AdhesionItem::kVertexFlagBit) != 0, false);
        EXPECT_EQ((item.mFlags & AdhesionItem::kReverseTangentBit) != 0, !omit);
        EXPECT_EQ(item.mParam, omit ? 0.0f : 2.5f);
        // The mode 7 written in the block arrives as kModeMax; with omission the mode is 1
        // whatever the block says.
        EXPECT_EQ(item.mFlags & AdhesionItem::kModeMask, omit ? 1u : AdhesionItem::kModeMax);
        EXPECT_EQ(item.mCount, omit ? 16 : 12);
        EXPECT_EQ(item.mTexture2Params[0], omit ? 0.0f : 1.0f);
        EXPECT_EQ(item.mTexture2Params[1], omit ? 0.0f : 2.0f);
        // With omission the parameters are 0, 0 and 5 instead of the element's 1, 2 and 3.
        EXPECT_EQ(item.mTexture2Params[2], omit ? 5.0f : 3.0f);
    }
}

// One particle is projected three times with 3, 4 and 2 triangles. The pools grow from the first
// to the second and keep their size at the third, so the counts never go down here.
TEST_F(AdhesionGeneratorTest, ThePoolsGrowWithTheTrianglesFoundAndAreReusedOtherwise) {
    struct Case {
        // Mode 0 uses one item for all triangles and mode 1 one for each. Both need four pieces a
        // triangle: 12, then 16, then still 16 although two triangles need only 8.
        u8 mode;
        u32 items[3]; // after projections of 3, 4 and 2 triangles
        u32 pieces[3];
    } cases[] = {
        {0, {1, 1, 1}, {12, 16, 16}},
        {1, {3, 4, 4}, {12, 16, 16}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        Projection projection;
        projection.mode = c.mode;
        projection.flags = 1; // projected every step
        buildAdhesion(projection);
        AdhesionParticle* p = decalAt({0.3f, 1.0f, -0.1f, 0.0f});
        ASSERT_NE(p, nullptr);
        const u32 found[3] = {3, 4, 2};
        for (u32 i = 0; i < 3; ++i) {
            mServices.boxResults.push_back(std::vector<TriangleRecord>(found[i], kFloorA));
            // The same hit is queued for each projection, so one left over from an earlier pass
            // would give the same result. Mode 1 needs a hit to make pieces.
            ScriptedHit hit;
            hit.result = 1;
            hit.hitPos = {0.3f, 0.0f, -0.1f, 0.0f};
            hit.hitNormal = {0.0f, 1.0f, 0.0f, 0.0f};
            mServices.segmentResults.push_back(hit);
            adhesion->animate();
            EXPECT_EQ(p->mTriangleCount, found[i]) << i;
            EXPECT_EQ(unitOf(*p)->itemCount(), c.items[i]) << i;
            EXPECT_EQ(unitOf(*p)->pieceCount(), c.pieces[i]) << i;
        }
    }
}

// Draws the pieces into a recording batch and reads the colour adjustment from the state block of
// the first command, once with a parameter block in the effect data and once without.
TEST_F(AdhesionGeneratorTest, TheDrawParameterBlockGivesThePiecesTheirColourAdjustment) {
    // A camera 100 along +z looking back at the floor's pieces.
    batch_test::RecordingBatch recorder;
    batch_test::FixedView view(batch_test::viewFromHeight(0.0f, 100.0f),
                               batch_test::perspective(1.0f, 1000.0f));
    for (const bool block : {true, false}) {
        SCOPED_TRACE(block ? "with the block" : "without");
        constexpr u32 kBlockAt = 0x200;
        buildPolygon({kAdhesionKind, 0, kDownBits, false, [block](EflBuilder& b, u32 at) {
                          b.f32At(at, AdhesionBlock::kDepth, 5.0f);
                          if (!block)
                              return;
                          // Stores the offset of the parameter block. Its three values follow at
                          // +4, +8 and +12; when the offset is not written the generator has no
                          // such block.
                          b.u16At(at, ParticleBlock::kDrawParams, kBlockAt);
                          b.f32At(at, kBlockAt + 4, 0.1f);
                          b.f32At(at, kBlockAt + 8, 0.2f);
                          b.f32At(at, kBlockAt + 12, 0.3f);
                      }});
        adhesion = dynamic_cast<cParticleGeneratorAdhesion*>(gen);
        ASSERT_NE(adhesion, nullptr);
        AdhesionParticle* p = decalAt({0.3f, 1.0f, -0.1f, 0.0f});
        ASSERT_NE(p, nullptr);
        p->mDrawKey[1] = 0x80000; // a feature bit: the pieces take the constant block
        mServices.boxResults.push_back({kFloorA});
        adhesion->animate();
        // Drops commands recorded in the earlier pass, so that command 0 belongs to this drawing.
        recorder.clear();
        unitOf(*p)->drawPieces(view.draw(), 256);
        ASSERT_NE(recorder.commandCount(), 0u);
        const auto* features = static_cast<const PrimFeatureBlock*>(recorder.command(0).mpStateBlock);
        ASSERT_NE(features, nullptr);
        if (!block) {
            // The feature block is still there without parameters; just its pointer to the
            // adjustment is null.
            EXPECT_EQ(features->mpBlock658, nullptr);
            continue;
        }
        ASSERT_NE(features->mpBlock658, nullptr);
        // The drawing's order: the second, third and first value.
        EXPECT_FLOAT_EQ(features->mpBlock658[0], 0.2f);
        EXPECT_FLOAT_EQ(features->mpBlock658[1], 0.3f);
        EXPECT_FLOAT_EQ(features->mpBlock658[2], 0.1f);
    }
}

// Code 7 gives no direction to cast along. The scene is not asked, though triangles are waiting in
// the queue, and the particle still keeps a unit with no pieces.
TEST_F(AdhesionGeneratorTest, AnAxislessCodeProjectsNothing) {
    buildAdhesion({0x607});
    AdhesionParticle* p = decalAt({0.0f, 1.0f, 0.0f, 0.0f});
    ASSERT_NE(p, nullptr);
    mServices.boxResults.push_back({kFloorA, kFloorB});
    adhesion->animate();
    EXPECT_TRUE(mServices.boxQueries.empty());
    ASSERT_NE(unitOf(*p), nullptr);
    EXPECT_EQ(unitOf(*p)->pieceList(), nullptr);
    EXPECT_EQ(p->mTriangleCount, 0u);
}

TEST_F(AdhesionGeneratorTest, BetweenProjectionsOnlyTheLookOfTheItemsFollows) {
    buildAdhesion();
    AdhesionParticle* p = decalAt({0.3f, 1.0f, -0.2f, 0.0f});
    ASSERT_NE(p, nullptr);
    mServices.boxResults.push_back({kFloorA, kFloorB});
    adhesion->animate();
    const uAdhesion& unit = *unitOf(*p);
    const size_t before = pieces(unit).size();
    // Taken by value, because a second projection would write over the pieces it came from.
    const Vector4 corner = unit.pieceList()->mVertex[0];
    // Both entries are changed, so the new look and the new place are there whichever one is read.
    for (u32 h = 0; h < 2; ++h) {
        p->mColor[h] = 0x80FFEEDDu;
        p->mScalarA8[h] = 0x200;
        p->mPos[h] = {5.0f, 1.0f, 5.0f, 0.0f}; // moved without the step's changed flag
    }
    adhesion->animate();
    // Still the query of the first pass. The pieces stay where they were although the particle's
    // position is now far from the square they were cut for.
    EXPECT_EQ(mServices.boxQueries.size(), 1u);
    EXPECT_EQ(pieces(unit).size(), before);
    EXPECT_EQ(unit.pieceList()->mVertex[0].x, corner.x);
    EXPECT_EQ(unitOf(*p)->item(0)->mColor, 0x80FFEEDDu);
    EXPECT_EQ(unitOf(*p)->item(0)->mFlags >> AdhesionItem::kVertexValueShift, 0x200u);
}

// In this mode the scene is first asked for a hit along the cast, and the decal is then turned
// from -D onto the normal of that hit. The turn is checked through the texture matrix: where the
// middle and the top edge land on the face.
TEST_F(AdhesionGeneratorTest, OneProjectionATriangleTurnsTheDecalOntoTheFaceHalfWayRoundWhenOpposite) {
    const f32 h = 0.70710677f;
    struct Case {
        const char* what;
        Vector3 normal;
        f32 yaw;    // the particle's turn about y
        // For the 45 degree row, -D . normal = -0.707, an angle of 135 degrees. Turning the up (0,
        // 0, 1) by that angle about -x gives (0, 0.707, -0.707).
        Vector3 up; // the decal's up on the face, worked out by hand; zero: the particle's up turned back
    } cases[] = {
        // -D = (0, -1, 0) against (0, 1, 0): the half turn about z, the axis across -D from +X,
        // which keeps an up of +z.
        {"opposite", {0.0f, 1.0f, 0.0f, 0.0f}, 0.0f, {0.0f, 0.0f, 1.0f, 0.0f}},
        // The particle turned a quarter about y has its up along x: the half turn reverses it.
        {"opposite, turned", {0.0f, 1.0f, 0.0f, 0.0f}, 1.5707964f, {}},
        // 135 degrees about -x.
        {"at 45 degrees", {0.0f, h, h, 0.0f}, 0.0f, {0.0f, h, -h, 0.0f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Projection projection;
        projection.mode = 1;
        buildAdhesion(projection);
        AdhesionParticle* p = decalAt({0.3f, 1.0f, -0.2f, 0.0f});
        ASSERT_NE(p, nullptr);
        p->mRotation[0] = p->mRotation[1] = {0.0f, c.yaw, 0.0f, 0.0f};
        Vector3 up = c.up;
        // The expected up is taken from the particle's own matrix, so the row does not depend on
        // which way along x a quarter turn points. The check in between makes sure that it does
        // lie along x before it is reversed.
        if (length(up) == 0.0f) {
            Matrix44 m;
            buildParticleMatrix(*adhesion, m, p->mFrameFlags, {0.0f, c.yaw, 0.0f, 0.0f},
                                {0.0f, 0.0f, 1.0f, 0.0f}, 1.0f);
            const Vector3 own = rowTimes({0.0f, 0.0f, 1.0f, 0.0f}, m, false);
            ASSERT_NEAR(std::fabs(own.x), 1.0f, 1e-5f);
            up = scale(own, -1.0f);
        }
        mServices.boxResults.push_back({kFloorA});
        ScriptedHit hit;
        hit.result = 1;
        hit.hitPos = {0.3f, 0.0f, -0.2f, 0.0f};
        // The normal is that of the scripted hit. Floor A lies flat in each case, so the 45 degree
        // row shows that the turn follows the hit and not the triangle found by the box.
        hit.hitNormal = c.normal;
        mServices.segmentResults.push_back(hit);
        mServices.segmentQueries.clear();
        adhesion->animate();

        // Cast from the particle along -D over near..far.
        ASSERT_EQ(mServices.segmentQueries.size(), 1u);
        EXPECT_NEAR(mServices.segmentQueries[0].start.y, 1.0f, 1e-6f);
        // The far end is 1 - 5 = -4.
        EXPECT_NEAR(mServices.segmentQueries[0].end.y, -4.0f, 1e-6f);
        // The box of a projection per triangle is 1/sqrt(2) of the square.
        ASSERT_FALSE(mServices.boxQueries.empty());
        // The last query is the one of this case, since the box queries are not cleared between
        // cases.
        EXPECT_NEAR(mServices.boxQueries.back().box.extent.x, h, 1e-5f);

        const uAdhesion& unit = *unitOf(*p);
        ASSERT_EQ(unit.itemCount(), 1u);
        const AdhesionItem& item = *const_cast<uAdhesion&>(unit).item(0);
        const Vector3 x{0.3f, 0.0f, -0.2f, 0.0f};
        const Float2 centre = textureAt(item, x);
        EXPECT_NEAR(centre.x, 0.5f, 1e-4f);
        EXPECT_NEAR(centre.y, 0.5f, 1e-4f);
        // Half the height (0.5) up the turned up axis is the top edge.
        const Float2 top = textureAt(item, add(x, scale(up, 0.5f)));
        // The middle is at (0.5, 0.5), so half the height upwards must reach v = 0. A decal turned
        // the wrong way round would give v = 1 at this point.
        EXPECT_NEAR(top.x, 0.5f, 1e-4f);
        EXPECT_NEAR(top.y, 0.0f, 1e-4f);
        // The item's direction is the normal of the hit, not the axis of the code.
        EXPECT_NEAR(item.mDirection.x, c.normal.x, 1e-5f);
        EXPECT_NEAR(item.mDirection.y, c.normal.y, 1e-5f);
        EXPECT_NEAR(item.mDirection.z, c.normal.z, 1e-5f);
        EXPECT_FALSE(pieces(unit).empty());
    }
}

// The triangle named by the hit is moved to the front, and items are handed out from the highest
// index down. The index of floor B's item therefore tells whether B was treated first.
TEST_F(AdhesionGeneratorTest, TheHitTriangleGoesFirstWhenFoundAndNothingIsMadeWithoutAHit) {
    struct Case {
        const char* what;
        bool hit;
        bool names;       // the hit names floor B
        // When B is named it is first of two and gets item 1. When no triangle is named the order
        // found stays A, B, so A gets item 1 and B item 0.
        s32 itemOfFloorB; // -1: no pieces at all
    } cases[] = {
        {"hit names B", true, true, 1}, // the first item handed out is the highest
        {"hit names none", true, false, 0},
        {"no hit", false, false, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Projection projection;
        projection.mode = 1;
        buildAdhesion(projection);
        AdhesionParticle* p = decalAt({0.3f, 1.0f, -0.2f, 0.0f});
        ASSERT_NE(p, nullptr);
        mServices.boxResults.push_back({kFloorA, kFloorB});
        if (c.hit) {
            ScriptedHit hit;
            hit.result = 1;
            hit.hitPos = {0.3f, 0.0f, -0.2f, 0.0f};
            hit.hitNormal = {0.0f, 1.0f, 0.0f, 0.0f};
            if (c.names)
                hit.triangle = {kFloorB.p0, kFloorB.p1, kFloorB.p2};
            mServices.segmentResults.push_back(hit);
        }
        adhesion->animate();
        uAdhesion& unit = *unitOf(*p);
        // Without a hit the triangles are still counted, but no pieces are made from them.
        EXPECT_EQ(p->mTriangleCount, 2u);
        const std::vector<const AdhesionPiece*> list = pieces(unit);
        if (c.itemOfFloorB < 0) {
            EXPECT_TRUE(list.empty());
            continue;
        }
        ASSERT_EQ(unit.itemCount(), 2u);
        ASSERT_FALSE(list.empty());
        for (const AdhesionPiece* piece : list) {
            // The item a piece points at is the only link back to its triangle, so the side of the
            // diagonal is checked against it.
            const bool onB = piece->mpItem == unit.item(c.itemOfFloorB);
            for (const Vector4& v : piece->mVertex) {
                // On B x - z is at least 0 and on A at most 0. The tolerance is for pieces that
                // touch the shared diagonal.
                if (onB)
                    EXPECT_GE(v.x - v.z, -1e-4f);
                else
                    EXPECT_LE(v.x - v.z, 1e-4f);
            }
        }
    }
}

TEST_F(AdhesionGeneratorTest, TheHitTriangleIsTheOneWithAllNineCoordinatesEqual) {
    // Floor B with its first corner lifted: it shares two corners with B and comes first.
    const TriangleRecord lifted{{-2.0f, 1.0f, -2.0f, 0.0f}, kFloorB.p1, kFloorB.p2};
    Projection projection;
    projection.mode = 1;
    buildAdhesion(projection);
    AdhesionParticle* p = decalAt({0.3f, 1.0f, -0.1f, 0.0f});
    ASSERT_NE(p, nullptr);
    // The lifted triangle comes first, so matching on two corners, or not matching at all, would
    // leave it in front and give it item 1. Only a full match brings floor B there.
    mServices.boxResults.push_back({lifted, kFloorB});
    ScriptedHit hit;
    hit.result = 1;
    hit.hitPos = {0.3f, 0.0f, -0.1f, 0.0f};
    hit.hitNormal = {0.0f, 1.0f, 0.0f, 0.0f};
    hit.triangle = {kFloorB.p0, kFloorB.p1, kFloorB.p2};
    mServices.segmentResults.push_back(hit);
    adhesion->animate();
    uAdhesion& unit = *unitOf(*p);
    ASSERT_EQ(unit.itemCount(), 2u);
    // Both kinds are counted because the check in the loop would also hold if one of the triangles
    // had given no pieces. Within the square the lifted one is at least (2 - 1.3) / 4 = 0.175
    // high, so its pieces cannot pass for flat ones.
    u32 onFloor = 0, lifting = 0;
    for (const AdhesionPiece* piece : pieces(unit)) {
        bool flat = true;
        for (const Vector4& v : piece->mVertex)
            flat = flat && std::fabs(v.y) < 1e-5f;
        // The first item handed out (the highest) is the hit triangle's: floor B, flat.
        EXPECT_EQ(flat, piece->mpItem == unit.item(1));
        ++(flat ? onFloor : lifting);
    }
    EXPECT_NE(onFloor, 0u);
    EXPECT_NE(lifting, 0u);
}

// Goes through the ways in which a particle can fail to get a unit. The outcome is the same for
// each: the particle is gone after the pass and no box query was made for it.
TEST_F(AdhesionGeneratorTest, WithoutAUnitTheParticleIsFreedAtTheNextDecalPass) {
    struct Case {
        const char* what;
        u32 drawFlags;
        // A counted unit is made while the count is below the limit, 1 of 2, and refused at 2 of
        // 2. An uncounted one is made although the budget is spent.
        u32 limit, count; // of the counted budget
        bool refuse;      // the creator has no memory
        bool hooks;
        bool unitManager;
        bool made;
    } cases[] = {
        {"counted, room", cParticleGeneratorAdhesion::kFlagCountedUnits, 2, 1, false, true, true, true},
        {"counted, budget spent", cParticleGeneratorAdhesion::kFlagCountedUnits, 2, 2, false, true, true,
         false},
        {"uncounted, budget spent", 0, 2, 2, false, true, true, true},
        {"no memory", 0, 2, 0, true, true, true, false},
        {"no creator", 0, 2, 0, false, false, true, false},
        {"no unit manager", 0, 2, 0, false, true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Projection projection;
        projection.drawFlags = c.drawFlags;
        buildAdhesion(projection);
        (*mScope)->mAdhesionLimitMax = c.limit;
        (*mScope)->mAdhesionLimitCount = c.count;
        mLog.refuse = c.refuse;
        mLog.made.clear();
        if (!c.hooks)
            setAdhesionUnitHooks(nullptr);
        // The manager is taken away for this one pass and put back right after it, so the next
        // case starts with it again.
        sUnit* units = sUnit::mpInstance;
        if (!c.unitManager)
            sUnit::mpInstance = nullptr;
        AdhesionParticle* p = decalAt({0.0f, 1.0f, 0.0f, 0.0f});
        ASSERT_NE(p, nullptr);
        mServices.boxQueries.clear();
        adhesion->animate();
        sUnit::mpInstance = units;
        setAdhesionUnitHooks(&kRecordingHooks);
        mLog.refuse = false;

        // The case has a single particle, so an empty active list means that it was freed.
        EXPECT_EQ(adhesion->mpActiveHead != nullptr, c.made);
        EXPECT_EQ(mServices.boxQueries.size(), c.made ? 1u : 0u);
        if (c.made) {
            ASSERT_EQ(mLog.made.size(), 1u);
            EXPECT_EQ(mLog.made[0]->counted, c.drawFlags != 0);
            EXPECT_EQ(mLog.made[0]->owner, mEffect.get());
            EXPECT_EQ(p->mpUnit, mLog.made[0]);
        }
        // A unit that could not be added was not kept (ASan sees none leak).
    }
}

TEST_F(AdhesionGeneratorTest, TheRegisteredUnitsAreCountedPoolsFollowingTheOwnerUntilTheBudgetIsSpent) {
    // Replaces the recording hooks, so the units of this test are not RecordingAdhesion objects
    // and unitOf must not be used on them.
    installSynchroAdhesionHooks();
    Projection projection;
    projection.drawFlags = cParticleGeneratorAdhesion::kFlagCountedUnits;
    buildAdhesion(projection);
    (*mScope)->mAdhesionLimitMax = 1;
    (*mScope)->mAdhesionLimitCount = 0;
    AdhesionParticle* first = decalAt({0.0f, 1.0f, 0.0f, 0.0f});
    ASSERT_NE(first, nullptr);
    mServices.boxResults.push_back({kFloorA, kFloorB});
    adhesion->animate();
    auto* unit = dynamic_cast<uSynchroAdhesion*>(first->mpUnit);
    ASSERT_NE(unit, nullptr);
    EXPECT_EQ(unit->mLink.mFollowed.get(), mEffect.get());
    EXPECT_EQ(unit->mCounted, 1u);
    // Creating the unit raised the count from 0 to 1, which spends the budget of 1.
    EXPECT_EQ((*mScope)->mAdhesionLimitCount, 1u);
    f32 covered = 0.0f;
    for (const AdhesionPiece* q : pieces(*unit))
        covered += area(*q);
    EXPECT_NEAR(covered, 2.0f, 1e-4f) << "the whole square on the floor";

    // The budget is spent: the next particle gets no unit and is freed.
    AdhesionParticle* second = decalAt({1.0f, 1.0f, 0.0f, 0.0f});
    ASSERT_NE(second, nullptr);
    adhesion->animate();
    u32 live = 0;
    for (const ParticleRecord* r = adhesion->mpActiveHead; r != nullptr; r = r->mpNext)
        ++live;
    // The first particle keeps its unit; the failed attempt frees the second and leaves the count
    // at 1.
    EXPECT_EQ(live, 1u);
    EXPECT_EQ((*mScope)->mAdhesionLimitCount, 1u);
    setAdhesionUnitHooks(&kRecordingHooks);
}

// Checks what a unit takes over from the effect when it is made and on later passes: the line,
// light value, flags, factors, position and culling distance.
TEST_F(AdhesionGeneratorTest, TheUnitFollowsTheOwnersLineAndTakesItsFlagsFactorsAndCullingDistance) {
    Projection projection;
    projection.lightValue = 0x5;
    buildAdhesion(projection);
    // The line after the owner's, and the last line for an owner already there.
    for (const u32 line : {kLines - 1, 2u}) {
        SCOPED_TRACE(line);
        // Removed first, so the owner is in one line at a time.
        mUnits->remove(mEffect.get());
        ASSERT_TRUE(mUnits->add(line, mEffect.get()));
        AdhesionParticle* q = decalAt({0.0f, 1.0f, 0.0f, 0.0f});
        ASSERT_NE(q, nullptr);
        adhesion->animate();
        ASSERT_NE(unitOf(*q), nullptr);
        EXPECT_EQ(unitOf(*q)->getMoveLine(), std::min(line + 1, kLines - 1));
        // Clears the particle of this pass, so the next one begins with a new particle and a new
        // unit.
        adhesion->freeAllParticles();
    }
    // The units of the loop are dropped from the log, so the count of 2 at the end covers one unit
    // and its replacement.
    mLog.made.clear();
    mEffect->setCullingGroup(3);
    (*mScope)->setCullDist(40.0f, 3);
    mEffect->setTransparency(0.25f);
    AdhesionParticle* p = decalAt({0.0f, 1.0f, 0.0f, 0.0f});
    ASSERT_NE(p, nullptr);
    adhesion->animate();
    RecordingAdhesion* unit = unitOf(*p);
    ASSERT_NE(unit, nullptr);
    EXPECT_EQ(unit->getMoveLine(), 3u);
    EXPECT_EQ(unit->lightGroup(), 0x5u);
    EXPECT_EQ(unit->flagsFrom, mEffect.get());
    EXPECT_EQ(unit->factors[7], 0.25f);
    EXPECT_EQ(unit->link.mDistanceTest, 1u);
    // The link keeps the squared distance: 40 x 40 = 1600.
    EXPECT_EQ(unit->link.mDistanceLimitSq, 1600.0f);
    const Vector4 slot = adhesion->slotPosition();
    EXPECT_EQ(unit->link.mPosition.x, slot.x);
    EXPECT_EQ(unit->link.mPosition.w, 0.0f);

    // The same unit the next frame; culling group 8 names no distance.
    mEffect->setCullingGroup(8);
    adhesion->animate();
    EXPECT_EQ(p->mpUnit, unit);
    // The link is refreshed on the later pass too, so a test switched on earlier is switched off
    // again on the same unit.
    EXPECT_EQ(unit->link.mDistanceTest, 0u);
    // A killed unit is replaced.
    unit->kill();
    adhesion->animate();
    EXPECT_NE(p->mpUnit, unit);
    EXPECT_EQ(mLog.made.size(), 2u);
    // TearDown destroys the effect before the unit manager, so the effect must not remain in one
    // of its lines.
    mUnits->remove(mEffect.get());
}

TEST(AdhesionShapeInfo, OnlyTheValidPartsReachTheBoundsAndTheOthersAreCleared) {
    cParticleGenerator::ShapeInfo shape;
    // The w of 9 on each vector is a marker: it must come out as 0 in the bounds.
    shape.mCentre = {1.0f, 2.0f, 3.0f, 9.0f};
    shape.mBoxA = {-1.0f, -1.0f, -1.0f, 9.0f};
    shape.mBoxB = {1.0f, 1.0f, 1.0f, 9.0f};
    shape.mRadius = 4.0f;
    shape.mDistanceSq = 100.0f;
    shape.mCullMode = 2;
    SynchroBounds bounds;
    // Two tests are already on in the target, to show that the copy switches off the parts the
    // shape does not have and does not merely leave them alone.
    bounds.mBoxTest = 1;
    bounds.mDistanceTest = 1;
    shape.mSphereValid = 1;
    copyShapeInfo(bounds, shape);
    EXPECT_EQ(bounds.mSphereTest, 1u);
    EXPECT_EQ(bounds.mBoxTest, 0u);
    EXPECT_EQ(bounds.mDistanceTest, 0u);
    EXPECT_EQ(bounds.mMode, 2u);
    EXPECT_EQ(bounds.mRadius, 4.0f);
    EXPECT_EQ(bounds.mCentre.w, 0.0f);

    // The same bounds are filled again, so the sphere test set by the first copy now has to go
    // back to 0.
    shape.mSphereValid = 0;
    shape.mBoxValid = 1;
    shape.mDistanceValid = 1;
    copyShapeInfo(bounds, shape);
    EXPECT_EQ(bounds.mSphereTest, 0u);
    EXPECT_EQ(bounds.mBoxTest, 1u);
    EXPECT_EQ(bounds.mDistanceTest, 1u);
    // mBoxB becomes the upper corner and mBoxA the lower one.
    EXPECT_EQ(bounds.mBoxMax.x, 1.0f);
    EXPECT_EQ(bounds.mBoxMin.w, 0.0f);
    // The shape's distance is already squared and is copied unchanged.
    EXPECT_EQ(bounds.mDistanceLimitSq, 100.0f);
}

} // namespace adhesion_generator_test
