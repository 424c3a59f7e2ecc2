#pragma once

// The cloth kind of the polygon family: every particle is a small hanging cloth, a row of strands
// fixed along an anchor line that moves and turns with the particle (optionally arched), each
// strand a chain of nodes that trails behind under the grid solver (sagging across the strands
// when an option is on, with two optional flutter phases). A particle keeps its cloth in
// its record: a draw copy of the relative node positions (two halves) and the node grid the solver
// steps. The draw lays the nodes out in the world and hands the grid to the cloth strip builder.

#include "engine/core/math/math_types.h"
#include "engine/effect/draw/node_grid.h"
#include "engine/effect/kinds/polygon_generators.h"

// Fields of the cloth's particle block that replace the polygon fields from +418 on.
namespace ClothBlock {
inline constexpr u32 kStrandCount = 418;   // byte S
inline constexpr u32 kNodeCount = 419;     // byte N
inline constexpr u32 kSolverWord = 420;    // f32 sag factor of the grid's rows
inline constexpr u32 kOptions = 424;       // byte, NodeGrid::kFlutterA / kFlutterB
inline constexpr u32 kArchPeriod = 425;    // byte K: strand i raised by |sin(i pi / (K + 1))|
inline constexpr u32 kVectorDamping = 428; // u32, second argument of the vector track's step
inline constexpr u32 kFlutterA = 432;      // f32 amplitude base, range, then the phase base and gain
inline constexpr u32 kFlutterB = 448;
inline constexpr u32 kArchHeight = 464; // f32 base, range
inline constexpr u32 kAngleTrack = 472; // u32 offset of the vec3 angle track
inline constexpr u32 kWidthTrack = 476; // u32 offset of the float width track
inline constexpr u32 kWidthBase = 480;  // f32 base, range
inline constexpr u32 kWidthRateBase = 488;
inline constexpr u32 kChainParams = 496; // the chain parameter block of the rope solver
} // namespace ClothBlock

// The draw codes of the cloth's start.
namespace ClothDrawCode {
inline constexpr u8 kCloth = 18;
inline constexpr u8 kClothDirected = kCloth + ParticleDrawCode::kDirectionalOffset;
} // namespace ClothDrawCode

// Where a cloth's data lies in the particle's extra part, for S strands of N nodes: the draw copy
// (for each strand its previous and current halves of N relative positions), then the node grid.
struct ClothLayout {
    u32 mGridOffset = 0; // the draw copy's size
    u32 mBytes = 0;      // the whole extra part, a multiple of 16
    NodeGridLayout mGrid;
};
// False for fewer than two strands or nodes, or offsets past 16 bits.
bool planClothLayout(u32 strands, u32 nodes, ClothLayout& out);

// The cloth particle: the polygon record (the height pair stays 0) and the cloth's own three fields.
struct ClothParticle : PolygonParticle {
    u8 mStrandCount;
    u8 mNodeCount;
    u16 mGridOffset; // of the node grid in the cloth data
};
static_assert(sizeof(ClothParticle) <= kPolygonRecordBytes);

class cParticleGeneratorClothPolygon : public cParticleGeneratorPolygon {
    DV_DECLARE_CLASS(cParticleGeneratorClothPolygon)
public:
    // The base init, then the record with the cloth data. False, with the owner's creation error
    // set, for a block whose grid cannot be laid out (fewer than two strands or nodes, offsets past
    // 16 bits).
    bool init(uEffect* owner, u32 elementIndex, u32 chainPosition) override;
    void start() override;
    // The per-view work the draw lays the grid out in: points, vertex normals and face normals.
    bool allocGpuBuffer() override;
    // Positions and anchors move; the relative nodes stay.
    void shiftOrigin(const Vector3& offset) override;
    void draw(cDraw* view, u32 alpha, void* work) override;
    bool initParticle(ParticleRecord& particle, ParticleSpawnParams& params) override;
    bool updateParticle(PolygonParticle& p) override;

    // The draws (cloth_draw.cpp). `alpha8`: 0..256; `work`: the view's work area.
    void drawCloth(cDraw* view, u32 alpha8, void* work);
    void drawClothDirected(cDraw* view, u32 alpha8, void* work);
    // The anchor line of a particle of matrix `m` (rows X, Y, Z), `width` and `archHeight`, by the
    // quad's axis code (generator transform bits 20-23): codes 7-15 collapse it to the particle.
    void calcAnchorFrame(ClothAnchorFrame& out, const Matrix44& m, f32 width, f32 archHeight) const;
    // The S x N world points of the cloth at the frame fraction, strand after strand: the anchors of
    // `m` (row 3 the interpolated position) plus the relative nodes between their two halves.
    void writeClothPoints(const ClothParticle& p, Vector4* out, const Matrix44& m) const;

    // The particle's cloth data and grid; null when the record has none that fits.
    u8* clothDataOf(const ClothParticle& p) const;
    NodeGrid* gridOf(const ClothParticle& p) const;
    // Strand i's half h of the draw copy (N positions).
    Vector4* drawCopyOf(const ClothParticle& p, u32 strand, u32 half) const;

private:
    void drawClothQuads(cDraw* view, u32 alpha8, void* work, const struct DrawMaterial* material);
    // The particle's current matrix without translation.
    Matrix44 currentMatrix(const ClothParticle& p) const;
    void copyStrandsToDrawCopy(const ClothParticle& p, NodeGrid& grid, u32 half) const;
};
