#pragma once

// Tool-side writers of the shader files: plain descriptions in, the exact bytes the loaders read
// out. Used by tools/shaderpack and by tests. The writers lay the data out as the loaders accept
// it (records 4-byte aligned, the string pool last with "" at pool offset 0) but do not check what
// they are given: tests build refused files with them.

#include "port/sys/types.h"

#include <string>
#include <utility>
#include <vector>

// A value descriptor and what hangs off it.
struct MfxDescriptorSpec {
    std::string name;
    std::string second;
    // Stored as given: bit 15 packed, bits 19-21 class, bits 22-31 size in words (see makeFlags).
    u32 flags = 0;
    u32 type = 0;
    // Bits 0-23 stored as given (start in bits 8-17, see makePosition); bits 24-31 become the
    // child count.
    u32 position = 0;
    std::vector<MfxDescriptorSpec> children;
    // Default data; none (offset 0) when empty.
    std::vector<u32> data;
    // Words of `data` that hold a string: the writer stores the string's pool offset there.
    std::vector<std::pair<u32, std::string>> stringWords;

    static constexpr u32 makeFlags(u32 descClass, u32 sizeWords, bool packed = false) {
        return (sizeWords << 22) | ((descClass & 7) << 19) | (packed ? 1u << 15 : 0);
    }
    static constexpr u32 makeType(u32 baseType, u32 elementCount = 0) {
        return (elementCount << 20) | (baseType & 0xF);
    }
    static constexpr u32 makePosition(u32 startWords) { return (startWords & 0x3FF) << 8; }
    // A string-typed value (class 2, base type 7) holding `values`.
    static MfxDescriptorSpec stringValue(std::string name, const std::vector<std::string>& values);
};

// A node of a function's expression tree. `head` is the node's first word (its low 4 bits the
// type; the writer fills the 16-bit count of a list node). A child slot whose `absent` is set
// stores 0. `payload` words follow the child slots.
struct MfxExpressionSpec {
    u32 head = 0;
    bool absent = false;
    std::vector<MfxExpressionSpec> children;
    std::vector<u32> payload;
};

struct MfxPassSpec {
    u32 functions[6] = {}; // handles: vertex, pixel, then four stages of other platforms
    u32 stateWord = 0;
    std::string name;
    std::vector<MfxDescriptorSpec> descriptors;

    static constexpr u32 makeStateWord(u32 blend, u32 rasterizer, u32 depthStencil) {
        return (blend & 0x3FF) | ((rasterizer & 0x3FF) << 10) | (depthStencil << 20);
    }
};

struct MfxVertexElementSpec {
    std::string name;
    u32 word = 0; // type bits 6-10, components 11-17, source 18-21, byte offset 22-30, flag 31
};

// One object. Fields that do not belong to `kind` are ignored.
struct MfxObjectSpec {
    u32 kind = 0;
    std::string name;
    std::string second;
    u32 identity = 0;
    // Bits 6-21 of the kind word (bits 0-5 the kind, bits 22-31 the annotation count).
    u32 kindWordExtra = 0;
    std::vector<MfxDescriptorSpec> annotations;
    // Bits of the words at 24 and 28 besides the counts the writer fills.
    u32 word24 = 0;
    u32 word28 = 0;

    // Constant buffers: members and default data; structure types: members.
    std::vector<MfxDescriptorSpec> members;
    std::vector<u32> bufferData;

    // Shader functions.
    std::vector<MfxDescriptorSpec> parameters;
    std::vector<u16> dependencies;
    std::vector<u16> references;
    MfxDescriptorSpec inlineDescriptor;
    std::vector<MfxExpressionSpec> expression; // empty: none; else the root
    // Bytes of the function's block at 40 (offset 0 when empty).
    std::vector<u8> extra;

    // Render-state objects: the description (32, 16, 8 or 16 bytes for kinds 3/10, 4, 5, 6).
    std::vector<u8> description;

    // Techniques.
    bool cachedPerArea = false;
    std::vector<MfxPassSpec> passes;

    // Vertex formats.
    std::vector<MfxVertexElementSpec> elements;
};

struct MfxPackageSpec {
    u32 packageVersion = 0;
    // Object i of the file is objects[i - 1]; entry 0 of the table is no object.
    std::vector<MfxObjectSpec> objects;
};

// The "mfx" file of `package`.
std::vector<u8> writeShaderPackage(const MfxPackageSpec& package);

// The handle of object `index` named `name`: the low 20 bits of its name's CRC-32 above the index.
u32 makeShaderHandle(const char* name, u32 index);

// A vertex- or pixel-shader code entry: the first word (1024 or more carries code), the key word
// and the code (a shader blob), placed in the body; an entry without code stores offset 0.
struct ShaderCodeSpec {
    u32 first = 0;
    u32 key = 0;
    std::vector<u32> code;
};

// A program record: its words as stored, its binding words and referenced objects (the writer
// places them in the two arrays and stores their first indices and the list length).
struct SpkgProgramSpec {
    u32 outputFlags = 0;
    u32 vertexCounts = 0; // bits 0-7 the vertex shader's binding words
    u32 pixelCounts = 0;  // bits 0-7 the pixel shader's
    u32 vertexShader = 0; // table indices
    u32 pixelShader = 0;
    u32 declaration = 0;
    std::vector<u32> bindings;
    std::vector<u16> objects;
};

// A vertex declaration: four vertex-format handles and the word after them.
struct SpkgDeclarationSpec {
    u32 vertexFormats[4] = {};
    u32 word4 = 0;
};

// A node of the hash table: the key and its program record (negative: none).
struct SpkgKeySpec {
    u32 hash = 0;
    u32 crc = 0;
    s32 record = -1;
};

struct SpkgPackageSpec {
    u32 packageVersion = 0;
    std::vector<SpkgProgramSpec> programs;
    std::vector<ShaderCodeSpec> vertexShaders;
    std::vector<ShaderCodeSpec> pixelShaders;
    std::vector<SpkgDeclarationSpec> declarations;
    // Chained into the bucket of the hash's low 12 bits in this order, after node 0 (which matches
    // nothing and ends at once).
    std::vector<SpkgKeySpec> keys;
};

// The "spkg" file of `package`.
std::vector<u8> writeCompiledShaderPackage(const SpkgPackageSpec& package);

// A shader key record: the key, the technique and pass, vertex formats, extra value and the
// parameters ({handle, value}).
struct ShaderKeyRecordSpec {
    u32 hash = 0;
    u32 crc = 0;
    u32 technique = 0;
    u32 vertexFormats[4] = {};
    u32 extra = 0;
    u16 pass = 0;
    std::vector<std::pair<u32, u32>> params;
};

// The record's bytes: 48 bytes of fields, 8 a parameter, then 8 bytes of zeros (its size word is
// 56 + 8 a parameter).
std::vector<u8> writeShaderKeyRecord(const ShaderKeyRecordSpec& record);

struct ShaderCacheSpec {
    u32 hash = 0;
    u32 crc = 0;
    u32 vertexFormats[4] = {};
    // Vertex shader, pixel shader, then four stages of other platforms.
    ShaderCodeSpec code[6];
    u8 digest[20] = {};
    // The key record (writeShaderKeyRecord or the shader system's), stored at 136.
    std::vector<u8> keyRecord;
    // Bytes after the record, where constant-buffer values point (record-relative offsets).
    std::vector<u8> recordData;
};

// The "sch" file of `cache`; the code follows the record and its data.
std::vector<u8> writeShaderCache(const ShaderCacheSpec& cache);
