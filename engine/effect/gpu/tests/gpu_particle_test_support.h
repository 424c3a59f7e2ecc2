#pragma once

// What the GPU particle tests share: the system set up with an arena for one test (a frame
// begun) and torn down after it, and a draw context of a chosen index recording on a test source.

#include "engine/effect/gpu/gpu_particle_system.h"
#include "engine/effect/gpu/tests/gpu_particle_view.h"
#include "engine/render/tests/software_device_scope.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace gpu_particle_test {

// Buffer locks need device memory: the tests run on a software device.
using SoftwareGpuScope = SoftwareDeviceScope;

struct ArenaSizes {
    u32 vertices = 64u << 10;
    u32 indices = 16u << 10;
    u32 tempVertices = 64u << 10;
    u32 tempIndices = 16u << 10;
};

class GpuParticleFixture : public ::testing::Test {
protected:
    GpuParticleFixture() { giveLayouts(view); }
    void SetUp() override {
        ASSERT_TRUE(gpu.ready());
        setUpSystem(ArenaSizes{});
    }
    void TearDown() override { sGpuParticle::tearDown(); }

    void setUpSystem(const ArenaSizes& sizes) {
        sGpuParticle::tearDown();
        system = sGpuParticle::setUp(sizes.vertices, sizes.indices, sizes.tempVertices, sizes.tempIndices);
        ASSERT_NE(system, nullptr);
        system->beginFrame();
    }
    const GpuParticleBufferSet& set() const { return *system->bufferSet(); }
    // The locked frame vertex and index memory from `offset`.
    const u8* frameVertices(u32 offset) const { return set().mpVertexBase - set().mVertexOffset + offset; }
    const u8* frameIndices(u32 offset) const { return set().mpIndexBase - set().mIndexOffset + offset; }

    SoftwareGpuScope gpu;
    sGpuParticle* system = nullptr;
    batch_test::FixedView view{identityMatrix(), identityMatrix()};
};

} // namespace gpu_particle_test
