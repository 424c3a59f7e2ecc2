/*
 * Owns the memory of items and pieces and the settings of each item. createPools allocates two
 * record arrays, each with a stack of pointers to its free records; allocItem and allocPiece pop
 * from those stacks, and records go back only all together, through resetPools or releasePools.
 * Pieces in use are also linked in a list sorted by their item's texture 0, which drawPieces
 * walks. An item's textures therefore have to be set before its first piece is taken.
 */
#include "engine/model/chain/adhesion_unit.h"

#include "engine/collision/collision_system.h"
#include "engine/core/memory/allocator.h"
#include "engine/core/reflection/property_list.h"

#include <cstdint>
#include <new>

DV_DEFINE_CLASS(uAdhesion)

namespace adhesion_pools {

// The default BodyPartLookup. Without a collision system it reports false, and drawPieces then
// leaves out the pieces that follow a body.
bool collisionBodyPart(s32 bodyIndex, s32 bodyPart, Matrix44* out) {
    sCollision* collision = sCollision::spInstance;
    return collision != nullptr &&
           collision->getSbcPartMatrixByKey(static_cast<u32>(bodyIndex), static_cast<u32>(bodyPart), out);
}

// Raw memory, aligned to 16 bytes, with no constructor run: createPools builds the records in
// place and resetPools fills the pointer stacks.
template <class T> T* allocateArray(u32 count) {
    return static_cast<T*>(
        getClassAllocator(&uAdhesion::sDTI)->allocate(count * static_cast<u32>(sizeof(T)), 16));
}

void freeArray(void* block) {
    if (block != nullptr)
        getClassAllocator(&uAdhesion::sDTI)->free(block);
}

// Reads through mpItem, so the piece needs its owner first. The address itself is the key: it
// groups equal textures but gives the groups no meaningful order.
std::uintptr_t sortKey(const AdhesionPiece* piece) {
    return reinterpret_cast<std::uintptr_t>(piece->mpItem->mpTexture[0]);
}

} // namespace adhesion_pools

uAdhesion::uAdhesion() : mpBodyLookup(&adhesion_pools::collisionBodyPart) {
    setDrawMode(7);
}

uAdhesion::~uAdhesion() {
    releasePools();
}

void uAdhesion::registerProperties(DvPropertyList* list) {
    cUnit::registerProperties(list);
    list->append(DvProperty(this, "mLightGroup", PropertyType::U32, 0, &mLightGroup));
}

bool uAdhesion::createPools(u32 itemCount, u32 pieceCount) {
    using adhesion_pools::allocateArray;
    // The old pools go first, so every index and pointer obtained earlier is void, even when this
    // call fails. A count of zero leaves that pool empty and its allocations return -1.
    releasePools();
    if (itemCount > 0) {
        mpItems = allocateArray<AdhesionItem>(itemCount);
        mppItemStack = allocateArray<AdhesionItem*>(itemCount);
        // One array of the pair may have been had, so everything is released and not just the part
        // that is missing.
        if (mpItems == nullptr || mppItemStack == nullptr) {
            releasePools();
            return false;
        }
        for (u32 i = 0; i < itemCount; ++i)
            new (&mpItems[i]) AdhesionItem();
        mItemCount = itemCount;
    }
    if (pieceCount > 0) {
        mpPieces = allocateArray<AdhesionPiece>(pieceCount);
        mppPieceStack = allocateArray<AdhesionPiece*>(pieceCount);
        if (mpPieces == nullptr || mppPieceStack == nullptr) {
            releasePools();
            return false;
        }
        for (u32 i = 0; i < pieceCount; ++i)
            new (&mpPieces[i]) AdhesionPiece();
        mPieceCount = pieceCount;
    }
    resetPools();
    return true;
}

void uAdhesion::resetPools() {
    // Pushed in index order, so records are handed out from the highest index down.
    mppPieceTop = mppPieceStack;
    if (mpPieces != nullptr) {
        for (u32 i = 0; i < mPieceCount; ++i)
            *mppPieceTop++ = &mpPieces[i];
        // The pieces keep their old links, which does no harm because insertPiece writes both when
        // a piece is handed out again.
        mpPieceHead = nullptr;
    }
    mppItemTop = mppItemStack;
    if (mpItems != nullptr)
        for (u32 i = 0; i < mItemCount; ++i)
            *mppItemTop++ = &mpItems[i];
}

void uAdhesion::releasePools() {
    using adhesion_pools::freeArray;
    // Both records are trivially destructible: only the memory goes back.
    freeArray(mpItems);
    freeArray(mppItemStack);
    freeArray(mpPieces);
    freeArray(mppPieceStack);
    mpItems = nullptr;
    // With base and top both null the free counts come out as 0 and the allocators return -1.
    // Clearing the pointers also lets the destructor run after an explicit release without freeing
    // twice.
    mppItemStack = mppItemTop = nullptr;
    mpPieces = nullptr;
    mppPieceStack = mppPieceTop = nullptr;
    mpPieceHead = nullptr;
    mItemCount = 0;
    mPieceCount = 0;
}

s32 uAdhesion::allocItem() {
    // The stack is empty when its top is back at the base. With four items the calls return 3, 2,
    // 1, 0 and then -1.
    if (mpItems == nullptr || mppItemTop == mppItemStack)
        return -1;
    AdhesionItem* item = *--mppItemTop;
    *item = AdhesionItem();
    return static_cast<s32>(item - mpItems);
}

s32 uAdhesion::allocPiece(s32 item) {
    if (mpPieces == nullptr || mppPieceTop == mppPieceStack)
        return -1;
    // Unlike an item, the piece is not reset: it still holds its former vertices, normal and
    // tangent until addTriangle overwrites them. `item` is not checked and must be a valid index.
    AdhesionPiece* piece = *--mppPieceTop;
    insertPiece(piece, &mpItems[item]);
    return static_cast<s32>(piece - mpPieces);
}

void uAdhesion::insertPiece(AdhesionPiece* piece, AdhesionItem* owner) {
    using adhesion_pools::sortKey;
    piece->mpItem = owner;
    const std::uintptr_t key = sortKey(piece);
    // The list runs by texture 0, then by item, so that one state record and one item's constants
    // serve consecutive pieces. A piece of an item already listed goes just after that item's first.
    AdhesionPiece* before = nullptr;
    AdhesionPiece* node = mpPieceHead;
    // Stops at the first piece that does not sort before the new one. Items are compared by
    // address, so under one texture the lower index comes first. The walk starts at the head and
    // takes longer as the list grows.
    while (node != nullptr && (sortKey(node) < key || (sortKey(node) == key && node->mpItem < owner))) {
        before = node;
        node = node->mpNext;
    }
    // If item A has the pieces A1, A2 and A3 is added, the list becomes A1, A3, A2: the new piece
    // still sits within its item's run, without a walk to the end of it.
    if (node != nullptr && node->mpItem == owner) {
        before = node;
        node = node->mpNext;
    }
    piece->mpPrevious = before;
    piece->mpNext = node;
    if (before != nullptr)
        before->mpNext = piece;
    else
        mpPieceHead = piece;
    if (node != nullptr)
        node->mpPrevious = piece;
}

void uAdhesion::setItemTarget(s32 index, const rTexture* texture0, const rTexture* texture1,
                              const rTexture* texture2) {
    AdhesionItem& item = mpItems[index];
    // Pieces already in the list are not moved, so changing texture 0 once an item has pieces
    // breaks the sorting that insertPiece relies on.
    item.mpTexture[0] = texture0;
    item.mpTexture[1] = texture1;
    item.mpTexture[2] = texture2;
    item.mRenderWord &= 0x3FFFFFFFu;
    if (texture1 != nullptr)
        item.mFeatureWord |= 0x80u;
    else
        item.mFeatureWord &= ~0x80u;
}

void uAdhesion::setItemUV(s32 index, const f32 uv0[2], const f32 uv1[2]) {
    AdhesionItem& item = mpItems[index];
    item.mUv0[0] = uv0[0];
    item.mUv0[1] = uv0[1];
    item.mUv1[0] = uv1[0];
    item.mUv1[1] = uv1[1];
}

// A fresh item has alpha 0, so drawPieces skips its pieces until a colour with some alpha is set.
void uAdhesion::setItemColor(s32 index, const u32* colour) {
    mpItems[index].mColor = *colour;
}

void uAdhesion::setItemFlags(s32 index, u32 bit5, u32 bit6) {
    u32& flags = mpItems[index].mFlags;
    // Only the low bit of each argument counts: 2 clears the flag just as 0 does.
    flags = (flags & ~(AdhesionItem::kVertexFlagBit | AdhesionItem::kReverseTangentBit)) |
            ((bit5 & 1u) << 5) | ((bit6 & 1u) << 6);
}

void uAdhesion::setItemParams(s32 index, f32 parameter, u32 mode, f32 count, f32 p0, f32 p1, f32 p2) {
    AdhesionItem& item = mpItems[index];
    item.mParam = parameter;
    // Limited before it is merged, since a larger mode would spill into the flags above: 16 would
    // switch on the extra constants.
    const u32 stored = mode > AdhesionItem::kModeMax ? AdhesionItem::kModeMax : mode;
    item.mFlags = (item.mFlags & ~AdhesionItem::kModeMask) | stored;
    item.mCount = static_cast<s32>(count);
    item.mTexture2Params[0] = p0;
    item.mTexture2Params[1] = p1;
    item.mTexture2Params[2] = p2;
}

// Replaces both words whole, including bit 7 that setItemTarget keeps in step with texture 1. Call
// this first and setItemTarget after it, or pass that bit in `featureWord`.
void uAdhesion::setItemRenderWords(s32 index, u32 renderWord, u32 featureWord) {
    mpItems[index].mRenderWord = renderWord;
    mpItems[index].mFeatureWord = featureWord;
}

void uAdhesion::setItemVertexValue(s32 index, u16 value) {
    u32& flags = mpItems[index].mFlags;
    // Value 256 over flags of 1 gives 0x01000001, which is the default.
    flags = (flags & 0xFFFFu) | (u32{value} << AdhesionItem::kVertexValueShift);
}

void uAdhesion::setItemVertexByte(s32 index, u8 value) {
    u32& flags = mpItems[index].mFlags;
    flags = (flags & ~0xFF00u) | (u32{value} << AdhesionItem::kVertexByteShift);
}

void uAdhesion::setItemVertexWord(s32 index, s32 value) {
    mpItems[index].mVertexWord = value;
}

void uAdhesion::setItemBody(s32 index, s32 bodyIndex, s32 bodyPart) {
    // From here on drawPieces takes the item's stored corners to be in the part's space, including
    // those of pieces already made, so the triangles and the decal matrix have to be given in that
    // space.
    mpItems[index].mBodyIndex = bodyIndex;
    mpItems[index].mBodyPart = bodyPart;
}

void uAdhesion::setColorAdjust(bool on, f32 a, f32 b, f32 c) {
    // When off, the three values are still stored but drawPieces does not read them.
    mColorAdjust = on ? 1 : 0;
    mColorAdjustValues[0] = a;
    mColorAdjustValues[1] = b;
    mColorAdjustValues[2] = c;
}
