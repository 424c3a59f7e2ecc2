#pragma once

// The 2D effect ("e2d"): a list of screen-space elements that a 2D effect unit animates and draws.
// The file's body is kept whole and read in place; at load the resource binds what the body names:
// three render targets and three textures for the whole effect, and per element a pattern
// animation (element types 0-2) or a model (type 4) with up to three textures.
//
// What load refuses: a header cut short, a wrong magic or version, a body of 0 bytes or one that
// runs past the bytes read, and an element table (448 + 16 x mListNum bytes) past the body. An
// element whose particle block (word 1 of its entry, the one binding reads) starts outside the body,
// or whose names do not end inside it, is marked unusable (Effect2DStatus::BadBlock); the others
// bind and play. The blocks of the other words are checked where the element code reads them, each
// read going through EffectDataView.
//
// After load the body is read-only: its layout was checked once against its size and nothing
// resizes or rebinds it while units play it. Playing elements keep what they compute (the pass
// record's values among it) in their own records, so units sharing one resource never write it.
//
// Bound on the loading thread; once loaded the resource is shared by reference count and read by
// any thread.

#include "engine/app/resource/resource.h"
#include "engine/effect/resource/effect_file.h"

#include <cstddef>

class rTexture;
class rRenderTargetTexture;
class rEffectAnim;
class rModel;

inline constexpr u32 kEffect2DMagic = 0x00443245; // "E2D" and a zero byte
inline constexpr u32 kEffect2DVersion = 0x20120306;

struct Effect2DFileHeader {
    u32 mMagic;
    u32 mVersion;
    u32 mBodySize;
    u32 mListNum;
    f32 mBaseFps;
    u32 mReserved[3]; // written 0, ignored
};
static_assert(sizeof(Effect2DFileHeader) == 32);
static_assert(offsetof(Effect2DFileHeader, mListNum) == 12 && offsetof(Effect2DFileHeader, mBaseFps) == 16);

// Bits of Effect2DElementInfo::mStatus. Any of the low 16 keeps the element from playing.
namespace Effect2DStatus {
inline constexpr u32 TextureFailed0 = 0x1; // << slot: named but not loaded
inline constexpr u32 EffectAnimFailed = 0x8;
inline constexpr u32 ModelFailed = 0x10;
inline constexpr u32 EffectAnimEmpty = 0x1000;
inline constexpr u32 ModelEmpty = 0x2000;
inline constexpr u32 NoTexture = 0x4000; // none of the three slots bound
// The particle block starts outside the body, or one of its names does not end inside it.
inline constexpr u32 BadBlock = 0x8000;
inline constexpr u32 UnusableMask = 0xFFFF;
} // namespace Effect2DStatus

// The bind record of one element: each resource holds one reference.
struct Effect2DElementInfo {
    // True when the element may be animated and drawn (no bit of the low 16 set).
    bool isClean() const { return (mStatus & Effect2DStatus::UnusableMask) == 0; }
    // mpEffectAnim as what element types 0-2 bind, or as what type 4 binds; null when it holds the
    // other class or nothing.
    rEffectAnim* effectAnim() const;
    rModel* model() const;

    // Status to 0 and every resource released.
    void clear();

    u32 mStatus = 0;
    rTexture* mpTexture[3] = {};
    cResource* mpEffectAnim = nullptr; // an rEffectAnim (types 0-2) or an rModel (type 4)
};

class rEffect2D : public cResource {
    DV_DECLARE_CLASS(rEffect2D)
public:
    static constexpr u32 kAttr = 22;
    static constexpr u32 kRecordPrefix = 16; // the u32 record count, in front of the records

    // Where the resource's own fields lie in the body.
    static constexpr u32 kSettingsSize = 64;
    static constexpr u32 kDrawPriorityAt = 4; // u32 of the settings block
    static constexpr u32 kNameField = 64;
    static constexpr u32 kRenderTargetNamesAt = 64; // three 64-byte names
    static constexpr u32 kTextureNamesAt = 256;     // three 64-byte names
    static constexpr u32 kElementTableAt = 448;
    static constexpr u32 kElementEntrySize = 16;
    // Words of an element-table entry: block offset << 8 | kind byte; below 256 no block.
    static constexpr u32 kEmitterWord = 0;
    static constexpr u32 kParticleWord = 1; // kind byte: the element type
    static constexpr u32 kLifeWord = 2;
    static constexpr u32 kMotionWord = 3;
    // The names binding reads in a particle block, by element type.
    static constexpr u32 kParticleTextureNamesAt = 112; // three 64-byte names (types 0-2)
    static constexpr u32 kParticleAnimNameAt = 304;     // types 0-2
    static constexpr u32 kParticleModelNameAt = 80;     // type 4
    static constexpr u32 kLastAnimType = 2;             // types 0-2 bind an animation and textures
    static constexpr u32 kModelType = 4;

    rEffect2D();
    ~rEffect2D() override;

    void registerProperties(DvPropertyList* list) override;
    const char* getExt() override { return "e2d"; }
    // False, keeping nothing, for the files refused above and when memory runs out. Names that
    // cannot be loaded leave their slot null or set their record's status; they never fail the load.
    bool load(DvStream* stream) override;
    // False without a body, when the file's block cannot be had or on a short write.
    bool save(DvStream* stream) override;
    // Releases everything, fields back to the constructor's values.
    void unload() override;

    // Releases all contents, then makes mListNum zeroed records and a zeroed body of `size` bytes;
    // false, holding no records or body, for a size of 0, a record count too large to allocate, or
    // when memory runs out.
    bool allocate(u32 size);
    // (Re)binds the six effect-level names and every record from the body. Reads only through the
    // body's checks, so a body smaller than its table binds what it holds.
    void bind();

    EffectDataView body() const { return EffectDataView(mpBody, mBodySize); }
    // Word `word` of element `index`'s table entry; 0 past mListNum or the body.
    u32 elementWord(u32 index, u32 word) const;
    // Record `index`; null past mElementInfoNum.
    Effect2DElementInfo* getElementInfo(u32 index) const;

    // mBodySize, the record array with its prefix and the resource object, in bytes.
    u32 getResourceSize() const;
    u32 getListNum() const { return mListNum; }

    f32 mBaseFps = 0.0f;
    u8* mpBody = nullptr;
    u32 mBodySize = 0;
    u32 mListNum = 0;
    Effect2DElementInfo* mpElementInfoList = nullptr;
    u32 mElementInfoNum = 0;
    rRenderTargetTexture* mpRenderTarget[3] = {};
    u32 mRenderTargetNum = 0;
    rTexture* mpTexture[3] = {};

private:
    void releaseContents();
    void bindElement(Effect2DElementInfo& record, u32 index);
};
