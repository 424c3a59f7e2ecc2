// A skinned dynamic body of 10,000 triangles ("dsc", one part cut into four sections) on a model of
// 64 joints that turn and move every frame. One frame's skinning, refit and box should take under
// 1 ms. RefitTrees and RebuildTrees set the refit of the section trees over given leaf boxes
// against making the same trees anew.
#include "engine/collision/dynamic_sbc.h"
#include "engine/collision/units/dynamic_sbc_owner.h"
#include "engine/core/stream/dv_memory_stream.h"
#include "engine/model/model_unit.h"
#include "tests/fixtures/collision/dsc_writer.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <vector>

namespace {

constexpr u32 kTriangles = 10000;
constexpr u32 kJoints = 64;

struct Scene {
    Scene() {
        installDynamicSbcOwnerAccess();
        spec = collision_fixtures::skinnedRibbon(kTriangles, kJoints);
        bytes = collision_fixtures::writeDsc(spec);
        DvMemoryStream in(bytes.data(), static_cast<u32>(bytes.size()), DvMemoryStream::kModeReadable);
        if (!mesh.load(&in)) {
            std::fprintf(stderr, "skinned_mesh_bench: the mesh did not load\n");
            std::abort();
        }
        joints.resize(kJoints);
        std::fill(std::begin(jointTable), std::end(jointTable), uModel::kNoJoint);
        for (u32 j = 0; j < kJoints; ++j)
            jointTable[j] = static_cast<u8>(j);
        owner.mpJointNoTable = jointTable;
        owner.mpJoint = joints.data();
        owner.mJointNum = kJoints;
        owner.setBeFlag(cUnit::kBeAlive);
        pose(0);
        body.setBeFlag(cUnit::kBeAlive);
        body.setMove(true);
        body.setOwner(&owner, &mesh);
        body.mFlgMultiThread = 0;
        if (body.mPartNum != 1 || body.mpParts[0].mSectionNum != 4) {
            std::fprintf(stderr, "skinned_mesh_bench: expected one part of four sections\n");
            std::abort();
        }
        body.updateSkin(true, true, true, true);
    }
    // Joint j turned a little about y and lifted, by frame.
    void pose(u32 frame) {
        for (u32 j = 0; j < kJoints; ++j) {
            const f32 a = 0.01f * static_cast<f32>((frame + j) % 64), c = std::cos(a), s = std::sin(a);
            const f32 x = collision_fixtures::ribbonJointX(kTriangles, kJoints, j);
            joints[j].mWmat = Matrix44{
                {{c, 0, -s, 0}, {0, 1, 0, 0}, {s, 0, c, 0}, {x, 0.1f * static_cast<f32>(frame % 50), 0, 1}}};
        }
    }

    collision_fixtures::DscSpec spec;
    std::vector<u8> bytes;
    rDynamicSbc mesh;
    uModel owner;
    u8 jointTable[uModel::kJointNumbers];
    std::vector<uModel::Joint> joints;
    uDynamicSbc body;
};

Scene& scene() {
    static Scene s;
    return s;
}

void SkinAndRefitFrame(benchmark::State& state) {
    Scene& s = scene();
    u32 frame = 0;
    for (auto _ : state) {
        s.pose(++frame);
        s.body.updateSkin(true, true, true, true);
        benchmark::DoNotOptimize(s.body.mBounds[1].x);
    }
}

// The section trees over the leaf boxes the last frame left: refitted in place.
void RefitTrees(benchmark::State& state) {
    Scene& s = scene();
    const uDynamicSbc::DynamicSbcPart& part = s.body.mpParts[0];
    for (auto _ : state) {
        for (u32 k = 0; k < part.mSectionNum; ++k) {
            const uDynamicSbc::DynamicSbcSection& sec = part.sections()[k];
            sec.mpTree->build(sec.mpTree->bounds(), sec.mpLeafBoxes, false);
        }
        benchmark::ClobberMemory();
    }
}

// The same trees made anew, as setting the mesh up makes them: a new tree a section, sized for
// its triangles with its own builder, built over the same boxes.
void RebuildTrees(benchmark::State& state) {
    Scene& s = scene();
    const uDynamicSbc::DynamicSbcPart& part = s.body.mpParts[0];
    for (auto _ : state) {
        for (u32 k = 0; k < part.mSectionNum; ++k) {
            const uDynamicSbc::DynamicSbcSection& sec = part.sections()[k];
            auto* tree = new cBVHCollision();
            tree->setPrimitiveCount(sec.mTriangleNum, true, true);
            tree->build(sec.mpTree->bounds(), sec.mpLeafBoxes, true);
            benchmark::DoNotOptimize(tree->bounds());
            delete tree;
        }
    }
}

} // namespace

BENCHMARK(SkinAndRefitFrame)->Unit(benchmark::kMicrosecond);
BENCHMARK(RefitTrees)->Unit(benchmark::kMicrosecond);
BENCHMARK(RebuildTrees)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
