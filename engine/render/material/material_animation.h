#pragma once

// Material animations: named animations of keyed tracks, each track driving one shader parameter of
// a material through the material's setters. An Animation holds its own checked copy of a material
// animation block (the file form, offsets from the block's start): tracks of kinds 8-15 are not
// copied, texture keys name entries of the animation's own texture table, handles are resolved.

#include "engine/app/draw_resource.h"

namespace nDraw {

class Texture;

// Track kinds (track word bits 0-3).
namespace MaterialTrackKind {
inline constexpr u32 kFloat = 0;
inline constexpr u32 kVector = 1;
inline constexpr u32 kWord = 2;
inline constexpr u32 kTexture = 3;
inline constexpr u32 kGenerator = 4;
inline constexpr u32 kState = 5;
inline constexpr u32 kUVCentre = 6; // rotates about the texture centre
inline constexpr u32 kUVOffset = 7; // rotates about the offset point
} // namespace MaterialTrackKind

// Bytes of one key of a track kind (0 for kinds not copied).
constexpr u32 materialKeyBytes(u32 kind) {
    switch (kind) {
    case MaterialTrackKind::kFloat:
    case MaterialTrackKind::kWord:
    case MaterialTrackKind::kTexture:
    case MaterialTrackKind::kState:
        return 8;
    case MaterialTrackKind::kVector:
        return 20;
    case MaterialTrackKind::kGenerator:
        return 80;
    case MaterialTrackKind::kUVCentre:
    case MaterialTrackKind::kUVOffset:
        return 24;
    default:
        return 0;
    }
}
// Words of a track before its keys: kinds 3 and 5 have no member descriptor.
constexpr u32 materialTrackHeadBytes(u32 kind) {
    return kind == MaterialTrackKind::kTexture || kind == MaterialTrackKind::kState ? 8 : 12;
}

// One track of a copied block.
class MaterialTrackView {
public:
    MaterialTrackView() = default;
    MaterialTrackView(const u8* track) : mpTrack(track) {}
    bool valid() const { return mpTrack != nullptr; }
    u32 target() const { return word(0); }
    u32 kind() const { return word(4) & 0xFu; }
    u32 interpolation() const { return (word(4) >> 4) & 0xFu; }
    u32 keyCount() const { return word(4) >> 8; }
    u32 descriptor() const { return materialTrackHeadBytes(kind()) == 12 ? word(8) : 0; }
    const u8* key(u32 i) const {
        return mpTrack + materialTrackHeadBytes(kind()) + i * materialKeyBytes(kind());
    }
    u32 keyWord(u32 i, u32 w) const;
    f32 keyFloat(u32 i, u32 w) const;

private:
    u32 word(u32 at) const;
    const u8* mpTrack = nullptr;
};

// One animation of a copied block.
class MaterialAnimationView {
public:
    MaterialAnimationView() = default;
    MaterialAnimationView(const u8* block, const u8* animation) : mpBlock(block), mpAnimation(animation) {}
    bool valid() const { return mpAnimation != nullptr; }
    u32 length() const { return word(0); }
    bool loops() const { return (word(4) & 1u) != 0; }
    bool startsAutomatically() const { return (word(4) & 2u) != 0; }
    u32 trackCount() const { return (word(4) >> 2) & 0xFFFFu; }
    u32 touchedCount() const { return word(4) >> 18; }
    u32 touched(u32 i) const;
    u32 nameCrc() const { return word(12); }
    // An invalid view for a dropped track.
    MaterialTrackView track(u32 i) const;

private:
    u32 word(u32 at) const;
    const u8* mpBlock = nullptr;
    const u8* mpAnimation = nullptr;
};

// Where an animation block is read from, and how its handles and texture numbers are resolved.
struct MaterialAnimationSource {
    const u8* data = nullptr; // the block's first byte
    u32 size = 0;             // bytes readable from there (to the end of the image)
    // Parameter handles as the shader package gives them; null keeps them as stored. 0 means an
    // unknown parameter (kept, it then drives nothing).
    u32 (*resolveHandle)(void* user, u32 handle) = nullptr;
    // The texture of a kind-3 key's texture number, or null.
    Texture* (*texture)(void* user, u32 number) = nullptr;
    void* user = nullptr;
};

class Animation : public Resource {
    DV_DECLARE_CLASS(Animation)
public:
    Animation() = default;
    // Releases every texture of texture keys, then frees the copy.
    ~Animation() override;

    // The copy of a block; null when an offset, count or size leaves the source or memory runs
    // out (logged naming `who`).
    static Animation* build(const MaterialAnimationSource& source, const char* who);
    // Whether build would accept the block (its offsets, counts and sizes), without copying.
    static bool check(const MaterialAnimationSource& source, const char* who);

    // The animation whose name CRC is crc32Update(name, 0xFFFFFFFF), or -1.
    s32 findAnimation(const char* name) const;
    u32 animationCount() const;
    // An invalid view for an index past the count or an absent animation.
    MaterialAnimationView animationAt(u32 index) const;
    // Texture key number n (1 up) names entry n - 1.
    Texture* texture(u32 number) const;
    u32 blockSize() const { return mBlockSize; }

private:
    u8* mpBlock = nullptr;
    u32 mBlockSize = 0;
    Texture** mpTextures = nullptr;
    u32 mTextureCount = 0;
};

} // namespace nDraw
