/*
 * Tests the grass system in five areas: its properties and defaults, the making of grass objects
 * by class name, the shared index buffers, the draws cut from them, and the point map's targets
 * and constants. A test mostly opens a GrassSystemScope, which publishes the system as
 * sGrass::spInstance, then acts on it and reads its state or the recorded draw commands back.
 * Index contents and draw splits are compared with tables written out here, so a wrong formula in
 * the system can't confirm itself. Fixtures built on GpuObjectTest supply a device; the plain
 * tests run without one, and there the index buffers are missing.
 */
#include "engine/model/vegetation/grass_marks.h"
#include "engine/model/vegetation/grass_system.h"
#include "engine/model/vegetation/tests/grass_test_support.h"

#include "engine/render/tests/gpu_object_fixture.h"
#include "tests/support/log_capture.h"

#include "engine/core/reflection/property_list.h"
#include "engine/render/device/gpu_buffer.h"
#include "engine/render/device/gpu_texture.h"
#include "engine/render/draw/draw_records.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace grass_system_cases {

using namespace grass_test;
using PT = PropertyType;

// ---- settings and properties ----

TEST(GrassSystemSettingsTest, PropertiesFollowTheBaseInOrderWithTheirGroupsAndDefaults) {
    GrassSystemScope grass;
    DvPropertyList list;
    grass->registerProperties(&list);
    constexpr u32 kGroup = 0x6, kEnd = 0x2, kTool = 0x13; // group, group end, the target
    const struct {
        const char* name;
        PT type;
        u32 attributes;
        double value; // the default read through the entry (NaN: not a number property)
    } rows[] = {
        {"fade", PT::Group, kGroup, NAN},
        {"mFadeBeginDistance", PT::F32, 0, 1000.0},
        {"mFadeEndDistance", PT::F32, 0, 30000.0},
        {"mForcedFade", PT::Bool, 0, 0},
        {"mFadeCurve", PT::HermiteCurve, 0, NAN},
        {"mForcedFadeCurve", PT::Bool, 0, 0},
        {"mVisiblePercent", PT::F32, 0, 1.0},
        {"mForcedVisiblePercent", PT::Bool, 0, 0},
        {"mMoreSmoothFade", PT::Bool, 0, 0},
        {"", PT::GroupEnd, kEnd, NAN},
        {"lod", PT::Group, kGroup, NAN},
        {"mLODBeginDistance", PT::F32, 0, 1000.0},
        {"mLODEndDistance", PT::F32, 0, 8000.0},
        {"mLOD", PT::U32, 0, 3},
        {"", PT::GroupEnd, kEnd, NAN},
        {"resource", PT::Group, kGroup, NAN},
        {"mResourceOverrideVisiblePercent", PT::Bool, 0, 0},
        {"mResourceVisiblePercent", PT::F32, 0, 1.0},
        {"mResourceOverrideClusterSize", PT::Bool, 0, 0},
        {"mResourceClusterSize", PT::F32, 0, 1000.0},
        {"", PT::GroupEnd, kEnd, NAN},
        {"mUseAlphaToCoverage", PT::Bool, 0, 1},
        {"mWindMask", PT::U32, 0, 1},
        {"lightmask", PT::Group, kGroup, NAN},
        {"mLightMaskMargine", PT::F32, 0, 325.0},
        {"mLightMaskBlendFactor", PT::F32, 0, 1.0},
        {"mpTarget", PT::ClassRef, kTool, NAN},
        {"", PT::GroupEnd, kEnd, NAN},
        {"MISC", PT::Group, kGroup, NAN},
        {"mNoCulling", PT::Bool, 0, 0},
        {"mOutputPath", PT::String, 0, NAN},
        {"mSBCOffset", PT::Vector3, 0, NAN},
    };
    // The base class registers its own properties first, so the walk skips ahead to the "fade"
    // group. A null name is read as an empty string, because strcmp can't take null. From there
    // each row must match the very next entry, so a property inserted, dropped or moved in the
    // middle fails the test at that row.
    DvProperty* entry = list.first();
    while (entry != nullptr && std::strcmp(entry->mName ? entry->mName : "", "fade") != 0)
        entry = entry->mpNewer;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_NE(entry, nullptr);
        EXPECT_STREQ(entry->mName, row.name);
        EXPECT_EQ(entry->propertyType(), row.type);
        EXPECT_EQ(entry->attributes(), row.attributes);
        // NaN marks rows without a number to read, and isnan is needed because NaN compares
        // unequal even to itself. Bool entries are read through getU8, so their defaults appear in
        // the table as 0 or 1.
        if (!std::isnan(row.value)) {
            const double read = row.type == PT::F32   ? entry->getF32()
                                : row.type == PT::U32 ? entry->getU32()
                                                      : entry->getU8();
            EXPECT_EQ(read, row.value);
        }
        entry = entry->mpNewer;
    }
    EXPECT_EQ(entry, nullptr) << "the open MISC group is the last";
    EXPECT_STREQ(list.findByName("mOutputPath")->getString(), "");
    EXPECT_EQ(list.findByName("mpTarget")->getObject(), nullptr);
    // The fade curve is the straight ramp from 0 at 0 to 1 at 1.
    for (f32 t : {0.0f, 0.25f, 0.5f, 1.0f})
        EXPECT_NEAR(grass->mFadeCurve.evaluate(t), t, 1e-6f) << t;
}

TEST(GrassSystemSettingsTest, ConstructedWithNeutralPointMapConstantsIdentityMatricesAndTheSuspendFlag) {
    GrassSystemScope grass;
    EXPECT_EQ(sGrass::spInstance, grass.get());
    EXPECT_TRUE(grass->mSuspendGrass2);
    EXPECT_EQ(grass->mPointMapSize, 512u);
    EXPECT_EQ(grass->mPointMapRange, 100.0f);
    const f32 scale[4] = {grass->mPointMapScale.x, grass->mPointMapScale.y, grass->mPointMapScale.z,
                          grass->mPointMapScale.w};
    const f32 bias[4] = {grass->mPointMapBias.x, grass->mPointMapBias.y, grass->mPointMapBias.z,
                         grass->mPointMapBias.w};
    // These are the values before anyone acquires the point map: scale 1 and bias 0 leave a
    // coordinate unchanged. Acquiring the map replaces them with values derived from its size.
    for (u32 i = 0; i < 4; ++i) {
        EXPECT_EQ(scale[i], 1.0f) << i;
        EXPECT_EQ(bias[i], 0.0f) << i;
    }
    for (u32 v = 0; v < sGrass::kPointMapViews; ++v)
        for (u32 r = 0; r < 4; ++r)
            for (u32 c = 0; c < 4; ++c)
                EXPECT_EQ(grass->mPointMapMatrix[v].m[r][c], r == c ? 1.0f : 0.0f) << v << r << c;
    // The size of 512 is already set on a new system, but the two targets are made only when a
    // holder acquires the point map.
    EXPECT_EQ(grass->getPointMapTarget(), nullptr);
    EXPECT_EQ(grass->getPointMapDepth(), nullptr);
    EXPECT_EQ(grass->getGrassNum(), 0u);
    EXPECT_EQ(grass->getMarkNum(), 0u);
}

TEST(GrassSystemSettingsTest, TheLevelOfDetailIsFixedOrFollowsTheDistance) {
    GrassSystemScope grass;
    // mLOD 0 to 2 is returned as it stands, whatever the distance; 3 selects by distance. With the
    // default begin of 1000 and end of 8000, level 1 starts at the midpoint, (1000 + 8000) / 2 =
    // 4500, and level 2 at 8000. Both limits belong to the higher level: 4499 gives 0 and 4500
    // gives 1. A NaN distance must come out as level 0.
    const struct {
        u32 lod;
        f32 distance;
        u32 expected;
    } cases[] = {
        {3, 500.0f, 0},  {3, 1000.0f, 0}, {3, 4499.0f, 0}, {3, 4500.0f, 1}, {3, 7999.0f, 1},
        {3, 8000.0f, 2}, {3, 9000.0f, 2}, {3, NAN, 0},     {1, 0.0f, 1},    {1, 9000.0f, 1},
        {1, 500.0f, 1},  {0, 9000.0f, 0}, {2, 0.0f, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "mLOD " << c.lod << " at " << c.distance);
        grass->mLOD = c.lod;
        EXPECT_EQ(grass->getLOD(c.distance), c.expected);
    }
}

TEST(GrassSystemSettingsTest, UnitsRegisterInOrderAndLeaveByTheirFirstEntry) {
    GrassSystemScope grass;
    // Declared after the system so that the units are destroyed before it: each one unregisters
    // itself on destruction and needs the system for that.
    std::vector<std::unique_ptr<TestGrassUnit>> units;
    for (u32 i = 0; i < 20; ++i) // past one growth step of the list
        units.push_back(std::make_unique<TestGrassUnit>());
    ASSERT_EQ(grass->getGrassNum(), 20u);
    for (u32 i = 0; i < 20; ++i)
        EXPECT_EQ(grass->getGrass(i), units[i].get()) << i;
    TestGrassUnit stranger;
    grass->unregisterGrass(&stranger); // registered by its constructor: it leaves
    grass->unregisterGrass(&stranger); // not registered now: nothing changes
    EXPECT_EQ(grass->getGrassNum(), 20u);
    // Erasing the pointer destroys the unit, which takes itself off the system's list. The later
    // units move down one place and keep their order, so entry 3 is now the unit made fifth, in
    // the vector and in the system alike.
    units.erase(units.begin() + 3);
    ASSERT_EQ(grass->getGrassNum(), 19u);
    EXPECT_EQ(grass->getGrass(3), units[3].get());
}

// ---- factories ----

TEST(GrassSystemFactoryTest, WithoutTheSystemTheGrassClassesMakeNothingAndSaySo) {
    // The system is a single shared instance, so one left alive by an earlier test would make the
    // factories succeed here. This check stops the test at once in that case.
    ASSERT_EQ(sGrass::spInstance, nullptr);
    for (const char* name : {"uGrassMarkPoint", "uGrassMarkLine", "uGrassReceiver"}) {
        SCOPED_TRACE(name);
        DvDTI* record = DvDTI::findByName(name, &DvDTI::rootRecord);
        ASSERT_NE(record, nullptr);
        // A fresh capture for each class, so the count of 1 covers that class's message alone.
        LogCapture log;
        EXPECT_EQ(record->newInstance(), nullptr);
        EXPECT_EQ(log.count(std::string(name) + ": no grass system"), 1u);
    }
}

TEST(GrassSystemFactoryTest, WithTheSystemTheyAreMadeByNameAndTheSystemItselfToo) {
    DvDTI* systemRecord = DvDTI::findByName("sGrass", &DvDTI::rootRecord);
    ASSERT_EQ(systemRecord, &sGrass::sDTI);
    EXPECT_EQ(systemRecord->parent(), &cSystem::sDTI);
    LogCapture log; // no device: the buffers are reported missing
    std::unique_ptr<DvObject> system(systemRecord->newInstance());
    ASSERT_NE(system, nullptr);
    EXPECT_EQ(sGrass::spInstance, system.get());
    EXPECT_EQ(reinterpret_cast<uintptr_t>(system.get()) % 16, 0u);
    {
        // A second system is not the one the units reach.
        sGrass second;
        // Construction of a second system leaves spInstance alone, and so must its destruction,
        // which the check after this block covers. Only the end of the published system clears the
        // pointer, as the last line of the test shows.
        EXPECT_EQ(sGrass::spInstance, system.get());
        EXPECT_EQ(log.count("a grass system exists already"), 1u);
    }
    EXPECT_EQ(sGrass::spInstance, system.get());
    const struct {
        const char* name;
        DvDTI* parent;
    } made[] = {{"uGrassMarkPoint", &uGrassMark::sDTI},
                {"uGrassMarkLine", &uGrassMark::sDTI},
                {"uGrassReceiver", &cUnit::sDTI}};
    for (const auto& m : made) {
        SCOPED_TRACE(m.name);
        DvDTI* record = DvDTI::findByName(m.name, &DvDTI::rootRecord);
        ASSERT_NE(record, nullptr);
        EXPECT_EQ(record->parent(), m.parent);
        // The object dies at the end of each pass. A mark registers with the system while it
        // lives, which is why the mark count is back at 0 after the loop.
        std::unique_ptr<DvObject> object(record->newInstance());
        ASSERT_NE(object, nullptr);
        EXPECT_EQ(object->getDTI(), record);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(object.get()) % 16, 0u);
    }
    EXPECT_FALSE(DvDTI::findByName("uGrassMark", &DvDTI::rootRecord)->isCreatable());
    EXPECT_EQ(static_cast<sGrass*>(system.get())->getMarkNum(), 0u) << "the made marks left again";
    system.reset();
    EXPECT_EQ(sGrass::spInstance, nullptr);
}

// ---- index buffers ----

// The tabled contents, written out independently: per item the pattern plus the item's first
// vertex, modulo 65536.
std::vector<u16> referenceIndices(GrassIndexBuffer buffer) {
    struct Table {
        u32 items;
        u32 step;
        std::vector<u32> pattern;
    };
    // Rows stand in the order of GrassIndexBuffer, since the enum value is the row index. A blade
    // has 8 vertices in four pairs: level 0 joins all four with 6 triangles, level 1 leaves out
    // pair 2-3, and level 2 joins only 0-1 to 6-7. The step stays 8 at each level, so all three
    // levels index the same vertex layout. The point buffers name just the first vertex of each
    // item.
    const Table tables[] = {
        {3640, 8, {1, 0, 3, 0, 2, 3, 4, 3, 2, 3, 4, 5, 5, 4, 7, 4, 6, 7}},
        {5460, 8, {1, 0, 5, 0, 4, 5, 5, 4, 7, 4, 6, 7}},
        {10921, 8, {1, 0, 7, 0, 6, 7}},
        {3640, 8, {0}},
        {10922, 4, {1, 0, 3, 0, 2, 3}},
        {10922, 4, {0}},
    };
    const Table& t = tables[static_cast<u32>(buffer)];
    // Only the level-2 blades reach the modulo: 10921 * 8 = 87368 passes 65536, while the largest
    // of the others, 10922 * 4 = 43688, stays below it.
    std::vector<u16> out;
    for (u32 item = 0; item < t.items; ++item)
        for (u32 p : t.pattern)
            out.push_back(static_cast<u16>((p + item * t.step) % 65536));
    return out;
}

struct BufferCase {
    GrassIndexBuffer buffer;
    const char* name;
    u32 bytes;
    u32 indices;
};
// Sizes are spelled out instead of computed from the system's constants. Indices are 16 bits wide,
// so the bytes are twice the count: 3640 blades * 18 = 65520 indices, or 131040 bytes. A change to
// a buffer's item count has to be made here, in referenceIndices and in the expected draw splits.
constexpr BufferCase kBufferCases[] = {
    {GrassIndexBuffer::Blade0, "level-0 blades", 131040, 65520},
    {GrassIndexBuffer::Blade1, "level-1 blades", 131040, 65520},
    {GrassIndexBuffer::Blade2, "level-2 blades", 131052, 65526},
    {GrassIndexBuffer::BladePoint, "blade points", 7280, 3640},
    {GrassIndexBuffer::Quad, "quads", 131064, 65532},
    {GrassIndexBuffer::QuadPoint, "quad points", 21844, 10922},
};

class GrassIndexBufferTest : public GpuObjectTest {
protected:
    // The indices the buffer holds, read back from the device.
    static std::vector<u16> readBack(nDraw::IndexBuffer* buffer) {
        // mSize is in bytes, two per index. If the lock fails the values stay zero, which doesn't
        // match the tabled indices, so the comparison in the caller reports it. Unlock is called
        // only after a lock that succeeded.
        std::vector<u16> values(buffer->mSize / 2);
        if (const u8* data = buffer->lock(0)) {
            std::memcpy(values.data(), data, buffer->mSize);
            buffer->unlock();
        }
        return values;
    }
};

TEST_F(GrassIndexBufferTest, EachSharedBufferHoldsItsTabledIndices) {
    GrassSystemScope grass;
    EXPECT_EQ(grass->getFailedBufferNum(), 0u);
    for (const BufferCase& c : kBufferCases) {
        SCOPED_TRACE(c.name);
        nDraw::IndexBuffer* buffer = grass->getIndexBuffer(c.buffer);
        ASSERT_NE(buffer, nullptr);
        EXPECT_EQ(buffer->mSize, c.bytes);
        EXPECT_EQ(buffer->getUsageType(), 0u);
        const std::vector<u16> expected = referenceIndices(c.buffer);
        ASSERT_EQ(expected.size(), c.indices);
        EXPECT_EQ(readBack(buffer), expected);
    }
    // The fields name them by level: 2, 1, 0 in declaration order.
    EXPECT_EQ(grass->mpBladeIndexBuffer[0], grass->getBladeIndexBuffer(2));
    EXPECT_EQ(grass->mpBladeIndexBuffer[2], grass->getIndexBuffer(GrassIndexBuffer::Blade0));
    EXPECT_EQ(grass->mpQuadPointIndexBuffer, grass->getIndexBuffer(GrassIndexBuffer::QuadPoint));
    // There are three blade levels, 0 to 2; a level beyond them gives null and not a neighbouring
    // field.
    EXPECT_EQ(grass->getBladeIndexBuffer(3), nullptr);
}

TEST_F(GrassIndexBufferTest, TheLevelTwoBufferWrapsAtBlade8192) {
    GrassSystemScope grass;
    const std::vector<u16> indices = readBack(grass->getBladeIndexBuffer(2));
    ASSERT_EQ(indices.size(), 65526u);
    // Blade 8191 starts at vertex 8191 * 8 = 65528, so its pattern 1, 0, 7 becomes 65529, 65528,
    // 65535, the last values 16 bits can hold. Blade 8192 would start at 65536 and wraps to 0,
    // repeating blade 0. A draw that runs past this point with one base vertex would show the
    // first blades again, so splitDraws has to cut there.
    const u16 blade8191[6] = {65529, 65528, 65535, 65528, 65534, 65535};
    const u16 blade8192[6] = {1, 0, 7, 0, 6, 7};
    for (u32 k = 0; k < 6; ++k) {
        EXPECT_EQ(indices[8191 * 6 + k], blade8191[k]) << k;
        EXPECT_EQ(indices[8192 * 6 + k], blade8192[k]) << k;
    }
}

TEST_F(GrassIndexBufferTest, ABufferTheDeviceRefusesIsMissingCountedAndItsDrawsSkipped) {
    // A failure without a standard name: the render system reports those without stopping.
    mInstrumentation.injectFault("CreateIndexBuffer", static_cast<port::gpu::Result>(-4000), 1);
    LogCapture log;
    // The fault has to be in place before this line, because the system makes its buffers in its
    // constructor. The single failure falls on Blade0, the first one made, and the other five must
    // still be created after it.
    GrassSystemScope grass;
    EXPECT_EQ(grass->getFailedBufferNum(), 1u);
    EXPECT_EQ(log.count("1 of the shared index buffers could not be made"), 1u);
    EXPECT_EQ(grass->getIndexBuffer(GrassIndexBuffer::Blade0), nullptr);
    for (GrassIndexBuffer other :
         {GrassIndexBuffer::Blade1, GrassIndexBuffer::Blade2, GrassIndexBuffer::BladePoint,
          GrassIndexBuffer::Quad, GrassIndexBuffer::QuadPoint})
        EXPECT_NE(grass->getIndexBuffer(other), nullptr);

    GrassDrawRecorder recorder;
    cDraw& ctx = recorder.ctx();
    // Starts at a value no result here would give, so the 0 below proves that drawItems sets the
    // count on the refused path too.
    u32 draws = 7;
    EXPECT_FALSE(grass->drawItems(&ctx, GrassIndexBuffer::Blade0, 0, 100, &draws));
    EXPECT_EQ(draws, 0u);
    EXPECT_EQ(ctx.mTagNum, 0u);
    EXPECT_EQ(ctx.mBufferStream.indexBuffer, nullptr);
    EXPECT_EQ(grass->getSkippedDrawNum(), 1u);
    EXPECT_TRUE(grass->drawItems(&ctx, GrassIndexBuffer::Blade1, 0, 100, &draws));
    EXPECT_EQ(draws, 1u);
    EXPECT_EQ(grass->getSkippedDrawNum(), 1u);
}

TEST(GrassIndexBufferNoDeviceTest, WithoutADeviceEveryBufferIsMissingAndBindingSkips) {
    LogCapture log;
    // This test uses no device fixture, so all six creations fail. They are reported in one
    // message with the total, not in one message per buffer.
    GrassSystemScope grass;
    EXPECT_EQ(grass->getFailedBufferNum(), 6u);
    EXPECT_EQ(log.count("6 of the shared index buffers could not be made"), 1u);
    GrassDrawRecorder recorder;
    cDraw& ctx = recorder.ctx();
    EXPECT_FALSE(grass->bindBladePointIndexBuffer(&ctx));
    EXPECT_FALSE(grass->bindIndexBuffer(&ctx, GrassIndexBuffer::Quad));
    // Each refused bind counts as one skipped draw, whichever bind function was called.
    EXPECT_EQ(grass->getSkippedDrawNum(), 2u);
    EXPECT_EQ(ctx.mBufferStream.indexBuffer, nullptr);
}

TEST_F(GrassIndexBufferTest, BindingTheBoundBladePointBufferChangesNothing) {
    GrassSystemScope grass;
    GrassDrawRecorder recorder;
    cDraw& ctx = recorder.ctx();
    ASSERT_TRUE(grass->bindBladePointIndexBuffer(&ctx));
    nDraw::IndexBuffer* points = grass->getIndexBuffer(GrassIndexBuffer::BladePoint);
    EXPECT_EQ(ctx.mBufferStream.indexBuffer, points);
    EXPECT_EQ(points->mRefFrame, static_cast<s32>(recorder.source.renderFrame() + 1))
        << "marked used this frame";
    ctx.mBufferStream.reserved = 0; // as after the binding was recorded
    // Both fields get marker values that a real bind would overwrite. If they survive the second
    // call, the bind returned early without recording the buffer again or stamping its frame.
    points->mRefFrame = -1;
    ASSERT_TRUE(grass->bindBladePointIndexBuffer(&ctx));
    EXPECT_EQ(ctx.mBufferStream.reserved, 0u);
    EXPECT_EQ(points->mRefFrame, -1);
}

// Draws of a run of items: where each buffer's draw ends, and how far the base vertex moves.
TEST_F(GrassIndexBufferTest, RunsOfItemsSplitWhereOneDrawOfTheBufferEnds) {
    GrassSystemScope grass;
    struct Draw {
        u32 indices;
        u32 base;
    };
    // The base vertex is the first item times the vertices per item. From blade 5 it is 5 * 8 =
    // 40; after 3640 blades it moves by 3640 * 8 = 29120, and the one blade left needs 18 indices.
    // Level 2 is cut at 8192 blades, 49152 indices, before the buffer's end, because its indices
    // wrap there; the other 2729 blades take 16374 indices from base 65536. For 25000 quads, two
    // full draws of 10922 leave 3156 quads, 18936 indices, at base 2 * 10922 * 4 = 87376.
    const struct {
        const char* name;
        GrassIndexBuffer buffer;
        u32 first;
        u32 count;
        std::vector<Draw> draws;
    } cases[] = {
        {"3640 level-0 blades", GrassIndexBuffer::Blade0, 0, 3640, {{65520, 0}}},
        {"3641 level-0 blades from 5", GrassIndexBuffer::Blade0, 5, 3641, {{65520, 40}, {18, 40 + 29120}}},
        {"5461 level-1 blades", GrassIndexBuffer::Blade1, 0, 5461, {{65520, 0}, {12, 43680}}},
        {"10921 level-2 blades", GrassIndexBuffer::Blade2, 0, 10921, {{49152, 0}, {16374, 65536}}},
        {"8192 level-2 blades", GrassIndexBuffer::Blade2, 0, 8192, {{49152, 0}}},
        {"25000 quads", GrassIndexBuffer::Quad, 0, 25000, {{65532, 0}, {65532, 43688}, {18936, 87376}}},
        {"3641 blade points", GrassIndexBuffer::BladePoint, 0, 3641, {{3640, 0}, {1, 29120}}},
        {"10923 quad points from 1", GrassIndexBuffer::QuadPoint, 1, 10923, {{10922, 4}, {1, 4 + 43688}}},
        {"none", GrassIndexBuffer::Blade0, 9, 0, {}},
    };
    GrassDrawRecorder recorder;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Draw> split;
        // splitDraws is static and only reports the pieces to the callback, so the arithmetic is
        // checked here without a context. The same table is then held against what drawItems
        // records, which ties the two together.
        sGrass::splitDraws(c.buffer, c.first, c.count, [&](u32 indices, u32 base) {
            split.push_back(Draw{indices, base});
        });
        ASSERT_EQ(split.size(), c.draws.size());
        for (size_t i = 0; i < split.size(); ++i) {
            EXPECT_EQ(split[i].indices, c.draws[i].indices) << i;
            EXPECT_EQ(split[i].base, c.draws[i].base) << i;
        }
        // Recorded: the buffer bound, then one indexed draw per piece from index 0.
        cDraw& ctx = recorder.fresh();
        u32 draws = 0;
        ASSERT_TRUE(grass->drawItems(&ctx, c.buffer, c.first, c.count, &draws));
        EXPECT_EQ(draws, c.draws.size());
        ASSERT_EQ(ctx.mTagNum, c.draws.size());
        for (u32 k = 0; k < ctx.mTagNum; ++k) {
            ASSERT_EQ(TestDrawSource::typeOf(ctx, k), DrawCommandType::IndexedDraw);
            const auto& draw = TestDrawSource::commandOf<DrawIndexedRecord>(ctx, k);
            EXPECT_EQ(draw.indexCount, c.draws[k].indices) << k;
            // Each piece reads the buffer from its start; the position in the run is carried by
            // the base vertex alone.
            EXPECT_EQ(draw.firstIndex, 0u) << k;
            EXPECT_EQ(draw.baseVertex, c.draws[k].base) << k;
        }
        // An empty run succeeds with no draws and isn't counted as skipped. The bound buffer is
        // checked only for runs that draw something.
        if (c.count != 0) {
            EXPECT_EQ(ctx.mBufferStream.indexBuffer, grass->getIndexBuffer(c.buffer));
        }
    }
    EXPECT_EQ(grass->getSkippedDrawNum(), 0u);
}

// ---- point map ----

class GrassPointMapTest : public GpuObjectTest {};

TEST_F(GrassPointMapTest, TargetsLiveWhileAnyHolderKeepsAReference) {
    GrassSystemScope grass;
    // The first acquire creates both targets with one reference each; a further acquire adds a
    // reference to the same textures. Each holder must pair its acquire with one release, and the
    // getters turn null with the last one.
    grass->acquirePointMap();
    nDraw::Texture* colour = grass->getPointMapTarget();
    nDraw::Texture* depth = grass->getPointMapDepth();
    ASSERT_NE(colour, nullptr);
    ASSERT_NE(depth, nullptr);
    EXPECT_EQ(grass->mpTarget, colour);
    const struct {
        nDraw::Texture* texture;
        u32 format;
        u32 usage;
    } targets[] = {{colour, 39, 2}, {depth, 15, 5}};
    for (const auto& t : targets) {
        SCOPED_TRACE(t.format);
        EXPECT_EQ(t.texture->getWidth(), 512u);
        EXPECT_EQ(t.texture->getHeight(), 512u);
        EXPECT_EQ(t.texture->getLevelCount(), 1u);
        EXPECT_EQ(t.texture->getArrayCount(), 1u);
        EXPECT_EQ(t.texture->getTextureType(), nDraw::Texture::kType2D);
        EXPECT_EQ(t.texture->getFormat(), t.format);
        EXPECT_EQ(t.texture->getUsageType(), t.usage);
        EXPECT_EQ(t.texture->refCount(), 1);
    }
    // Derived from the map size of 512: x and y hold half of it, 256, z and w the inverse of that,
    // and the bias is minus one over the size, -1/512.
    EXPECT_EQ(grass->mPointMapScale.x, 256.0f);
    EXPECT_EQ(grass->mPointMapScale.y, 256.0f);
    EXPECT_EQ(grass->mPointMapScale.z, 1.0f / 256.0f);
    EXPECT_EQ(grass->mPointMapScale.w, 1.0f / 256.0f);
    EXPECT_EQ(grass->mPointMapBias.x, -1.0f / 512.0f);
    EXPECT_EQ(grass->mPointMapBias.y, -1.0f / 512.0f);
    EXPECT_EQ(grass->mPointMapBias.z, 0.0f);

    grass->acquirePointMap();
    EXPECT_EQ(grass->getPointMapTarget(), colour) << "a second holder shares the targets";
    EXPECT_EQ(colour->refCount(), 2);
    grass->releasePointMap();
    EXPECT_EQ(grass->getPointMapTarget(), colour);
    EXPECT_EQ(grass->getPointMapDepth(), depth);
    EXPECT_EQ(depth->refCount(), 1);
    grass->releasePointMap();
    EXPECT_EQ(grass->getPointMapTarget(), nullptr);
    EXPECT_EQ(grass->getPointMapDepth(), nullptr);
    grass->releasePointMap(); // nothing held: nothing happens
    EXPECT_EQ(grass->getPointMapTarget(), nullptr);
}

TEST_F(GrassPointMapTest, ConstantsCarryTheViewsMatrixAndNoneAreWrittenPastTheEighthView) {
    GrassSystemScope grass;
    grass->acquirePointMap();
    // Gives each view's otherwise identity matrix a number of its own, 10 for view 0 up to 17 for
    // view 7, so that a block filled from the wrong view is noticed.
    for (u32 v = 0; v < sGrass::kPointMapViews; ++v)
        grass->mPointMapMatrix[v].m[3][0] = 10.0f + static_cast<f32>(v);
    GrassDrawRecorder recorder;
    for (u32 view : {0u, 3u, 7u, 8u, 9u, 200u}) {
        SCOPED_TRACE(view);
        cDraw& ctx = recorder.fresh(static_cast<u8>(view));
        // For a view past the eighth the slot must keep this value: the call returns false and
        // leaves the parameter as it was.
        const uintptr_t before = ctx.param(kPointMapSlot).value;
        const bool written = grass->writePointMapConstants(&ctx);
        EXPECT_EQ(written, view < 8);
        if (view >= 8) {
            EXPECT_EQ(ctx.param(kPointMapSlot).value, before);
            continue;
        }
        const f32* block = ctx.block(kPointMapSlot);
        ASSERT_NE(block, nullptr);
        // Word 0 is the range, words 1 and 2 the bias x and y, and words 4 to 7 the scale. Word 3
        // must keep the fill value, so it isn't written. The matrix follows row by row from word
        // 8, which puts m[3][0], the view's own number, at word 20.
        const f32 head[8] = {100.0f, -1.0f / 512.0f, -1.0f / 512.0f, kGrassUntouched,
                             256.0f, 256.0f,         1.0f / 256.0f,  1.0f / 256.0f};
        for (u32 i = 0; i < 8; ++i)
            EXPECT_EQ(block[i], head[i]) << i;
        for (u32 i = 0; i < 16; ++i) {
            const u32 r = i / 4, c = i % 4;
            const f32 expected = r == 3 && c == 0 ? 10.0f + static_cast<f32>(view) : (r == c ? 1.0f : 0.0f);
            EXPECT_EQ(block[8 + i], expected) << i;
        }
    }
    grass->releasePointMap();
    EXPECT_EQ(recorder.source.checkBlockGuards(), "");
}

// The block is written as far as the package declares it, never past its words or the matrix.
TEST_F(GrassPointMapTest, ConstantsStopAtTheDeclaredSizeOfTheBlock) {
    GrassSystemScope grass;
    for (u32 v = 0; v < sGrass::kPointMapViews; ++v)
        grass->mPointMapMatrix[v].m[3][3] = 5.0f;
    // The matrix takes words 8 to 23. A block of 20 words ends after its third row, and the call
    // still succeeds; 24 words hold it exactly; with 32, words 24 to 31 must stay untouched. View
    // 7 is used because its matrix is the last in the array, so copying too far would also read
    // beyond mPointMapMatrix.
    for (u32 words : {20u, 24u, 32u}) {
        SCOPED_TRACE(words);
        GrassDrawRecorder recorder;
        recorder.source.setBlock(kPointMapSlot, words, kGrassUntouched);
        cDraw& ctx = recorder.fresh(7);
        ASSERT_TRUE(grass->writePointMapConstants(&ctx));
        const f32* block = ctx.block(kPointMapSlot);
        ASSERT_NE(block, nullptr);
        EXPECT_EQ(block[8], 1.0f) << "the matrix starts at word 8";
        if (words >= 24) {
            EXPECT_EQ(block[23], 5.0f) << "its last word at 23";
        }
        for (u32 i = 24; i < words; ++i)
            EXPECT_EQ(block[i], kGrassUntouched) << i;
        EXPECT_EQ(recorder.source.checkBlockGuards(), "");
    }
}

// The point-map draws resolve their shaders for the point map's output once; a context already set
// for it is left alone.
TEST(GrassPointMapOutputTest, TheContextIsSetForThePointMapOutputOnce) {
    GrassDrawRecorder recorder;
    cDraw& ctx = recorder.fresh();
    ctx.mTargetEncodeModes = 0;
    ctx.mShaderFlags = 0;
    sGrass::setPointMapOutput(&ctx);
    EXPECT_EQ(ctx.mTargetEncodeModes, sGrass::kPointMapOutputMode);
    EXPECT_EQ(ctx.mShaderFlags & (DrawShaderFlag::kNewRecord | DrawShaderFlag::kResolve),
              DrawShaderFlag::kNewRecord | DrawShaderFlag::kResolve);
    // Only the flags are cleared; the output mode stays as the first call left it. The second call
    // finds that mode already set and must not raise the flags, which would have the shaders
    // resolved again for nothing.
    ctx.mShaderFlags = 0;
    sGrass::setPointMapOutput(&ctx);
    EXPECT_EQ(ctx.mTargetEncodeModes, sGrass::kPointMapOutputMode);
    EXPECT_EQ(ctx.mShaderFlags, 0u) << "nothing to resolve again";
}

} // namespace grass_system_cases
