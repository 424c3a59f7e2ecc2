/*
 * Lists object handles as a constant table, pairing each with the object kind it must have, so
 * that a test can check a package table against them. The list is data with no logic of its own: a
 * reader can take the index and the name hash out of a handle, look up the object at that index
 * and compare hash and kind. A package that gives one of these objects another index or name hash
 * no longer answers to the handle, so an entry changes together with the code that carries the
 * constant.
 */
#pragma once

#include "tools/shaderpack/package_table.h"

namespace shaderpacktest {

// The handles the engine's rendering and filter code carries as constants, with the object kind
// its use needs.
struct FixedHandle {
    // Bits 12 to 31 hold the low 20 bits of the name's CRC, and bits 0 to 11 the object's index.
    // 0x316ADA6B therefore means hash 0x316AD at index 0xA6B, or 2667. The index comes from the
    // number that starts a table line, while the hash needs a name that fits it, as the name
    // search tests find one for 0xA583BA66 and hash 0xA583B. With 12 bits an index can't pass
    // 4095.
    u32 handle;
    shaderpack::ObjectKind kind;
};

// No two entries share an index, and a new one must keep to that, since an index names one object
// in a package. Entries are grouped by use, not sorted: the vertex formats run 1, 2, 6, 7, 9, 3
// and so on. The filter shaders do follow each other, from 0x488 to 0x4A8, or 1160 to 1192, which
// makes 33. The kind is written out because the handle doesn't tell it: 0x16F and 0x1D7 are
// blends, with the depth-stencil state 0x1A2 between them.
inline constexpr FixedHandle kFixedHandles[] = {
    // techniques
    {0xA583BA66, shaderpack::ObjectKind::Technique},
    {0x316ADA6B, shaderpack::ObjectKind::Technique},
    {0xF29D7A88, shaderpack::ObjectKind::Technique},
    {0x236FCA86, shaderpack::ObjectKind::Technique},
    {0x47BF2A68, shaderpack::ObjectKind::Technique},
    {0x4AF70A6C, shaderpack::ObjectKind::Technique},
    {0x10FDCA6D, shaderpack::ObjectKind::Technique},
    {0x53E9BA6E, shaderpack::ObjectKind::Technique},
    {0x76B01A72, shaderpack::ObjectKind::Technique},
    {0x90AF1A74, shaderpack::ObjectKind::Technique},
    {0x66F2AA75, shaderpack::ObjectKind::Technique},
    {0x17E15A82, shaderpack::ObjectKind::Technique},
    {0xF34E7A84, shaderpack::ObjectKind::Technique},
    {0x135F0A87, shaderpack::ObjectKind::Technique},
    {0xD7309A8A, shaderpack::ObjectKind::Technique},
    {0x25FCFA79, shaderpack::ObjectKind::Technique},
    {0x56870A7E, shaderpack::ObjectKind::Technique},
    {0xE73FAA81, shaderpack::ObjectKind::Technique},
    {0x9F515A7F, shaderpack::ObjectKind::Technique},
    {0xC111EA7C, shaderpack::ObjectKind::Technique},
    {0xA48A5A7B, shaderpack::ObjectKind::Technique},
    {0x2B4D7A8E, shaderpack::ObjectKind::Technique},
    // vertex formats
    {0xABEE5001, shaderpack::ObjectKind::VertexFormat},
    {0x7FA75002, shaderpack::ObjectKind::VertexFormat},
    {0x97C15006, shaderpack::ObjectKind::VertexFormat},
    {0x30D3B007, shaderpack::ObjectKind::VertexFormat},
    {0xD6C17009, shaderpack::ObjectKind::VertexFormat},
    {0x6C35B003, shaderpack::ObjectKind::VertexFormat},
    {0x1F0B7004, shaderpack::ObjectKind::VertexFormat},
    {0x5A9D1005, shaderpack::ObjectKind::VertexFormat},
    {0xB11B000E, shaderpack::ObjectKind::VertexFormat},
    {0x901A600F, shaderpack::ObjectKind::VertexFormat},
    {0x81BB0010, shaderpack::ObjectKind::VertexFormat},
    // the 33 filter shaders
    {0x42c8b488, shaderpack::ObjectKind::Function},
    {0x73ebe489, shaderpack::ObjectKind::Function},
    {0xe6f0448a, shaderpack::ObjectKind::Function},
    {0x95f9248b, shaderpack::ObjectKind::Function},
    {0xdca3148c, shaderpack::ObjectKind::Function},
    {0xafaa748d, shaderpack::ObjectKind::Function},
    {0x3ab1d48e, shaderpack::ObjectKind::Function},
    {0x49b8b48f, shaderpack::ObjectKind::Function},
    {0xb861a490, shaderpack::ObjectKind::Function},
    {0xcb68c491, shaderpack::ObjectKind::Function},
    {0xb0919492, shaderpack::ObjectKind::Function},
    {0xc398f493, shaderpack::ObjectKind::Function},
    {0x56835494, shaderpack::ObjectKind::Function},
    {0x258a3495, shaderpack::ObjectKind::Function},
    {0x6cd00496, shaderpack::ObjectKind::Function},
    {0x1fd96497, shaderpack::ObjectKind::Function},
    {0x8ac2c498, shaderpack::ObjectKind::Function},
    {0xf9cba499, shaderpack::ObjectKind::Function},
    {0x0812b49a, shaderpack::ObjectKind::Function},
    {0x7b1bd49b, shaderpack::ObjectKind::Function},
    {0x65ada49c, shaderpack::ObjectKind::Function},
    {0x16a4c49d, shaderpack::ObjectKind::Function},
    {0x83bf649e, shaderpack::ObjectKind::Function},
    {0xf0b6049f, shaderpack::ObjectKind::Function},
    {0xb9ec34a0, shaderpack::ObjectKind::Function},
    {0xcae554a1, shaderpack::ObjectKind::Function},
    {0x5ffef4a2, shaderpack::ObjectKind::Function},
    {0x2cf794a3, shaderpack::ObjectKind::Function},
    {0xdd2e84a4, shaderpack::ObjectKind::Function},
    {0xae27e4a5, shaderpack::ObjectKind::Function},
    {0xd6b9b4a6, shaderpack::ObjectKind::Function},
    {0xa5b0d4a7, shaderpack::ObjectKind::Function},
    {0x30ab74a8, shaderpack::ObjectKind::Function},
    // states: the material's blend, the primitive lists' depth-stencil states
    {0x4D2C816F, shaderpack::ObjectKind::Blend},
    {0xEAB421A2, shaderpack::ObjectKind::DepthStencil},
    {0xB81391A3, shaderpack::ObjectKind::DepthStencil},
    {0x7D2F61A5, shaderpack::ObjectKind::DepthStencil},
    {0xA967C1A6, shaderpack::ObjectKind::DepthStencil},
    {0x805701D7, shaderpack::ObjectKind::Blend},
    {0x6CEB81F6, shaderpack::ObjectKind::Blend},
    // blocks and textures the materials address by handle
    {0x6C8011F8, shaderpack::ObjectKind::ConstantBuffer},
    {0x97D3127F, shaderpack::ObjectKind::ConstantBuffer},
    {0xCD06F34B, shaderpack::ObjectKind::Value},
    {0x47A6437D, shaderpack::ObjectKind::Value},
    {0xE8EEB382, shaderpack::ObjectKind::Value},
    // switches and options named by handle
    {0xFFBD0554, shaderpack::ObjectKind::Function},
    {0x2399052E, shaderpack::ObjectKind::Function},
    {0xEA1AC55E, shaderpack::ObjectKind::Function},
    {0x188A86E7, shaderpack::ObjectKind::Function},
    {0x1A481588, shaderpack::ObjectKind::Function},
    {0x828154DC, shaderpack::ObjectKind::Function},
    {0x4ACD74E4, shaderpack::ObjectKind::Function},
    {0x9E0225EC, shaderpack::ObjectKind::Function},
    {0xD88B43D8, shaderpack::ObjectKind::Function},
    {0x62F3B5AD, shaderpack::ObjectKind::Function},
    {0x1A1C752D, shaderpack::ObjectKind::Function},
    {0xDA122736, shaderpack::ObjectKind::Function},
    {0xB37AD4B1, shaderpack::ObjectKind::Function},
    {0x08A9F7AF, shaderpack::ObjectKind::Function},
    {0xDC2DD7B0, shaderpack::ObjectKind::Function},
    {0x87D1483F, shaderpack::ObjectKind::Function},
};

} // namespace shaderpacktest
