/*
 * Turns the piece list into primitives, one triangle each, inside a single batch. For each piece
 * drawPieces places the corners, gathers the light, textures and constants, and then writes three
 * vertices and a PrimRecord that points at them. The constants live in the context's command
 * memory and are reached through FeatureSlots, which hands out a new block when a source has
 * changed. A piece that cannot be placed, seen or stored is skipped and the loop goes on with the
 * next.
 */
#include "engine/model/chain/adhesion_unit.h"

#include "engine/core/math/vector_math.h"
#include "engine/core/math/vector_ops.h"
#include "engine/render/draw/draw_context.h"
#include "engine/render/execution/view_system_hooks.h"
#include "engine/render/prim/prim_list.h"

#include <cstdint>
#include <cstring>

namespace adhesion_draw {

// The corner layout the particle polygons also use, so the primitive system draws the pieces over
// the polygon layout: position, colour, texture coordinates in 4096ths, normal and tangent bytes.
struct Vertex {
    f32 x, y, z;
    u32 mColor;
    s16 u, v;
    s16 mVertexWord;
    u16 mValue; // the item's vertex value - 32768
    u8 mNormal[3];
    u8 mVertexFlag; // 128 + flags bit 5
    u8 mTangent[3];
    u8 mVertexByte;
};
// drawPieces copies whole vertices into the primitive buffer, so a field added or widened here
// would shift every later vertex.
static_assert(sizeof(Vertex) == 32);

constexpr u32 kPieceBytes = 3 * sizeof(Vertex);
constexpr f32 kUvUnits = 4096.0f;
// The largest depth the sort key takes: it fits the 15 bits between the batch key and the batch
// type.
constexpr s32 kDepthLimit = 0x7FFE;
// Word 1 bits whose primitives read the feature block of word 4.
constexpr u32 kFeatureBits = 0xF08900A0u;
// Word 0 bits that the kind and texture handle replace, and the two the list never stores.
constexpr u32 kKindBits = 0x1Cu | (0x3FFu << 16) | 0xC0000000u;
constexpr u32 kTriangleKind = 3;
constexpr u32 kHasTexture1 = 0x4u;
constexpr u32 kHasTexture2 = 0x8u;

// Maps -1..1 to a byte by truncation: -1 gives 0, 0 gives 128 and 1 gives 255. Components are
// expected within that range.
u8 unitByte(f32 component) {
    return static_cast<u8>(static_cast<s32>(component * 127.5f + 128.0f));
}

// `bytes` of `context`'s command memory, zeroed, the first `count` floats copied in; null when
// the memory is used up.
f32* takeFloats(cDraw* context, u32 bytes, const f32* values, u32 count) {
    auto* block = reinterpret_cast<f32*>(context->takeCommand(bytes));
    if (block == nullptr)
        return nullptr;
    // Zeroing first matters where `count` floats do not fill the block, as with three floats in 16
    // bytes. `count` floats must fit in `bytes`.
    std::memset(block, 0, bytes);
    std::memcpy(block, values, count * sizeof(f32));
    return block;
}

// The feature sources the pieces set as they go, and the copy their primitives point at: a fresh
// copy only after a source changed.
struct FeatureSlots {
    PrimFeatureBlock sources;
    const PrimFeatureBlock* copy = nullptr;
    // Starts set, so the first primitive that asks gets a block even if no source was filled in.
    bool changed = true;

    const PrimFeatureBlock* current(cDraw* context) {
        // Primitives already recorded keep pointing at the older block, so it is never rewritten.
        // When no memory is left the previous block, or null, is returned and the flag stays set,
        // so the next call tries again.
        if (changed) {
            if (auto* block =
                    reinterpret_cast<PrimFeatureBlock*>(context->takeCommand(sizeof(PrimFeatureBlock)))) {
                *block = sources;
                copy = block;
                changed = false;
            }
        }
        return copy;
    }
};

} // namespace adhesion_draw

void uAdhesion::draw(cDraw* recorder) {
    if (mpPieceHead != nullptr)
        drawPieces(recorder, 256);
}

void uAdhesion::drawPieces(cDraw* context, s32 opacity) {
    using namespace adhesion_draw;
    ViewSystemHooks* hooks = viewSystemHooks();
    if (hooks == nullptr || context == nullptr)
        return;
    cPrim* batch = hooks->beginBatch(context, kBatchType, reinterpret_cast<std::uintptr_t>(this));
    if (batch == nullptr)
        return;

    FeatureSlots slots;
    if (mColorAdjust != 0) {
        // The block holds the second and third adjustment values, then the first, then the weights
        // and two zeros. It is set once and serves the whole batch.
        const f32 values[6] = {mColorAdjustValues[1], mColorAdjustValues[2], mColorAdjustValues[0],
                               mLuminanceWeights[0],  mLuminanceWeights[1],  mLuminanceWeights[2]};
        if (const f32* block = takeFloats(context, 32, values, 6))
            slots.sources.mpBlock658 = block;
    }

    // Once an item with texture 1 has come up this stays true, so later pieces write normal and
    // tangent bytes even without a texture 1 of their own.
    bool normals = false;
    for (const AdhesionPiece* piece = mpPieceHead; piece != nullptr; piece = piece->mpNext) {
        const AdhesionItem& item = *piece->mpItem;
        Vector3 corners[3];
        for (u32 c = 0; c < 3; ++c)
            corners[c] = xyzOf(piece->mVertex[c]);
        if (item.mBodyIndex != -1) {
            // A body that is gone has no place to draw the piece at.
            Matrix44 part;
            if (mpBodyLookup == nullptr || !mpBodyLookup(item.mBodyIndex, item.mBodyPart, &part))
                continue;
            for (Vector3& corner : corners)
                corner = rowTimes(corner, part, true);
        }

        // Each piece is lit from its own first corner, after any body placement. That marks the
        // sources as changed nearly every time, so feature blocks are seldom shared. If no memory
        // is left, the light of an earlier piece stays in use.
        if (auto* light = reinterpret_cast<PrimLightSource*>(context->takeCommand(sizeof(PrimLightSource)))) {
            light->mPosition = corners[0];
            light->mLightGroup = item.mLightMask & mLightGroup;
            slots.sources.mpLight = light;
            slots.changed = true;
        }

        PrimTexEntry state;
        state.mFlags = 1u | (item.mpTexture[1] ? kHasTexture1 : 0u) | (item.mpTexture[2] ? kHasTexture2 : 0u);
        for (u32 k = 0; k < 3; ++k)
            state.mpObjects[k] = item.mpTexture[k];
        // Looking before adding lets pieces with the same textures share one handle; 0 means no
        // such entry yet.
        u32 handle = batch->texHandles().find(state);
        if (handle == 0)
            handle = batch->texHandles().add(state);
        if (item.mpTexture[1] != nullptr)
            normals = true;

        if (item.mpTexture[2] != nullptr)
            if (const f32* block = takeFloats(context, 16, item.mTexture2Params, 3)) {
                slots.sources.mpPosition654 = reinterpret_cast<const Vector3*>(block);
                slots.changed = true;
            }
        if ((item.mFlags & AdhesionItem::kExtraConstantsBit) != 0)
            if (const f32* block = takeFloats(context, 16, item.mExtraConstants, 4)) {
                slots.sources.mpValue655 = reinterpret_cast<const Vector4*>(block);
                slots.changed = true;
            }

        // Opacity 256 keeps alpha 255 (65280 >> 8), and 128 turns alpha 128 into 64. The product
        // is cut to 16 bits, which loses nothing up to 256.
        const u32 alpha = ((((item.mColor >> 24) & 0xFFu) * static_cast<u32>(opacity)) & 0xFFFFu) >> 8;
        if (alpha == 0)
            continue;
        // Alpha and depth are settled before beginWrite, so an invisible piece asks for no vertex
        // space.
        s32 depth = calcDepthSortKey(*batch, corners[0]);
        if (depth < 0)
            continue;
        if (depth > kDepthLimit)
            depth = kDepthLimit;

        cPrimBuffer* buffer = batch->buffer();
        u8* out = buffer != nullptr ? buffer->beginWrite(kPieceBytes) : nullptr;
        if (out == nullptr)
            continue;

        const f32 uvScale[2] = {item.mUv1[0] - item.mUv0[0], item.mUv1[1] - item.mUv0[1]};
        Vector3 tangent = piece->mTangent;
        if ((item.mFlags & AdhesionItem::kReverseTangentBit) != 0)
            tangent = scale(tangent, -1.0f);
        // Cleared so that the normal, tangent and flag bytes are zero when `normals` is false.
        Vertex vertices[3] = {};
        for (u32 c = 0; c < 3; ++c) {
            Vertex& v = vertices[c];
            v.x = corners[c].x;
            v.y = corners[c].y;
            v.z = corners[c].z;
            v.mColor = (item.mColor & 0x00FFFFFFu) | (alpha << 24);
            // Texture space follows the stored corner, not its body's placement.
            const Vector4 at = piece->mVertex[c];
            const Vector4 t = rowTimesMatrix({at.x, at.y, at.z, 1.0f}, item.mTextureMatrix);
            // With mUv0 at 0 and mUv1 at 0.5, the middle of the square gives u = 0.25, stored as
            // 1024. The 16-bit field holds values from -8 to just under 8.
            const f32 u = item.mUv0[0] + (t.x / t.w) * uvScale[0];
            const f32 w = (t.y / t.w) * uvScale[1] + item.mUv0[1];
            v.u = static_cast<s16>(static_cast<s32>(u * kUvUnits));
            v.v = static_cast<s16>(static_cast<s32>(w * kUvUnits));
            v.mVertexWord = static_cast<s16>(item.mVertexWord);
            // Modulo 65536 this flips the top bit: the default 256 is stored as 33024.
            v.mValue = static_cast<u16>((item.mFlags >> AdhesionItem::kVertexValueShift) - 32768u);
            if (normals) {
                v.mNormal[0] = unitByte(piece->mNormal.x);
                v.mNormal[1] = unitByte(piece->mNormal.y);
                v.mNormal[2] = unitByte(piece->mNormal.z);
                v.mVertexFlag = static_cast<u8>(128u + ((item.mFlags >> 5) & 1u));
                v.mTangent[0] = unitByte(tangent.x);
                v.mTangent[1] = unitByte(tangent.y);
                v.mTangent[2] = unitByte(tangent.z);
            }
            v.mVertexByte = static_cast<u8>(item.mFlags >> AdhesionItem::kVertexByteShift);
        }
        std::memcpy(out, vertices, kPieceBytes);

        PrimRecord command;
        // The handle goes into bits 16-25, so only its low ten bits reach the primitive.
        command.mFlags = (item.mRenderWord & ~kKindBits) | ((handle & 0x3FFu) << 16) | kTriangleKind;
        command.mState = item.mFeatureWord;
        // From the top: batch type from bit 27, depth in bits 12-26, batch key in bits 0-11. Depth
        // therefore decides the order inside one batch type, and the key only breaks ties.
        command.mSortKey =
            (batch->mBatchType << 27) | (static_cast<u32>(depth) << 12) | (batch->mBatchKey & 0xFFFu);
        command.mpBuffer = buffer;
        // Bit 7, which setItemTarget sets along with texture 1, is among these bits.
        if ((item.mFeatureWord & kFeatureBits) != 0)
            command.mpStateBlock = const_cast<PrimFeatureBlock*>(slots.current(context));
        command.mpVertices = out;
        command.mReserved = kPrimPolygonVertices;
        command.mVertexCount = 3;
        command.mIndexCount = 6;
        command.mUnused = 0;
        // The write is ended only for a primitive the batch accepted.
        if (batch->appendCommands(&command, 1) == kPrimOk)
            buffer->endWrite();
    }
}
