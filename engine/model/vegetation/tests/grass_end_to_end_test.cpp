// The grass field scene (tests/fixtures/model/grass_field_fixture.h) over 160 frames: every frame
// the units move through a unit manager and are drawn for the moving camera into a colour context
// and into the two light-mask contexts, and what was recorded is read back draw by draw. Each
// second-generation draw must cover exactly its share of a block's instances, each first-generation
// draw its share of a cluster's blades with the marks over it, the point map must hold one point
// a drawn blade for both shadow slots, and no constant block may be written past its end.

#include "engine/model/vegetation/tests/grass_file_support.h"
#include "engine/model/vegetation/tests/grass_package_source.h"
#include "engine/model/vegetation/tests/grass_test_support.h"

#include "engine/app/unit/unit_manager.h"
#include "engine/core/math/vector_math.h"
#include "engine/render/device/gpu_texture.h"
#include "engine/render/draw/draw_records.h"
#include "engine/render/scene_system/scene_system.h"
#include "engine/render/shader/shader_params.h"
#include "tests/fixtures/model/grass_field_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace grass_end_to_end {

using namespace model_fixtures;
namespace G = GrassParam;

constexpr u32 kFrames = 160;
constexpr u32 kLine = 0;
constexpr s32 kWidth = 640, kHeight = 480;
// The sets the field's generation made are drawn from the fourth collection on, and each frame
// collects three times.
constexpr u32 kFirstDrawnFrame = 1;
// The slots each draw's shader record keeps.
constexpr u32 kMarkSlot = G::kMarkBlock & 0xFFFu;
constexpr u32 kClusterSlot = G::kClusterBlock & 0xFFFu;
constexpr u32 kWindSlot = G::kClusterWindBlock & 0xFFFu;
constexpr u32 kBoxSlot = G::kBlockBoxBlock & 0xFFFu;
constexpr u16 kCaptured[] = {kMarkSlot, kClusterSlot, kWindSlot, kBoxSlot};
enum Captured { kMarks, kCluster, kWind, kBox };

// One indexed draw as recorded, wherever it sits in the tag tree.
struct Draw {
    u32 pass;
    u32 technique;
    u32 indexCount;
    u32 baseVertex;
    const nDraw::IndexBuffer* indices;
    const nDraw::VertexBuffer* vertices;
    const nDraw::RenderTargetView* target;
    const f32* block[std::size(kCaptured)];
    bool inPointMap; // inside the receiver's tag
};

struct Recorded {
    std::vector<Draw> draws;
    std::vector<std::string> tags;
};

void collect(const DrawSortKey* keys, u32 count, bool inPointMap, Recorded& out) {
    u8* commands = const_cast<u8*>(drawFrameSource()->commandBase());
    for (u32 k = 0; k < count; ++k) {
        const u8* command = drawKeyCommand(commands, keys[k]);
        const DrawCommandType type = drawHeaderType(*reinterpret_cast<const u32*>(command));
        if (type == DrawCommandType::Branch) {
            const auto& branch = *reinterpret_cast<const DrawBranchRecord*>(command);
            out.tags.push_back(branch.tagName != nullptr ? branch.tagName : "");
            collect(branch.keys, branch.keyCount, out.tags.back() == "draw point map", out);
            continue;
        }
        if (type != DrawCommandType::IndexedDraw)
            continue;
        const auto& record = *reinterpret_cast<const DrawIndexedRecord*>(command);
        Draw d{drawKeyPass(keys[k].key),
               record.records.shader != nullptr ? record.records.shader->techniqueWord : 0,
               record.indexCount,
               record.baseVertex,
               record.records.stream->indexBuffer,
               record.records.stream->vertexBuffers[0],
               record.records.target->colour[0],
               {},
               inPointMap};
        for (u32 i = 0; i < std::size(kCaptured); ++i)
            d.block[i] =
                record.records.shader != nullptr ? blockAddress(record.records.shader->values()[i]) : nullptr;
        out.draws.push_back(d);
    }
}

bool overlaps(const Vector3Pair& a, const Vector3Pair& b) {
    return a.first.x <= b.second.x && b.first.x <= a.second.x && a.first.y <= b.second.y &&
           b.first.y <= a.second.y && a.first.z <= b.second.z && b.first.z <= a.second.z;
}

// A share of a block channel's instances, or of a cluster's blades, and what the draws covered.
struct Share {
    u32 first;
    u32 num;
    u32 drawn = 0;
};

class GrassEndToEndTest : public grass_test::GrassResourceFixture {
protected:
    GrassEndToEndTest() {
        TestDrawSource& s = recorder.source;
        const f32 sceneFill = -1.0f;
        grass_test::setUpGrassPackage(s, grass_test::kGrassUntouched, &sceneFill);
        s.mProgram.mpObjects = kCaptured;
        s.mProgram.mObjectCount = std::size(kCaptured);
    }

    void SetUp() override {
        GrassResourceFixture::SetUp();
        field = std::make_unique<GrassField>();
        ASSERT_TRUE(field->ready()) << field->fault();
        units = std::make_unique<sUnit>();
        scene = std::make_unique<GrassFieldScene>(*field, *units, kLine);
        ASSERT_TRUE(scene->ready());
        indexField();
    }
    void TearDown() override {
        scene.reset();
        units.reset(); // deletes the units, which hold the field's resources and its system's point map
        field.reset();
        sceneSystem.reset();
        GrassResourceFixture::TearDown();
    }

    // A context of `passes` with the camera of `frame`.
    cDraw& context(u32 frame, u16 passes) {
        cDraw& ctx = recorder.fresh(0, passes);
        const GrassCameraPose pose = grassCameraAt(frame);
        const Matrix44 view = makeLookAtRH(pose.eye, pose.target, Vector3{0.0f, 1.0f, 0.0f, 0.0f});
        const Matrix44 projection =
            makePerspectiveFovRH(kGrassCameraNear, kGrassCameraFar, kGrassCameraFov * 3.14159265f / 180.0f,
                                 static_cast<f32>(kWidth) / kHeight);
        const s32 viewport[4] = {0, 0, kWidth, kHeight};
        ctx.setViewProjection(&view, &projection, viewport, kGrassCameraFar);
        return ctx;
    }

    // Draws the units of the line as the unit manager does: alive, drawn, in a pass of the context.
    Recorded drawUnits(cDraw& ctx) {
        for (cUnit* unit = units->getLine(kLine).head(); unit != nullptr; unit = unit->nextInLine())
            if (unit->getBeFlag() == cUnit::kBeAlive && unit->isDrawEnabled() &&
                (unit->getDrawMode() & ctx.mViewMask) != 0 && (unit->getDrawView() & 1u) != 0)
                unit->draw(&ctx);
        Recorded out;
        collect(ctx.mpKeys, ctx.mTagNum, false, out);
        return out;
    }

    // The shares of every block of the field by channel and type, and which cluster's instances
    // each vertex buffer holds: the field does not change while the scene runs.
    void indexField() {
        const rGrass2& grass = *field->field();
        const rGrass2Setting& types = *field->types();
        shares.assign(size_t{grass.mClusterNum} * kSharesPerCluster, Share{0, 0});
        for (u32 c = 0; c < grass.mClusterNum; ++c) {
            buffers[grass.mpClusterArray[c].mpInstances->mpVertexBuffer] = c;
            for (u32 b = 0; b < rGrass2::kBlockNum; ++b)
                for (u32 k = 0; k < rGrass2::kChannelNum; ++k) {
                    const auto& range = grass.mpClusterArray[c].mBlock[b].mRange[k];
                    for (u32 t = 0; t < rGrass2Setting::kSettingNum; ++t) {
                        const rGrass::cSetting& type = types.mSettingList[t];
                        if (range.mNum == 0 || type.mRatio == 0.0f || grass.getSetting(k) == nullptr)
                            continue;
                        const rGrass::cSetting::TypeRange r =
                            type.typeRange(range.mNum, range.mStart, kGrass2VisiblePercent);
                        shares[shareIndex(c, b, k, t)] = Share{r.first, r.num};
                    }
                }
        }
    }
    static size_t shareIndex(u32 cluster, u32 block, u32 channel, u32 type) {
        return ((size_t{cluster} * rGrass2::kBlockNum + block) * rGrass2::kChannelNum + channel) *
                   rGrass2Setting::kSettingNum +
               type;
    }
    static std::string where(const Draw& d) {
        return "a draw of " + std::to_string(d.indexCount) + " indices at " + std::to_string(d.baseVertex);
    }

    // The second-generation draws of one pass, each against the share of the block channel and
    // type whose instances it starts in; the blocks drawn (cluster, block) into `blocks`.
    void checkGrass2(const Recorded& recorded, u32 pass, u32 techniquePass,
                     std::set<std::pair<u32, u32>>& blocks) {
        const rGrass2& grass = *field->field();
        const GrassIndexBuffer levels[3] = {GrassIndexBuffer::Blade0, GrassIndexBuffer::Blade1,
                                            GrassIndexBuffer::Blade2};
        std::map<std::pair<u32, u32>, u32> blockLevel;
        for (Share& share : shares)
            share.drawn = 0;
        for (const Draw& d : recorded.draws) {
            s32 level = -1;
            for (u32 l = 0; l < 3; ++l)
                if (d.indices == field->system()->getIndexBuffer(levels[l]))
                    level = static_cast<s32>(l);
            if (level < 0)
                continue;
            EXPECT_FALSE(d.inPointMap) << where(d);
            EXPECT_EQ(d.pass, pass) << where(d);
            EXPECT_EQ(d.technique, makeTechniqueWord(techniquePass, G::kGrass2Technique & 0xFFFu))
                << where(d);
            const auto found = buffers.find(d.vertices);
            ASSERT_NE(found, buffers.end()) << where(d) << " of vertices of no cluster of the field";
            const u32 cluster = found->second;
            const rGrass2::cCluster& c = grass.mpClusterArray[cluster];
            // The bound box names the block.
            ASSERT_NE(d.block[kBox], nullptr) << where(d);
            const f32* box = d.block[kBox];
            u32 b = rGrass2::kBlockNum;
            for (u32 i = 0; i < rGrass2::kBlockNum; ++i)
                if (c.mBlock[i].mMin.x == box[4] && c.mBlock[i].mMin.y == box[5] &&
                    c.mBlock[i].mMin.z == box[6])
                    b = i;
            ASSERT_LT(b, rGrass2::kBlockNum) << where(d) << " with a box of no block of its cluster";
            EXPECT_EQ(box[0], kGrassBlockSide);
            EXPECT_EQ(box[1], kGrassBoxTop);
            EXPECT_EQ(box[2], kGrassBlockSide);
            const auto [at, fresh] = blockLevel.emplace(std::make_pair(cluster, b), static_cast<u32>(level));
            EXPECT_EQ(at->second, static_cast<u32>(level)) << where(d) << ": one block, one level";
            // The share the draw starts in.
            const GrassIndexLayout& layout = grassIndexLayout(levels[level]);
            const u32 instance = d.baseVertex / rGrass2::kVerticesPerInstance;
            EXPECT_EQ(d.baseVertex % rGrass2::kVerticesPerInstance, 0u) << where(d);
            Share* share = nullptr;
            for (u32 k = 0; k < rGrass2::kChannelNum; ++k)
                for (u32 t = 0; t < rGrass2Setting::kSettingNum; ++t) {
                    Share& s = shares[shareIndex(cluster, b, k, t)];
                    if (instance >= s.first && instance - s.first < s.num)
                        share = &s;
                }
            ASSERT_NE(share, nullptr) << where(d) << " outside every share of its block";
            const u32 offset = instance - share->first;
            EXPECT_EQ(offset % layout.itemsPerDraw, 0u) << where(d) << ": a split off the draw size";
            EXPECT_EQ(d.indexCount, std::min(layout.itemsPerDraw, share->num - offset) * layout.itemIndices)
                << where(d);
            share->drawn += d.indexCount / layout.itemIndices;
        }
        blocks.clear();
        for (const auto& [block, level] : blockLevel) {
            blocks.insert(block);
            for (u32 k = 0; k < rGrass2::kChannelNum; ++k)
                for (u32 t = 0; t < rGrass2Setting::kSettingNum; ++t) {
                    const Share& s = shares[shareIndex(block.first, block.second, k, t)];
                    EXPECT_EQ(s.drawn, s.num) << "cluster " << block.first << " block " << block.second
                                              << " channel " << k << " type " << t;
                }
        }
        EXPECT_LE(blocks.size(), uGrass2::kMaxItems);
    }

    // The first-generation draws over `buffer`, each the share of one setting of a cluster; the
    // shares drawn (cluster, setting) with how often each was into `drawn`.
    void checkFirst(const Recorded& recorded, GrassIndexBuffer buffer, bool pointMap,
                    std::map<std::pair<u32, u32>, u32>& drawn) {
        const rGrass& grass = *field->firstField();
        const rGrass::BladeLayout& shape = grass.layout();
        drawn.clear();
        for (const Draw& d : recorded.draws) {
            if (d.indices != field->system()->getIndexBuffer(buffer))
                continue;
            EXPECT_EQ(d.inPointMap, pointMap) << where(d);
            EXPECT_EQ(d.pass, pointMap ? 0u : uGrass::kMainPass) << where(d);
            u32 cluster = grass.getClusterNum();
            for (u32 i = 0; i < grass.getClusterNum(); ++i) {
                const rGrass::cCluster& c = *grass.getCluster(i);
                if (d.baseVertex >= static_cast<u32>(c.mVertexBase) &&
                    d.baseVertex < static_cast<u32>(c.mVertexBase) + c.mVertexCount)
                    cluster = i;
            }
            ASSERT_LT(cluster, grass.getClusterNum()) << where(d) << " of vertices of no cluster";
            const rGrass::cCluster& c = *grass.getCluster(cluster);
            // The cluster's own quantisation range is bound.
            ASSERT_NE(d.block[kCluster], nullptr);
            EXPECT_EQ(d.block[kCluster][0], c.mDequantizationCoordScale.x);
            EXPECT_EQ(d.block[kCluster][4], c.mDequantizationCoordOffset.x);
            EXPECT_EQ(d.block[kCluster][6], c.mDequantizationCoordOffset.z);
            const u32 blades = c.mVertexCount / shape.verticesPerBlade;
            u32 setting = rGrass::kSettingNum;
            for (u32 k = 0; k < rGrass::kSettingNum; ++k) {
                const rGrass::cSetting& s = grass.mSettingList[k];
                const u32 first = static_cast<u32>(blades * s.mBegin) * shape.verticesPerBlade;
                if (s.mRatio != 0.0f && d.baseVertex == c.mVertexBase + first)
                    setting = k;
            }
            ASSERT_LT(setting, rGrass::kSettingNum) << where(d) << " at no setting's first blade";
            const rGrass::cSetting& s = grass.mSettingList[setting];
            const u32 share =
                static_cast<u32>(static_cast<f32>(blades) * kGrassFirstVisiblePercent * s.mWidth);
            EXPECT_EQ(d.indexCount, pointMap ? share : share * shape.indicesPerBlade) << where(d);
            ++drawn[{cluster, setting}];
            if (pointMap)
                continue;
            checkMarks(d, c, grass.mMaxLength);
            // The cluster's current wind samples, previous then next.
            ASSERT_NE(d.block[kWind], nullptr);
            const rGrass::cCluster::WindBank& bank = c.currentWind();
            for (u32 i = 0; i < rGrass::cCluster::kWindSamples; ++i) {
                EXPECT_EQ(d.block[kWind][4 * i], bank.mPrev[i].x);
                EXPECT_EQ(d.block[kWind][16 + 4 * i + 2], bank.mNext[i].z);
                windFelt |= bank.mNext[i].x != 0.0f || bank.mNext[i].z != 0.0f;
            }
        }
    }

    // The marks over a first-generation draw: the first eight drawable ones overlapping the
    // cluster's box in list order (all have one priority), point marks counted apart.
    void checkMarks(const Draw& d, const rGrass::cCluster& c, f32 pad) {
        const Vector4& o = c.mDequantizationCoordOffset;
        const Vector4& s = c.mDequantizationCoordScale;
        const Vector3Pair box{Vector3{o.x - pad, o.y, o.z - pad, 0.0f},
                              Vector3{o.x + s.x + pad, o.y + s.y + pad, o.z + s.z + pad, 0.0f}};
        u32 listed = 0, points = 0;
        const sGrass& system = *field->system();
        for (u32 i = 0; i < system.getMarkNum() && listed < sGrass::kMarksPerDraw; ++i) {
            uGrassMark* mark = system.getMark(i);
            Vector3Pair bounds{};
            if (mark->getBeFlag() != cUnit::kBeAlive || !mark->isDrawEnabled() ||
                !overlaps(*mark->getBounds(&bounds), box))
                continue;
            ++listed;
            points += mark->mEffectType == uGrassMark::kPointMark ? 1 : 0;
        }
        ASSERT_NE(d.block[kMarks], nullptr);
        EXPECT_EQ(d.block[kMarks][1], static_cast<f32>(points));
        EXPECT_EQ(d.block[kMarks][2], static_cast<f32>(listed));
        marksOverDraws = std::max(marksOverDraws, listed);
    }

    grass_test::GrassDrawRecorder recorder;
    std::unique_ptr<sScene> sceneSystem = std::make_unique<sScene>(sScene::kCapacity);
    std::unique_ptr<GrassField> field;
    std::unique_ptr<sUnit> units;
    std::unique_ptr<GrassFieldScene> scene;
    static constexpr u32 kSharesPerCluster =
        rGrass2::kBlockNum * rGrass2::kChannelNum * rGrass2Setting::kSettingNum;
    std::vector<Share> shares;
    std::map<const nDraw::VertexBuffer*, u32> buffers;
    bool windFelt = false;
    u32 marksOverDraws = 0;
};

TEST_F(GrassEndToEndTest, EveryFrameRecordsTheColourLightMaskAndPointMapPassesOfTheWholeShares) {
    const rGrass& first = *field->firstField();
    u32 levelsSeen[3] = {};
    u32 fullFieldFrames = 0;
    for (u32 frame = 0; frame < kFrames; ++frame) {
        SCOPED_TRACE(testing::Message() << "frame " << frame);
        scene->beginFrame(frame);
        units->move();
        // No main system steps the wind: a frame a frame.
        scene->wind()->advance(1.0f);
        units->prepareDraw();
        units->lateMove();
        sceneSystem->move();

        // The marks: the trail's more each frame, the oldest evicted once the list is full, the evicted
        // ones deleted by the unit manager within two frames.
        const sGrass& system = *field->system();
        ASSERT_EQ(system.getMarkNum(), std::min(scene->marksMade(), sGrass::kMaxMarks));
        for (u32 i = 0; i < system.getMarkNum(); ++i)
            ASSERT_EQ(system.getMark(i)->getBeFlag(), cUnit::kBeAlive) << "mark " << i;
        const u32 others = 4; // the wind, the two grass units, the receiver
        EXPECT_LE(units->getLine(kLine).getUnitNum(), others + system.getMarkNum() + 2 * kGrassMarksPerFrame);
        // The walker, the last of the first marks, is the third to go.
        EXPECT_EQ(scene->walker() != nullptr, frame <= kGrassWalkerLastFrame);

        // The colour pass: both units' draws and the point map's tag.
        cDraw& colour = context(frame, 0x1);
        const Recorded c = drawUnits(colour);
        EXPECT_EQ(recorder.source.checkBlockGuards(), "");
        ASSERT_EQ(c.tags, std::vector<std::string>{"draw point map"});
        std::set<std::pair<u32, u32>> colourBlocks, maskBlocks;
        std::map<std::pair<u32, u32>, u32> mainShares, pointShares, maskShares;
        checkGrass2(c, 12, 0, colourBlocks);
        checkFirst(c, GrassIndexBuffer::Quad, false, mainShares);
        checkFirst(c, GrassIndexBuffer::QuadPoint, true, pointShares);
        if (HasFatalFailure())
            return;
        ASSERT_FALSE(mainShares.empty());
        EXPECT_LE(mainShares.size(), 2u * first.getClusterNum());
        for (const auto& [share, times] : mainShares)
            EXPECT_EQ(times, 1u) << "cluster " << share.first << " setting " << share.second;
        // The point map sees what the camera sees, once for each shadow slot.
        ASSERT_EQ(pointShares.size(), mainShares.size());
        for (const auto& [share, times] : pointShares) {
            EXPECT_EQ(times, 2u);
            EXPECT_EQ(mainShares.count(share), 1u);
        }
        nDraw::Texture* pointMap = system.getPointMapTarget();
        ASSERT_NE(pointMap, nullptr);
        for (const Draw& d : c.draws)
            EXPECT_EQ(d.target, d.inPointMap ? pointMap->mpRenderTargetViews[0] : nullptr);
        if (frame >= kFirstDrawnFrame) {
            ASSERT_FALSE(colourBlocks.empty());
        }
        const Grass2DrawTally tally = tallyGrass2Draws(*field, colour, 0);
        EXPECT_EQ(tally.blocks, colourBlocks.size());
        EXPECT_EQ(tally.strays, 0u);
        for (u32 l = 0; l < 3; ++l)
            levelsSeen[l] += tally.draws[l];
        if (frame >= kGrassCameraMoveFrames) {
            // The whole field in view: the blocks in cluster then block order, up to the list's end.
            std::set<std::pair<u32, u32>> firstBlocks;
            for (u32 i = 0; i < uGrass2::kMaxItems; ++i)
                firstBlocks.insert({i / rGrass2::kBlockNum, i % rGrass2::kBlockNum});
            EXPECT_EQ(colourBlocks, firstBlocks);
            EXPECT_EQ(tally.draws[0], 0u) << "the last pose is far from every block";
            ++fullFieldFrames;
        }

        // The light-mask passes of both kinds, seen from the camera too: the same blocks, nothing
        // of the first generation, which draws into the point map instead.
        const std::pair<u16, u32> maskPasses[] = {{0x4, 3}, {0x100, 4}};
        for (const auto& [passes, techniquePass] : maskPasses) {
            SCOPED_TRACE(testing::Message() << "passes " << passes);
            cDraw& mask = context(frame, passes);
            const Recorded m = drawUnits(mask);
            EXPECT_EQ(recorder.source.checkBlockGuards(), "");
            EXPECT_TRUE(m.tags.empty());
            checkGrass2(m, 6, techniquePass, maskBlocks);
            EXPECT_EQ(maskBlocks, colourBlocks);
            checkFirst(m, GrassIndexBuffer::Quad, false, maskShares);
            EXPECT_TRUE(maskShares.empty());
        }
        if (HasFatalFailure())
            return;
    }
    EXPECT_EQ(fullFieldFrames, kFrames - kGrassCameraMoveFrames);
    for (u32 l = 0; l < 3; ++l)
        EXPECT_GT(levelsSeen[l], 0u) << "level " << l << " never drawn";
    EXPECT_EQ(marksOverDraws, sGrass::kMarksPerDraw) << "the trail fills the eight rows somewhere";
    EXPECT_TRUE(windFelt) << "the wind never reached the clusters";
}

} // namespace grass_end_to_end
