// The shape-pair dispatch over 4,096 seeded pairs of shape objects (sphere, capsule, box and
// oriented box, against those and triangles): isHitGeometry and checkContactGeometry against the
// bound pair routine called directly through one function pointer per pair. The dispatch's own
// cost is the partner's kind switch and the slot's virtual call.
#include "engine/geometry/box_box_contacts.h"
#include "engine/geometry/box_contacts.h"
#include "engine/geometry/box_overlaps.h"
#include "engine/geometry/dynamic_bvh.h"
#include "engine/geometry/geom_contact.h"
#include "engine/geometry/geometry_overlaps.h"
#include "engine/geometry/geometry_shapes.h"
#include "engine/geometry/sphere_capsule_contacts.h"
#include "engine/geometry/tests/shape_test_records.h"
#include "engine/geometry/triangle_box_contacts.h"
#include "engine/geometry/triangle_contacts.h"
#include "engine/geometry/triangle_overlaps.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <vector>

namespace {

// Kinds repeat every 20 pairs, four for the first shape times five for its partner. 4096 is 204
// rounds of 20 and 16 more, so each combination comes 205 times, or 204 with a triangle as
// partner.
constexpr u32 kPairs = 4096;

using Direct = bool (*)(const DvGeometry& a, const DvGeometry& b, GeomContact* out);

// The routine each (this kind, partner kind) slot is bound to, with this shape's record out.
Direct directFor(u32 a, u32 b, bool contact) {
// Each use expands to an if that returns, so directFor is a chain of tests. It runs while the
// pairs are made, outside the timed loops. The two lambdas have different types, so each is
// converted to Direct for the conditional to have one type; that works only while they capture
// nothing.
#define PAIR(KA, KB, HIT, CONTACT)                                                                           \
    if (a == KA && b == KB)                                                                                  \
        return contact ? Direct([](const DvGeometry& x, const DvGeometry& y, GeomContact* out) {             \
            (void)out;                                                                                       \
            return CONTACT;                                                                                  \
        })                                                                                                   \
                       : Direct([](const DvGeometry& x, const DvGeometry& y, GeomContact* out) {             \
                             (void)out;                                                                      \
                             return HIT;                                                                     \
                         });
// These casts check nothing. They hold because PAIR has already matched both kinds, so x and y
// must be read with the macros of the kinds named first and second in the same entry.
#define SPH(g) (*static_cast<const SphereRecord*>((g).shapeData()))
#define CAP(g) (*static_cast<const CapsuleRecord*>((g).shapeData()))
#define BOX(g) (*static_cast<const AabbRecord*>((g).shapeData()))
#define OBB(g) (*static_cast<const ObbRecord*>((g).shapeData()))
#define TRI(g) (*static_cast<const TriangleRecord*>((g).shapeData()))
    namespace G = GeomType;
    // The contact routines take their shapes in one fixed order and give two record slots in that
    // same order. Where x has to be passed second, out moves to the second slot as well: sphere
    // against capsule calls contactCapsuleSphere(y, x, nullptr, out). The record is thus x's in
    // every entry, and the partner's is not asked for.
    PAIR(G::Sphere, G::Sphere, isHitSphereSphere(SPH(x), SPH(y)),
         contactSphereSphere(SPH(x), SPH(y), out, nullptr))
    PAIR(G::Sphere, G::Capsule, isHitCapsuleSphere(CAP(y), SPH(x)),
         contactCapsuleSphere(CAP(y), SPH(x), nullptr, out))
    PAIR(G::Sphere, G::AABB, isHitAABBSphere(BOX(y), SPH(x)), contactSphereAABB(SPH(x), BOX(y), out, nullptr))
    PAIR(G::Sphere, G::OBB, isHitSphereOBB(SPH(x), OBB(y)), contactOBBSphere(OBB(y), SPH(x), nullptr, out))
    PAIR(G::Sphere, G::Triangle, isHitTriangleSphere(TRI(y), SPH(x)),
         contactTriangleSphere(TRI(y), SPH(x), nullptr, out))
    PAIR(G::Capsule, G::Sphere, isHitCapsuleSphere(CAP(x), SPH(y)),
         contactCapsuleSphere(CAP(x), SPH(y), out, nullptr))
    PAIR(G::Capsule, G::Capsule, isHitCapsuleCapsule(CAP(x), CAP(y)),
         contactCapsuleCapsule(CAP(x), CAP(y), out, nullptr))
    PAIR(G::Capsule, G::AABB, isHitCapsuleAABB(CAP(x), BOX(y)),
         contactAABBCapsule(BOX(y), CAP(x), nullptr, out))
    PAIR(G::Capsule, G::OBB, isHitCapsuleOBB(CAP(x), OBB(y)), contactOBBCapsule(OBB(y), CAP(x), nullptr, out))
    PAIR(G::Capsule, G::Triangle, isHitTriangleCapsule(TRI(y), CAP(x)),
         contactTriangleCapsule(TRI(y), CAP(x), nullptr, out))
    PAIR(G::AABB, G::Sphere, isHitAABBSphere(BOX(x), SPH(y)), contactSphereAABB(SPH(y), BOX(x), nullptr, out))
    PAIR(G::AABB, G::Capsule, isHitCapsuleAABB(CAP(y), BOX(x)),
         contactAABBCapsule(BOX(x), CAP(y), out, nullptr))
    PAIR(G::AABB, G::AABB, isHitAABBAABB(BOX(x), BOX(y)), contactAABBAABB(BOX(x), BOX(y), out, nullptr))
    PAIR(G::AABB, G::OBB, isHitAABBOBB(BOX(x), OBB(y)), contactAABBOBB(BOX(x), OBB(y), out, nullptr))
    PAIR(G::AABB, G::Triangle, isHitTriangleAABB(TRI(y), BOX(x)),
         contactTriangleAABB(TRI(y), BOX(x), nullptr, out))
    PAIR(G::OBB, G::Sphere, isHitOBBSphere(OBB(x), SPH(y)), contactOBBSphere(OBB(x), SPH(y), out, nullptr))
    PAIR(G::OBB, G::Capsule, isHitOBBCapsule(OBB(x), CAP(y)), contactOBBCapsule(OBB(x), CAP(y), out, nullptr))
    PAIR(G::OBB, G::AABB, isHitOBBAABB(OBB(x), BOX(y)), contactAABBOBB(BOX(y), OBB(x), nullptr, out))
    PAIR(G::OBB, G::OBB, isHitOBBOBB(OBB(x), OBB(y)), contactOBBOBB(OBB(x), OBB(y), out, nullptr))
    PAIR(G::OBB, G::Triangle, isHitTriangleOBB(TRI(y), OBB(x)),
         contactTriangleOBB(TRI(y), OBB(x), nullptr, out))
#undef PAIR
#undef SPH
#undef CAP
#undef BOX
#undef OBB
#undef TRI
    return nullptr;
}

// Deletes through the base pointer whichever shape class was made, which the language allows only
// if DvGeometry has a virtual destructor.
struct ShapeDeleter {
    void operator()(DvGeometry* g) const { delete g; }
};

// Four parallel vectors of kPairs entries: index i gives both shapes and the two routines picked
// for their kinds, so they must grow together. The shapes are owned here.
struct Pairs {
    std::vector<std::unique_ptr<DvGeometry, ShapeDeleter>> a, b;
    std::vector<Direct> hit, contact;
};

Vector3 vec(f32 x, f32 y, f32 z) {
    return {x, y, z, 0.0f};
}

// Built on the first call and kept to the end of the program. Each benchmark calls it before its
// timed loop, so the building is not measured and all four run over the very same shapes.
const Pairs& pairs() {
    static const Pairs all = [] {
        Pairs p;
        std::mt19937 rng(4096);
        std::uniform_real_distribution<f32> unit(-1.0f, 1.0f), size(0.2f, 1.2f);
        auto point = [&](f32 s) { return vec(s * unit(rng), s * unit(rng), s * unit(rng)); };
        auto shape = [&](u32 kind) -> DvGeometry* {
            // Centres lie within 2 of the origin on each axis, so two can be almost 7 apart, while
            // two sphere radii add up to 2.4 at most. That leaves room for both hits and misses.
            const Vector3 c = point(2.0f);
            switch (kind) {
            case 0: {
                auto* s = new DvGeomSphere;
                s->mSphere = {Float3{c.x, c.y, c.z}, size(rng)};
                return s;
            }
            case 1: {
                auto* s = new DvGeomCapsule;
                const Vector3 h = point(0.8f);
                // The ends lie at equal distances on both sides of c, so c stays the middle of the
                // capsule.
                s->mCapsule = {sub(c, h), add(c, h), size(rng)};
                return s;
            }
            case 2: {
                auto* s = new DvGeomAABB;
                // The half sizes are at least 0.2, so the first corner is below the second on
                // every axis and the box is never empty or inverted.
                const Vector3 h = vec(size(rng), size(rng), size(rng));
                s->mAABB = {sub(c, h), add(c, h)};
                return s;
            }
            case 3: {
                auto* s = new DvGeomOBB;
                s->mOBB = geom_test::axisBox(c, vec(size(rng), size(rng), size(rng)));
                return s;
            }
            // Kind 4, which only a partner can get, since the first shape's kind is i % 4. Each
            // corner is drawn on its own around c.
            default: {
                auto* s = new DvGeomTriangle;
                s->mTriangle = {add(c, point(1.5f)), add(c, point(1.5f)), add(c, point(1.5f))};
                return s;
            }
            }
        };
        // For i = 7 the first kind is 7 % 4 = 3, an oriented box, and the partner's is (7 / 4) % 5
        // = 1, a capsule. Triangles first come as partners at i = 16.
        for (u32 i = 0; i < kPairs; ++i) {
            DvGeometry* a = shape(i % 4);
            DvGeometry* b = shape((i / 4) % 5);
            // The lookup uses the shapes' own mType, not the local kind numbers, so the order of
            // the switch above need not follow GeomType. A new kind here needs its PAIR entries
            // too: without them directFor returns null and the direct benchmarks would call it.
            p.hit.push_back(directFor(a->mType, b->mType, false));
            p.contact.push_back(directFor(a->mType, b->mType, true));
            // The vectors take over the raw pointers here.
            p.a.emplace_back(a);
            p.b.emplace_back(b);
        }
        return p;
    }();
    return all;
}

// One iteration runs all 4096 pairs, so the time shown is for the whole batch, while the item rate
// counts single pairs. The sum of hits is used after the loop so that the compiler can't drop the
// calls.
void BM_IsHitGeometry(benchmark::State& state) {
    const Pairs& p = pairs();
    u32 hits = 0;
    for (auto _ : state)
        for (u32 i = 0; i < kPairs; ++i)
            hits += p.a[i]->isHitGeometry(p.b[i].get()) ? 1 : 0;
    benchmark::DoNotOptimize(hits);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kPairs);
}
BENCHMARK(BM_IsHitGeometry);

// The baseline for BM_IsHitGeometry: the same pairs, with the routine already chosen. The
// difference between the two times is what the dispatch adds. The null record is fine because the
// hit lambdas ignore it.
void BM_IsHitDirect(benchmark::State& state) {
    const Pairs& p = pairs();
    u32 hits = 0;
    for (auto _ : state)
        for (u32 i = 0; i < kPairs; ++i)
            hits += p.hit[i](*p.a[i], *p.b[i], nullptr) ? 1 : 0;
    benchmark::DoNotOptimize(hits);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kPairs);
}
BENCHMARK(BM_IsHitDirect);

// One record serves all pairs and is not read between them; it is kept alive after the loop so
// that the writes to it count as used.
void BM_CheckContactGeometry(benchmark::State& state) {
    const Pairs& p = pairs();
    u32 hits = 0;
    GeomContact out;
    for (auto _ : state)
        for (u32 i = 0; i < kPairs; ++i)
            hits += p.a[i]->checkContactGeometry(p.b[i].get(), &out) ? 1 : 0;
    benchmark::DoNotOptimize(hits);
    benchmark::DoNotOptimize(out);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kPairs);
}
BENCHMARK(BM_CheckContactGeometry);

// The baseline for BM_CheckContactGeometry, also filling only the first shape's record, so that
// both do the same contact work.
void BM_CheckContactDirect(benchmark::State& state) {
    const Pairs& p = pairs();
    u32 hits = 0;
    GeomContact out;
    for (auto _ : state)
        for (u32 i = 0; i < kPairs; ++i)
            hits += p.contact[i](*p.a[i], *p.b[i], &out) ? 1 : 0;
    benchmark::DoNotOptimize(hits);
    benchmark::DoNotOptimize(out);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kPairs);
}
BENCHMARK(BM_CheckContactDirect);

} // namespace

BENCHMARK_MAIN();
