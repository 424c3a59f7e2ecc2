#pragma once

// The shader files: the shader package ("mfx"), compiled packages of shader programs ("spkg") and
// per-key shader caches ("sch"). Each is read whole and walked once at load: every offset, count
// and index is checked against the block it names before anything is used, and a file that fails
// any check is refused. The block is kept as read; the typed views below compute addresses from
// the checked offsets and need no checks of their own.

#include "engine/app/resource/resource.h"
#include "engine/render/device/render_state.h"

#include <cstring>

namespace port::gpu {
class VertexShader;
class PixelShader;
class VertexDeclaration;
} // namespace port::gpu

// Little-endian field reads from a checked block (the block may sit at any alignment).
namespace shaderfile {
inline u32 readWord(const u8* at) {
    u32 value;
    std::memcpy(&value, at, 4);
    return value;
}
inline u16 readHalf(const u8* at) {
    u16 value;
    std::memcpy(&value, at, 2);
    return value;
}
} // namespace shaderfile

// Kinds of package objects (bits 0-5 of an object's kind word).
namespace ShaderObjectKind {
inline constexpr u32 kConstantBuffer = 0;
inline constexpr u32 kValue = 1;
inline constexpr u32 kFunction = 2;
inline constexpr u32 kSampler = 3;
inline constexpr u32 kBlend = 4;
inline constexpr u32 kDepthStencil = 5;
inline constexpr u32 kRasterizer = 6;
inline constexpr u32 kTechnique = 7;
inline constexpr u32 kStructure = 8;
inline constexpr u32 kVertexFormat = 9;
inline constexpr u32 kSamplerAlt = 10;
} // namespace ShaderObjectKind

// A loaded package block: the bytes, their count and where the string pool starts.
struct MfxBlock {
    const u8* data = nullptr;
    u32 size = 0;
    u32 pool = 0;
};

// A view of one record inside a validated package block. Views are small values; they stay valid
// while the package keeps its data.
class MfxView {
public:
    MfxView() = default;
    MfxView(const MfxBlock* block, u32 offset) : mpBlock(block), mOffset(offset) {}
    bool isNull() const { return mpBlock == nullptr; }
    u32 offset() const { return mOffset; }
    const u8* address() const { return mpBlock->data + mOffset; }

protected:
    u32 word(u32 at) const { return shaderfile::readWord(address() + at); }
    u16 half(u32 at) const { return shaderfile::readHalf(address() + at); }
    u8 byte(u32 at) const { return address()[at]; }
    // The string whose pool offset is stored at `at`.
    const char* poolString(u32 at) const {
        return reinterpret_cast<const char*>(mpBlock->data + mpBlock->pool + word(at));
    }
    const MfxBlock* mpBlock = nullptr;
    u32 mOffset = 0;
};

// A 28-byte value descriptor: an annotation, a constant-buffer or structure member, a function
// parameter or a pass descriptor.
class MfxDescriptor : public MfxView {
public:
    static constexpr u32 kBytes = 28;
    // Classes (flags bits 19-21) and the string base type.
    static constexpr u32 kClassStructure = 5;
    static constexpr u32 kBaseString = 7;
    using MfxView::MfxView;

    const char* name() const { return poolString(0); }
    u32 flags() const { return word(4); }
    bool isPacked() const { return (flags() >> 15) & 1; }
    u32 descClass() const { return (flags() >> 19) & 7; }
    u32 sizeWords() const { return flags() >> 22; }
    u32 typeWord() const { return word(8); }
    u32 baseType() const { return typeWord() & 0xF; }
    u32 structureIndex() const { return typeWord() & 0xFFF; }
    u32 elementCount() const { return typeWord() >> 20; }
    const char* secondString() const { return poolString(12); }
    u32 positionWord() const { return word(16); }
    // In 32-bit words, within the data the descriptor belongs to.
    u32 start() const { return (positionWord() >> 8) & 0x3FF; }
    u32 childCount() const { return byte(19); }
    MfxDescriptor child(u32 i) const { return MfxDescriptor(mpBlock, word(20) + i * kBytes); }
    bool hasDefaultData() const { return word(24) != 0; }
    // sizeWords() words, or null without default data.
    const u8* defaultData() const { return hasDefaultData() ? mpBlock->data + word(24) : nullptr; }
    u32 defaultWord(u32 i) const { return shaderfile::readWord(defaultData() + 4 * i); }
    // Value `i` of a string-typed descriptor (class 2-4, base type 7).
    const char* defaultString(u32 i) const {
        return reinterpret_cast<const char*>(mpBlock->data + mpBlock->pool + defaultWord(i));
    }
    bool isString() const { return baseType() == kBaseString && descClass() >= 2 && descClass() <= 4; }
};

// A node of a function's expression tree.
class MfxExpression : public MfxView {
public:
    using MfxView::MfxView;
    u32 type() const { return word(0) & 0xF; }
    // Child slots of the node, null children included.
    u32 childCount() const { return childSlots(mpBlock->data + mOffset); }
    bool hasChild(u32 i) const { return word(4 + 4 * i) != 0; }
    MfxExpression child(u32 i) const { return MfxExpression(mpBlock, word(4 + 4 * i)); }

    // Child slots of the node at `node` (its first four bytes present).
    static u32 childSlots(const u8* node);
};

// A 40-byte pass record of a technique.
class MfxPass : public MfxView {
public:
    static constexpr u32 kBytes = 40;
    static constexpr u32 kFunctionNum = 6;
    using MfxView::MfxView;

    // Stage 0 the vertex function, 1 the pixel function, 2-5 stages of other platforms.
    u32 function(u32 stage) const { return word(4 * stage); }
    u32 vertexFunction() const { return function(0); }
    u32 pixelFunction() const { return function(1); }
    u32 stateWord() const { return word(24); }
    // Object indices, 0 for none.
    u32 blendIndex() const { return stateWord() & 0x3FF; }
    u32 rasterizerIndex() const { return (stateWord() >> 10) & 0x3FF; }
    u32 depthStencilIndex() const { return stateWord() >> 20; }
    u32 descriptorCount() const { return half(30); }
    const char* name() const { return poolString(32); }
    MfxDescriptor descriptor(u32 i) const {
        return MfxDescriptor(mpBlock, word(36) + i * MfxDescriptor::kBytes);
    }
};

// Bytes of an object record of `kind` before its variable arrays (a technique's passes, a vertex
// format's elements): the common 24 bytes and the kind's fixed fields. The loader checks records
// against it and the writer lays them out by it.
inline u32 mfxFixedRecordBytes(u32 kind) {
    switch (kind) {
    case ShaderObjectKind::kConstantBuffer:
        return 40;
    case ShaderObjectKind::kFunction:
        return 56 + MfxDescriptor::kBytes;
    case ShaderObjectKind::kSampler:
    case ShaderObjectKind::kSamplerAlt:
        return 24 + 32;
    case ShaderObjectKind::kBlend:
    case ShaderObjectKind::kRasterizer:
        return 24 + 16;
    case ShaderObjectKind::kDepthStencil:
        return 24 + 8;
    case ShaderObjectKind::kTechnique:
        return 28;
    case ShaderObjectKind::kStructure:
    case ShaderObjectKind::kVertexFormat:
        return 32;
    default:
        return 24;
    }
}

// An object of the package.
class MfxObject : public MfxView {
public:
    using MfxView::MfxView;

    const char* name() const { return poolString(0); }
    const char* secondString() const { return poolString(4); }
    u32 kindWord() const { return word(8); }
    u32 kind() const { return kindWord() & 0x3F; }
    u32 annotationCount() const { return kindWord() >> 22; }
    MfxDescriptor annotation(u32 i) const {
        return MfxDescriptor(mpBlock, word(20) + i * MfxDescriptor::kBytes);
    }
    // Feeds the cache digest.
    u32 identity() const { return word(16); }
    // The raw pool offset of the second string (0: none) and the object's 16-bit class word at 14,
    // which command caches read.
    u32 secondStringWord() const { return word(4); }
    u32 classWord() const { return half(14); }
    // A function's word at 68 (inside its fixed record); 0 for other kinds.
    u32 functionWord68() const { return kind() == ShaderObjectKind::kFunction ? word(68) : 0; }

    // Constant buffers (kind 0).
    u32 memberCount() const {
        return kind() == ShaderObjectKind::kStructure ? (word(24) >> 10) & 0xFFF : half(26);
    }
    // Constant buffers and structure types.
    MfxDescriptor member(u32 i) const {
        const u32 at = kind() == ShaderObjectKind::kStructure ? 28 : 32;
        return MfxDescriptor(mpBlock, word(at) + i * MfxDescriptor::kBytes);
    }
    // The constant buffer's default data, or null; bufferWords() words.
    const u8* bufferData() const { return word(36) ? mpBlock->data + word(36) : nullptr; }
    // Words the members of a constant buffer cover (their largest start + size).
    u32 bufferWords() const;

    // Shader functions (kind 2).
    u32 parameterCount() const { return (word(24) >> 8) & 0xFFF; }
    MfxDescriptor parameter(u32 i) const {
        return MfxDescriptor(mpBlock, word(36) + i * MfxDescriptor::kBytes);
    }
    u32 dependencyCount() const { return word(28) & 0x3FF; }
    u32 dependency(u32 i) const { return shaderfile::readHalf(mpBlock->data + word(48) + 2 * i); }
    u32 referenceCount() const { return (word(28) >> 10) & 0x1FF; }
    u32 reference(u32 i) const { return shaderfile::readHalf(mpBlock->data + word(52) + 2 * i); }
    bool hasExpression() const { return word(44) != 0; }
    MfxExpression expression() const { return MfxExpression(mpBlock, word(44)); }
    MfxDescriptor inlineDescriptor() const { return MfxDescriptor(mpBlock, mOffset + 56); }

    // Render-state objects (kinds 3-6, 10): the description the state object is built from.
    const void* stateDescription() const { return address() + 24; }

    // Techniques (kind 7).
    u32 passCount() const { return half(24); }
    bool isCachedPerArea() const { return byte(26) & 1; }
    MfxPass pass(u32 i) const { return MfxPass(mpBlock, mOffset + 28 + i * MfxPass::kBytes); }

    // Vertex formats (kind 9): elements are 4-byte aligned in the block.
    u32 vertexElementCount() const { return half(24); }
    const nDraw::VertexElementDesc* vertexElements() const {
        return reinterpret_cast<const nDraw::VertexElementDesc*>(address() + 32);
    }
    const char* vertexElementName(u32 i) const { return poolString(32 + 8 * i); }
};

// The shader package ("mfx"). Its block holds every object, descriptor, expression tree and string;
// records are 4-byte aligned within it.
class rShader2 : public cResource {
    DV_DECLARE_CLASS(rShader2)
public:
    static constexpr u32 kMagic = 0x0058464D; // "MFX\0"
    static constexpr u16 kVersion = 0x4035;
    static constexpr u16 kHeaderWord = 32;
    static constexpr u32 kHeaderBytes = 20;
    // Handles keep 12 bits of object index.
    static constexpr u32 kMaxObjects = 4096;
    // Bounds of the walk over nested descriptors and expression trees.
    static constexpr u32 kMaxDescriptorDepth = 16;
    static constexpr u32 kMaxExpressionDepth = 64;

    rShader2();
    ~rShader2() override;

    const char* getExt() override { return "mfx"; }
    // Refuses (false, no data) a file that fails any check of its layout.
    bool load(DvStream* stream) override;
    void unload() override;

    bool hasData() const { return mpData != nullptr; }
    u32 getPackageVersion() const { return mpData ? shaderfile::readWord(mpData + 8) : 0; }
    // C: entry 0 is no object.
    u32 getObjectNum() const { return mObjectNum; }
    // Index 1 .. C-1.
    MfxObject getObject(u32 index) const {
        return MfxObject(&mBlock, shaderfile::readWord(mpObjectTable + 4 * index));
    }
    const u8* getData() const { return mpData; }
    u32 getDataSize() const { return mBlock.size; }

    // Checks a package held in `data` (the whole file); the reason of a refusal, or null.
    static const char* validate(const u8* data, u32 size);

private:
    u8* mpData = nullptr;
    const u8* mpObjectTable = nullptr; // C little-endian offsets
    u32 mObjectNum = 0;
    MfxBlock mBlock;
};

struct ShaderProgram;
class sShader2;

// A compiled package of shader programs ("spkg"): the header, the table block as read, and what
// the load made from it: one program record a program, the shaders and vertex declarations.
//
// Threads: loaded by the resource manager; then read by any thread (lookups do not change it).
class rShaderPackage : public cResource {
    DV_DECLARE_CLASS(rShaderPackage)
public:
    static constexpr u32 kMagic = 0x004B5053; // "SPK\0"
    static constexpr u32 kHeaderBytes = 36;
    static constexpr u32 kBucketNum = 4096;
    // Words 0-6 (the table offsets) and the buckets come first in the table block.
    static constexpr u32 kBucketsAt = 28;
    static constexpr u32 kRecordsAt = kBucketsAt + 4 * kBucketNum; // 16412
    static constexpr u32 kRecordBytes = 36;
    static constexpr u32 kNodeBytes = 16;
    static constexpr u32 kCodeEntryBytes = 12;
    static constexpr u32 kDeclarationBytes = 24;
    // A code entry whose first word is below this carries no code.
    static constexpr u32 kCodePresent = 1024;

    // The 36-byte header as stored.
    struct Header {
        u32 mMagic;
        u32 mPackageVersion;
        u16 mHeaderSize;
        u16 mShaderNum;
        u16 mVertexShaderNum;
        u16 mPixelShaderNum;
        u16 mGeometryShaderNum;
        u16 mInputLayoutNum;
        // Nodes of the hash chains, node 0 included.
        u32 mShaderTableNum;
        u32 mUnused;
        u32 mBodySize;
        // 36 + the table block's size.
        u32 mTableEnd;
    };

    // Offsets in the table block (table words 0-6).
    enum TableWord : u32 {
        kBindingWords = 0,
        kReferencedObjects,
        kDeclarations,
        kVertexShaders,
        kPixelShaders,
        kGeometryShaders,
        kNodes
    };

    rShaderPackage();
    ~rShaderPackage() override;

    const char* getExt() override { return "spkg"; }
    void registerProperties(DvPropertyList* list) override;
    // Refuses a file whose package version word is not the shader system's (0 without one), whose
    // size is not what its header promises, or whose tables leave their block; declarations need
    // the shader system (a package with any is refused without one); shaders are made on the
    // render system's device when there is one.
    bool load(DvStream* stream) override;
    // Releases every shader and declaration the load made and frees the tables.
    void unload() override;

    // The program of the first node of the hash's bucket chain whose first word is `hash`; null when
    // there is none or that node has no program.
    const ShaderProgram* findProgram(u32 hash) const;
    // The program of the first node with both words; null likewise.
    const ShaderProgram* findRecord(u32 hash, u32 crc) const;
    // Calls `visit(hash, crc, program or null)` for every node of every chain, in bucket order.
    template <typename Visit> void forEachNode(Visit visit) const;

    bool hasData() const { return mpTable != nullptr; }
    const Header& header() const { return mHeader; }
    const ShaderProgram* getProgram(u32 index) const;
    port::gpu::VertexShader* getVertexShader(u32 index) const { return mpVertexShaders[index]; }
    port::gpu::PixelShader* getPixelShader(u32 index) const { return mpPixelShaders[index]; }
    port::gpu::VertexDeclaration* getDeclaration(u32 index) const { return mpDeclarations[index]; }

    // Checks a header and table block (`table` of header.mTableEnd - 36 bytes) and a body of
    // header.mBodySize bytes; the reason of a refusal, or null. The package version is not checked.
    static const char* validate(const Header& header, const u8* table, const u8* body);

    // The read-only properties.
    u16 getShaderNum() const { return mHeader.mShaderNum; }
    u16 getVertexShaderNum() const { return mHeader.mVertexShaderNum; }
    u16 getPixelShaderNum() const { return mHeader.mPixelShaderNum; }
    u16 getGeometryShaderNum() const { return mHeader.mGeometryShaderNum; }
    u16 getInputLayoutNum() const { return mHeader.mInputLayoutNum; }
    u32 getShaderTableNum() const { return mHeader.mShaderTableNum; }
    u32 getBodySize() const { return mHeader.mBodySize; }

private:
    u32 tableWord(u32 at) const { return shaderfile::readWord(mpTable + at); }
    // Node `index` of the node array: first word, second word, next index, record index.
    const u8* node(u32 index) const { return mpTable + tableWord(4 * kNodes) + index * kNodeBytes; }
    // The first node of bucket `bucket`, or null.
    const u8* chainHead(u32 bucket) const;
    const u8* nextNode(const u8* at) const;
    const ShaderProgram* programOf(const u8* at) const;
    void releaseContents();

    Header mHeader{};
    u8* mpTable = nullptr;
    ShaderProgram* mpPrograms = nullptr;
    port::gpu::VertexShader** mpVertexShaders = nullptr;
    port::gpu::PixelShader** mpPixelShaders = nullptr;
    port::gpu::VertexDeclaration** mpDeclarations = nullptr;
};
static_assert(sizeof(rShaderPackage::Header) == rShaderPackage::kHeaderBytes);

template <typename Visit> void rShaderPackage::forEachNode(Visit visit) const {
    if (!mpTable)
        return;
    for (u32 bucket = 0; bucket < kBucketNum; ++bucket) {
        for (const u8* at = chainHead(bucket); at; at = nextNode(at))
            visit(shaderfile::readWord(at), shaderfile::readWord(at + 4), programOf(at));
    }
}

// One cached program ("sch"): its key, vertex formats and code entries, the key record and the
// digest of the package objects it was built from. The load checks it against the current
// package through the shader system, which must exist; the record's handles are re-resolved in the
// loaded copy.
class rShaderCache : public cResource {
    DV_DECLARE_CLASS(rShaderCache)
public:
    static constexpr u32 kMagic = 0x00484353; // "SCH\0"
    static constexpr u16 kVersion = 0x4035;
    static constexpr u16 kHeaderWord = 36;
    static constexpr u32 kKeyAt = 8;
    static constexpr u32 kVertexFormatsAt = 20;
    static constexpr u32 kCodeEntriesAt = 44;
    static constexpr u32 kCodeEntryNum = 6;
    static constexpr u32 kDigestAt = 116;
    static constexpr u32 kDigestBytes = 20;
    static constexpr u32 kRecordAt = 136;

    // A code entry in the loaded file: absent when the first word is below 1024.
    struct Code {
        u32 mFirst = 0;
        u32 mKey = 0;
        const u32* mpCode = nullptr;
        u32 mWords = 0;
    };

    rShaderCache();
    ~rShaderCache() override;

    const char* getExt() override { return "sch"; }
    // Refuses a file that leaves its block, names an object the package no longer has, whose key
    // no longer verifies or whose digest differs from the one of the current package.
    bool load(DvStream* stream) override;
    void unload() override;

    bool hasData() const { return mpData != nullptr; }
    u32 keyHash() const { return shaderfile::readWord(mpData + kKeyAt); }
    u32 keyCrc() const { return shaderfile::readWord(mpData + kKeyAt + 4); }
    // The four re-resolved vertex-format handles.
    const u32* vertexFormats() const { return mVertexFormats; }
    // Stage 0 the vertex shader, 1 the pixel shader.
    Code code(u32 stage) const;
    const u8* record() const { return mpData + kRecordAt; }
    u32 recordSize() const { return shaderfile::readWord(mpData + kRecordAt + 12); }
    const u8* digest() const { return mpData + kDigestAt; }

    // Checks a whole cache file against the package of `shaders`, re-resolving the handles in
    // `data` on the way; the reason of a refusal, or null.
    static const char* check(u8* data, u32 size, const sShader2& shaders);

private:
    u8* mpData = nullptr;
    u32 mSize = 0;
    u32 mVertexFormats[4] = {};
};
