/*
 * Tests that the blend unit draws two source textures into the levels and cube faces of a
 * destination texture, and draws nothing when the textures don't fit together. The first three
 * tests use the unit alone: its class record, its property list and the references it drops. The
 * others share a fixture that points one unit at textures owned by the test, calls draw on the
 * context d(), then reads the recorded draws back and checks target, viewport, shader parameters,
 * vertices and sort keys. A test that draws more than once calls newFrame before each draw, so
 * that the counts belong to one draw call.
 */
#include "engine/core/reflection/property_list.h"
#include "engine/render/device/texture_resource.h"
#include "engine/render/draw/draw_records.h"
#include "engine/render/draw/draw_scene.h"
#include "engine/render/shader/shader_params.h"
#include "engine/scene/reflection/tests/reflection_draw_support.h"
#include "engine/scene/reflection/texture_blend.h"
#include "engine/scene/water/tests/water_test_support.h"
#include "tests/support/log_capture.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <memory>

namespace texture_blend_test {

namespace SV = ScreenViewParam;
using reflection_test::Recorded;

// Indices into Recorded::carried. They follow the order in which the fixture's constructor lists
// its parameters, so both lists must change together: kSource0 is 3 because SV::kBlendSource0 is
// the fourth entry there.
enum Carried : u32 { kLevel, kFactor, kKind, kSource0, kSource1, kCube0, kCube1 };

// A texture resource over a texture of the device, which it releases when it goes.
struct TestTexture {
    TestTexture(nDraw::Texture* texture) { resource.setTexture(texture); }
    ~TestTexture() {
        if (resource.mpTexture != nullptr)
            resource.mpTexture->release();
        // Cleared before the member's own destructor runs, which then finds no texture that was
        // already released above.
        resource.mpTexture = nullptr;
    }
    rTexture resource;
};

// Goes through the class record rather than a plain constructor, so lookup by name, parent class,
// allocation and the 16-byte alignment of the new object are covered together with the default
// values.
TEST(TextureBlendClass, MadeByNameItDrawsInTheMainViewWithItsDefaults) {
    DvDTI* record = DvDTI::findByName("uTextureBlend", &DvDTI::rootRecord);
    ASSERT_EQ(record, &uTextureBlend::sDTI);
    EXPECT_EQ(record->parent(), &cUnit::sDTI);
    std::unique_ptr<DvObject> made(record->newInstance());
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(made.get()) % 16, 0u);
    const auto& blend = static_cast<const uTextureBlend&>(*made);
    EXPECT_EQ(blend.getDrawMode(), 1u);
    EXPECT_EQ(blend.mBlendMode, 0u);
    EXPECT_EQ(blend.mBlendFactor, 0.5f);
    EXPECT_EQ(blend.mpDestTex, nullptr);
    EXPECT_EQ(blend.mpSrcTex0, nullptr);
    EXPECT_EQ(blend.mpSrcTex1, nullptr);
}

// After the unit's own entries, with no group: all five saved, none marked bookkeeping.
TEST(TextureBlendClass, ItsPropertiesFollowTheUnitsAndAreAllSaved) {
    uTextureBlend blend;
    DvPropertyList list;
    blend.registerProperties(&list);
    const struct {
        const char* name;
        u32 type; // 0: the custom "resource" type
    } entries[] = {{"mBlendMode", static_cast<u32>(PropertyType::U32)},
                   {"mBlendFactor", static_cast<u32>(PropertyType::F32)},
                   {"mpDestTex", 0},
                   {"mpSrcTex0", 0},
                   {"mpSrcTex1", 0}};
    // Starts at the unit's first own entry and follows mpNewer, so the table is checked as a
    // sequence and not just as a set of names. The walk must end in null after the fifth entry:
    // anything registered later fails the last check.
    DvProperty* entry = list.findByName("mBlendMode");
    for (const auto& e : entries) {
        SCOPED_TRACE(e.name);
        ASSERT_NE(entry, nullptr);
        EXPECT_STREQ(entry->mName, e.name);
        EXPECT_EQ(entry->attributes(), 0u);
        // Custom types are only required to lie at or above PropertyType::Custom, so the test
        // doesn't depend on the exact number the resource type has.
        if (e.type != 0)
            EXPECT_EQ(entry->type(), e.type);
        else
            EXPECT_GE(entry->type(), static_cast<u32>(PropertyType::Custom));
        entry = entry->mpNewer;
    }
    EXPECT_EQ(entry, nullptr);
}

TEST(TextureBlendClass, ItDropsItsThreeTexturesWhenItGoes) {
    LogCapture log;
    water_test::ScopedWaterResources resources;                         // counts references
    rTexture* textures[3] = {new rTexture, new rTexture, new rTexture}; // one reference each, the test's
    {
        uTextureBlend blend;
        // Raises each count from 1 to 2 on behalf of the unit. When the unit goes at the end of
        // the block the count must be back at 1; a texture it forgot would still show 2.
        for (rTexture* t : textures)
            cResource::addRef(t);
        blend.mpDestTex = textures[0];
        blend.mpSrcTex0 = textures[1];
        blend.mpSrcTex1 = textures[2];
    }
    for (rTexture* t : textures) {
        EXPECT_EQ(t->mRefCount, 1);
        cResource::release(t);
    }
}

// Holds the unit under test and the shader parameters whose values are carried with each recorded
// draw. The order of the list passed to the base is the order of Carried.
class TextureBlendTest : public reflection_test::ReflectionDrawTest {
protected:
    TextureBlendTest()
        : ReflectionDrawTest({SV::kBlendLevelBlock, SV::kBlendFactorBlock, SV::kBlendKind, SV::kBlendSource0,
                              SV::kBlendSource1, SV::kBlendCubeSource0, SV::kBlendCubeSource1}) {
        // Both blocks are set up with -1, a value no test expects as level or factor, so a block
        // that the draw left alone can't pass for a written one.
        mSource.setBlock(SV::kBlendLevelBlock, 4, -1.0f);
        mSource.setBlock(SV::kBlendFactorBlock, 4, -1.0f);
        // The low 12 bits of a handle serve as its index, and the whole handle is registered under
        // it. Recorded draws are compared with the masked technique, the last layout with the
        // whole handle.
        mSource.nameHandle(SV::kBlendTechnique & 0xFFFu, SV::kBlendTechnique);
        mSource.nameHandle(SV::kBlendLayout & 0xFFFu, SV::kBlendLayout);
        mSource.setInputLayout(SV::kBlendLayout & 0xFFFu);
    }
    ~TextureBlendTest() override {
        // The unit must not release the test's textures: it holds no references to them.
        mBlend.mpDestTex = mBlend.mpSrcTex0 = mBlend.mpSrcTex1 = nullptr;
    }

    // A texture the tests draw into, with the given number of levels. A cube gets six array
    // elements, which gives it a view for each face and level: 12 for two levels.
    static nDraw::Texture* target(u32 w, u32 h, u32 levels, bool cube = false) {
        return reflection_test::makeTexture(w, h, levels, cube ? 6 : 1, 39, 2,
                                            cube ? nDraw::Texture::kFlagCube : 0);
    }
    static nDraw::Texture* plain(u32 w, u32 h, bool cube = false) {
        return reflection_test::makeTexture(w, h, 1, cube ? 6 : 1, 39, 0,
                                            cube ? nDraw::Texture::kFlagCube : 0);
    }
    // Stores bare pointers and adds no references. The textures must live until draw has returned;
    // being locals of the test they go before mBlend does, and the fixture's destructor then
    // clears the pointers without following them.
    void bind(TestTexture& dest, TestTexture& a, TestTexture& b) {
        mBlend.mpDestTex = &dest.resource;
        mBlend.mpSrcTex0 = &a.resource;
        mBlend.mpSrcTex1 = &b.resource;
    }
    // Keeps the draw commands alone, in recorded order, so that indices in the tests count quads
    // and not other commands.
    std::vector<Recorded> draws() {
        std::vector<Recorded> out;
        for (const Recorded& r : recorded())
            if (r.type == DrawCommandType::Draw)
                out.push_back(r);
        return out;
    }
    static f32 blockValue(uintptr_t value) { return blockAddress(value)[0]; }
    // Direction of the corner at (u, v) of a face of a cube map as the device samples it: the major
    // axis and the two face coordinates (sc, tc) = (2u - 1, 2v - 1) mapped back per face.
    static std::array<f32, 3> cubeDirection(u32 face, f32 u, f32 v) {
        // Maps 0..1 to -1..1. For face 0 at (1, 1) both are 1, which gives the direction (1, -1,
        // -1).
        const f32 sc = 2.0f * u - 1.0f, tc = 2.0f * v - 1.0f;
        switch (face) {
        case 0:
            return {1.0f, -tc, -sc};
        case 1:
            return {-1.0f, -tc, sc};
        case 2:
            return {sc, 1.0f, tc};
        case 3:
            return {sc, -1.0f, -tc};
        case 4:
            return {sc, -tc, 1.0f};
        default:
            return {-sc, -tc, -1.0f};
        }
    }

    uTextureBlend mBlend;
};

TEST_F(TextureBlendTest, EachLevelIsDrawnAtHalfTheSizeOfTheOneAboveAndNeverBelowOne) {
    const struct {
        u32 w, h, levels;
        std::vector<std::array<s32, 2>> sizes;
    } cases[] = {
        {256, 128, 3, {{256, 128}, {128, 64}, {64, 32}}},
        {4, 1, 3, {{4, 1}, {2, 1}, {1, 1}}},
        {1, 4, 3, {{1, 4}, {1, 2}, {1, 1}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << " x " << c.h);
        newFrame();
        TestTexture dest(target(c.w, c.h, c.levels)), a(plain(c.w, c.h)), b(plain(c.w, c.h));
        ASSERT_EQ(dest.resource.getTexture()->getLevelCount(), c.levels);
        bind(dest, a, b);
        mBlend.mBlendFactor = 0.25f;
        mBlend.draw(&d());
        const std::vector<Recorded> all = draws();
        ASSERT_EQ(all.size(), c.sizes.size());
        for (u32 l = 0; l < all.size(); ++l) {
            const Recorded& r = all[l];
            EXPECT_EQ(r.target, view(dest.resource.getTexture(), l)) << "level " << l;
            EXPECT_EQ((std::array<s32, 4>{r.viewport[0], r.viewport[1], r.viewport[2], r.viewport[3]}),
                      (std::array<s32, 4>{0, 0, c.sizes[l][0], c.sizes[l][1]}))
                << "level " << l;
            // Read after all levels have been recorded, so each draw needs a block value of its
            // own. A block shared between the draws would show the last level for every one of
            // them.
            EXPECT_EQ(blockValue(r.carried[kLevel]), static_cast<f32>(l));
            EXPECT_EQ(blockValue(r.carried[kFactor]), 0.25f);
            EXPECT_EQ(r.carried[kKind], mSource.mDefaults[SV::kBlendKind].value);
            EXPECT_EQ(r.carried[kSource0], reinterpret_cast<uintptr_t>(a.resource.getTexture()));
            EXPECT_EQ(r.carried[kSource1], reinterpret_cast<uintptr_t>(b.resource.getTexture()));
            EXPECT_EQ(r.tag, std::string("Texture Blend"));
            EXPECT_EQ(r.count, 4u);
        }
    }
}

TEST_F(TextureBlendTest, ACubeIsDrawnFaceByFaceWithEachFacesCornerDirections) {
    TestTexture dest(target(32, 32, 2, true)), a(plain(8, 8, true)), b(plain(8, 8, true));
    ASSERT_EQ(dest.resource.getTexture()->getTextureType(), nDraw::Texture::kTypeCube);
    bind(dest, a, b);
    mBlend.draw(&d());
    const std::vector<Recorded> all = draws();
    ASSERT_EQ(all.size(), 12u);
    // Each row is x, y, u, v. The order is top left, top right, bottom left, bottom right, and v
    // runs down while y runs up.
    const f32 corners[4][4] = {{-1, 1, 0, 0}, {1, 1, 1, 0}, {-1, -1, 0, 1}, {1, -1, 1, 1}};
    for (u32 level = 0; level < 2; ++level)
        for (u32 face = 0; face < 6; ++face) {
            SCOPED_TRACE(testing::Message() << "level " << level << " face " << face);
            // Draws go level by level with the six faces inside, while the views are ordered by
            // face with the levels inside. Level 1 of face 2 is therefore draw 8 but view 5.
            const Recorded& r = all[level * 6 + face];
            EXPECT_EQ(r.target, view(dest.resource.getTexture(), face * 2 + level));
            EXPECT_EQ(r.viewport[2], level == 0 ? 32 : 16);
            EXPECT_EQ(r.carried[kKind], mSource.mDefaults[SV::kBlendKindCube].value);
            EXPECT_EQ(r.carried[kCube0], reinterpret_cast<uintptr_t>(a.resource.getTexture()));
            EXPECT_EQ(r.carried[kCube1], reinterpret_cast<uintptr_t>(b.resource.getTexture()));
            ASSERT_EQ(r.count, 4u);
            for (u32 c = 0; c < 4; ++c) {
                // Seven floats for each vertex: position x and y, then u and v, then the three
                // parts of the direction. They are copied out because the recorded vertices are
                // addressed as bytes.
                f32 v[7];
                std::memcpy(v, r.vertices + c * sizeof(TextureBlendVertex), sizeof v);
                EXPECT_EQ((std::array<f32, 4>{v[0], v[1], v[2], v[3]}),
                          (std::array<f32, 4>{corners[c][0], corners[c][1], corners[c][2], corners[c][3]}));
                // Exact comparison works here because at the corners u and v are 0 or 1, so each
                // part of a direction is exactly 1 or -1.
                EXPECT_EQ((std::array<f32, 3>{v[4], v[5], v[6]}),
                          cubeDirection(face, corners[c][2], corners[c][3]))
                    << "corner " << c;
            }
        }
}

// A cube destination described with one array element has views for its first face alone: the
// other five faces are drawn with no colour target rather than through views it lacks.
TEST_F(TextureBlendTest, ACubeWithViewsForOneFaceBindsNoneForTheOthers) {
    TestTexture dest(reflection_test::makeTexture(8, 8, 1, 1, 39, 2, nDraw::Texture::kFlagCube)),
        a(plain(8, 8, true)), b(plain(8, 8, true));
    const nDraw::Texture* cube = dest.resource.getTexture();
    ASSERT_EQ(cube->getTextureType(), nDraw::Texture::kTypeCube);
    // The cube flag alone makes the type a cube; the view count follows the single array element
    // and level. Face 1 would already index past the only view.
    ASSERT_EQ(cube->mViewCount, 1u);
    bind(dest, a, b);
    mBlend.draw(&d());
    const std::vector<Recorded> all = draws();
    ASSERT_EQ(all.size(), 6u);
    EXPECT_EQ(all[0].target, view(cube));
    for (u32 face = 1; face < 6; ++face)
        EXPECT_EQ(all[face].target, nullptr) << face;
}

TEST_F(TextureBlendTest, ATwoDimensionalDestinationUsesTheFirstFacesDirections) {
    TestTexture dest(target(16, 16, 1)), a(plain(4, 4)), b(plain(4, 4));
    bind(dest, a, b);
    mBlend.draw(&d());
    const std::vector<Recorded> all = draws();
    ASSERT_EQ(all.size(), 1u);
    f32 v[7];
    // Looks at the fourth vertex, the bottom right corner with u and v of 1, whose direction on
    // face 0 is (1, -1, -1).
    std::memcpy(v, all[0].vertices + 3 * sizeof(TextureBlendVertex), sizeof v);
    EXPECT_EQ((std::array<f32, 3>{v[4], v[5], v[6]}), cubeDirection(0, 1.0f, 1.0f));
}

TEST_F(TextureBlendTest, NothingIsRecordedWithoutThreeTexturesOfOneKindOrForAVolume) {
    TestTexture flat(target(16, 16, 1)), flatA(plain(4, 4)), flatB(plain(4, 4)), cube(plain(4, 4, true));
    TestTexture volume(new (size_t{16}) nDraw::Texture(8, 8, 8, 1, 1, 39, 0, 0, nullptr, nullptr));
    // Both sources of the volume case use this texture, so the three kinds agree and the case can
    // only be turned down for being a volume.
    TestTexture volumeSource(new (size_t{16}) nDraw::Texture(8, 8, 8, 1, 1, 39, 0, 0, nullptr, nullptr));
    ASSERT_EQ(volume.resource.getTexture()->getTextureType(), nDraw::Texture::kTypeVolume);
    rTexture empty;
    const struct {
        const char* what;
        rTexture *dest, *a, *b;
    } cases[] = {
        {"no destination", nullptr, &flatA.resource, &flatB.resource},
        {"no second source", &flat.resource, &flatA.resource, nullptr},
        {"a source without texture", &flat.resource, &empty, &flatB.resource},
        {"a cube source for a 2D destination", &flat.resource, &flatA.resource, &cube.resource},
        {"a volume", &volume.resource, &volumeSource.resource, &volumeSource.resource},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        newFrame();
        mBlend.mpDestTex = c.dest;
        mBlend.mpSrcTex0 = c.a;
        mBlend.mpSrcTex1 = c.b;
        mBlend.draw(&d());
        // Counts every command in the context, not just draws, so a target or state set before the
        // textures are checked would fail too.
        EXPECT_EQ(d().mTagNum, 0u);
    }
    // The same textures of one kind are drawn.
    newFrame();
    bind(flat, flatA, flatB);
    mBlend.draw(&d());
    EXPECT_EQ(draws().size(), 1u);
}

TEST_F(TextureBlendTest, TheBlendModeChangesNothingRecorded) {
    TestTexture dest(target(64, 32, 2)), a(plain(4, 4)), b(plain(4, 4));
    bind(dest, a, b);
    // Flattens each draw into 33 floats: four of the viewport, 28 of the vertices (four times
    // seven) and the level. These are copies, so the picture of mode 0 can still be compared after
    // the next frame has been recorded.
    auto picture = [&](u32 mode) {
        newFrame();
        mBlend.mBlendMode = mode;
        mBlend.draw(&d());
        std::vector<std::vector<f32>> out;
        for (const Recorded& r : draws()) {
            std::vector<f32> words(r.viewport, r.viewport + 4);
            for (u32 i = 0; i < 28; ++i) {
                f32 f;
                std::memcpy(&f, r.vertices + i * 4, 4);
                words.push_back(f);
            }
            words.push_back(blockValue(r.carried[kLevel]));
            out.push_back(words);
        }
        return out;
    };
    const auto first = picture(0);
    ASSERT_EQ(first.size(), 2u);
    EXPECT_EQ(picture(3), first);
}

// One "Texture Blend" branch sorted at pass 0, priority 1, its quads inside it at pass 1, priority
// 1, on the blend technique's first pass and layout, each level's view bound alone with no binding
// flags; whatever pass the context was in before.
TEST_F(TextureBlendTest, TheBlendIsOneBranchOfPassZeroWithItsQuadsInPassOne) {
    TestTexture dest(target(16, 16, 2)), a(plain(4, 4)), b(plain(4, 4));
    bind(dest, a, b);
    // Pass 7 and priority 9 differ from all the values expected below, so a key that took over the
    // context's earlier state would be noticed.
    d().setPass(7, false);
    d().setSortPriority(9);
    mBlend.draw(&d());
    const std::vector<Recorded> all = draws();
    ASSERT_EQ(all.size(), 2u);
    for (const Recorded& r : all) {
        // A sort key has the pass in its upper bits, from kDrawPassShift up, and the priority
        // under kDrawSortValueMask. The branch key places the whole blend in the frame; the key
        // orders the quads within the branch.
        EXPECT_EQ(r.branchKey >> kDrawPassShift, 0u);
        EXPECT_EQ(r.branchKey & kDrawSortValueMask, 1u);
        EXPECT_EQ(r.key >> kDrawPassShift, 1u);
        EXPECT_EQ(r.key & kDrawSortValueMask, 1u);
        EXPECT_EQ(r.technique, SV::kBlendTechnique & 0xFFFu);
        EXPECT_EQ(targetColourCount(r.targetFlags), 1u);
        EXPECT_EQ(targetBinding(r.targetFlags), 0u);
        EXPECT_EQ(r.depth, nullptr);
    }
    EXPECT_EQ(mSource.mLastLayouts[0].load(), SV::kBlendLayout);
}

// Already in pass 0 of a bound scene, the blend keeps the context on its own target: it does not
// bind the scene's pass-0 targets again on the way into its branch.
TEST_F(TextureBlendTest, InPassZeroOfASceneTheContextKeepsItsOwnTarget) {
    TestTexture dest(target(16, 16, 1)), a(plain(4, 4)), b(plain(4, 4));
    bind(dest, a, b);
    nDraw::Texture* sceneTarget = target(64, 64, 1);
    nDraw::Texture* own = target(32, 32, 1);
    nDraw::Scene scene;
    scene.mpPassTargets[0][0] = sceneTarget;
    d().setPass(0, false);
    d().setRenderTarget(own->mpRenderTargetViews[0], nullptr, 0);
    // The scene is attached after the pass and the target are set, so a change to sceneTarget
    // could only come from draw itself.
    d().mpScene = &scene;
    mBlend.draw(&d());
    // Must be the view bound before the call. Finding sceneTarget here would mean that pass 0 was
    // entered again, finding the view of dest that the quad's target was left bound.
    EXPECT_EQ(d().mTarget.colour[0], view(own));
    EXPECT_EQ(draws().size(), 1u);
    // The context outlives the local scene and must let go of it first, and the scene's slot is
    // emptied before the test releases that texture. The checks above are EXPECT rather than
    // ASSERT so that a failure still reaches these lines.
    d().mpScene = nullptr;
    scene.mpPassTargets[0][0] = nullptr;
    own->release();
    sceneTarget->release();
}

// A depth-stencil destination has no colour views: its quads bind no colour target.
TEST_F(TextureBlendTest, ADestinationWithoutColourViewsBindsNoTarget) {
    TestTexture dest(reflection_test::makeTexture(16, 16, 2, 1, 15, 5, 0)), a(plain(4, 4)), b(plain(4, 4));
    ASSERT_EQ(dest.resource.getTexture()->mpRenderTargetViews, nullptr);
    // The view count is not 0 although the array of colour views is null, so the count alone can't
    // tell whether there is a view to bind; the array pointer has to be tested as well.
    ASSERT_NE(dest.resource.getTexture()->mViewCount, 0u);
    bind(dest, a, b);
    mBlend.draw(&d());
    const std::vector<Recorded> all = draws();
    // Both levels are still drawn; only their colour target is missing.
    ASSERT_EQ(all.size(), 2u);
    for (const Recorded& r : all)
        EXPECT_EQ(r.target, nullptr);
}

} // namespace texture_blend_test
