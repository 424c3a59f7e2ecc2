// The cube-map lights: the cube map they hold and the coefficients they copy from it, the
// harmonics they add and how the limited kinds fade them, the cuboid's box and its centre
// adjustment, bounds, the origin shift and the property lists.

#include "engine/app/tests/resource_test_support.h"
#include "engine/core/math/vector_math.h"
#include "engine/core/reflection/property_list.h"
#include "engine/render/device/texture_resource.h"
#include "engine/render/tests/scene_selection_support.h"
#include "engine/scene/lighting/cube_map_lights.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

namespace {

constexpr u32 kPackedHarmonicsParam = 516; // words 8-35: the packed harmonics
const char* const kKinds[] = {"uCubeMapLight", "uPointCubeMapLight", "uCapsuleCubeMapLight",
                              "uCuboidCubeMapLight"};

// A light made as scene data makes it: by name through the class registry.
template <class Light> std::unique_ptr<Light> make(const char* name) {
    // The search starts below uLight, so a name registered outside that branch is not found. The
    // checks are EXPECT and not ASSERT because ASSERT cannot be used in a function that returns a
    // value; the null return lets the caller stop instead. The caller owns the light.
    DvDTI* dti = uLight::sDTI.findDescendant(name);
    EXPECT_NE(dti, nullptr) << name;
    if (dti == nullptr)
        return nullptr;
    DvObject* object = dti->newInstance();
    EXPECT_NE(object, nullptr) << name;
    EXPECT_TRUE(object == nullptr || object->isKindOf(&Light::sDTI)) << name;
    return std::unique_ptr<Light>(static_cast<Light*>(object));
}

// A cube texture whose 27 coefficients are 1 + 0.5 i (red 0-8, green 9-17, blue 18-26).
rTexture* newCubeMap(f32 base = 1.0f) {
    // The texture starts with one reference, which belongs to the test: the counts below read 2
    // once a light holds it as well. A test therefore ends with cResource::release rather than
    // delete.
    auto* texture = new rTexture;
    for (u32 i = 0; i < 27; ++i)
        texture->mCubeParams[i] = base + 0.5f * static_cast<f32>(i);
    return texture;
}

f32 componentOf(const Vector4& v, u32 i) {
    const f32 all[4] = {v.x, v.y, v.z, v.w};
    return all[i];
}
// Float k (0-11) of a factor group.
f32 factor(const Vector4 (&group)[3], u32 k) {
    // Float 10 is group[2].z: 10 / 4 picks vector 2 and 10 % 4 picks component 2.
    return componentOf(group[k / 4], k % 4);
}

// Every coefficient of `sh` is `f` times the light's factor times its colour.
void expectScaledFactors(const ShLighting& sh, const uCubeMapLight& light, f64 f, const std::string& what) {
    // This goes through 12 floats a channel, not just the nine a cube map supplies, so the light's
    // own floats 9-11 have to reach the harmonics too. The tolerance is absolute up to an expected
    // value of 1 and relative above it.
    const Vector4(*groups[3])[3] = {&light.FactorR, &light.FactorG, &light.FactorB};
    const f64 colour[3] = {light.mColor.x, light.mColor.y, light.mColor.z};
    for (u32 ch = 0; ch < 3; ++ch)
        for (u32 k = 0; k < 12; ++k) {
            const f64 expected = factor(*groups[ch], k) * colour[ch] * f;
            EXPECT_NEAR(sh.mChannels[ch][k], expected, 1e-5 * std::max(1.0, std::fabs(expected)))
                << what << " channel " << ch << " k " << k;
        }
}

void expectNear3(const Vector3& v, f64 x, f64 y, f64 z, f64 tolerance, const std::string& what) {
    EXPECT_NEAR(v.x, x, tolerance) << what;
    EXPECT_NEAR(v.y, y, tolerance) << what;
    EXPECT_NEAR(v.z, z, tolerance) << what;
}

// ---- double-precision references of the cuboid's box ----

using M4 = std::array<std::array<f64, 4>, 4>;
struct V3d {
    f64 x, y, z;
};

// The row-vector rotation of the quaternion (x, y, z, w).
M4 rotationOf(f64 x, f64 y, f64 z, f64 w) {
    // Row i is the direction in which the box's axis i points. A quarter turn about z has z = w =
    // 0.7071, so row 0 becomes (0, 1, 0) and the box's +x lies along +y; with the signs of the w
    // terms swapped it would point along -y.
    return {{{1 - 2 * (y * y + z * z), 2 * (x * y + w * z), 2 * (x * z - w * y), 0},
             {2 * (x * y - w * z), 1 - 2 * (x * x + z * z), 2 * (y * z + w * x), 0},
             {2 * (x * z + w * y), 2 * (y * z - w * x), 1 - 2 * (x * x + y * y), 0},
             {0, 0, 0, 1}}};
}

// Unit cube to box: the rotation's rows times the half sizes, the adjusted centre in row 3.
M4 boxReference(const SoftBox& box) {
    const M4 r = rotationOf(box.mQuat.x, box.mQuat.y, box.mQuat.z, box.mQuat.w);
    // Casting the first face to f64 makes the whole sum double, so the reference does not inherit
    // f32 rounding from the addition.
    const f64 half[3] = {(f64(box.mLeftFace) + box.mRightFace) / 2, (f64(box.mTopFace) + box.mBottomFace) / 2,
                         (f64(box.mFrontFace) + box.mBackFace) / 2};
    // The signs follow the directions of the faces: right and top lie on the positive side of
    // their axes, but on z it is the back face that is positive, so front is subtracted from back.
    const f64 offset[3] = {(f64(box.mRightFace) - box.mLeftFace) / 2,
                           (f64(box.mTopFace) - box.mBottomFace) / 2,
                           (f64(box.mBackFace) - box.mFrontFace) / 2};
    M4 m{};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            m[i][j] = r[i][j] * half[i];
    const f64 centre[3] = {box.mCenter.x, box.mCenter.y, box.mCenter.z};
    // The offset runs along the rotation's unit rows in r. The rows of m already carry the half
    // sizes, and using those would scale the offset a second time.
    for (int j = 0; j < 3; ++j)
        m[3][j] = centre[j] + offset[0] * r[0][j] + offset[1] * r[1][j] + offset[2] * r[2][j];
    m[3][3] = 1;
    return m;
}

// Gauss-Jordan with partial pivoting; false for a singular matrix.
bool inverseReference(M4 a, M4& out) {
    // The matrix is taken by value because the elimination reduces it in place to the identity;
    // the same row steps applied to inv turn that into the inverse.
    M4 inv{};
    for (int i = 0; i < 4; ++i)
        inv[i][i] = 1;
    for (int c = 0; c < 4; ++c) {
        // The largest entry left in the column becomes the pivot. An invertible box can have 0 on
        // its diagonal, as one turned 90 degrees about z does at [0][0], so dividing by the
        // diagonal entry as it stands would fail.
        int pivot = c;
        for (int r = c + 1; r < 4; ++r)
            if (std::fabs(a[r][c]) > std::fabs(a[pivot][c]))
                pivot = r;
        // The return comes before `out` is written, so a singular input leaves the caller's matrix
        // as it was.
        if (std::fabs(a[pivot][c]) < 1e-12)
            return false;
        std::swap(a[c], a[pivot]);
        std::swap(inv[c], inv[pivot]);
        const f64 k = 1 / a[c][c];
        for (int j = 0; j < 4; ++j) {
            a[c][j] *= k;
            inv[c][j] *= k;
        }
        // Rows above the pivot are cleared along with those below, so no back substitution is
        // needed afterwards.
        for (int r = 0; r < 4; ++r) {
            if (r == c)
                continue;
            const f64 f = a[r][c];
            for (int j = 0; j < 4; ++j) {
                a[r][j] -= f * a[c][j];
                inv[r][j] -= f * inv[c][j];
            }
        }
    }
    out = inv;
    return true;
}

V3d pointTimes(const V3d& p, const M4& m) {
    return {p.x * m[0][0] + p.y * m[1][0] + p.z * m[2][0] + m[3][0],
            p.x * m[0][1] + p.y * m[1][1] + p.z * m[2][1] + m[3][1],
            p.x * m[0][2] + p.y * m[1][2] + p.z * m[2][2] + m[3][2]};
}

// The box fade of a point in unit-cube coordinates.
f64 boxFade(const V3d& u, const f64 decayStart[3]) {
    // The plain form of the fade: a coordinate of 0.9 with a start of 0.8 gives 1 - 0.1 / 0.2 =
    // 0.5, and one past the face is taken as 1. It divides by 1 - start without a floor, so a
    // start of 1 must not be passed in; the decay-start test supplies its own expected value
    // there.
    const f64 local[3] = {u.x, u.y, u.z};
    f64 f = 1;
    for (int i = 0; i < 3; ++i) {
        const f64 e = std::max(std::min(std::fabs(local[i]), 1.0) - decayStart[i], 0.0);
        f *= 1 - e / (1 - decayStart[i]);
    }
    return f;
}

Vector4 quaternionAbout(f64 ax, f64 ay, f64 az, f64 degrees) {
    // The axis may have any length but zero, since dividing by l works the normalisation into s:
    // (1, 2, 2) has length 3. The angle is halved as a quaternion needs, so degrees * pi / 360
    // turns 90 degrees into pi / 4.
    const f64 l = std::sqrt(ax * ax + ay * ay + az * az);
    const f64 h = degrees * std::numbers::pi / 360.0;
    const f64 s = std::sin(h) / l;
    return {static_cast<f32>(ax * s), static_cast<f32>(ay * s), static_cast<f32>(az * s),
            static_cast<f32>(std::cos(h))};
}

// The reference counts need the resource manager.
class CubeMapLightTest : public ResourceFolderTest {};

// ---- classes ----

TEST_F(CubeMapLightTest, EveryKindIsCreatedByNameUnderItsParentAsAnShOnlyLight) {
    struct Case {
        const char* name;
        const DvDTI* parent;
        bool bounded;
    } cases[] = {{"uCubeMapLight", &uLight::sDTI, false},
                 {"uPointCubeMapLight", &uCubeMapLight::sDTI, true},
                 {"uCapsuleCubeMapLight", &uCubeMapLight::sDTI, true},
                 {"uCuboidCubeMapLight", &uCubeMapLight::sDTI, true}};
    // One flag covers two expectations: a kind with bounds has to report isBounded and sort among
    // the local lights, while the plain kind sorts among the global ones.
    for (const Case& c : cases) {
        std::unique_ptr<uCubeMapLight> light = make<uCubeMapLight>(c.name);
        ASSERT_NE(light, nullptr) << c.name;
        EXPECT_EQ(light->getDTI()->parent(), c.parent) << c.name;
        EXPECT_EQ(reinterpret_cast<uintptr_t>(light.get()) % 16, 0u) << c.name;
        EXPECT_STREQ(light->getName(), c.name);
        EXPECT_EQ(light->attr(), uLight::kShOnly) << c.name;
        EXPECT_EQ(light->kind(), 0u) << c.name;
        EXPECT_EQ(light->isBounded(), c.bounded) << c.name;
        EXPECT_EQ(light->priority(), 127u) << c.name;
        EXPECT_EQ(light->mpCubeMap, nullptr) << c.name;
        // Both start at -1, which none of the expected values equals, so a key that getSortKey
        // failed to write would show.
        s32 category = -1, priority = -1;
        light->getSortKey(&category, &priority);
        EXPECT_EQ(category, c.bounded ? kSceneLocalLight : kSceneGlobalLight) << c.name;
        EXPECT_EQ(priority, 128) << c.name;
    }
}

TEST_F(CubeMapLightTest, KindsStartFromTheirDefaults) {
    auto point = make<uPointCubeMapLight>("uPointCubeMapLight");
    auto capsule = make<uCapsuleCubeMapLight>("uCapsuleCubeMapLight");
    auto cuboid = make<uCuboidCubeMapLight>("uCuboidCubeMapLight");
    ASSERT_TRUE(point && capsule && cuboid);
    EXPECT_EQ(point->mStart, 100.0f);
    EXPECT_EQ(point->mEnd, 3000.0f);
    EXPECT_EQ(capsule->mStart, 100.0f);
    EXPECT_EQ(capsule->mEnd, 3000.0f);
    for (const f32 face : {cuboid->mTopFace, cuboid->mBottomFace, cuboid->mFrontFace, cuboid->mBackFace,
                           cuboid->mLeftFace, cuboid->mRightFace})
        EXPECT_EQ(face, 500.0f);
    EXPECT_EQ(cuboid->mQuat.w, 1.0f);
    expectNear3(cuboid->mDecayStart, 0.8, 0.8, 0.8, 1e-6, "decay start");
    // Usable before its first frame: the box about the origin.
    const f32 atFace[4] = {500.0f, 0.0f, 0.0f, 0.0f};
    rTexture* map = newCubeMap();
    cuboid->setCubeMap(map);
    ShLighting sh;
    ASSERT_TRUE(cuboid->projectToSH(nullptr, atFace, &sh));
    EXPECT_NEAR(sh.mChannels[0][0], 0.0f, 1e-5f);
    // The light goes first and gives up its reference, so the release that follows drops the last
    // one.
    cuboid.reset();
    cResource::release(map);
}

TEST_F(CubeMapLightTest, NoKindFlipsItsBlocksOrKeepsAKey) {
    for (const char* name : kKinds) {
        auto light = make<uCubeMapLight>(name);
        ASSERT_NE(light, nullptr);
        // Even with the SH-only bit cleared through the attribute byte.
        for (const u32 attr : {uLight::kShOnly, 0u}) {
            light->setAttr(attr);
            // The word is read after setAttr, so that only a change made by move() can show in the
            // comparison.
            const u32 word = light->mFlags;
            light->move();
            EXPECT_EQ(light->mFlags, word) << name;
            // Nonzero keys are put in first. A zero after lateMove then shows that it cleared
            // them, not merely that they had never been set.
            light->mFunctionKey = 0xC1293518;
            light->mApproxFunctionKey = 0x53349521;
            light->lateMove();
            EXPECT_EQ(light->mFunctionKey, 0u) << name;
            EXPECT_EQ(light->mApproxFunctionKey, 0u) << name;
            EXPECT_EQ(light->mpLightVolume, nullptr) << name;
        }
    }
}

// ---- the cube map ----

TEST_F(CubeMapLightTest, ACubeMapIsHeldOnceAndItsCoefficientsCopiedOnce) {
    auto light = make<uCubeMapLight>("uCubeMapLight");
    ASSERT_NE(light, nullptr);
    // Floats 9-11 of each group are the light's own and stay.
    light->FactorR[2].y = -7.0f;
    light->FactorG[2].w = -8.0f;
    rTexture* map = newCubeMap();
    light->setCubeMap(map);
    // One reference is the test's and the other is the light's.
    EXPECT_EQ(map->mRefCount, 2);
    EXPECT_EQ(light->getCubeMap(), map);
    const Vector4(*groups[3])[3] = {&light->FactorR, &light->FactorG, &light->FactorB};
    for (u32 ch = 0; ch < 3; ++ch)
        for (u32 k = 0; k < 9; ++k)
            EXPECT_EQ(factor(*groups[ch], k), 1.0f + 0.5f * static_cast<f32>(ch * 9 + k)) << ch << " " << k;
    EXPECT_EQ(light->FactorR[2].y, -7.0f);
    EXPECT_EQ(light->FactorG[2].w, -8.0f);

    // The same map again: no second reference, and values set since are not overwritten.
    light->FactorB[1].x = 42.0f;
    // FactorB[1].x is blue 4, coefficient 22 of the map. Had the second call copied the map again,
    // it would read 1 + 0.5 * 22 = 12 and not the 42 set by hand.
    light->setCubeMap(map);
    EXPECT_EQ(map->mRefCount, 2);
    EXPECT_EQ(light->FactorB[1].x, 42.0f);

    // Another map: the first is let go, the second held and copied.
    rTexture* other = newCubeMap(-3.0f);
    light->setCubeMap(other);
    // The first map falls back to the test's own reference. The coefficient set by hand now gives
    // way, since a different map is copied in full: -3 + 11 = 8.
    EXPECT_EQ(map->mRefCount, 1);
    EXPECT_EQ(other->mRefCount, 2);
    EXPECT_EQ(light->FactorB[1].x, -3.0f + 0.5f * 22.0f);

    // Null: let go, the coefficients kept, nothing added any more.
    light->setCubeMap(nullptr);
    EXPECT_EQ(other->mRefCount, 1);
    EXPECT_EQ(light->mpCubeMap, nullptr);
    EXPECT_EQ(light->FactorB[1].x, -3.0f + 0.5f * 22.0f);
    const f32 sphere[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    ShLighting sh;
    EXPECT_FALSE(light->projectToSH(nullptr, sphere, &sh));

    // The destructor lets go of the map it holds.
    light->setCubeMap(map);
    // The map had been let go when the other one took its place, so its count rises from 1 again.
    // Destroying the light must bring it back to 1, or the release at the end would not free it.
    EXPECT_EQ(map->mRefCount, 2);
    light.reset();
    EXPECT_EQ(map->mRefCount, 1);
    cResource::release(other);
    cResource::release(map);
}

TEST_F(CubeMapLightTest, AResourceThatIsNoTextureIsRefused) {
    // A resource type of the test's own, derived straight from cResource, so it passes as an
    // argument to setCubeMap without being an rTexture.
    struct OtherResource : cResource {};
    auto light = make<uCubeMapLight>("uCubeMapLight");
    ASSERT_NE(light, nullptr);
    rTexture* map = newCubeMap();
    light->setCubeMap(map);
    auto* other = new OtherResource;
    // A refusal has to leave everything as it was: the first map stays held with its two
    // references, its coefficients stay in the factors, and the refused resource keeps only the
    // test's reference. Letting go of the old map before checking the new one would break the
    // first of these.
    light->setCubeMap(other);
    EXPECT_EQ(light->mpCubeMap, map);
    EXPECT_EQ(map->mRefCount, 2);
    EXPECT_EQ(other->mRefCount, 1);
    EXPECT_EQ(light->FactorR[0].x, 1.0f);
    light.reset();
    cResource::release(other);
    cResource::release(map);
}

TEST_F(CubeMapLightTest, LoadingTakesTheMapsCoefficientsAndThenTheSavedFactors) {
    auto light = make<uPointCubeMapLight>("uPointCubeMapLight");
    ASSERT_NE(light, nullptr);
    DvPropertyList list;
    light->registerProperties(&list);
    DvProperty* cubeMap = list.findByName("mpCubeMap");
    DvProperty* red = list.findByName("FactorR");
    ASSERT_NE(cubeMap, nullptr);
    ASSERT_NE(red, nullptr);

    rTexture* map = newCubeMap();
    // The accessor is given the address of a cResource pointer, so the map goes through a variable
    // of exactly that type; &map would be the address of an rTexture pointer.
    cResource* value = map;
    cubeMap->accessorSet(&value);
    EXPECT_EQ(map->mRefCount, 2);
    // The getter is lent this buffer for its value, but the answer is read through the pointer it
    // returns, which need not point into the buffer.
    alignas(16) u8 scratch[64] = {};
    const void* read = cubeMap->accessorGet(scratch);
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(*static_cast<cResource* const*>(read), map);

    // mIndex chooses which of the three vectors the next set writes: index 1 is floats 4-7.
    // Setting the map first and the factors second follows the order of the property list. The
    // other way round, the map's copy would overwrite the saved factors.
    red->mIndex = 1;
    red->setVector4({10.0f, 11.0f, 12.0f, 13.0f});
    EXPECT_EQ(light->FactorR[1].x, 10.0f);
    EXPECT_EQ(light->FactorR[1].w, 13.0f);
    EXPECT_EQ(light->FactorR[0].x, 1.0f) << "the map's other coefficients stay";
    light.reset();
    EXPECT_EQ(map->mRefCount, 1);
    cResource::release(map);
}

// ---- the harmonics ----

TEST_F(CubeMapLightTest, ThePlainKindAddsTheCoefficientsTimesTheColourEverywhere) {
    auto light = make<uCubeMapLight>("uCubeMapLight");
    ASSERT_NE(light, nullptr);
    rTexture* map = newCubeMap();
    light->setCubeMap(map);
    light->FactorG[2].z = 5.0f; // float 10 of green is copied like the others
    const Vector4 colours[] = {
        {1.0f, 1.0f, 1.0f, 0.0f}, {0.5f, 0.25f, 2.0f, 0.0f}, {0.0f, -1.0f, 0.75f, 0.0f}};
    // The second sphere lies a million units out and has no radius. The plain kind has no reach,
    // so both spheres must get the same harmonics.
    const f32 spheres[][4] = {{0.0f, 0.0f, 0.0f, 1.0f}, {1e6f, -1e6f, 3.0f, 0.0f}};
    for (const Vector4& colour : colours)
        for (const auto& sphere : spheres) {
            light->mColor = colour;
            // Each pass starts with a new ShLighting because the lights add to what it holds; one
            // kept across passes would carry the earlier sums.
            ShLighting sh;
            ASSERT_TRUE(light->projectToSH(nullptr, sphere, &sh));
            expectScaledFactors(sh, *light, 1.0,
                                "colour " + std::to_string(colour.x) + "/" + std::to_string(colour.y) + "/" +
                                    std::to_string(colour.z));
        }
    light.reset();
    cResource::release(map);
}

TEST_F(CubeMapLightTest, ThePointKindFadesFromStartToEndOverTheSpheresSurface) {
    auto light = make<uPointCubeMapLight>("uPointCubeMapLight");
    ASSERT_NE(light, nullptr);
    rTexture* map = newCubeMap();
    light->setCubeMap(map);
    light->mColor = {0.5f, 1.0f, 2.0f, 0.0f};
    light->mPos = {10.0f, 20.0f, 30.0f, 0.0f};
    light->lateMove();
    // The default start of 100 and end of 3000 make the fade 2900 long. Distance 1550 gives 1 -
    // 1450 / 2900 = 0.5, and 1600 less a radius of 50 gives the same. 3100 less 99 is 3001, just
    // past the end.
    struct Case {
        f64 distance; // from mPos to the sphere's centre, along (2, -1, 2) / 3
        f64 radius;
        bool lit;
        f64 f;
    } cases[] = {
        {1550.0, 0.0, true, 0.5}, // the middle of the fade
        {1600.0, 50.0, true, 0.5},  {50.0, 0.0, true, 1.0},
        {100.0, 0.0, true, 1.0},    {0.0, 20.0, true, 1.0}, // the light inside the sphere
        {2275.0, 0.0, true, 0.25},                          // three quarters of the fade
        {3000.0, 0.0, true, 0.0},                           // at the end: still a contribution, of nothing
        {3001.0, 0.0, false, 0.0},                          // past the end
        {3100.0, 99.0, false, 0.0},                         // the surface just past the end
    };
    for (const Case& c : cases) {
        // The direction (2, -1, 2) has length 3, so steps of distance / 3 along it put the centre
        // exactly `distance` away from mPos.
        const f64 k = c.distance / 3.0;
        const f32 sphere[4] = {static_cast<f32>(10.0 + 2 * k), static_cast<f32>(20.0 - k),
                               static_cast<f32>(30.0 + 2 * k), static_cast<f32>(c.radius)};
        ShLighting sh;
        const std::string what = "distance " + std::to_string(c.distance);
        ASSERT_EQ(light->projectToSH(nullptr, sphere, &sh), c.lit) << what;
        if (c.lit) {
            expectScaledFactors(sh, *light, c.f, what);
        }
    }
    // Start and end met: full up to them, never a non-number.
    light->mStart = light->mEnd = 500.0f;
    // x 510 is 500 away from mPos.x of 10, so the distance equals start and end at once. No
    // lateMove follows the change, so the light has to read both fields as they are now: with the
    // former 100 and 3000 the factor would be about 0.86.
    const f32 onEdge[4] = {510.0f, 20.0f, 30.0f, 0.0f};
    ShLighting sh;
    ASSERT_TRUE(light->projectToSH(nullptr, onEdge, &sh));
    expectScaledFactors(sh, *light, 1.0, "start = end");
    light.reset();
    cResource::release(map);
}

TEST_F(CubeMapLightTest, TheCapsuleKindFadesOverTheDistanceFromItsSegment) {
    auto light = make<uCapsuleCubeMapLight>("uCapsuleCubeMapLight");
    ASSERT_NE(light, nullptr);
    rTexture* map = newCubeMap();
    light->setCubeMap(map);
    // This test calls no lateMove, so the distance has to come from mPosA and mPosB directly.
    light->mPosA = {0.0f, 0.0f, 0.0f, 0.0f};
    light->mPosB = {1000.0f, 0.0f, 0.0f, 0.0f};
    light->mStart = 100.0f;
    light->mEnd = 900.0f;
    // The fade is 800 long. (-300, 400, 0) is nearest to end A, 500 away, which gives 0.5. (1500,
    // 0, 0) with radius 100 is 400 from end B, which gives 0.625. (500, 800, 600) with radius 50
    // is 950 away and unlit, while (1000, 899, 0) lies one unit inside the end and is still lit.
    struct Case {
        f64 x, y, z, radius;
    } cases[] = {{500, 300, 0, 0}, {500, 0, 500, 0},  {0, 0, 0, 0},   {-300, 400, 0, 0}, // beside end A
                 {1600, 0, 0, 0},  {1500, 0, 0, 100}, {200, 0, 0, 0}, {500, 800, 600, 50},
                 {500, 0, 910, 0}, {1000, 899, 0, 0}, {2000, 0, 0, 0}};
    for (const Case& c : cases) {
        // The closest point of the segment clamps x to its length.
        const f64 cx = std::clamp(c.x, 0.0, 1000.0);
        const f64 d = std::sqrt((c.x - cx) * (c.x - cx) + c.y * c.y + c.z * c.z) - c.radius;
        const bool lit = d <= 900.0;
        // The factor is worked out for unlit cases as well, but it is compared only when the light
        // reports a contribution.
        const f64 f = d < 100.0 ? 1.0 : std::clamp(1.0 - (d - 100.0) / 800.0, 0.0, 1.0);
        const f32 sphere[4] = {static_cast<f32>(c.x), static_cast<f32>(c.y), static_cast<f32>(c.z),
                               static_cast<f32>(c.radius)};
        ShLighting sh;
        const std::string what =
            std::to_string(c.x) + ", " + std::to_string(c.y) + ", " + std::to_string(c.z);
        ASSERT_EQ(light->projectToSH(nullptr, sphere, &sh), lit) << what;
        if (lit) {
            expectScaledFactors(sh, *light, f, what);
        }
    }
    light.reset();
    cResource::release(map);
}

TEST_F(CubeMapLightTest, TheCuboidKindFadesPerAxisTowardsItsFaces) {
    auto light = make<uCuboidCubeMapLight>("uCuboidCubeMapLight");
    ASSERT_NE(light, nullptr);
    rTexture* map = newCubeMap();
    light->setCubeMap(map);
    light->lateMove();
    // The axis-aligned default box of half size 500 about the origin.
    struct Case {
        f32 x, y, z;
        f64 f;
    } cases[] = {{450, 0, 0, 0.5},     {0, -450, 0, 0.5},  {0, 0, 450, 0.5},  {450, 450, 0, 0.25},
                 {400, 400, 400, 1.0}, {0, 0, 0, 1.0},     {475, 0, 0, 0.25}, {500, 0, 0, 0.0}, // at the face
                 {900, 0, 0, 0.0},     {-2000, 10, 0, 0.0}};
    for (const Case& c : cases) {
        const f32 sphere[4] = {c.x, c.y, c.z, 300.0f}; // the radius plays no part
        ShLighting sh;
        const std::string what =
            std::to_string(c.x) + ", " + std::to_string(c.y) + ", " + std::to_string(c.z);
        // The distance kinds return false past their end, but the cuboid returns true even far
        // outside its box and adds zeros.
        ASSERT_TRUE(light->projectToSH(nullptr, sphere, &sh)) << what;
        expectScaledFactors(sh, *light, c.f, what);
    }
    light.reset();
    cResource::release(map);
}

TEST_F(CubeMapLightTest, ATurnedUnevenBoxFadesInItsOwnAxes) {
    auto light = make<uCuboidCubeMapLight>("uCuboidCubeMapLight");
    ASSERT_NE(light, nullptr);
    rTexture* map = newCubeMap();
    light->setCubeMap(map);
    light->mCenter = {100.0f, -50.0f, 20.0f, 0.0f};
    // An axis off the coordinate axes fills the whole rotation with nonzero terms, so swapped rows
    // and columns or a wrong sign cannot hide behind zeros.
    light->mQuat = quaternionAbout(1.0, 2.0, 2.0, 50.0);
    light->mTopFace = 300.0f;
    light->mBottomFace = 100.0f;
    // The uneven faces give half sizes of 400, 200 and 350. The centre moves by -300 along the
    // box's x axis and by 100 along its y and z axes.
    light->mLeftFace = 700.0f;
    light->mRightFace = 100.0f;
    light->mFrontFace = 250.0f;
    light->mBackFace = 450.0f;
    light->mDecayStart = {0.5f, 0.8f, 0.0f, 0.0f};
    light->lateMove();

    const M4 box = boxReference(*light);
    M4 inverse;
    ASSERT_TRUE(inverseReference(box, inverse));
    for (int r = 0; r < 4; ++r)
        for (int k = 0; k < 4; ++k) {
            // The inverse gets a tighter tolerance than the box because its entries are far
            // smaller: its axis part is of the order of 1 / 400 to 1 / 200, where an error of 1e-3
            // would be a large share of the value.
            EXPECT_NEAR(light->mBoxMatrix.m[r][k], box[r][k], 1e-3) << r << k;
            EXPECT_EQ(light->mBoxMatrixCopy.m[r][k], light->mBoxMatrix.m[r][k]) << r << k;
            EXPECT_NEAR(light->mInvBoxMatrix.m[r][k], inverse[r][k], 1e-6) << r << k;
        }
    // Per axis these are 1 / (1 - 0.5), 1 / (1 - 0.8) and 1 / (1 - 0).
    expectNear3(light->mDecayScale, 2.0, 5.0, 1.0, 1e-5, "decay scale");

    // Points placed in the box's own unit coordinates.
    const f64 decay[3] = {0.5, 0.8, 0.0};
    const V3d inside[] = {{0.75, 0, 0},   {0, 0.9, 0}, {0, 0, 0.5},  {-0.6, 0.85, -0.3},
                          {0.2, -0.1, 0}, {1.0, 0, 0}, {0, 0, -1.5}, {0.3, 0.3, 0.3}};
    for (const V3d& u : inside) {
        // The point is chosen in cube units and taken to the world by the reference matrix, so the
        // light has to undo the turn, the sizes and the offset on its own. (-0.6, 0.85, -0.3) then
        // fades by 0.8 * 0.75 * 0.7 = 0.42, and (0, 0, -1.5) lies past a face and gives 0.
        const V3d world = pointTimes(u, box);
        const f32 sphere[4] = {static_cast<f32>(world.x), static_cast<f32>(world.y),
                               static_cast<f32>(world.z), 10.0f};
        ShLighting sh;
        const std::string what =
            std::to_string(u.x) + ", " + std::to_string(u.y) + ", " + std::to_string(u.z);
        ASSERT_TRUE(light->projectToSH(nullptr, sphere, &sh)) << what;
        const f64 f = boxFade(u, decay);
        // Two samples stand for the group: red 0 and blue 8 are the first and last coefficients
        // copied from the map.
        EXPECT_NEAR(sh.mChannels[0][0], light->FactorR[0].x * f, 1e-3) << what;
        EXPECT_NEAR(sh.mChannels[2][8], light->FactorB[2].x * f, 1e-3) << what;
    }
    light.reset();
    cResource::release(map);
}

TEST_F(CubeMapLightTest, AFlatBoxHasTheIdentityForItsInverse) {
    // A half size is half the sum of two faces, so it is 0 when both are 0 and also when they
    // cancel, as 300 and -300 do. The last case flattens y instead of x.
    struct Case {
        f32 left, right, top, bottom;
    } cases[] = {{0, 0, 500, 500}, {300, -300, 500, 500}, {500, 500, 200, -200}};
    for (const Case& c : cases) {
        auto light = make<uCuboidCubeMapLight>("uCuboidCubeMapLight");
        ASSERT_NE(light, nullptr);
        light->mLeftFace = c.left;
        light->mRightFace = c.right;
        light->mTopFace = c.top;
        light->mBottomFace = c.bottom;
        light->mQuat = quaternionAbout(0.0, 1.0, 0.0, 30.0);
        light->lateMove();
        for (int r = 0; r < 4; ++r)
            for (int k = 0; k < 4; ++k)
                EXPECT_EQ(light->mInvBoxMatrix.m[r][k], r == k ? 1.0f : 0.0f) << c.left << " " << r << k;
        // World points are then read as cube points.
        rTexture* map = newCubeMap();
        light->setCubeMap(map);
        // With the identity as inverse, world x 0.9 is cube x 0.9, which the default decay start
        // of 0.8 halves.
        const f32 sphere[4] = {0.9f, 0.0f, 0.0f, 0.0f};
        ShLighting sh;
        ASSERT_TRUE(light->projectToSH(nullptr, sphere, &sh));
        EXPECT_NEAR(sh.mChannels[0][0], light->FactorR[0].x * 0.5f, 1e-5f);
        light.reset();
        cResource::release(map);
    }
}

TEST_F(CubeMapLightTest, DecayStartsOfOneOrMoreGiveNumbers) {
    // The scale is 1 / (1 - start) with the divisor held at 2^-23 or above, so starts of 1 and 1.5
    // both give 2^23 = 8388608. A start of -1 gives 0.5, and then even the centre of the box is
    // faded, to 1 - 1 / 2.
    struct Case {
        f32 start;
        f64 scale;
    } cases[] = {{0.8f, 5.0}, {0.0f, 1.0}, {-1.0f, 0.5}, {1.0f, 8388608.0}, {1.5f, 8388608.0}};
    for (const Case& c : cases) {
        auto light = make<uCuboidCubeMapLight>("uCuboidCubeMapLight");
        ASSERT_NE(light, nullptr);
        light->mDecayStart = {c.start, c.start, c.start, 0.0f};
        light->lateMove();
        // The tolerance grows with the scale, since the expected values run from 0.5 to more than
        // eight million.
        EXPECT_NEAR(light->mDecayScale.x, c.scale, c.scale * 1e-6) << c.start;
        EXPECT_EQ(light->mDecayScale.w, 0.0f);
        rTexture* map = newCubeMap();
        light->setCubeMap(map);
        // In cube units these are the centre, 0.5, 0.998, the face itself and a point past it that
        // is taken as the face. The last ones are where a huge scale could meet a difference that
        // is not quite 0.
        for (const f32 x : {0.0f, 250.0f, 499.0f, 500.0f, 800.0f}) {
            const f32 sphere[4] = {x, 0.0f, 0.0f, 0.0f};
            ShLighting sh;
            ASSERT_TRUE(light->projectToSH(nullptr, sphere, &sh));
            const f64 decay[3] = {c.start, c.start, c.start};
            // A start at or past the face keeps the whole box full.
            const f64 f = c.start >= 1.0f ? 1.0 : boxFade({x / 500.0, 0, 0}, decay);
            EXPECT_TRUE(std::isfinite(sh.mChannels[0][0])) << c.start << " at " << x;
            EXPECT_NEAR(sh.mChannels[0][0], light->FactorR[0].x * f, 1e-5) << c.start << " at " << x;
        }
        light.reset();
        cResource::release(map);
    }
}

// ---- the box ----

TEST_F(CubeMapLightTest, AdjustCenterMovesTheCenterAlongTheBoxAxesAndEvensTheFaces) {
    struct Case {
        f32 top, bottom, left, right;
        f64 turnDegrees; // about z
    } cases[] = {{600, 400, 500, 500, 0}, {600, 400, 500, 500, 90}, {400, 600, 200, 400, 30}};
    for (const Case& c : cases) {
        auto light = make<uCuboidCubeMapLight>("uCuboidCubeMapLight");
        ASSERT_NE(light, nullptr);
        light->mCenter = {10.0f, 20.0f, 30.0f, 0.0f};
        light->mQuat = quaternionAbout(0.0, 0.0, 1.0, c.turnDegrees);
        light->mTopFace = c.top;
        light->mBottomFace = c.bottom;
        light->mLeftFace = c.left;
        light->mRightFace = c.right;
        light->lateMove();
        // The matrix is copied, because the lateMove after the adjustment writes the light's own
        // again.
        const Matrix44 before = light->mBoxMatrix;
        DvPropertyList list;
        light->registerProperties(&list);
        DvProperty* adjust = list.find(PropertyType::Event, "Adjust center");
        ASSERT_NE(adjust, nullptr);
        // The event is fired through its property and not by calling adjustCenter, so the button's
        // binding to the light is tested with it.
        adjust->fireEvent();

        // The box's +y is the rotation's row 1, its +x row 0.
        const f64 a = c.turnDegrees * std::numbers::pi / 180.0;
        // For the last case up is -100 and right is 100. Turned 30 degrees, the centre goes to x
        // 10 + 50 + 86.6 = 146.6 and y 20 - 86.6 + 50 = -16.6. In the second case the quarter turn
        // points the box's +y along -x, so the centre moves from x 10 to -90.
        const f64 up = (c.top - c.bottom) / 2.0, right = (c.right - c.left) / 2.0;
        const std::string what = std::to_string(c.top) + "/" + std::to_string(c.bottom) + " turned " +
                                 std::to_string(c.turnDegrees);
        expectNear3(light->mCenter, 10.0 - up * std::sin(a) + right * std::cos(a),
                    20.0 + up * std::cos(a) + right * std::sin(a), 30.0, 1e-3, what);
        // Exact comparison works here: the faces are whole numbers whose sums and halves f32 holds
        // without rounding.
        EXPECT_EQ(light->mTopFace, (c.top + c.bottom) / 2) << what;
        EXPECT_EQ(light->mBottomFace, (c.top + c.bottom) / 2) << what;
        EXPECT_EQ(light->mLeftFace, (c.left + c.right) / 2) << what;
        EXPECT_EQ(light->mRightFace, (c.left + c.right) / 2) << what;
        EXPECT_EQ(light->mFrontFace, 500.0f) << what;
        EXPECT_EQ(light->mBackFace, 500.0f) << what;
        // The box itself stays where it was.
        light->lateMove();
        for (int r = 0; r < 4; ++r)
            for (int k = 0; k < 4; ++k)
                EXPECT_NEAR(light->mBoxMatrix.m[r][k], before.m[r][k], 1e-3f) << what << " " << r << k;
    }
}

TEST_F(CubeMapLightTest, AnglesWrittenAreReadBackThroughTheProperty) {
    // The x angle is the middle one of the Z, X, Y order and stays inside a quarter turn either
    // way, 1.4 being below pi / 2. Past that, the same rotation would read back as a different set
    // of angles. The y and z angles may run up to pi, as 3.0 and 2.5 show.
    const Vector3 cases[] = {{0.3f, -1.2f, 2.5f, 0.0f}, {-1.4f, 3.0f, -0.2f, 0.0f}, {0.0f, 0.0f, 0.0f, 0.0f}};
    for (const Vector3& angles : cases) {
        auto light = make<uCuboidCubeMapLight>("uCuboidCubeMapLight");
        ASSERT_NE(light, nullptr);
        DvPropertyList list;
        light->registerProperties(&list);
        DvProperty* angle = list.find(PropertyType::Vector3, "mAngle");
        ASSERT_NE(angle, nullptr);
        angle->setVector3(angles);
        EXPECT_GE(light->mQuat.w, 0.0f);
        const f64 norm =
            std::sqrt(f64(light->mQuat.x) * light->mQuat.x + f64(light->mQuat.y) * light->mQuat.y +
                      f64(light->mQuat.z) * light->mQuat.z + f64(light->mQuat.w) * light->mQuat.w);
        EXPECT_NEAR(norm, 1.0, 1e-5);
        // The getter works the angles out from mQuat, so this is a full round trip through the
        // quaternion and not a stored copy coming back.
        expectNear3(angle->getVector3(), angles.x, angles.y, angles.z, 1e-4, std::to_string(angles.x));
    }
}

// ---- bounds and the origin ----

TEST_F(CubeMapLightTest, EachKindBoundsWhatItReaches) {
    struct Expect {
        const char* name;
        f64 cx, cy, cz, radius;
        f64 lo[3], hi[3];
    };
    auto point = make<uPointCubeMapLight>("uPointCubeMapLight");
    auto capsule = make<uCapsuleCubeMapLight>("uCapsuleCubeMapLight");
    auto cuboid = make<uCuboidCubeMapLight>("uCuboidCubeMapLight");
    ASSERT_TRUE(point && capsule && cuboid);
    point->mPos = {10.0f, 20.0f, 30.0f, 0.0f};
    point->mEnd = 500.0f;
    capsule->mPosA = {300.0f, 0.0f, 100.0f, 0.0f};
    capsule->mPosB = {0.0f, -400.0f, 0.0f, 0.0f};
    capsule->mEnd = 50.0f;
    cuboid->mCenter = {100.0f, 0.0f, 0.0f, 0.0f};
    cuboid->mQuat = quaternionAbout(0.0, 0.0, 1.0, 90.0); // box +x along world +y
    cuboid->mLeftFace = 100.0f;
    cuboid->mRightFace = 300.0f; // half 200, centre 100 along the box's +x
    cuboid->mTopFace = cuboid->mBottomFace = 300.0f;
    cuboid->mFrontFace = cuboid->mBackFace = 600.0f;
    // Grown by 50 about both end points, the capsule's box runs from (-50, -450, -50) to (350, 50,
    // 150). Its half sizes are 200, 250 and 100, and the sphere's radius is half its diagonal,
    // about 335.4.
    const f64 capsuleRadius = std::sqrt(200.0 * 200.0 + 250.0 * 250.0 + 100.0 * 100.0);
    // Half sizes of 200, 300 and 600 give a radius of exactly 700. The expected box is the cube
    // about that sphere, 700 each way, and not a tight fit round the turned box.
    const f64 cuboidRadius = std::sqrt(200.0 * 200.0 + 300.0 * 300.0 + 600.0 * 600.0);
    // The vector borrows plain pointers; the unique_ptrs above own the lights and outlive it.
    const std::vector<std::pair<uCubeMapLight*, Expect>> cases = {
        {point.get(), {"point", 10, 20, 30, 500, {-490, -480, -470}, {510, 520, 530}}},
        {capsule.get(), {"capsule", 150, -200, 50, capsuleRadius, {-50, -450, -50}, {350, 50, 150}}},
        {cuboid.get(),
         {"cuboid",
          100,
          100,
          0,
          cuboidRadius,
          {100 - cuboidRadius, 100 - cuboidRadius, -cuboidRadius},
          {100 + cuboidRadius, 100 + cuboidRadius, cuboidRadius}}}};
    for (const auto& [light, e] : cases) {
        light->lateMove();
        f32 x, y, z, r;
        ASSERT_TRUE(light->getBoundingSphere(&x, &y, &z, &r)) << e.name;
        EXPECT_NEAR(x, e.cx, 1e-3) << e.name;
        EXPECT_NEAR(y, e.cy, 1e-3) << e.name;
        EXPECT_NEAR(z, e.cz, 1e-3) << e.name;
        EXPECT_NEAR(r, e.radius, 1e-3) << e.name;
        expectNear3(light->mBoundingBox.first, e.lo[0], e.lo[1], e.lo[2], 1e-3, std::string(e.name) + " min");
        expectNear3(light->mBoundingBox.second, e.hi[0], e.hi[1], e.hi[2], 1e-3,
                    std::string(e.name) + " max");
        EXPECT_EQ(light->mBoundingBox.first.w, 0.0f) << e.name;
    }
    // The plain kind reaches everything and reports no sphere.
    auto plain = make<uCubeMapLight>("uCubeMapLight");
    ASSERT_NE(plain, nullptr);
    plain->lateMove();
    f32 x, y, z, r;
    EXPECT_FALSE(plain->getBoundingSphere(&x, &y, &z, &r));
}

TEST_F(CubeMapLightTest, TheOriginShiftMovesEachKindsPositions) {
    auto plain = make<uCubeMapLight>("uCubeMapLight");
    auto point = make<uPointCubeMapLight>("uPointCubeMapLight");
    auto capsule = make<uCapsuleCubeMapLight>("uCapsuleCubeMapLight");
    auto cuboid = make<uCuboidCubeMapLight>("uCuboidCubeMapLight");
    ASSERT_TRUE(plain && point && capsule && cuboid);
    point->mPos = {1.0f, 2.0f, 3.0f, 0.0f};
    capsule->mPosA = {-1.0f, 0.0f, 0.0f, 0.0f};
    capsule->mPosB = {0.0f, 5.0f, 0.0f, 0.0f};
    cuboid->mCenter = {7.0f, 8.0f, 9.0f, 0.0f};
    // The shift is added to positions, so x 1 becomes 101 and y 2 becomes -198.
    Vector3 offset{100.0f, -200.0f, 300.0f, 0.0f};
    Vector3 origin{};
    // The list's type is spelled out because its elements are pointers to four different classes,
    // from which no common element type would be deduced.
    for (uCubeMapLight* light :
         std::initializer_list<uCubeMapLight*>{plain.get(), point.get(), capsule.get(), cuboid.get()})
        light->shiftOrigin(offset, origin);
    // A tolerance of 0 asks for exact results, which sums of small whole numbers give in f32.
    expectNear3(xyzOf(point->mPos), 101, -198, 303, 0.0, "point");
    expectNear3(xyzOf(capsule->mPosA), 99, -200, 300, 0.0, "capsule A");
    expectNear3(xyzOf(capsule->mPosB), 100, -195, 300, 0.0, "capsule B");
    expectNear3(cuboid->mCenter, 107, -192, 309, 0.0, "cuboid");
    // The faces are distances from mCenter, so moving the origin must leave them alone.
    EXPECT_EQ(cuboid->mRightFace, 500.0f);
    // The bounds follow at the next frame.
    cuboid->lateMove();
    EXPECT_NEAR(cuboid->mBoundingSphere.x, 107.0f, 1e-3f);
}

// ---- properties ----

TEST_F(CubeMapLightTest, EachKindListsItsEntriesInOrderAfterTheLight) {
    using PT = PropertyType;
    struct Entry {
        const char* name;
        PT type; // Custom: any registered custom type
    };
    const std::vector<Entry> plainList = {{"mpCubeMap", PT::Custom},
                                          {"SH Factor", PT::Group},
                                          {"FactorR", PT::Vector4},
                                          {"FactorG", PT::Vector4},
                                          {"FactorB", PT::Vector4}};
    const std::vector<Entry> attenuation = {
        {"Attenuation", PT::Group}, {"mStart", PT::F32}, {"mEnd", PT::F32}};
    struct Kind {
        const char* name;
        std::vector<Entry> own;
    };
    std::vector<Kind> kinds = {
        {"uCubeMapLight", {}},
        {"uPointCubeMapLight", {{"Coord", PT::Group}, {"mPos", PT::Vector3}}},
        {"uCapsuleCubeMapLight", {{"Coord", PT::Group}, {"mPosA", PT::Vector3}, {"mPosB", PT::Vector3}}},
        {"uCuboidCubeMapLight",
         {{"Coord", PT::Group},
          {"mCenter", PT::Vector3},
          {"mAngle", PT::Vector3},
          {"mQuat", PT::Quaternion},
          {"mTopFace", PT::F32},
          {"mBottomFace", PT::F32},
          {"mFrontFace", PT::F32},
          {"mBackFace", PT::F32},
          {"mLeftFace", PT::F32},
          {"mRightFace", PT::F32},
          {"Adjust center", PT::Event},
          {"Attenuation", PT::Group},
          {"mDecayStart", PT::Vector3}}}};
    // The point and capsule kinds get the shared attenuation tail by index, so the order of
    // `kinds` matters. The cuboid writes out its own group, since it fades by mDecayStart and has
    // no start or end distance.
    kinds[1].own.insert(kinds[1].own.end(), attenuation.begin(), attenuation.end());
    kinds[2].own.insert(kinds[2].own.end(), attenuation.begin(), attenuation.end());
    for (const Kind& kind : kinds) {
        auto light = make<uCubeMapLight>(kind.name);
        ASSERT_NE(light, nullptr);
        DvPropertyList baseList;
        // The qualified call runs uLight's own version on the same object. Its count tells where
        // the cube-map entries begin, so the test does not need to know what the base registers.
        light->uLight::registerProperties(&baseList);
        DvPropertyList list;
        light->registerProperties(&list);
        std::vector<Entry> expected = plainList;
        expected.insert(expected.end(), kind.own.begin(), kind.own.end());
        // A wrong count stops the test here, because the loops below index the list up to this
        // length.
        ASSERT_EQ(list.count(), baseList.count() + expected.size()) << kind.name;
        for (u32 i = 0; i < baseList.count(); ++i)
            EXPECT_STREQ(list.getAt(i)->mName, baseList.getAt(i)->mName) << kind.name << " " << i;
        for (u32 i = 0; i < expected.size(); ++i) {
            const DvProperty* p = list.getAt(baseList.count() + i);
            const std::string what = std::string(kind.name) + " " + expected[i].name;
            EXPECT_STREQ(p->mName, expected[i].name) << what;
            if (expected[i].type == PT::Custom) {
                EXPECT_GE(p->type(), 128u) << what;
            } else {
                EXPECT_EQ(p->propertyType(), expected[i].type) << what;
            }
            // rfind with position 0 matches only at the start of the name, so FactorR, FactorG and
            // FactorB count as arrays while the group called "SH Factor" does not.
            const bool factor = std::string(expected[i].name).rfind("Factor", 0) == 0;
            EXPECT_EQ(p->isArray(), factor) << what;
            if (factor) {
                EXPECT_EQ(p->getCount(), 3u) << what;
            }
            // Groups and events hold no value to save, and mAngle is only another view of mQuat,
            // which is saved itself.
            const bool transient = expected[i].type == PT::Group || expected[i].type == PT::Event ||
                                   std::string(expected[i].name) == "mAngle";
            EXPECT_EQ(p->hasAttribute(PropertyAttribute::Transient), transient) << what;
            // Every value is the light's own data, kept by the meta-set resources too.
            EXPECT_FALSE(p->hasAttribute(PropertyAttribute::Bookkeeping)) << what;
        }
    }
}

// ---- in the scene ----

// Without a resource manager nothing counts references, so the map is the fixture's own.
class CubeMapLightSceneTest : public SceneSelectionTest {
protected:
    rTexture mMap;
};

TEST_F(CubeMapLightSceneTest, TheSceneSumsTheirHarmonicsWhereTheyReach) {
    // Red coefficient 0 only; the constant register then holds C0 times the sum.
    mMap.mCubeParams[0] = 2.0f;
    auto* plain = add(make<uCubeMapLight>("uCubeMapLight").release());
    auto* point = add(make<uPointCubeMapLight>("uPointCubeMapLight").release());
    auto* far = add(make<uCapsuleCubeMapLight>("uCapsuleCubeMapLight").release());
    auto* cuboid = add(make<uCuboidCubeMapLight>("uCuboidCubeMapLight").release());
    for (uCubeMapLight* light : std::initializer_list<uCubeMapLight*>{plain, point, far, cuboid}) {
        light->setCubeMap(&mMap);
        // Red 0.5 times the coefficient 2 gives 1 for a light at full strength. Green and blue are
        // 1, so the zeros checked at the end come from the map's coefficients and not from the
        // colour.
        light->mColor = {0.5f, 1.0f, 1.0f, 0.0f};
    }
    // 1600 less the sphere's radius of 50 is 1550, the middle of the default fade from 100 to
    // 3000.
    point->mPos = {1600.0f, 0.0f, 0.0f, 0.0f}; // the sphere's surface halfway through the fade
    // Both ends lie on one point a million units away, far past the default end, so this light
    // must add nothing to the sum.
    far->mPosA = far->mPosB = {1e6f, 0.0f, 0.0f, 0.0f};
    // From this centre the origin lies 450 along +x, or 0.9 in cube units, which gives 0.5 with
    // the default decay start. The sphere's radius plays no part in it.
    cuboid->mCenter = {-450.0f, 0.0f, 0.0f, 0.0f}; // the sphere's centre halfway through the border
    for (uCubeMapLight* light : std::initializer_list<uCubeMapLight*>{plain, point, far, cuboid})
        light->lateMove();
    sort();
    const f32 sphere[4] = {0.0f, 0.0f, 0.0f, 50.0f};
    mScene.setupGlobalLights(&d(), 1, 1, sphere);
    const f32* b = block(kPackedHarmonicsParam);
    ASSERT_NE(b, nullptr);
    // The constant of the zeroth spherical harmonic, about 0.2821. The three lights in reach add 1
    // + 0.5 + 0.5 = 2, so the register should hold about 0.5642.
    const f64 c0 = 1.0 / (2.0 * std::sqrt(std::numbers::pi));
    // 2 x 0.5 from each: the plain kind whole, the point and cuboid kinds at half strength twice over.
    EXPECT_NEAR(b[8 + 3], c0 * (1.0 + 0.5 + 0.5), 1e-5);
    EXPECT_NEAR(b[12 + 3], 0.0, 1e-6); // green
    EXPECT_NEAR(b[16 + 3], 0.0, 1e-6); // blue
}

} // namespace
