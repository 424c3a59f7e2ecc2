#include "port/gpu/gpu_raster.h"

namespace port::gpu {

u32 vertexElementSize(u32 type) {
    // float1-4, colour, ubyte4, short2, short4, ubyte4n, short2n, short4n, ushort2n, ushort4n,
    // udec3, dec3n, float16x2, float16x4
    static constexpr u8 kSizes[17] = {4, 8, 12, 16, 4, 4, 4, 8, 4, 4, 8, 4, 8, 4, 4, 4, 8};
    return type < 17 ? kSizes[type] : 0;
}

u64 drawPrimitives(const DrawState&, const RasterTargets&, PrimitiveType, const std::vector<u32>&, u32) {
    return 0;
}

} // namespace port::gpu
