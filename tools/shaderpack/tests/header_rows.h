#pragma once

// The engine header's constants as the package-table tests read them: each with its code name,
// the kind of its row and what it says about the row.

#include "engine/render/shader/shader_params.h"
#include "tools/shaderpack/package_table.h"

namespace shaderpacktest {

enum class HeaderRowKind {
    Block,
    Function,
    Tag,
    Texture,
    Sampler,
    Blend,
    DepthStencil,
    Rasterizer,
    Technique,
    Layout
};

struct HeaderRow {
    const char* code;
    u32 value; // an index, a handle, or (Tag) the tag a switch records
    HeaderRowKind kind;
    u32 slots; // consecutive rows from the constant's index
    u32 count; // Block: float4 registers; Tag: the switch's index
};

#define SHADERPACK_HEADER_ROW(constant, kind, slots, count)                                                  \
    HeaderRow{#constant, constant, HeaderRowKind::kind, slots, count},
inline constexpr HeaderRow kHeaderRows[] = {SHADER_PARAM_ROWS(SHADERPACK_HEADER_ROW)};
#undef SHADERPACK_HEADER_ROW

constexpr u32 indexOf(const HeaderRow& row) {
    return row.value & 0xFFFu;
}
// A constant past the 12-bit index is a handle whose name hash its row carries (a tag's is not).
constexpr bool fixesHash(const HeaderRow& row) {
    return row.value > 0xFFFu && row.kind != HeaderRowKind::Tag;
}

constexpr shaderpack::ObjectKind objectKindOf(HeaderRowKind kind) {
    switch (kind) {
    case HeaderRowKind::Block:
        return shaderpack::ObjectKind::ConstantBuffer;
    case HeaderRowKind::Texture:
        return shaderpack::ObjectKind::Value;
    case HeaderRowKind::Sampler:
        return shaderpack::ObjectKind::Sampler;
    case HeaderRowKind::Blend:
        return shaderpack::ObjectKind::Blend;
    case HeaderRowKind::DepthStencil:
        return shaderpack::ObjectKind::DepthStencil;
    case HeaderRowKind::Rasterizer:
        return shaderpack::ObjectKind::Rasterizer;
    case HeaderRowKind::Technique:
        return shaderpack::ObjectKind::Technique;
    case HeaderRowKind::Layout:
        return shaderpack::ObjectKind::VertexFormat;
    case HeaderRowKind::Function:
    case HeaderRowKind::Tag:
        break;
    }
    return shaderpack::ObjectKind::Function;
}

} // namespace shaderpacktest
