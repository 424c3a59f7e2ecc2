#pragma once

// Decals stuck onto scene geometry. Each item is a textured square projected along a direction;
// the parts of the collision triangles under it that fall inside the square are kept as pieces
// (small triangles) and drawn every frame as one batch of the primitive lists. The unit does not
// search the scene: the adhesion particle generator sizes the pools, allocates items, sets their
// looks and hands it the triangles it found.

#include "engine/app/unit/unit.h"
#include "engine/core/math/math_types.h"

class cDraw;
class cPrim;
class rTexture;

// One decal. Defaults are the ones allocItem writes; the first three fields come from updateItem.
struct AdhesionItem {
    static constexpr u32 kModeMask = 0xFu;
    static constexpr u32 kModeMax = 3;
    static constexpr u32 kExtraConstantsBit = 1u << 4;
    static constexpr u32 kVertexFlagBit = 1u << 5;
    static constexpr u32 kReverseTangentBit = 1u << 6;
    static constexpr u32 kVertexByteShift = 8;
    static constexpr u32 kVertexValueShift = 16;
    static constexpr u32 kDefaultFlags = 1u | (256u << kVertexValueShift);

    // Maps a world point (row vector, w = 1) to texture space: x/w and y/w in 0..1 over the square.
    Matrix44 mTextureMatrix;
    Vector4 mDirection; // the projection direction, normalised and negated, w 0
    Vector4 mReference; // the image of (1, 0, 0, 1) under the decal matrix over its w, w 0
    // Texture 0 is also the sort key of the piece list.
    const rTexture* mpTexture[3] = {};
    u32 mColor = 0x00FFFFFFu;   // alpha in bits 24-31; alpha 0 draws nothing
    f32 mUv0[2] = {0.0f, 0.0f}; // u at the square's x = -1 side, v at its y = +1 side
    f32 mUv1[2] = {1.0f, 1.0f}; // u at x = +1, v at y = -1
    f32 mParam = 0.0f;          // the generator's; not drawn
    s32 mCount = 16;            // the generator's; not drawn
    f32 mTexture2Params[3] = {0.0f, 0.0f, 5.0f};
    u32 mLightMask = 0xFFFFFFFFu;
    // A registered static collision body the pieces follow (-1: none, pieces in world space) and
    // the part key inside it.
    s32 mBodyIndex = -1;
    s32 mBodyPart = -1;
    // Bits 0-3 mode, 4 extra constants, 5 vertex flag, 6 reverse the tangent, 8-15 vertex byte,
    // 16-31 vertex value.
    u32 mFlags = kDefaultFlags;
    s32 mVertexWord = 0;
    u32 mRenderWord = 0x20;  // the primitive's word 0 before its kind and texture handle
    u32 mFeatureWord = 0x80; // the primitive's word 1; bit 7 while texture 1 is present
    f32 mExtraConstants[4] = {0.0f, 0.0f, 1.0f, 1.0f};
};

// One clipped triangle, in world space or in its item's body part's space.
struct AdhesionPiece {
    AdhesionPiece* mpPrevious = nullptr;
    AdhesionPiece* mpNext = nullptr;
    AdhesionItem* mpItem = nullptr;
    Vector4 mVertex[3];
    Vector3 mNormal;  // as given to addTriangle
    Vector3 mTangent; // the decal's x axis in world space, unit length
};

class uAdhesion : public cUnit {
    DV_DECLARE_CLASS(uAdhesion)
public:
    static constexpr u32 kBatchType = 14;
    // The body part's world matrix into `out`; false when the body or the part does not exist.
    using BodyPartLookup = bool (*)(s32 bodyIndex, s32 bodyPart, Matrix44* out);

    uAdhesion();
    ~uAdhesion() override;
    void registerProperties(DvPropertyList* list) override;
    // drawPieces at full opacity, when there are pieces.
    void draw(cDraw* recorder) override;

    // ---- pools (adhesion_pools.cpp) ----
    // Room for `itemCount` items and `pieceCount` pieces, all free. False, and no pools at all,
    // when an array cannot be had.
    bool createPools(u32 itemCount, u32 pieceCount);
    // Every record free again, the piece list empty.
    void resetPools();
    void releasePools();
    // The index of a fresh item with the defaults, handed out from the highest index down; -1
    // without pools or with every item taken.
    s32 allocItem();
    // The index of a piece of item `item`, placed in the list by texture 0 and item; -1 when none
    // is free.
    s32 allocPiece(s32 item);
    u32 freePieceCount() const { return static_cast<u32>(mppPieceTop - mppPieceStack); }
    u32 freeItemCount() const { return static_cast<u32>(mppItemTop - mppItemStack); }

    // ---- item set-up: `index` must come from allocItem ----
    void setItemTarget(s32 index, const rTexture* texture0, const rTexture* texture1,
                       const rTexture* texture2);
    void setItemUV(s32 index, const f32 uv0[2], const f32 uv1[2]);
    void setItemColor(s32 index, const u32* colour);
    // Flags bits 5 and 6 from the low bit of each argument.
    void setItemFlags(s32 index, u32 bit5, u32 bit6);
    // Modes above 3 are stored as 3; `count` is truncated.
    void setItemParams(s32 index, f32 parameter, u32 mode, f32 count, f32 p0, f32 p1, f32 p2);
    void setItemRenderWords(s32 index, u32 renderWord, u32 featureWord);
    void setItemVertexValue(s32 index, u16 value);
    void setItemVertexByte(s32 index, u8 value);
    void setItemVertexWord(s32 index, s32 value);
    void setItemBody(s32 index, s32 bodyIndex, s32 bodyPart);
    void setLightGroup(u32 group) { mLightGroup = group; }
    void setColorAdjust(bool on, f32 a, f32 b, f32 c);

    // ---- clipping (adhesion_clip.cpp) ----
    // The item's texture matrix, projection direction and reference point from the decal matrix
    // (world point to the square's -1..1 space) and the direction it is projected along.
    void updateItem(s32 index, const Matrix44& decal, const f32 direction[3]);
    // Clips `triangle` (three points, w ignored) to the decal square and adds the polygon as pieces
    // moved `offset` along `normal`. False, and nothing added, when fewer pieces are free than the
    // polygon has points; true otherwise, also when nothing is under the square.
    bool addTriangle(s32 index, const Matrix44& decal, const Vector4 triangle[3], const Vector3& normal,
                     f32 offset);
    // `point` moved onto `plane` (normal, distance) by a turn about the line where the plane meets
    // the plane through `point` across `direction`; the point itself when the two are parallel.
    static Vector3 foldPointOntoPlane(const Vector4& plane, const Vector3& direction, const Vector3& point);

    // ---- drawing (adhesion_draw.cpp) ----
    // Records every piece into `context`'s batch of type 14. `opacity` 0-256 scales the items'
    // alpha (256 keeps it).
    void drawPieces(cDraw* context, s32 opacity);
    // Where body-following pieces find their part's matrix; the collision system by default.
    void setBodyPartLookup(BodyPartLookup lookup) { mpBodyLookup = lookup; }

    AdhesionItem* item(s32 index) { return &mpItems[index]; }
    const AdhesionPiece* pieceList() const { return mpPieceHead; }
    const AdhesionPiece* piece(s32 index) const { return &mpPieces[index]; }
    u32 itemCount() const { return mItemCount; }
    u32 pieceCount() const { return mPieceCount; }
    u32 lightGroup() const { return mLightGroup; }

private:
    void insertPiece(AdhesionPiece* piece, AdhesionItem* owner);

    AdhesionItem* mpItems = nullptr;
    AdhesionItem** mppItemStack = nullptr;
    AdhesionItem** mppItemTop = nullptr;
    AdhesionPiece* mpPieces = nullptr;
    AdhesionPiece** mppPieceStack = nullptr;
    AdhesionPiece** mppPieceTop = nullptr;
    AdhesionPiece* mpPieceHead = nullptr;
    u32 mItemCount = 0;
    u32 mPieceCount = 0;
    u32 mLightGroup = 3;
    u8 mColorAdjust = 0;
    f32 mColorAdjustValues[3] = {0.0f, 0.0f, 1.0f};
    f32 mLuminanceWeights[3] = {0.2126f, 0.7152f, 0.0722f};
    BodyPartLookup mpBodyLookup;
};
