#include "engine/app/shell/main_services.h"
#include "engine/app/tests/resource_test_support.h"
#include "engine/collision/dynamic_sbc.h"
#include "engine/collision/hit_records.h"
#include "engine/collision/sbc_skin_mesh.h"
#include "engine/collision/scene_query.h"
#include "engine/collision/units/preview_model.h"
#include "engine/core/math/vector_math.h"
#include "engine/core/math/vector_ops.h"
#include "engine/core/reflection/property_list.h"
#include "engine/core/stream/dv_memory_stream.h"
#include "engine/model/base/model_resource.h"
#include "engine/model/model_unit.h"
#include "tests/collision_world/collision_world.h"
#include "tests/fixtures/collision/dsc_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace dynamic_sbc_test {

using collision_fixtures::DscSpec;

Matrix44 placed(f32 angle, f32 x, f32 y, f32 z) {
    const f32 c = std::cos(angle), s = std::sin(angle);
    return Matrix44{{{c, 0, -s, 0}, {0, 1, 0, 0}, {s, 0, c, 0}, {x, y, z, 1}}};
}

Matrix44 fromSpec(const std::array<f32, 16>& f) {
    Matrix44 m;
    for (u32 r = 0; r < 4; ++r)
        for (u32 c = 0; c < 4; ++c)
            m.m[r][c] = f[r * 4 + c];
    return m;
}

// p (a row of four) times m.
Vector4 times(const Vector4& p, const Matrix44& m) {
    const f32 in[4] = {p.x, p.y, p.z, p.w};
    f32 out[4] = {};
    for (u32 c = 0; c < 4; ++c)
        for (u32 r = 0; r < 4; ++r)
            out[c] += in[r] * m.m[r][c];
    return {out[0], out[1], out[2], out[3]};
}

// The skinning written out on its own: each used weight's share of the bind-pose point taken
// through its bind record and then its joint; the first weight always counts, the sum stops at
// the first later zero. Bind record b belongs to joint number b here.
Vector3 referenceSkin(const DscSpec& spec, const std::vector<Matrix44>& joints, u32 v) {
    const collision_fixtures::DscVertex& vx = spec.vertices[v];
    const Vector4 p{vx.position[0], vx.position[1], vx.position[2], vx.position[3]};
    Vector3 sum{};
    for (u32 k = 0; k < 4; ++k) {
        if (k > 0 && vx.weight[k] == 0.0f)
            break;
        const u8 b = vx.bind[k];
        const Vector4 q = times(times(p, fromSpec(spec.binds[b])), joints[b]);
        sum = {sum.x + vx.weight[k] * q.x, sum.y + vx.weight[k] * q.y, sum.z + vx.weight[k] * q.z, 0.0f};
    }
    return sum;
}

// Within `tolerance`, relative to coordinates past 1 (floats far out carry fewer decimals).
void expectNear(const Vector3& got, const Vector3& want, f32 tolerance) {
    EXPECT_NEAR(got.x, want.x, tolerance * std::max(1.0f, std::fabs(want.x)));
    EXPECT_NEAR(got.y, want.y, tolerance * std::max(1.0f, std::fabs(want.y)));
    EXPECT_NEAR(got.z, want.z, tolerance * std::max(1.0f, std::fabs(want.z)));
}

// A main system of several job threads whose jobs run on the caller at runJobs.
class QueuedJobs : public MainServices {
public:
    QueuedJobs() { setMainServices(this); }
    ~QueuedJobs() override { setMainServices(nullptr); }
    f32 getDeltaTime() const override { return 1.0f; }
    bool isMoveStopped() const override { return false; }
    u32 getThreadCount() const override { return 4; }
    u32 addJob(void* object, JobFunction function) override {
        mQueue.push_back({object, function});
        ++mQueued;
        return static_cast<u32>(mQueue.size() - 1);
    }
    void runJobs(u32) override {
        if (!mQueue.empty())
            ++mRuns;
        for (const Job& j : mQueue)
            j.function(j.object, nullptr);
        mQueue.clear();
    }
    void setThreadArgument(u32, void*) override {}

    u32 mQueued = 0;
    u32 mRuns = 0;

private:
    struct Job {
        void* object;
        JobFunction function;
    };
    std::vector<Job> mQueue;
};

// A collision system, an owner model with a joint for each bind record (joint number = index =
// bind record), and the dynamic body. The system comes first so it outlives the body.
struct Skinned {
    explicit Skinned(const DscSpec& meshSpec) : spec(meshSpec) {
        owner.setBeFlag(cUnit::kBeAlive);
        owner.setMove(true);
        joints.resize(std::max<size_t>(spec.binds.size(), 1));
        std::fill(std::begin(jointTable), std::end(jointTable), uModel::kNoJoint);
        for (u32 j = 0; j < joints.size(); ++j)
            jointTable[j] = static_cast<u8>(j);
        owner.mpJointNoTable = jointTable;
        owner.mpJoint = joints.data();
        owner.mJointNum = static_cast<u32>(joints.size());
        std::vector<u8> bytes = collision_fixtures::writeDsc(spec);
        DvMemoryStream in(bytes.data(), static_cast<u32>(bytes.size()), DvMemoryStream::kModeReadable);
        loaded = mesh.load(&in);
        body.setBeFlag(cUnit::kBeAlive);
        body.setMove(true);
        pose(0.0f);
    }
    // Joint j turned by angle (j + 1) * t about y and lifted by j * t.
    void pose(f32 t) {
        worlds.clear();
        for (u32 j = 0; j < joints.size(); ++j) {
            const f32 x = spec.binds.empty() ? 0.0f : -spec.binds[j][12];
            worlds.push_back(placed(static_cast<f32>(j + 1) * t, x + 3.0f * t, static_cast<f32>(j) * t, -t));
            joints[j].mWmat = worlds.back();
        }
    }
    void expectSkinned(f32 tolerance) {
        ASSERT_NE(body.mpSkinnedVertices, nullptr);
        for (u32 v = 0; v < spec.vertices.size(); ++v) {
            SCOPED_TRACE(v);
            expectNear(body.mpSkinnedVertices[v], referenceSkin(spec, worlds, v), tolerance);
        }
    }
    sCollision::cSbcSkinMesh& table() { return *system.mpSkinMesh; }

    sCollision system;
    DscSpec spec;
    uModel owner;
    u8 jointTable[uModel::kJointNumbers];
    std::vector<uModel::Joint> joints;
    std::vector<Matrix44> worlds;
    rDynamicSbc mesh;
    bool loaded = false;
    uDynamicSbc body;
};

TEST(DynamicSbcTest, SkinsToTheReferenceEveryFrameOnOneThreadOrSeveral) {
    for (bool threads : {false, true}) {
        SCOPED_TRACE(threads ? "several job threads" : "one job thread");
        std::unique_ptr<QueuedJobs> jobs;
        if (threads)
            jobs = std::make_unique<QueuedJobs>();
        Skinned s(collision_fixtures::skinnedRibbon(1200, 5, 7));
        ASSERT_TRUE(s.loaded);
        s.body.setOwner(&s.owner, &s.mesh);
        EXPECT_FALSE(s.body.isQueryable());
        for (u32 frame = 0; frame < 3; ++frame) {
            s.pose(0.3f * static_cast<f32>(frame));
            s.system.move();
            EXPECT_TRUE(s.body.isQueryable());
            s.expectSkinned(1e-4f);
        }
        // Every section's leaves hold their skinned triangles, grown by 1.
        const uDynamicSbc::DynamicSbcSection& last = s.body.mpParts[0].sections()[3];
        const DscTriangle* t = s.body.getTriangle(0, 3, static_cast<s32>(last.mTriangleNum - 1));
        ASSERT_NE(t, nullptr);
        const Vector3& a = s.body.mpSkinnedVertices[t->mVertex[0]];
        EXPECT_LE(last.mpLeafBoxes[last.mTriangleNum - 1].minpos.x, a.x - 1.0f + 1e-4f);
        EXPECT_GE(last.mpLeafBoxes[last.mTriangleNum - 1].maxpos.x, a.x + 1.0f - 1e-4f);
        if (threads) {
            // Per frame: four skinning jobs and one refit job a section, in two runs.
            EXPECT_EQ(jobs->mQueued, 3u * (4u + 4u));
            EXPECT_EQ(jobs->mRuns, 3u * 2u);
        }
        // The body's box in the table's tree is the union of its sections' trees.
        ASSERT_NE(s.table().getTree().root(), nullptr);
        const BVHBox& leaf = s.table().getTree().root()->mAABB;
        EXPECT_FLOAT_EQ(leaf.minpos.y, s.body.mBounds[0].y);
        EXPECT_FLOAT_EQ(leaf.maxpos.x, s.body.mBounds[1].x);
    }
}

TEST(DynamicSbcTest, AnOriginShiftSkinsAgainAtOnce) {
    Skinned s(collision_fixtures::skinnedRibbon(40, 3));
    ASSERT_TRUE(s.loaded);
    s.body.setOwner(&s.owner, &s.mesh);
    s.system.move();
    // The joints have already been moved by the shift when the body hears of it.
    for (Matrix44& m : s.worlds)
        m.m[3][0] -= 100.0f;
    for (u32 j = 0; j < s.joints.size(); ++j)
        s.joints[j].mWmat = s.worlds[j];
    Vector3 offset{-100.0f, 0, 0, 0}, origin{};
    s.body.shiftOrigin(offset, origin);
    s.expectSkinned(1e-4f);
    EXPECT_NEAR(s.body.mBounds[0].x, -101.0f, 1e-3f);
}

DscSpec oneVertex(std::array<f32, 4> weight) {
    DscSpec spec;
    collision_fixtures::DscVertex v;
    v.position = {1, 2, 3, 1};
    v.weight = weight;
    v.bind = {0, 1, 2, 3};
    spec.vertices = {v};
    for (u32 j = 0; j < 4; ++j) {
        spec.binds.push_back(collision_fixtures::translationMatrix(-static_cast<f32>(j) * 10.0f, 0, 0));
        spec.jointMap[j] = static_cast<u8>(j);
    }
    return spec;
}

TEST(DynamicSbcTest, TheWeightSumStopsAtTheFirstZeroAfterTheFirst) {
    struct Case {
        const char* name;
        std::array<f32, 4> weight;
        // The joints whose share counts.
        std::vector<u32> used;
    };
    const Case cases[] = {
        {"second weight 0", {1.0f, 0.0f, 0.5f, 0.5f}, {0}},
        {"first weight 0 still counts", {0.0f, 0.25f, 0.75f, 0.0f}, {0, 1, 2}},
        {"all four", {0.1f, 0.2f, 0.3f, 0.4f}, {0, 1, 2, 3}},
        {"third weight 0", {0.5f, 0.5f, 0.0f, 1.0f}, {0, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Skinned s(oneVertex(c.weight));
        ASSERT_TRUE(s.loaded);
        s.pose(0.5f);
        s.body.setOwner(&s.owner, &s.mesh);
        s.body.mFlgMultiThread = 0;
        s.body.updateSkin(true, false, false, true);
        Vector3 want{};
        for (u32 k : c.used) {
            const Vector4 q = times(times({1, 2, 3, 1}, fromSpec(s.spec.binds[k])), s.worlds[k]);
            want = {want.x + c.weight[k] * q.x, want.y + c.weight[k] * q.y, want.z + c.weight[k] * q.z, 0.0f};
        }
        expectNear(s.body.mpSkinnedVertices[0], want, 1e-4f);
        EXPECT_EQ(s.body.mpSkinnedVertices[0].w, 0.0f);
    }
}

TEST(DynamicSbcTest, AJointWithoutTableOrBindEntryLeavesItsPaletteEntry) {
    Skinned s(oneVertex({1, 0, 0, 0}));
    ASSERT_TRUE(s.loaded);
    s.body.setOwner(&s.owner, &s.mesh);
    ASSERT_NE(s.body.mpJointPalette, nullptr);
    // Joint number 1 has no joint; joint number 2 no bind record (bind 2 is mapped by none).
    s.jointTable[1] = uModel::kNoJoint;
    s.mesh.mJointBindMap[2] = rDynamicSbc::kNoBind;
    const Vector4 mark{7, 7, 7, 7};
    for (u32 b = 0; b < 4; ++b)
        for (Vector4& row : s.body.mpJointPalette[b].mRow)
            row = mark;
    s.body.computePalette();
    for (u32 b : {1u, 2u})
        for (const Vector4& row : s.body.mpJointPalette[b].mRow)
            EXPECT_EQ(row.x, 7.0f) << "bind " << b;
    for (u32 b : {0u, 3u}) {
        const Matrix44 m = multiply(fromSpec(s.spec.binds[b]), s.worlds[b]);
        EXPECT_FLOAT_EQ(s.body.mpJointPalette[b].mRow[0].w, m.m[3][0]) << "bind " << b;
        EXPECT_FLOAT_EQ(s.body.mpJointPalette[b].mRow[2].x, m.m[0][2]) << "bind " << b;
    }
}

TEST(DynamicSbcTest, PartsAreCutIntoSectionsThatFitTheirTrees) {
    struct Case {
        u32 triangles;
        std::vector<u32> sections;
    };
    const Case cases[] = {
        {1, {1}},
        {1000, {1000}},
        {1001, {250, 250, 250, 251}},
        {4 * 65536, {65536, 65536, 65536, 65536}},
        {4 * 65536 + 4, {52429, 52429, 52429, 52429, 52432}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.triangles);
        // One triangle repeated: the layout, not the shape, is under test.
        DscSpec spec = oneVertex({1, 0, 0, 0});
        spec.vertices.resize(3, spec.vertices[0]);
        spec.vertices[1].position = {2, 2, 3, 1};
        spec.vertices[2].position = {1, 2, 4, 1};
        spec.triangles.assign(c.triangles, {{0, 1, 2}, 0});
        collision_fixtures::DscPartSpec part;
        part.id = 1;
        for (u32 k = 0; k < c.triangles; ++k)
            part.triangles.push_back(k);
        spec.parts = {part};
        Skinned s(spec);
        ASSERT_TRUE(s.loaded);
        s.body.setOwner(&s.owner, &s.mesh);
        const uDynamicSbc::DynamicSbcPart& p = s.body.mpParts[0];
        ASSERT_EQ(p.mSectionNum, c.sections.size());
        u32 first = 0;
        for (u32 k = 0; k < p.mSectionNum; ++k) {
            EXPECT_EQ(p.sections()[k].mTriangleNum, c.sections[k]);
            EXPECT_EQ(p.sections()[k].mFirstTriangle, first);
            first += c.sections[k];
        }
        s.system.move();
        // Every section's tree was built over its triangles: its box is the triangle's, grown by 1.
        for (u32 k = 0; k < p.mSectionNum; ++k) {
            const AabbRecord box = p.sections()[k].mpTree->bounds();
            EXPECT_NEAR(box.minpos.x, s.body.mpSkinnedVertices[0].x - 1.0f, 1e-4f) << "section " << k;
            EXPECT_NEAR(box.maxpos.z, s.body.mpSkinnedVertices[2].z + 1.0f, 1e-4f) << "section " << k;
        }
    }
}

TEST(DynamicSbcTest, HiddenPartsAreSkippedByTheBoundsAndTheRefit) {
    DscSpec spec = collision_fixtures::skinnedRibbon(20, 2, 3);
    // A second part, id 5, of the last two triangles; part 3 keeps the rest.
    spec.parts[0].triangles.resize(18);
    spec.parts.push_back({5, {18, 19}});
    Skinned s(spec);
    ASSERT_TRUE(s.loaded);
    s.body.setOwner(&s.owner, &s.mesh);
    s.system.move();
    s.owner.setPartsVisible(5, false);
    s.body.move();
    EXPECT_EQ(s.body.mFlgPartsActive[5], 0);
    EXPECT_EQ(s.body.mFlgPartsActive[3], 1);
    EXPECT_FALSE(s.body.isPartActive(1));
    const AabbRecord kept = s.body.mpParts[1].sections()[0].mpTree->bounds();
    s.pose(1.0f);
    s.system.move();
    // The hidden part's tree keeps its last state; the box is the shown part's alone.
    const AabbRecord after = s.body.mpParts[1].sections()[0].mpTree->bounds();
    EXPECT_EQ(after.minpos.x, kept.minpos.x);
    EXPECT_EQ(after.maxpos.y, kept.maxpos.y);
    const AabbRecord shown = s.body.mpParts[0].sections()[0].mpTree->bounds();
    EXPECT_EQ(s.body.mBounds[0].x, shown.minpos.x);
    EXPECT_EQ(s.body.mBounds[1].x, shown.maxpos.x);
    EXPECT_EQ(s.body.mBounds[1].z, shown.maxpos.z);
    // Shown again, it is refitted and counted.
    s.owner.setPartsVisible(5, true);
    s.body.move();
    s.system.move();
    EXPECT_NE(s.body.mpParts[1].sections()[0].mpTree->bounds().minpos.x, kept.minpos.x);
}

TEST(DynamicSbcTest, AnOwnerWithoutItsModelResourceIsKeptButNothingIsBuilt) {
    Skinned s(collision_fixtures::skinnedRibbon(4, 2));
    ASSERT_EQ(s.owner.mpModel, nullptr);
    s.body.setOwner(&s.owner, nullptr);
    EXPECT_EQ(s.body.getOwner(), &s.owner);
    EXPECT_EQ(s.body.mpParts, nullptr);
    EXPECT_EQ(s.body.mpRegisterInfo, nullptr);
    EXPECT_EQ(s.table().pendingRegistrations(), 0);
    s.system.move();
    EXPECT_FALSE(s.body.isQueryable());
    EXPECT_EQ(s.table().getRegisteredCount(), 0u);
}

// The owner's mesh found by its model's path, in the native folder of a resource manager of the
// test's own.
class DynamicSbcDefaultDataTest : public ResourceFolderTest {};

TEST_F(DynamicSbcDefaultDataTest, TheOwnersMeshIsFoundByItsModelsPath) {
    const DscSpec spec = collision_fixtures::skinnedRibbon(8, 3);
    const std::vector<u8> bytes = collision_fixtures::writeDsc(spec);
    writeFile("nativePC/chara/body.dsc", std::string(bytes.begin(), bytes.end()));
    // A file the loader refuses gives no mesh (an absent one is the resource manager's fatal error).
    writeFile("nativePC/chara/none.dsc", std::string(bytes.begin(), bytes.begin() + 12));
    // Only the model resource's path is read: an empty model stands in for it.
    rModel foundModel;
    std::strcpy(foundModel.mPath, "chara\\body");
    rModel missingModel;
    std::strcpy(missingModel.mPath, "chara\\none");
    {
        Skinned s(spec);
        ASSERT_TRUE(s.loaded);
        s.owner.mpModel = &foundModel;
        s.body.setOwner(&s.owner, nullptr);
        EXPECT_EQ(s.body.getOwner(), &s.owner);
        rDynamicSbc* found = s.body.getStaticData();
        ASSERT_NE(found, nullptr);
        EXPECT_NE(found, &s.mesh);
        EXPECT_STREQ(found->getPath(), "chara\\body");
        EXPECT_EQ(found->mTriangleNum, spec.triangles.size());
        EXPECT_NE(s.body.mpRegisterInfo, nullptr);
        s.system.move();
        s.expectSkinned(1e-4f);

        // No mesh to be had beside the model: no owner, nothing built or registered.
        uDynamicSbc other;
        other.setBeFlag(cUnit::kBeAlive);
        s.owner.mpModel = &missingModel;
        other.setOwner(&s.owner, nullptr);
        EXPECT_EQ(other.getOwner(), nullptr);
        EXPECT_EQ(other.getStaticData(), nullptr);
        EXPECT_EQ(other.mpParts, nullptr);
        EXPECT_EQ(other.mpRegisterInfo, nullptr);
        s.owner.mpModel = nullptr;
    }
}

TEST(DynamicSbcTest, ASecondOwnerGivesTheFirstRegistrationBack) {
    Skinned s(collision_fixtures::skinnedRibbon(4, 2));
    ASSERT_TRUE(s.loaded);
    uModel other;
    other.setBeFlag(cUnit::kBeAlive);
    s.body.setOwner(&s.owner, &s.mesh);
    s.system.move();
    s.body.setOwner(&other, &s.mesh);
    s.system.move();
    EXPECT_EQ(s.table().getRegisteredCount(), 1u);
    EXPECT_EQ(s.table().getRegistered(0), s.body.mpRegisterInfo);
    EXPECT_EQ(s.body.getOwner(), &other);
    // Both owners in one frame: still one.
    s.body.setOwner(&s.owner, &s.mesh);
    s.body.setOwner(&other, &s.mesh);
    s.system.move();
    EXPECT_EQ(s.table().getRegisteredCount(), 1u);
}

TEST(DynamicSbcTest, TheOwnerDyingOrAKillReleasesTheBody) {
    for (bool ownerDies : {true, false}) {
        SCOPED_TRACE(ownerDies ? "owner dies" : "kill");
        Skinned s(collision_fixtures::skinnedRibbon(4, 2));
        ASSERT_TRUE(s.loaded);
        s.body.setOwner(&s.owner, &s.mesh);
        s.system.move();
        ASSERT_EQ(s.table().getRegisteredCount(), 1u);
        if (ownerDies) {
            s.owner.setBeFlag(cUnit::kBeKill);
            s.body.move();
            EXPECT_EQ(s.body.getBeFlag(), cUnit::kBeAlive);
        } else {
            s.body.kill();
            EXPECT_EQ(s.body.getBeFlag(), cUnit::kBeKill);
        }
        EXPECT_EQ(s.body.getOwner(), nullptr);
        EXPECT_EQ(s.body.mpParts, nullptr);
        EXPECT_EQ(s.body.getStaticData(), nullptr);
        EXPECT_EQ(s.body.mpSkinnedVertices, nullptr);
        EXPECT_EQ(s.body.mTriangleNum + s.body.mVertexNum + s.body.mPartNum, 0u);
        EXPECT_FALSE(s.body.isQueryable());
        s.system.move();
        EXPECT_EQ(s.table().getRegisteredCount(), 0u);
        EXPECT_EQ(s.table().getTree().root(), nullptr);
    }
}

TEST(DynamicSbcTest, PropertiesWriteThroughTheBody) {
    Skinned s(collision_fixtures::skinnedRibbon(4, 2));
    ASSERT_TRUE(s.loaded);
    DvPropertyList list;
    s.body.registerProperties(&list);
    const char* names[] = {"mSbcType",        "mSbcGroup",   "mpOwner",        "mpStaticData",
                           "mFlgMultiThread", "PartsActive", "mFlgPartsActive"};
    for (u32 i = 0; i < 7; ++i)
        EXPECT_STREQ(list.getAt(i)->mName, names[i]);
    // The group is written as an index and read as its mask.
    list.findByName("mSbcGroup")->setU32(3);
    EXPECT_EQ(s.body.mFilter.mScrGroupMask, 8u);
    EXPECT_EQ(list.findByName("mSbcGroup")->getU32(), 8u);
    list.findByName("mSbcType")->setU32(0x40);
    EXPECT_EQ(s.body.mFilter.mScrType, 0x40u);
    EXPECT_EQ(list.findByName("mFlgPartsActive")->getCount(), 256u);
    // An owner written through the property is followed without a mesh of its own; anything but a
    // model leaves the body without one.
    DvProperty* owner = list.findByName("mpOwner");
    owner->setObject(&s.owner);
    EXPECT_EQ(s.body.getOwner(), &s.owner);
    EXPECT_EQ(owner->getObject(), &s.owner);
    owner->setObject(&s.mesh);
    EXPECT_EQ(s.body.getOwner(), nullptr);
    // A class derived from the model is a model too.
    nCollision::uPreviewModel preview;
    owner->setObject(&preview);
    EXPECT_EQ(s.body.getOwner(), &preview);
}

class DerivedBody : public uDynamicSbc {
    DV_DECLARE_CLASS(DerivedBody)
};
DV_DEFINE_CLASS(DerivedBody)

TEST(SbcSkinMeshTest, RequestsApplyAtTheNextUpdate) {
    Skinned s(collision_fixtures::skinnedRibbon(4, 2));
    ASSERT_TRUE(s.loaded);
    sCollision::cSbcSkinMesh& table = s.table();

    // Only exactly the body's class.
    DerivedBody derived;
    EXPECT_EQ(table.reserveRegister(&derived), nullptr);
    EXPECT_EQ(table.reserveRegister(nullptr), nullptr);
    EXPECT_EQ(table.pendingRegistrations(), 0);

    // Registered and unregistered before one update: in, then out, in that update.
    s.body.setOwner(&s.owner, &s.mesh);
    sCollision::cSbcSkinMesh::cRegisterInfo* first = s.body.mpRegisterInfo;
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(table.pendingRegistrations(), 1);
    table.reserveUnregister(first);
    // A second request for the same handle is ignored rather than reading it once deleted.
    table.reserveUnregister(first);
    EXPECT_EQ(table.pendingUnregistrations(), 1);
    s.body.mpRegisterInfo = nullptr;
    table.update();
    EXPECT_EQ(table.getRegisteredCount(), 0u);
    EXPECT_EQ(table.getTree().root(), nullptr);

    // A body not moving at its first update is registered without a leaf until it moves.
    s.body.setMove(false);
    s.body.setupParts();
    table.update();
    ASSERT_EQ(table.getRegisteredCount(), 1u);
    EXPECT_EQ(table.getRegistered(0)->mFlgRegistered, 1);
    EXPECT_EQ(table.getRegistered(0)->mpLeaf, nullptr);
    EXPECT_FALSE(s.body.isQueryable());
    s.body.setMove(true);
    table.update();
    ASSERT_NE(table.getRegistered(0)->mpLeaf, nullptr);
    EXPECT_EQ(table.getTree().root()->userData(), &s.body);
    EXPECT_TRUE(s.body.isQueryable());
    // Pool records name the body by its serial id; one gone since names nothing.
    ASSERT_NE(s.body.mSerialId, 0u);
    EXPECT_EQ(table.findUnit(s.body.mSerialId), &s.body);
    EXPECT_EQ(table.findUnit(0), nullptr);
    EXPECT_EQ(table.findUnit(s.body.mSerialId + 1), nullptr);
    const u32 id = s.body.mSerialId;
    s.body.release();
    table.update();
    EXPECT_EQ(table.findUnit(id), nullptr);
}

TEST(SbcSkinMeshTest, TheSystemQueuesRegistrationsFromAnyThread) {
    Skinned s(collision_fixtures::skinnedRibbon(4, 2));
    ASSERT_TRUE(s.loaded);
    s.body.setOwner(&s.owner, &s.mesh);
    s.system.move();
    sCollision::cSkinMeshRegisterInfo* first = s.body.mpRegisterInfo;
    ASSERT_EQ(s.table().getRegisteredCount(), 1u);
    ASSERT_EQ(s.table().getRegistered(0), first);

    // Out, then in again under a new handle, both asked from a thread of no slot of its own.
    DerivedBody derived;
    sCollision::cSkinMeshRegisterInfo* second = nullptr;
    sCollision::cSkinMeshRegisterInfo* refused = first;
    std::thread other([&] {
        s.system.unregisterSkinMesh(first);
        s.system.unregisterSkinMesh(first);
        s.system.unregisterSkinMesh(nullptr);
        second = s.system.registerSkinMesh(&s.body);
        refused = s.system.registerSkinMesh(&derived);
    });
    other.join();
    EXPECT_EQ(refused, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(s.table().pendingUnregistrations(), 1);
    EXPECT_EQ(s.table().pendingRegistrations(), 1);
    s.body.mpRegisterInfo = second;
    s.system.move();
    ASSERT_EQ(s.table().getRegisteredCount(), 1u);
    EXPECT_EQ(s.table().getRegistered(0), second);
    EXPECT_EQ(second->mpUnit, &s.body);
    EXPECT_EQ(second->mFlgRegistered, 1);

    // Without a table, nothing is queued.
    sCollision::cSbcSkinMesh* table = s.system.mpSkinMesh;
    s.system.mpSkinMesh = nullptr;
    EXPECT_EQ(s.system.registerSkinMesh(&s.body), nullptr);
    s.system.unregisterSkinMesh(second);
    s.system.mpSkinMesh = table;
    EXPECT_EQ(s.table().pendingRegistrations(), 0);
    EXPECT_EQ(s.table().pendingUnregistrations(), 0);
}

TEST(SbcSkinMeshTest, AResetDropsARegistrationQueuedWithItsRemoval) {
    Skinned s(collision_fixtures::skinnedRibbon(4, 2));
    ASSERT_TRUE(s.loaded);
    s.body.setOwner(&s.owner, &s.mesh);
    s.body.release();
    // The reset applies removals only; the queued registration must not come in later.
    s.system.reset();
    s.system.move();
    EXPECT_EQ(s.table().getRegisteredCount(), 0u);
}

// Where the segment p0-p1 crosses the plane of (a, b, c), as a point.
Vector3 planeCrossing(const Vector3& p0, const Vector3& p1, const Vector3& a, const Vector3& b,
                      const Vector3& c) {
    const Vector3 n = cross(sub(b, a), sub(c, a));
    const f32 t = dot(n, sub(a, p0)) / dot(n, sub(p1, p0));
    return add(p0, scale(sub(p1, p0), t));
}

TEST(DynamicSbcWorldTest, CastsFindTheSkinnedTrianglesAsTheJointsMove) {
    collision_world::WorldSpec spec;
    spec.bodies = 0;
    spec.triangles = 0;
    collision_world::World world(spec);
    ASSERT_TRUE(world.loaded);
    // The ribbon lies far above the field so only it is met.
    DscSpec ribbon = collision_fixtures::skinnedRibbon(60, 4, 2);
    for (auto& b : ribbon.binds)
        b[13] = -50.0f;
    uModel owner;
    owner.setBeFlag(cUnit::kBeAlive);
    std::vector<uModel::Joint> joints(4);
    u8 jointTable[uModel::kJointNumbers];
    std::fill(std::begin(jointTable), std::end(jointTable), uModel::kNoJoint);
    for (u32 j = 0; j < 4; ++j)
        jointTable[j] = static_cast<u8>(j);
    owner.mpJointNoTable = jointTable;
    owner.mpJoint = joints.data();
    owner.mJointNum = 4;
    std::vector<u8> bytes = collision_fixtures::writeDsc(ribbon);
    DvMemoryStream in(bytes.data(), static_cast<u32>(bytes.size()), DvMemoryStream::kModeReadable);
    rDynamicSbc mesh;
    ASSERT_TRUE(mesh.load(&in));
    uDynamicSbc body;
    body.setBeFlag(cUnit::kBeAlive);
    body.setMove(true);
    body.setOwner(&owner, &mesh);
    for (u32 frame = 0; frame < 4; ++frame) {
        SCOPED_TRACE(frame);
        const f32 t = 0.2f * static_cast<f32>(frame);
        std::vector<Matrix44> worlds;
        for (u32 j = 0; j < 4; ++j) {
            // Turns small enough that the ribbon does not fold over itself.
            worlds.push_back(
                placed(0.25f * t * static_cast<f32>(j), -ribbon.binds[j][12], 50.0f + 2.0f * t * j, t));
            joints[j].mWmat = worlds.back();
        }
        world.system.move();
        for (u32 tri : {0u, 17u, 42u, 59u}) {
            SCOPED_TRACE(tri);
            Vector3 c[3];
            for (u32 i = 0; i < 3; ++i)
                c[i] = referenceSkin(ribbon, worlds, ribbon.triangles[tri].vertex[i]);
            const Vector3 mid = scale(add(add(c[0], c[1]), c[2]), 1.0f / 3.0f);
            const Vector3 n = normalised(cross(sub(c[1], c[0]), sub(c[2], c[0])));
            const Vector3 seg[2] = {add(mid, scale(n, 0.05f)), sub(mid, scale(n, 0.05f))};
            sCollision::Param p;
            sCollision::TriangleInfo out;
            ASSERT_NE(world.system.castSegment(seg, true, &out, &p), 0u);
            EXPECT_EQ(out.mpDynamicSbc, &body);
            // The triangle met is the reference's (the record may give its corners in another
            // order), and the hit lies where the segment crosses it.
            Vector3 got[3];
            out.getTriangle(&got[0], &got[1], &got[2]);

            for (const Vector3& want : c) {
                f32 nearest = FLT_MAX;
                for (const Vector3& g : got)
                    nearest = std::min(nearest, std::max({std::fabs(g.x - want.x), std::fabs(g.y - want.y),
                                                          std::fabs(g.z - want.z)}));
                EXPECT_LT(nearest, 1e-4f);
            }
            expectNear(out.mHitPos, planeCrossing(seg[0], seg[1], c[0], c[1], c[2]), 1e-3f);
        }
    }
}

} // namespace dynamic_sbc_test
