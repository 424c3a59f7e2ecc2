#pragma once

// "is" files built byte by byte from the documented layout, independently of the loader and the
// writer: the tests load them and compare what the writer gives back; the fuzz target's seeds are
// made from them.

#include "port/sys/types.h"

#include <cstring>
#include <vector>

namespace implicit_surface_fixture {

struct PrimitiveSpec {
    f32 boxMax[3] = {1.0f, 1.0f, 1.0f};
    f32 boxMin[3] = {-1.0f, -1.0f, -1.0f};
    u32 startIndex = 0;
    u32 indexCount = 0;
    u32 baseVertex = 0;
    u32 stride = 12;
    u32 shaderName = 0;
};

struct FileSpec {
    u32 magic = 0x6E5F5349; // "IS_n"
    u32 version = 0;
    std::vector<PrimitiveSpec> primitives;
    std::vector<u8> vertices;
    std::vector<u16> indices;
};

inline void putU32(std::vector<u8>& out, u32 v) {
    for (u32 i = 0; i < 4; ++i)
        out.push_back(static_cast<u8>(v >> (8 * i)));
}
inline void putF32(std::vector<u8>& out, f32 v) {
    u32 bits;
    std::memcpy(&bits, &v, 4);
    putU32(out, bits);
}

inline std::vector<u8> fileBytes(const FileSpec& spec) {
    std::vector<u8> out;
    putU32(out, spec.magic);
    putU32(out, spec.version);
    putU32(out, static_cast<u32>(spec.primitives.size()));
    for (const PrimitiveSpec& p : spec.primitives) {
        for (const f32 v : p.boxMax)
            putF32(out, v);
        for (const f32 v : p.boxMin)
            putF32(out, v);
        for (const u32 v : {p.startIndex, p.indexCount, p.baseVertex, p.stride, p.shaderName})
            putU32(out, v);
    }
    putU32(out, static_cast<u32>(spec.vertices.size()));
    out.insert(out.end(), spec.vertices.begin(), spec.vertices.end());
    putU32(out, static_cast<u32>(spec.indices.size() * 2));
    for (const u16 index : spec.indices) {
        out.push_back(static_cast<u8>(index));
        out.push_back(static_cast<u8>(index >> 8));
    }
    return out;
}

// Two primitives over one buffer of six 12-byte vertices: a triangle at the origin and a quad (two
// triangles) whose indices start at 0 again over base vertex 2.
inline FileSpec twoPrimitiveSpec(u32 shaderName = 0x12345000) {
    FileSpec spec;
    PrimitiveSpec first;
    first.boxMax[0] = 2.0f, first.boxMax[1] = 3.0f, first.boxMax[2] = 4.0f;
    first.boxMin[0] = -2.0f, first.boxMin[1] = -3.0f, first.boxMin[2] = -4.0f;
    first.startIndex = 0, first.indexCount = 3, first.baseVertex = 0, first.shaderName = shaderName;
    PrimitiveSpec second;
    second.boxMax[0] = 50.0f, second.boxMax[1] = 60.0f, second.boxMax[2] = -10.0f;
    second.boxMin[0] = 40.0f, second.boxMin[1] = 45.0f, second.boxMin[2] = -20.0f;
    second.startIndex = 3, second.indexCount = 6, second.baseVertex = 2, second.shaderName = 0xABCDE000;
    spec.primitives = {first, second};
    for (u32 i = 0; i < 6 * 12; ++i)
        spec.vertices.push_back(static_cast<u8>(i * 7 + 1));
    spec.indices = {0, 1, 2, 0, 1, 2, 2, 1, 3};
    return spec;
}

} // namespace implicit_surface_fixture
