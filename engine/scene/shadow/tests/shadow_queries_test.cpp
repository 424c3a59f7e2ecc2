// The shadow system's occlusion-query pass: what it records for each managed shadow of a viewport.

#include "engine/core/math/vector_math.h"
#include "engine/render/device/gpu_query.h"
#include "engine/render/draw/draw_scene.h"
#include "engine/render/tests/draw_test_source.h"
#include "engine/scene/lighting/tests/light_test_support.h"
#include "engine/scene/lighting/tests/light_volume_test_support.h"
#include "engine/scene/shadow/tests/shadow_system_test_support.h"

#include <gtest/gtest.h>

#include <vector>

namespace shadow_queries_test {

namespace P = LightVolumeParam;

// Runs the occlusion-query pass of the shadow system against a draw context and inspects the
// commands it records, without looking at any query result. The fixture hangs two nodes with a
// state for viewport 0 into the system; a test calls drawOcclusionQueries, and recorded() turns
// the context's tags back into a short list. A queried shadow yields three entries: begin, box,
// end. One test checks their contents, the other changes the conditions and counts them.
constexpr u32 kDepthTestNoWrite = 421;
// Like the constant above, a key under which the constructor registers a state. The test looks it
// up again with defaultOf and compares pointers, so it checks which state was used and not its
// contents.
constexpr u32 kCullBack = 428;

// The eye at the origin looking down -z; two managed shadows ahead of it, each with a state in
// viewport 0.
class ShadowQueriesTest : public LightDrawTest {
protected:
    ShadowQueriesTest() {
        TestDrawSource& s = mSource.source;
        addVolumeStates(s, mLayout);
        s.setDepthStencil(kDepthTestNoWrite, 0xD);
        s.setRasterizer(kCullBack, 0x9);
        s.setBlock(P::kWorldBlock, 12);
        // Makes the world block the program's first object, which is why the box's matrix is later
        // read from values()[0].
        s.mProgramObjects[0] = static_cast<u16>(P::kWorldBlock);
        d().setup(mContext.keys.data(), static_cast<u32>(mContext.keys.size()));
        const Matrix44 view = makeLookAtRH(Vector3{0.0f, 0.0f, 0.0f, 0.0f}, Vector3{0.0f, 0.0f, -1.0f, 0.0f},
                                           Vector3{0.0f, 1.0f, 0.0f, 0.0f});
        const Matrix44 projection = makePerspectiveFovRH(10.0f, 10000.0f, 1.0f, 4.0f / 3.0f);
        const s32 viewport[4] = {0, 0, 640, 480};
        d().setViewport(viewport);
        d().setViewProjection(&view, &projection, viewport, 10000.0f);
        d().mpScene = &mScene;
        // Picks the viewport whose states the pass uses. The nodes fill mpState[0] alone, so
        // another value finds nothing to query.
        d().mDrawMode = 0;
        for (u32 i = 0; i < 2; ++i) {
            // The node owns its state but only refers to the shadow, which is a member of the
            // fixture and must not be deleted through it.
            auto* node = new sShadow::Node;
            node->setShadow(&mShadows[i]);
            node->mpState[0] = new cShadowPriorityState;
            mSystem.addNode(node);
        }
    }
    // The context must not keep a pointer to mScene, a member that is destroyed right after this
    // body.
    ~ShadowQueriesTest() override { d().mpScene = nullptr; }

    // Works for the nodes 0 and 1, in the order they were added; there is no null check for
    // others.
    nDraw::OcclusionQuery* queryOf(u32 node) { return mSystem.getNode(node)->mpState[0]->mpQuery; }

    // The query and draw records from `first` on, in recording order.
    struct Recorded {
        DrawCommandType type;
        u32 pass;
        nDraw::OcclusionQuery* query = nullptr; // queries
        u32 end = 0;
        const DrawIndexedRecord* draw = nullptr; // indexed draws
    };
    // Tags pile up over several passes in one test, so the caller notes mTagNum beforehand and
    // passes it as first. The pointers in the result lead into the context's own records and hold
    // as long as those do.
    std::vector<Recorded> recorded(u32 first) {
        std::vector<Recorded> out;
        for (u32 k = first; k < d().mTagNum; ++k) {
            const DrawCommandType type = TestDrawSource::typeOf(d(), k);
            Recorded r{type, drawKeyPass(d().mpKeys[k].key)};
            if (type == DrawCommandType::Query) {
                const auto& query = TestDrawSource::commandOf<DrawQueryRecord>(d(), k);
                r.query = query.query;
                r.end = query.end;
            } else if (type == DrawCommandType::IndexedDraw) {
                r.draw = &TestDrawSource::commandOf<DrawIndexedRecord>(d(), k);
            } else if (type != DrawCommandType::Draw) {
                // Records that neither query nor draw are dropped. A plain draw is kept with both
                // pointers null, so an unexpected one still upsets the expected count.
                continue;
            }
            out.push_back(r);
        }
        return out;
    }

    nDraw::InputLayout mLayout;
    nDraw::Scene mScene;
    ShadowSystemTestShadow mShadows[2] = {ShadowSystemTestShadow(uShadow::kKindSpot, {0, 0, -1000, 100}),
                                          ShadowSystemTestShadow(uShadow::kKindPoint, {300, 0, -2000, 50})};
    sShadow mSystem; // after the shadows: its nodes let them go first
};

TEST_F(ShadowQueriesTest, EachShadowsBoxIsDrawnAgainstTheSceneDepthBetweenItsQuerysBeginAndEnd) {
    // Pass 12 differs from the 14 that the boxes are recorded with; equal passes would hide a
    // missing restore.
    d().setPass(12, false);
    const u32 passWord = d().mPassWord, techniqueWord = d().mTechniqueWord;
    // A copy, not a reference, or the comparison below would hold the states against themselves.
    const DrawStateRecord states = d().mStates;
    mSystem.drawOcclusionQueries(&d());
    // What the units drawn next record with is as it was.
    EXPECT_EQ(d().mPassWord, passWord);
    EXPECT_EQ(d().mTechniqueWord, techniqueWord);
    EXPECT_EQ(d().mStates.blend, states.blend);
    EXPECT_EQ(d().mStates.depthStencil, states.depthStencil);
    EXPECT_EQ(d().mStates.rasterizer, states.rasterizer);
    const std::vector<Recorded> r = recorded(0);
    ASSERT_EQ(r.size(), 6u);
    for (u32 node = 0; node < 2; ++node) {
        SCOPED_TRACE(node);
        // Three entries per shadow, so the second one starts at index 3.
        const Recorded* q = &r[node * 3];
        ASSERT_EQ(q[0].type, DrawCommandType::Query);
        EXPECT_EQ(q[0].query, queryOf(node));
        EXPECT_EQ(q[0].end, kQueryBegin);
        ASSERT_EQ(q[1].type, DrawCommandType::IndexedDraw);
        ASSERT_EQ(q[2].type, DrawCommandType::Query);
        EXPECT_EQ(q[2].query, queryOf(node));
        EXPECT_EQ(q[2].end, kQueryEnd);
        for (u32 k = 0; k < 3; ++k)
            EXPECT_EQ(q[k].pass, 14u) << "after the opaque scene, whose depth the box meets";

        // The twelve triangles of the box around the sphere: tested against the depth, written
        // nowhere, each pixel counted once.
        const DrawIndexedRecord& draw = *q[1].draw;
        EXPECT_EQ(draw.indexCount, 36u);
        EXPECT_EQ(draw.records.shader->techniqueWord >> 16, 0u) << "the volumes' stencil-marking pass";
        EXPECT_EQ(draw.records.state->depthStencil,
                  reinterpret_cast<nDraw::DepthStencilState*>(mSource.defaultOf(kDepthTestNoWrite)));
        EXPECT_EQ(draw.records.state->blend,
                  reinterpret_cast<nDraw::BlendState*>(mSource.defaultOf(P::kBlend[2])));
        EXPECT_EQ(draw.records.state->rasterizer,
                  reinterpret_cast<nDraw::RasterizerState*>(mSource.defaultOf(kCullBack)));
        // No override, so the culling of the rasterizer state checked above stays in force.
        EXPECT_EQ(stencilCullOverride(draw.records.state->stencil), DrawCullOverride::kNone);
        const Vector4& s = mShadows[node].mSphere;
        const f32* world = blockAddress(draw.records.shader->values()[0]);
        // Three rows of four, with the radius as scale on the diagonal and the centre in the last
        // column. The first shadow gives 100, 0, 0, 0, then 0, 100, 0, 0, then 0, 0, 100, -1000.
        const f32 expected[12] = {s.w, 0, 0, s.x, 0, s.w, 0, s.y, 0, 0, s.w, s.z};
        for (u32 i = 0; i < 12; ++i)
            EXPECT_FLOAT_EQ(world[i], expected[i]) << i;
    }
}

TEST_F(ShadowQueriesTest, NothingIsQueriedWhereNoCountCouldBeTrue) {
    const struct {
        const char* name;
        bool queriesOn;
        u8 view;
        // The test is on the box, not the sphere. Centre (50, -50, 80) is about 107 from the eye,
        // outside radius 100, yet the box spans -50 to 150, -150 to 50 and -20 to 180 and so holds
        // the eye. From inside, its faces are all back faces and culled, so the count would be
        // zero for a shadow in plain view. Centre (0, 150, 0) starts at y 50 and leaves the eye
        // outside.
        Vector4 firstSphere;
        u32 records;
    } cases[] = {
        {"queries off", false, 0, {0, 0, -1000, 100}, 0},
        {"a viewport without states", true, 1, {0, 0, -1000, 100}, 0},
        {"the eye inside the first box", true, 0, {50, -50, 80, 100}, 3},
        {"the eye beside the first box, within its reach on x and z", true, 0, {0, 150, 0, 100}, 6},
        {"a first shadow without a sphere", true, 0, {0, 0, -1000, 0}, 3},
        {"both", true, 0, {0, 0, -1000, 100}, 6},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Set in every round, since the fixture carries over from one case to the next.
        mSystem.mQueryEnable = c.queriesOn;
        mShadows[0].mSphere = c.firstSphere;
        d().mDrawMode = c.view;
        const u32 first = d().mTagNum;
        mSystem.drawOcclusionQueries(&d());
        const std::vector<Recorded> r = recorded(first);
        ASSERT_EQ(r.size(), c.records);
        // Three records are a single shadow's set; its first and last entries are the begin and
        // end of the same query.
        if (c.records == 3) {
            EXPECT_EQ(r[0].query, queryOf(1)) << "only the second shadow";
            EXPECT_EQ(r[2].query, queryOf(1));
        }
    }
}

} // namespace shadow_queries_test
