#pragma once

// The soft body frame's constant blocks on a test package, for its tests and its benchmark.

#include "engine/render/shader/shader_params.h"
#include "engine/render/tests/draw_test_source.h"

namespace soft_body_test {

// The frame's blocks at their sizes in floats, each float reading `unwritten` until written.
inline void sizeFrameBlocks(TestDrawSource& source, f32 unwritten = 0.0f) {
    namespace SB = SoftBodyParam;
    const u32 blocks[][2] = {{SB::kPhysicsBlock, 12},  {SB::kWindBlock, 28},       {SB::kPointWindBlock, 64},
                             {SB::kIterationBlock, 4}, {SB::kTextureSizeBlock, 8}, {SB::kCollisionBlock, 20},
                             {SB::kMatrixBlock, 48},   {SB::kCameraBlock, 136},    {SB::kDisplayBlock, 4}};
    for (const auto& block : blocks)
        source.setBlock(block[0], block[1], unwritten);
}

} // namespace soft_body_test
