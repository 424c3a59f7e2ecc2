#pragma once

// How particle draws record into the primitive system: the view's batch for an element, its
// extras, and one quad's vertices and command. The batch is the primitive list of the view's draw
// context (engine/render/prim); the view library hands it out through its system hooks, so the
// effect library records without linking it.

#include "engine/core/math/math_types.h"

class cDraw;
class cPrim;
class cParticleManager;

// Word 1 bits that make a primitive carry the batch's feature block in word 4.
inline constexpr u32 kParticleFeatureBits = 0xF08900A0u;
// Word 1 bit of the centred billboard vertex (cleared for the sized one).
inline constexpr u32 kParticleBillboardVertexBit = 1u << 22;
// Bytes of one quad's four vertices.
inline constexpr u32 kParticleQuadBytes = 128;

// The primitive list of `view` begun as a batch of the element's primitive type, keyed by its owner
// effect. Null without the view library's hooks or primitive lists.
cPrim* beginParticleBatch(cDraw* view, const cParticleManager& element);
// The element's draw parameters and light position attached to the batch's extras; the sort depth
// as attachDrawExtras with separate extras gives it.
s32 attachDrawExtras(const cParticleManager& element, cDraw* view, cPrim& batch);
// Writes a particle's occlusion point (x, y, z of `at`, then `radius`) into `view`'s command memory
// and names it in the batch's extras, flagged for a fresh feature block, so that the quads that
// follow carry it. With command memory used up the batch names no point and the result is false.
bool setParticleOcclusionPoint(cDraw* view, cPrim& batch, const Vector4& at, f32 radius);
// One quad: four 32-byte vertices copied into the batch's vertex slice (a fresh slice when it is
// short) and one command with the particle's two key words, the batch's texture handle and sort
// group, and `depth` (0..0x7FFF). Word 4 is the batch's feature block when word 1 has feature bits
// or the batch names an occlusion point, which reaches the primitive system only through it. False,
// and nothing recorded, when the vertex space or the list is used up. `polygonVertices`: the
// vertices are PolygonVertex records, which word 6 tells the primitive system.
bool appendParticleQuad(cDraw* view, cPrim& batch, const void* vertices, const u32 key[2], s32 depth,
                        bool billboardVertex, bool polygonVertices = false);
// The same with the quad's vertices in two pairs (0 and 1, then 2 and 3) wherever they lie, as a
// grid of cells keeps them.
bool appendParticleQuad(cDraw* view, cPrim& batch, const void* firstPair, const void* secondPair,
                        const u32 key[2], s32 depth, bool billboardVertex, bool polygonVertices);
// The first form with word 6 naming the vertices' kind (a kPrim...Vertices value of prim_list.h).
bool appendParticleQuadOf(cDraw* view, cPrim& batch, const void* vertices, const u32 key[2], s32 depth,
                          bool billboardVertex, u32 vertexKind);
// One quad of a run: its two vertex pairs and its depth (0..0x7FFF).
struct ParticleQuadCell {
    const void* mpFirstPair;
    const void* mpSecondPair;
    s32 mDepth;
};
// The cells in order, each as appendParticleQuad records it, with the command built once for the
// run. The number recorded: the run stops at the first quad that does not fit.
u32 appendParticleQuads(cDraw* view, cPrim& batch, const ParticleQuadCell* cells, u32 count, const u32 key[2],
                        bool billboardVertex, bool polygonVertices);

// Vertex memory for one strip of `bytes` in the batch's vertex slice (a fresh slice when it is
// short); null when none can be had. appendParticleStrip commits what was written there.
u8* beginParticleStrip(cPrim& batch, u32 bytes);
// The strip begun by beginParticleStrip as one command: word 0 `flags` as the kind forms it, word 1
// `state`, the batch's sort group with `depth` (0..0x7FFF), the vertex and index counts. Word 4 is
// the batch's feature block when `state` has feature bits or the batch names an occlusion point;
// without command memory for it the strip is not recorded. Word 6 is `vertexKind` (0,
// kPrimPolygonVertices or kPrimRibbonVertices). The vertices are committed only with their command:
// false, nothing kept, when either is refused.
bool appendParticleStrip(cDraw* view, cPrim& batch, const void* vertices, u32 flags, u32 state, s32 depth,
                         u32 vertexCount, u32 indexCount, u32 vertexKind = 0);
