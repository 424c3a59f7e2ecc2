#pragma once

// The declarative table of the project's shader package: one object a line at its index in the
// package, the compiled programs to write, the package version word. The table is plain text:
//
//   package version=0x00010000
//   fill <first>-<last> <kind> <prefix>
//   <index> <kind> <name> [<handle>|hash=<20 bits>|variant=<parameter>:<tag>] [<field>=<value> ...]
//   program <technique> pass=<n>[-<m>] formats=<handle>[,...] extra=<hex> [set=<parameter>:<variant>,...]
//           [decode=<texture>:<hex flags>,...]
//
// In a program line, extra= and the variant or flags of set= and decode= may list alternatives
// with '|': the line stands for every combination of them.
// '#' starts a comment. A handle (0x + 8 digits) fixes the name hash and must carry the line's
// index in its low 12 bits; the name then gets a searched suffix. A variant's tag, as the engine's
// code writes it when it selects this object for a parameter, fixes the hash as the parameter's
// hash XOR the tag's upper 20 bits. A fill line gives the indices of a range that no line names
// objects of one kind ("<prefix><index>"). Names elsewhere in the table are the base names of the
// lines. Any object line may carry code=<name>, the engine constant that addresses the object;
// no two lines share one.

#include "port/sys/types.h"

#include <array>
#include <map>
#include <string>
#include <vector>

namespace shaderpack {

class NameSuffixFinder;

// Object kinds as the package numbers them.
enum class ObjectKind : u8 {
    ConstantBuffer = 0,
    Value = 1,
    Function = 2,
    Sampler = 3,
    Blend = 4,
    DepthStencil = 5,
    Rasterizer = 6,
    Technique = 7,
    Structure = 8,
    VertexFormat = 9,
};

enum class FunctionStage : u8 { None, Vertex, Pixel };

// A constant-buffer member: float4 registers, laid out one after another.
struct BufferMember {
    std::string name;
    u32 registers = 1;
};

// A vertex-format element: its name and the element word's fields.
struct LayoutElement {
    std::string name;
    u32 type = 1;
    u32 components = 1;
    u32 offset = 0;
};

// A sampler the function's code reads: the sampler-state object and the texture object.
struct SamplerUse {
    std::string sampler;
    std::string texture;
};

struct TableObject {
    u32 index = 0;
    ObjectKind kind = ObjectKind::Value;
    std::string base;       // the name as the table gives it
    bool fixed = false;     // the hash is given by a handle or hash= field
    u32 fixedHash = 0;      // 20 bits
    bool hashAlone = false; // the hash given by hash=, the index the line's own
    std::string variantOf;  // the parameter of a variant= field
    u32 variantTag = 0;
    bool filler = false; // made by the tool for an index the table leaves free
    u32 line = 0;
    std::string code; // the engine constant that names the object, or empty
    std::string name; // the name written (base, or base with a suffix)
    u32 hash = 0;     // its 20-bit name hash

    // constant buffer
    std::vector<BufferMember> members;
    std::vector<f32> bufferDefaults; // the first floats of the default data; the rest are 0
    // state objects: the engine description words
    std::vector<u32> description;
    // vertex format
    std::vector<LayoutElement> elements;
    // function
    FunctionStage stage = FunctionStage::None;
    // "null", "test" (the constant-colour routine), a utility routine's name or a routine id in hex
    // (0x...: one the device may not register, which then runs the null routine); on a stage-less
    // option, the routine of its stage (vertex or pixel) in the programs that select it.
    std::string routine = "null";
    std::vector<std::string> references; // base names or decimal indices
    std::string referenceFunction;
    std::vector<SamplerUse> samplers;
    // Textures whose inverse size the function reads ("__<texture>__invsize").
    std::vector<std::string> inverseSizes;
    // An option's words, handed to the routine after the encode and decode words.
    std::vector<u32> routineWords;
    bool writesDepth = false;
    u32 colourOutputs = 1;
    // technique
    u32 passCount = 1;
    std::string vertexFunction;
    std::string pixelFunction;
    // Passes whose functions differ from vs= and ps=: pass -> (vertex, pixel).
    std::map<u32, std::pair<std::string, std::string>> passFunctions;
    // Passes whose blend state differs from state=: pass -> blend index.
    std::map<u32, u32> passBlends;
    // Passes whose depth-stencil state differs from state=: pass -> depth-stencil index.
    std::map<u32, u32> passDepths;
    u32 blendState = 0;
    u32 rasterizerState = 0;
    u32 depthStencilState = 0;
    bool areaCached = false;

    u32 handle() const { return (hash << 12) | index; }
    // The vertex and pixel function of pass `pass` of a technique.
    const std::string& vertexOf(u32 pass) const {
        const auto it = passFunctions.find(pass);
        return it != passFunctions.end() ? it->second.first : vertexFunction;
    }
    const std::string& pixelOf(u32 pass) const {
        const auto it = passFunctions.find(pass);
        return it != passFunctions.end() ? it->second.second : pixelFunction;
    }
    u32 blendOf(u32 pass) const {
        const auto it = passBlends.find(pass);
        return it != passBlends.end() ? it->second : blendState;
    }
    u32 depthStencilOf(u32 pass) const {
        const auto it = passDepths.find(pass);
        return it != passDepths.end() ? it->second : depthStencilState;
    }
};

// Programs of one technique written into the compiled package: one key a pass.
struct ProgramRequest {
    std::string technique;
    u32 firstPass = 0;
    u32 lastPass = 0;
    std::array<u32, 4> formats{};
    u32 extra = 0;
    std::vector<std::pair<std::string, std::string>> selections; // parameter -> variant
    // Texture parameter -> the flags its bound texture carries in the tag (decode mode, sRGB read).
    std::vector<std::pair<std::string, u32>> decodes;
    // A vertex function in place of the technique's (the draws reach it by the vertex format).
    std::string vertexFunction;
    // A pixel function in place of the technique's, likewise (the key still names the technique's).
    std::string pixelFunction;
    u32 line = 0;
};

// Indices that no line names, given objects of one kind.
struct FillRange {
    u32 first = 0;
    u32 last = 0;
    ObjectKind kind = ObjectKind::Value;
    std::string prefix;
    u32 line = 0;
};

struct PackageTable {
    u32 version = 0;
    std::vector<FillRange> fills;
    std::vector<TableObject> objects; // by ascending index, from 1
    std::vector<ProgramRequest> programs;

    // Null when no line has that base name (or index, for a decimal reference).
    const TableObject* find(const std::string& reference) const;
    // Rebuilds the name index find() uses; after every change of `objects`.
    void indexNames();

private:
    std::map<std::string, size_t> mByName; // base name of a line -> position in objects
};

// The routine id a function's routine field names: 0 for "null", the constant-colour routine for
// "test", a utility routine's id, or the id written in hex; 0 for anything else.
u32 routineIdOf(const std::string& routine);

// Parses the table's text. False with `error` ("<tableName>:<line>: ...") on the first bad line.
bool parsePackageTable(const std::string& text, const std::string& tableName, PackageTable& table,
                       std::string& error);

// Gives every object its name: fixed hashes get a searched suffix, free indices below the highest
// get the objects of their fill range (value parameters outside any), and every reference must name a line of
// a fitting kind. False with `error` when two names share a 20-bit hash (both named), a suffix cannot be
// found or a reference is broken.
bool nameObjects(PackageTable& table, const NameSuffixFinder& finder, const std::string& tableName,
                 std::string& error);

} // namespace shaderpack
