/*
 * Turns particle vertices into draw commands for the batch of one element. A batch is begun, given
 * its textures and optional parameter blocks, and then filled with quads or strips; each command
 * points at vertices in the batch's buffer and carries a sort key built from batch and depth.
 * Vertex room is reserved first, and the write is closed once the data is in place. Failures to
 * get memory are reported through null, false or a short count, so callers can go on without the
 * missing piece.
 */
#include "engine/effect/draw/particle_batch.h"

#include "engine/effect/generator/particle_generator.h"
#include "engine/effect/resource/effect_list.h"
#include "engine/effect/unit/effect_unit.h"
#include "engine/render/draw/draw_context.h"
#include "engine/render/execution/view_system_hooks.h"
#include "engine/render/prim/prim_list.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace {

constexpr u32 kTextureParamBytes = 16;
// Twelve words: position, colour, two parameters and the mode, with the last word not written
// here.
constexpr u32 kLightBlockBytes = 48;
constexpr u32 kOcclusionPointBytes = 16;
constexpr u32 kLightModeAt = 24; // particle block word: bits 8-11 the light mode
// This is 1 / 255, so a colour byte of 255 maps to 1.
constexpr f32 kByteToUnit = 0.003921569f;

// Word 0 of a particle command: the key's flags with the batch's texture handle in bits 16-25 and
// the kind of a four-vertex strip.
u32 particleCommandFlags(u32 key0, u32 textureHandle) {
    // The old handle bits are cleared before the new ones go in, or the two would mix. A handle of
    // 0x405 is cut to 0x005 and cannot spill into the bits above.
    const u32 flags = (key0 & ~(0x3FFu << 16)) | ((textureHandle & 0x3FFu) << 16);
    // Clearing bits 0, 1, 3 and 4 and setting bit 2 makes the low five bits read 4 whatever the
    // key held there.
    return (flags & ~0x1Bu) | 0x4u;
}

} // namespace

// Returns null without hooks or a view, so the result has to be tested before use. The owner's
// address goes along as a plain number.
cPrim* beginParticleBatch(cDraw* view, const cParticleManager& element) {
    ViewSystemHooks* hooks = viewSystemHooks();
    if (hooks == nullptr || view == nullptr)
        return nullptr;
    return hooks->beginBatch(view, element.mPrimitiveType, reinterpret_cast<std::uintptr_t>(element.mpOwner));
}

s32 attachDrawExtras(const cParticleManager& element, cDraw* view, cPrim& batch) {
    return attachDrawExtras(element, view, batch, batch.extras());
}

void cParticleGenerator::setupDrawPacket(cPrim& batch, cDraw* view) {
    const EffectElementInfo* info = mpElementInfo;
    const void* slot[3] = {};
    if (info != nullptr)
        for (u32 k = 0; k < 3; ++k)
            slot[k] = info->mpTexture[k];
    // In omit mode just the first texture is bound, and the texture parameters below are skipped
    // as well.
    const bool omit = mpOwner != nullptr && mpOwner->isTextureOmitMode();
    if (omit)
        batch.setTextures(slot[0], nullptr, nullptr, nullptr);
    else
        batch.setTextures(slot[0], slot[1], slot[2], nullptr);
    if (view == nullptr)
        return;

    PrimBatchExtras& extras = batch.extras();
    // A third texture can only have come from info, so info is not null inside this branch.
    if (!omit && slot[2] != nullptr) {
        // The fourth word is the renderer's.
        if (auto* params = reinterpret_cast<f32*>(view->takeCommand(kTextureParamBytes))) {
            // The parameters are copied into the view's command memory, so the batch refers to
            // that copy and not to the element.
            std::memcpy(params, info->mDrawParam, sizeof info->mDrawParam);
            extras.mpTextureParams = params;
            extras.mAttached = 1;
        }
    }
    // The light block is independent of the textures and is attached in omit mode too.
    if (const GeneratorLight* light = mpLightColor) {
        if (auto* block = reinterpret_cast<f32*>(view->takeCommand(kLightBlockBytes))) {
            // The light's offset is relative to the generator's slot, so the sum gives its
            // position at the time of this call.
            const Vector4 at = slotPosition();
            block[0] = light->mOffset.x + at.x;
            block[1] = light->mOffset.y + at.y;
            block[2] = light->mOffset.z + at.z;
            block[3] = 0.0f;
            // The lowest byte goes to the first channel: 0x00FF8040 gives about 0.25, 0.5 and 1.
            // The top byte is not used.
            for (u32 c = 0; c < 3; ++c)
                block[4 + c] = static_cast<f32>((light->mColor >> (8 * c)) & 0xFFu) * kByteToUnit;
            block[7] = 0.0f;
            block[8] = light->mParam0;
            block[9] = light->mParam1;
            // Modes 3 and above act as 1; the rest of the word is the renderer's.
            const u32 mode = (mParticleBlock.u32At(kLightModeAt) >> 8) & 0xFu;
            // Modes 0, 1 and 2 pass through, while 7, for example, becomes 1.
            const u32 word = mode < 3 ? mode : 1u;
            // The mode is stored as integer bits in a float slot; an assignment would convert it
            // to a float value instead.
            std::memcpy(&block[10], &word, 4);
            extras.mpLightBlock = block;
            extras.mAttached = 1;
        }
    }
}

// Each call takes new command memory and leaves the point set before it unmodified. The return
// value tells whether the batch now has a point.
bool setParticleOcclusionPoint(cDraw* view, cPrim& batch, const Vector4& at, f32 radius) {
    PrimBatchExtras& extras = batch.extras();
    auto* point = view != nullptr ? reinterpret_cast<f32*>(view->takeCommand(kOcclusionPointBytes)) : nullptr;
    if (point != nullptr) {
        point[0] = at.x;
        point[1] = at.y;
        point[2] = at.z;
        point[3] = radius;
        extras.mAttached = 1;
    }
    // Without memory the point is left out; the block must not keep naming the one before.
    if (point != nullptr || extras.mpOcclusionPoint != nullptr) {
        // The pending mark goes with every change of the pointer, including a drop to null; when
        // there was no point and none could be made, nothing is touched.
        extras.mpOcclusionPoint = point;
        extras.mFeaturePending = 1;
    }
    return point != nullptr;
}

bool appendParticleQuad(cDraw* view, cPrim& batch, const void* vertices, const u32 key[2], s32 depth,
                        bool billboardVertex, bool polygonVertices) {
    // The four vertices lie in one run, so the second pair begins halfway through the quad's
    // bytes.
    return appendParticleQuad(view, batch, vertices,
                              static_cast<const u8*>(vertices) + kParticleQuadBytes / 2, key, depth,
                              billboardVertex, polygonVertices);
}

namespace particle_batch {
// Declared ahead of its definition because appendParticleQuadOf calls it first.
bool appendQuad(cDraw* view, cPrim& batch, const void* firstPair, const void* secondPair, const u32 key[2],
                s32 depth, bool billboardVertex, u32 vertexKind);
} // namespace particle_batch

// Hands the vertex kind on as given, where appendParticleQuad can choose only between 0 and the
// polygon kind.
bool appendParticleQuadOf(cDraw* view, cPrim& batch, const void* vertices, const u32 key[2], s32 depth,
                          bool billboardVertex, u32 vertexKind) {
    return particle_batch::appendQuad(view, batch, vertices,
                                      static_cast<const u8*>(vertices) + kParticleQuadBytes / 2, key, depth,
                                      billboardVertex, vertexKind);
}

namespace particle_batch {

// A quad's command but for its sort key and vertices.
PrimRecord quadCommand(cDraw* view, cPrim& batch, cPrimBuffer* buffer, const u32 key[2], bool billboardVertex,
                       u32 vertexKind) {
    PrimRecord command;
    command.mFlags = particleCommandFlags(key[0], batch.textureHandle());
    // The argument decides the billboard bit in both directions, so whatever the key held there is
    // overridden.
    command.mState =
        billboardVertex ? key[1] | kParticleBillboardVertexBit : key[1] & ~kParticleBillboardVertexBit;
    command.mpBuffer = buffer;
    // The feature block is requested only when a feature bit is set or the batch has an occlusion
    // point; other quads do without one.
    if ((command.mState & kParticleFeatureBits) != 0 || batch.extras().mpOcclusionPoint != nullptr)
        command.mpStateBlock = const_cast<PrimFeatureBlock*>(batch.featureBlock(view));
    command.mReserved = vertexKind;
    command.mVertexCount = 4;
    command.mIndexCount = 6;
    return command;
}

u32 sortKey(const cPrim& batch, s32 depth) {
    // From the top: batch type from bit 27, 15 bits of depth from bit 12, and 12 bits of batch
    // key. Type 1, depth 5 and key 3 give 0x8005003. Depth is masked, not clamped, so -1 becomes
    // 0x7FFF and sorts as the largest depth.
    return ((batch.mBatchType << 15 | (static_cast<u32>(depth) & 0x7FFFu)) << 12) |
           (batch.mBatchKey & 0xFFFu);
}

} // namespace particle_batch

bool appendParticleQuad(cDraw* view, cPrim& batch, const void* firstPair, const void* secondPair,
                        const u32 key[2], s32 depth, bool billboardVertex, bool polygonVertices) {
    return particle_batch::appendQuad(view, batch, firstPair, secondPair, key, depth, billboardVertex,
                                      polygonVertices ? kPrimPolygonVertices : 0);
}

bool particle_batch::appendQuad(cDraw* view, cPrim& batch, const void* firstPair, const void* secondPair,
                                const u32 key[2], s32 depth, bool billboardVertex, u32 vertexKind) {
    cPrimBuffer* buffer = batch.buffer();
    if (buffer == nullptr)
        return false;
    // Room for the vertices is secured before a command is built, so a full buffer leaves the
    // batch without a command that points nowhere.
    u8* out = buffer->beginWrite(kParticleQuadBytes);
    if (out == nullptr)
        return false;
    std::memcpy(out, firstPair, kParticleQuadBytes / 2);
    std::memcpy(out + kParticleQuadBytes / 2, secondPair, kParticleQuadBytes / 2);

    PrimRecord command = particle_batch::quadCommand(view, batch, buffer, key, billboardVertex, vertexKind);
    command.mSortKey = particle_batch::sortKey(batch, depth);
    command.mpVertices = out;
    // If the command is refused, the function returns before endWrite and the vertices stay
    // uncommitted.
    if (batch.appendCommands(&command, 1) != kPrimOk)
        return false;
    buffer->endWrite();
    return true;
}

// Records a run of quads that share a key and returns how many went in, counted from the first
// cell. A result below `count` means memory ran out, and the cells from that index on were not
// recorded.
u32 appendParticleQuads(cDraw* view, cPrim& batch, const ParticleQuadCell* cells, u32 count, const u32 key[2],
                        bool billboardVertex, bool polygonVertices) {
    cPrimBuffer* buffer = batch.buffer();
    const cPrimTagList* tags = batch.tagList();
    if (buffer == nullptr || count == 0)
        return 0;
    if (tags == nullptr || tags->roomLeft() < count) {
        // The list's end is in the run: quad by quad, to record as many as fit.
        u32 done = 0;
        // Stops at the first quad that fails, so the recorded ones form an unbroken run from the
        // start.
        while (done < count &&
               appendParticleQuad(view, batch, cells[done].mpFirstPair, cells[done].mpSecondPair, key,
                                  cells[done].mDepth, billboardVertex, polygonVertices))
            ++done;
        return done;
    }
    // Built at the first quad that has room, as a single quad's would be.
    PrimRecord command;
    // Bounds the two stack arrays; longer runs go through the loop in several rounds.
    constexpr u32 kStamps = 32;
    u32 sortKeys[kStamps];
    const void* vertices[kStamps];
    u32 done = 0;
    while (done < count) {
        // The quads the slice still has room for, one after another as single writes would put
        // them; a slice without room for one is replaced as a single write would replace it.
        u32 fit = (buffer->grantedSize() - buffer->committedSize()) / kParticleQuadBytes;
        if (fit == 0) {
            // This call serves to obtain a slice with room, and its pointer is dropped; the write
            // that counts is begun below for all n quads.
            if (buffer->beginWrite(kParticleQuadBytes) == nullptr)
                break;
            fit = (buffer->grantedSize() - buffer->committedSize()) / kParticleQuadBytes;
        }
        // With room for 40 quads and 50 to go, the rounds take 32 and then 8, after which a new
        // slice is needed for the last 10.
        const u32 n = std::min({fit, count - done, kStamps});
        u8* out = buffer->beginWrite(n * kParticleQuadBytes);
        // Built once and shared by all rounds, since only the sort key and the vertex address
        // differ between the quads.
        if (done == 0)
            command = particle_batch::quadCommand(view, batch, buffer, key, billboardVertex,
                                                  polygonVertices ? kPrimPolygonVertices : 0);
        for (u32 k = 0; k < n; ++k, out += kParticleQuadBytes) {
            const ParticleQuadCell& cell = cells[done + k];
            std::memcpy(out, cell.mpFirstPair, kParticleQuadBytes / 2);
            std::memcpy(out + kParticleQuadBytes / 2, cell.mpSecondPair, kParticleQuadBytes / 2);
            sortKeys[k] = particle_batch::sortKey(batch, cell.mDepth);
            vertices[k] = out;
        }
        // The next round works out its room from the committed size, so the write has to be closed
        // before the loop repeats.
        buffer->endWrite();
        // The room was checked above: the stamps always fit.
        batch.appendStampedCommands(command, sortKeys, vertices, n);
        done += n;
    }
    return done;
}

// First half of writing a strip: the caller fills the returned memory in place and then passes it
// to appendParticleStrip, which closes the write. Zero bytes or a batch without a buffer give
// null.
u8* beginParticleStrip(cPrim& batch, u32 bytes) {
    cPrimBuffer* buffer = batch.buffer();
    return buffer != nullptr && bytes != 0 ? buffer->beginWrite(bytes) : nullptr;
}

// Flags and state are taken exactly as given; the texture handle and the billboard bit are not
// merged in as they are for quads.
bool appendParticleStrip(cDraw* view, cPrim& batch, const void* vertices, u32 flags, u32 state, s32 depth,
                         u32 vertexCount, u32 indexCount, u32 vertexKind) {
    cPrimBuffer* buffer = batch.buffer();
    if (buffer == nullptr || vertices == nullptr)
        return false;
    PrimRecord command;
    command.mFlags = flags;
    command.mState = state;
    command.mSortKey = particle_batch::sortKey(batch, depth);
    command.mpBuffer = buffer;
    // A strip that needs the feature block is refused when none can be had, before any command is
    // recorded.
    if ((state & kParticleFeatureBits) != 0 || batch.extras().mpOcclusionPoint != nullptr) {
        command.mpStateBlock = const_cast<PrimFeatureBlock*>(batch.featureBlock(view));
        if (command.mpStateBlock == nullptr)
            return false;
    }
    command.mpVertices = vertices;
    command.mReserved = vertexKind;
    command.mVertexCount = vertexCount;
    command.mIndexCount = indexCount;
    if (batch.appendCommands(&command, 1) != kPrimOk)
        return false;
    // Closes the write that beginParticleStrip opened, and only after the command has been
    // accepted.
    buffer->endWrite();
    return true;
}
