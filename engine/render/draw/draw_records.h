#pragma once

// The per-frame draw-command records: sort keys, command records and the state records commands
// point to. Recorders write them into command memory handed out in pages by sRender; the executor
// reads them. They are native structs: addresses are pointer-sized, so several records are larger
// than their 32-bit form, and every slot size below is what a record takes of command memory.
//
// Every record starts on a 16-byte boundary and takes a slot of a multiple of 16 bytes, inside one
// page of 4096 bytes (a record larger than a page gets a page of its own, rounded up to 4096).

#include "port/sys/types.h"

#include <cstddef>

namespace nDraw {
class RenderTargetView;
class DepthStencilView;
class BlendState;
class DepthStencilState;
class RasterizerState;
class VertexBuffer;
class IndexBuffer;
class Texture;
class OcclusionQuery;
} // namespace nDraw

// ---- command memory ----

inline constexpr u32 kDrawCommandPageBytes = 4096;
inline constexpr u32 kDrawRecordAlignment = 16;

// The slot a record of `bytes` takes: rounded up to 16.
constexpr u32 drawSlotSize(u32 bytes) {
    return (bytes + (kDrawRecordAlignment - 1)) & ~(kDrawRecordAlignment - 1);
}
template <typename Record> constexpr u32 drawSlotSize() {
    return drawSlotSize(static_cast<u32>(sizeof(Record)));
}
// The page a slot that does not fit the current page asks for: 4096 bytes, or the slot rounded up
// to a multiple of 4096 when it is larger.
constexpr u32 drawPageSize(u32 slotBytes) {
    return slotBytes <= kDrawCommandPageBytes
               ? kDrawCommandPageBytes
               : (slotBytes + (kDrawCommandPageBytes - 1)) & ~(kDrawCommandPageBytes - 1);
}

// Takes a slot of `bytes` (rounded to 16) from the page [*write, *end). When it does not fit, the
// rest of the page is abandoned and `newPage(size)` (size from drawPageSize) gives the next one.
// Null, with *write and *end null, when no page is left: the caller drops the record.
template <typename PageSource> u8* takeDrawSlot(u8** write, u8** end, u32 bytes, PageSource&& newPage) {
    const u32 slot = drawSlotSize(bytes);
    if (*write == nullptr || static_cast<size_t>(*end - *write) < slot) {
        const u32 pageSize = drawPageSize(slot);
        u8* page = static_cast<u8*>(newPage(pageSize));
        if (page == nullptr) {
            *write = *end = nullptr;
            return nullptr;
        }
        *write = page;
        *end = page + pageSize;
    }
    u8* record = *write;
    *write += slot;
    return record;
}

// ---- sort keys ----

// One entry of a key array. The command is named by its byte offset in the command buffer of the
// frame parity it was recorded in, so the key stays 8 bytes.
struct DrawSortKey {
    u32 key;     // bits 27-31 render pass, bits 0-26 sort value
    u32 command; // offset of the command record in its parity's command buffer
};
static_assert(sizeof(DrawSortKey) == 8);

inline constexpr u32 kDrawSortValueMask = 0x07FFFFFFu; // 27 bits
inline constexpr u32 kDrawPassShift = 27;
inline constexpr u32 kZPrepassPass = 2;

// An ordinary command: both words contribute bits 5-31 as a sum, truncated to 27 bits; the pass is
// the low five bits of the pass word.
constexpr u32 makeDrawKey(u32 passWord, u32 priorityWord) {
    return ((passWord & 31u) << kDrawPassShift) |
           (((priorityWord >> 5) + (passWord >> 5)) & kDrawSortValueMask);
}
// The Z-prepass copy keeps the sort value of the command it copies.
constexpr u32 makeZPrepassKey(u32 copiedKey) {
    return (kZPrepassPass << kDrawPassShift) | (copiedKey & kDrawSortValueMask);
}
// An extra-pass copy sorts by the copied key (pass bits included) plus the priority.
constexpr u32 makeExtraPassKey(u32 targetPass, u32 priorityWord, u32 copiedKey) {
    return ((targetPass & 31u) << kDrawPassShift) |
           (((priorityWord >> 5) + (copiedKey >> 5)) & kDrawSortValueMask);
}
constexpr u32 drawKeyPass(u32 key) {
    return key >> kDrawPassShift;
}

// The key's command inside the command buffer `buffer` of the key's parity, and back.
inline DrawSortKey makeDrawSortKey(u32 key, const u8* buffer, const void* command) {
    return DrawSortKey{key, static_cast<u32>(static_cast<const u8*>(command) - buffer)};
}
inline u8* drawKeyCommand(u8* buffer, const DrawSortKey& key) {
    return buffer + key.command;
}

// ---- command header ----

enum class DrawCommandType : u32 {
    Draw = 0,
    IndexedDraw = 1,
    InstancedDraw = 2,
    InstancedIndexedDraw = 3,
    Clear = 4,
    CopyToTexture = 5,
    Branch = 6,
    Query = 7,
    Placeholder = 10,
};

// Bits 0-15 sequence number, 16-19 type, 20-31 the repeat undo position.
constexpr u32 makeDrawHeader(u32 sequence, DrawCommandType type, u32 undoPosition) {
    return (sequence & 0xFFFFu) | ((static_cast<u32>(type) & 0xFu) << 16) | ((undoPosition & 0xFFFu) << 20);
}
constexpr DrawCommandType drawHeaderType(u32 header) {
    return static_cast<DrawCommandType>((header >> 16) & 0xFu);
}
constexpr u32 drawHeaderSequence(u32 header) {
    return header & 0xFFFFu;
}
constexpr u32 drawHeaderUndoPosition(u32 header) {
    return header >> 20;
}

// What every command record begins with; the executor reads it to learn the record's type.
struct DrawCommand {
    u32 header;
    DrawCommandType type() const { return drawHeaderType(header); }
};
static_assert(sizeof(DrawCommand) == 4);

// ---- state records ----

// A copy of the context's target state.
struct DrawTargetRecord {
    nDraw::RenderTargetView* colour[4];
    nDraw::DepthStencilView* depth;
    u32 flags; // bits 0-2 bound colour targets, bit 3 change flag, bits 4-15 binding flags
    s32 viewport[4];
    s32 halfViewport[4];
    s32 scissor[4];
    s32 halfScissor[4];
    u32 size; // width in bits 0-15, height in bits 16-31
};
static_assert(sizeof(DrawTargetRecord) == 112);
static_assert(drawSlotSize<DrawTargetRecord>() == 112);

inline constexpr u32 kTargetCountMask = 0x7u;
inline constexpr u32 kTargetChanged = 0x8u;
inline constexpr u32 kTargetBindingShift = 4;
inline constexpr u32 kTargetBindingMask = 0xFFFu;

// Bits of the target flags word (DrawTargetRecord::flags) above the binding shift.
namespace DrawTargetFlag {
inline constexpr u32 kSceneTargets = 1u << 4; // binding bit 0: extra-pass copies into pass 3
inline constexpr u32 kSceneDepth = 1u << 5;   // binding bit 1: extra-pass copies into pass 17
inline constexpr u32 kHalfRect = 1u << 9;     // binding 0x20: the half-resolution rectangles
inline constexpr u32 kZPrepass = 1u << 10;    // binding 0x40: Z-prepass copies
} // namespace DrawTargetFlag

constexpr u32 makeTargetFlags(u32 colourCount, u32 binding) {
    return (colourCount & kTargetCountMask) | ((binding & kTargetBindingMask) << kTargetBindingShift);
}
constexpr u32 targetColourCount(u32 flags) {
    return flags & kTargetCountMask;
}
constexpr u32 targetBinding(u32 flags) {
    return (flags >> kTargetBindingShift) & kTargetBindingMask;
}
constexpr u32 makeTargetSize(u32 width, u32 height) {
    return (width & 0xFFFFu) | (height << 16);
}

struct DrawStateRecord {
    u32 blendFactor; // red bits 0-7, green 8-15, blue 16-23, alpha 24-31
    u32 stencil;     // bits 0-7 reference, 8 mirrored culling, 9-10 cull override, 12 change flag,
                     // 13 clip plane
    nDraw::BlendState* blend;
    nDraw::DepthStencilState* depthStencil;
    nDraw::RasterizerState* rasterizer;
    // With stencil bit 13: the draws keep only the clip-space points c with c . clipPlane >= 0.
    f32 clipPlane[4];
};
static_assert(sizeof(DrawStateRecord) == 48);
static_assert(drawSlotSize<DrawStateRecord>() == 48);

inline constexpr u32 kStencilReferenceMask = 0xFFu;
inline constexpr u32 kStencilMirrored = 0x100u;
inline constexpr u32 kStencilCullShift = 9;
inline constexpr u32 kStencilCullMask = 0x3u << kStencilCullShift;
inline constexpr u32 kStencilChanged = 0x1000u;
inline constexpr u32 kStencilClipPlane = 0x2000u;

// The cull override of a state record: with one set, the cull mode sent is the override's, whatever
// the rasterizer state and the mirrored bit say.
namespace DrawCullOverride {
inline constexpr u32 kNone = 0;       // the rasterizer state decides
inline constexpr u32 kNoFaces = 1;    // nothing culled
inline constexpr u32 kFrontFaces = 2; // the faces turned toward the camera culled: the far side shows
} // namespace DrawCullOverride

constexpr u32 stencilCullOverride(u32 stencil) {
    return (stencil & kStencilCullMask) >> kStencilCullShift;
}

enum class DrawTopology : u32 {
    PointList = 0,
    LineList = 1,
    LineStrip = 2,
    TriangleList = 3,
    TriangleStrip = 4
};

// Word 0 of a shader record. Bits 0-1 are the context's own (a record never has them).
namespace DrawShaderFlag {
inline constexpr u32 kNewRecord = 0x1u;
inline constexpr u32 kResolve = 0x2u;
inline constexpr u32 kBlendBit = 0x4u;
inline constexpr u32 kCompareShift = 3;    // bits 3-10: 0 never .. 7 always
inline constexpr u32 kReferenceShift = 11; // bits 11-18
inline constexpr u32 kFixedAlphaUsable = 1u << 19;
inline constexpr u32 kAlphaTest = 1u << 20;
inline constexpr u32 kTopologyShift = 21; // bits 21-28
// A unit's extra alpha-state bit, carried with the alpha test into the shader record.
inline constexpr u32 kAlphaExtra = 1u << 29;
// A depth reference: the draw writes only its depth surface, for the frame's later draws into that
// surface to test against; the executor leaves it out when none follows.
inline constexpr u32 kDepthReference = 1u << 30;
} // namespace DrawShaderFlag

constexpr u32 shaderFlagsTopology(u32 flags) {
    return (flags >> DrawShaderFlag::kTopologyShift) & 0xFFu;
}
constexpr u32 withTopology(u32 flags, DrawTopology topology) {
    return (flags & ~(0xFFu << DrawShaderFlag::kTopologyShift)) |
           (static_cast<u32>(topology) << DrawShaderFlag::kTopologyShift);
}
constexpr u32 shaderFlagsCompare(u32 flags) {
    return (flags >> DrawShaderFlag::kCompareShift) & 0xFFu;
}
constexpr u32 shaderFlagsReference(u32 flags) {
    return (flags >> DrawShaderFlag::kReferenceShift) & 0xFFu;
}
// The fixed-function alpha test runs only with both bits.
constexpr bool shaderFlagsAlphaTestOn(u32 flags) {
    return (flags & (DrawShaderFlag::kFixedAlphaUsable | DrawShaderFlag::kAlphaTest)) ==
           (DrawShaderFlag::kFixedAlphaUsable | DrawShaderFlag::kAlphaTest);
}

// Primitives a draw of `count` vertices or indices makes; an unknown topology draws points.
constexpr u32 primitiveCount(u32 topology, u32 count) {
    switch (static_cast<DrawTopology>(topology)) {
    case DrawTopology::LineList:
        return count / 2;
    case DrawTopology::LineStrip:
        return count == 0 ? 0 : count - 1;
    case DrawTopology::TriangleList:
        return count / 3;
    case DrawTopology::TriangleStrip:
        return count < 2 ? 0 : count - 2;
    case DrawTopology::PointList:
    default:
        return count;
    }
}

// The shader record: flags, technique, the shader system's program, then one value word per
// parameter the program lists. A value word may hold an address, so it is pointer-sized: the
// record is 16 + 8n bytes in a slot rounded up to 16 (12 + 4n in the 32-bit form).
struct DrawShaderRecord {
    u32 flags;
    u32 techniqueWord; // technique pass << 16 | technique parameter index
    const void* shader;

    // The value words follow the fixed part.
    uintptr_t* values() { return reinterpret_cast<uintptr_t*>(this + 1); }
    const uintptr_t* values() const { return reinterpret_cast<const uintptr_t*>(this + 1); }

    static constexpr u32 bytesFor(u32 valueCount) {
        return static_cast<u32>(sizeof(DrawShaderRecord) + sizeof(uintptr_t) * valueCount);
    }
    static constexpr u32 slotFor(u32 valueCount) { return drawSlotSize(bytesFor(valueCount)); }
};
static_assert(sizeof(DrawShaderRecord) == 16 && alignof(DrawShaderRecord) <= kDrawRecordAlignment);

constexpr u32 makeTechniqueWord(u32 techniquePass, u32 parameterIndex) {
    return (techniquePass << 16) | (parameterIndex & 0xFFFFu);
}

// A copy of one of the context's stream states. 68 bytes of fields, 72 with padding, an 80-byte
// slot.
struct DrawStreamRecord {
    nDraw::VertexBuffer* vertexBuffers[4];
    u8 strides[4];
    u32 offsets[4];
    u8 instanceFlags[4]; // nonzero: the stream holds per-instance data
    nDraw::IndexBuffer* indexBuffer;
    u32 reserved; // 0 in a record (the change flag in the context)
};
static_assert(sizeof(DrawStreamRecord) == 72);
static_assert(drawSlotSize<DrawStreamRecord>() == 80);

// ---- shader parameter values ----

// A parameter's value (the value itself, or the address of a texture, state object, technique or
// constant block) and which variant it is.
struct ShaderParamSlot {
    uintptr_t value;
    u32 tag;
};
static_assert(sizeof(ShaderParamSlot) == 2 * sizeof(uintptr_t));

// A constant-block value: the block's address (16-byte aligned) with the number of 16-register
// groups to read in its low four bits (0: no limit).
inline constexpr uintptr_t kBlockGroupMask = 0xF;
inline uintptr_t makeBlockValue(const void* block, u32 groups) {
    return reinterpret_cast<uintptr_t>(block) | (groups & kBlockGroupMask);
}
inline const f32* blockAddress(uintptr_t value) {
    return reinterpret_cast<const f32*>(value & ~kBlockGroupMask);
}
constexpr u32 blockGroupCount(uintptr_t value) {
    return static_cast<u32>(value & kBlockGroupMask);
}
// Bytes of command memory a block of `words` floats takes.
constexpr u32 blockBytes(u32 words) {
    return drawSlotSize(words * 4u);
}

// ---- command records ----

// The four records a draw-family command applies, after the header.
struct DrawRecordSet {
    DrawTargetRecord* target;
    DrawStateRecord* state;
    DrawShaderRecord* shader;
    DrawStreamRecord* stream;
};

struct DrawPrimitiveRecord { // type 0
    u32 header;
    DrawRecordSet records;
    u32 vertexCount;
    u32 firstVertex; // from stream 0's offset
};
struct DrawIndexedRecord { // type 1
    u32 header;
    DrawRecordSet records;
    u32 indexCount;
    u32 firstIndex; // in indices from the start of the index buffer
    u32 baseVertex;
};
struct DrawInstancedRecord { // type 2
    u32 header;
    DrawRecordSet records;
    u32 vertexCount;
    u32 firstVertex;
    u32 instanceCount;
    u32 firstInstance;
};
struct DrawInstancedIndexedRecord { // type 3
    u32 header;
    DrawRecordSet records;
    u32 indexCount;
    u32 firstIndex;
    u32 baseVertex;
    u32 instanceCount;
    u32 firstInstance;
};
static_assert(offsetof(DrawPrimitiveRecord, records) == 8 && offsetof(DrawIndexedRecord, records) == 8);
static_assert(drawSlotSize<DrawPrimitiveRecord>() == 48);
static_assert(drawSlotSize<DrawIndexedRecord>() == 64);
static_assert(drawSlotSize<DrawInstancedRecord>() == 64);
static_assert(drawSlotSize<DrawInstancedIndexedRecord>() == 64);

// Clear flags: colour targets 0-3, depth, stencil.
inline constexpr u32 kClearColourMask = 0xFu;
inline constexpr u32 kClearDepth = 0x10u;
inline constexpr u32 kClearStencil = 0x20u;

struct DrawClearRecord { // type 4
    u32 header;
    u32 flags;
    f32 depth;
    u32 stencil;
    f32 colour[4];             // red, green, blue, alpha, 0..1
    DrawPrimitiveRecord* quad; // a full-target quad of the same colour and depth
};
static_assert(sizeof(DrawClearRecord) == 40 && drawSlotSize<DrawClearRecord>() == 48);

inline constexpr u32 kCopySourceDepth = 4; // sources 0-3 are colour targets

struct DrawCopyRecord { // type 5
    u32 header;
    nDraw::Texture* destination;
    u32 level;
    u32 source;
    s32 sourceRect[4]; // x0, y0, x1, y1 in pixels
    s32 destinationX;  // the destination rectangle has the source's size
    s32 destinationY;
    DrawPrimitiveRecord* targets; // never drawn: only its target record is applied
};
static_assert(sizeof(DrawCopyRecord) == 56 && drawSlotSize<DrawCopyRecord>() == 64);

struct DrawBranchRecord { // type 6
    u32 header;
    const char* tagName;
    DrawSortKey* keys;
    u32 keyCount;
};
static_assert(sizeof(DrawBranchRecord) == 32 && drawSlotSize<DrawBranchRecord>() == 32);

inline constexpr u32 kQueryBegin = 0;
inline constexpr u32 kQueryEnd = 1;

struct DrawQueryRecord { // type 7: only the header's type bits are set
    u32 header;
    u32 end; // kQueryBegin or kQueryEnd
    nDraw::OcclusionQuery* query;
};
static_assert(sizeof(DrawQueryRecord) == 16 && drawSlotSize<DrawQueryRecord>() == 16);

struct DrawPlaceholderRecord { // type 10: executes nothing
    u32 header;
};
static_assert(drawSlotSize<DrawPlaceholderRecord>() == 16);
