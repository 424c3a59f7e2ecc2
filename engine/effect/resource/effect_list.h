#pragma once

// The effect list ("efl"): the resource behind every particle effect. Its body is kept whole and its
// blocks stay offsets into it, read through the body's checks (EffectBlock); each element of the list
// becomes one particle generator. At load the list binds, element by element, the resources its
// blocks name (textures, effect animations, models, strips, hit lists, vibrations, sound requests,
// grass winds), so that nothing is loaded during a frame.
//
// What load refuses: a body past the bytes read, an element or joint table past the body, a header
// or joint-table offset past it, and an options block whose child-effect name does not end inside
// it. A block offset of an element that lies outside the body, or a field or name of its blocks that
// does, marks only that element unusable (EffectElementStatus::BadBlock).
//
// Lists name other lists (hit lists, the child list) and are loaded on the same thread as they are
// named. A name of a list whose load is in progress on this thread (the list itself or one it is
// being loaded for) resolves to that list without a reference: the back reference keeps no
// ancestor alive, and it reads null once its target is gone.

#include "engine/app/resource/resource.h"
#include "engine/effect/resource/effect_file.h"

#include <cstddef>

class rTexture;
class rEffectAnim;
class rModel;
class rEffectStrip;
class rEffectList;
class rVibration;

inline constexpr u32 kEffectListMagic = 0x004C4645; // "EFL" and a zero byte
inline constexpr u32 kEffectListVersion = 0x20120306;

struct EffectListFileHeader {
    u32 mMagic;
    u32 mVersion;
    u32 mBodySize;
    f32 mBaseFps;
    u16 mListNum;
    u16 mJointNum;
    u32 mListFlags; // bits 0-11 kept, the rest written 0 and ignored
    u32 mReserved[2];
    u32 mUnitCommonOffset;
    u32 mUnitDrawOffset;
    u32 mUnitJointOffset;
    u32 mOptionsOffset;
};
static_assert(sizeof(EffectListFileHeader) == 48);
static_assert(offsetof(EffectListFileHeader, mListNum) == 16 &&
              offsetof(EffectListFileHeader, mListFlags) == 20);
static_assert(offsetof(EffectListFileHeader, mUnitCommonOffset) == 32);
static_assert(offsetof(EffectListFileHeader, mOptionsOffset) == 44);

// One entry of the element table: four words of block offset << 8 | tag.
struct EffectListElement {
    static constexpr u32 kCommon = 0;
    static constexpr u32 kParticle = 1; // tag: the ParticleGeneratorKind
    static constexpr u32 kThird = 2;    // tag: emission type (low nibble), life mode (high nibble)
    static constexpr u32 kDraw = 3;     // tag: vertex type (low nibble); 16 and above the Lite variants

    u32 mWord[4];

    // 0 when the element has no such block.
    u32 blockOffset(u32 word) const { return mWord[word] >> 8; }
    u32 tag(u32 word) const { return mWord[word] & 0xFFu; }
};
static_assert(sizeof(EffectListElement) == 16);

// A block of a list body: an offset, and reads relative to it that go through the body's checks.
// Offset 0 is no block.
class EffectBlock {
public:
    EffectBlock() = default;
    EffectBlock(EffectDataView body, u32 offset) : mBody(body), mOffset(offset) {}

    bool exists() const { return mOffset != 0; }
    // Inside the body (no block counts as inside).
    bool inBody() const { return mOffset == 0 || mOffset < mBody.size(); }
    u32 offset() const { return mOffset; }
    template <class T> bool read(u32 at, T* out) const {
        return exists() && mBody.read(u64{mOffset} + at, out);
    }
    // The block at `at` from this one (no block for 0 or past the body's offsets).
    EffectBlock sub(u32 at) const {
        const u64 offset = u64{mOffset} + at;
        return EffectBlock(mBody,
                           at != 0 && exists() && offset < mBody.size() ? static_cast<u32>(offset) : 0);
    }
    // The zero-terminated text at `at`, ending inside the body and, for a fixed name field, within
    // `field` bytes; null otherwise.
    const char* text(u32 at, u32 field = 0xFFFFFFFFu) const {
        return exists() ? mBody.text(u64{mOffset} + at, field) : nullptr;
    }

private:
    EffectDataView mBody;
    u32 mOffset = 0;
};

// Bits of EffectElementInfo::mStatus.
namespace EffectElementStatus {
inline constexpr u32 TextureFailed0 = 0x1; // << slot
inline constexpr u32 EffectAnimFailed = 0x8;
inline constexpr u32 ModelFailed = 0x10;
inline constexpr u32 StripFailed = 0x20;
inline constexpr u32 DrawStripFailed = 0x40;
inline constexpr u32 BounceListFailed = 0x80;
inline constexpr u32 StopListFailed = 0x100;
inline constexpr u32 VibrationFailed = 0x200;
inline constexpr u32 SoundRequestFailed = 0x400;
inline constexpr u32 GrassWindFailed = 0x800;
inline constexpr u32 EffectAnimEmpty = 0x1000;
inline constexpr u32 ModelEmpty = 0x2000;
inline constexpr u32 DrawStripEmpty = 0x4000;
inline constexpr u32 GrassWindEmpty = 0x8000;
inline constexpr u32 NoTexture0 = 0x10000;
// A block of the element, or a field or name it points at, lies outside the body.
inline constexpr u32 BadBlock = 0x20000;
inline constexpr u32 RenderTarget0 = 0x01000000; // << slot
// Any of bits 0-19 makes an element unusable.
inline constexpr u32 UnusableMask = 0xFFFFF;
} // namespace EffectElementStatus

// Bits of EffectElementInfo::mTraits, tested against the exclusion traits of units and the system.
namespace EffectElementTrait {
inline constexpr u32 Light = 0x1;
inline constexpr u32 Adhesion = 0x2;
inline constexpr u32 ParticleFlag400 = 0x4;
inline constexpr u32 VertexSubBlock = 0x8;
inline constexpr u32 Force = 0x10;
} // namespace EffectElementTrait

// The bind record of one element: the resources its blocks name, each holding one reference (a
// back reference to a list being loaded holds none), with the status and trait bits.
struct EffectElementInfo {
    static constexpr u32 kNameField = 64;

    // Zeroed, the third draw parameter 5.0.
    EffectElementInfo();

    bool isUsable() const { return (mStatus & EffectElementStatus::UnusableMask) == 0; }
    // The reciprocal texel width (height) of the first texture slot that holds one; 0 when none does.
    f32 getTextureInvWidth() const;
    f32 getTextureInvHeight() const;

    // Status and traits to 0 and every resource released; the draw parameters stay.
    void clear();
    void bindTexture(const char* name, u32 slot);
    void bindEffectAnim(const char* name);
    void bindModel(const char* name);
    void bindDrawStrip(const char* name);
    void bindGrassWind(const char* name);
    void bindCommonBlock(const EffectBlock& block);
    void bindDrawBlock(const EffectBlock& block, u32 vertexType);
    void bindParticleBlock(const EffectBlock& block, u32 kind);

    u32 mStatus = 0;
    u32 mTraits = 0;
    rTexture* mpTexture[3] = {}; // an rTexture or an rRenderTargetTexture
    rEffectAnim* mpEffectAnim = nullptr;
    rModel* mpModel = nullptr;
    rEffectStrip* mpStrip = nullptr;
    rEffectStrip* mpDrawStrip = nullptr;
    rEffectList* mpHitList[2] = {}; // at bounces, at stops
    rVibration* mpVibration = nullptr;
    cResource* mpSoundRequest = nullptr; // an rSoundRequest
    cResource* mpGrassWind = nullptr;    // an rGrassWind
    f32 mDrawParam[3] = {0.0f, 0.0f, 5.0f};
    // Bit i: mpHitList[i] is a back reference (no reference held).
    u32 mBackReferences = 0;

private:
    // A field of a block; 0 (and the element marked BadBlock) when it lies outside the body.
    u16 fieldU16(const EffectBlock& block, u32 at);
    u32 fieldU32(const EffectBlock& block, u32 at);
    f32 fieldF32(const EffectBlock& block, u32 at);
    // A name of a block; null (and the element marked BadBlock) when it does not end inside the
    // body, or within `field` bytes.
    const char* fieldName(const EffectBlock& block, u32 at, u32 field = kNameField);
    // The name at the block-relative u16 offset at `at`; null for offset 0 or a bad name.
    const char* offsetName(const EffectBlock& block, u32 at);
    void bindTextureTriple(const EffectBlock& block, bool skipEmpty);
    void bindDrawParameters(const EffectBlock& block);
    void bindHitList(u32 slot, const char* name);
};

// True for the particle kinds 0-26 that pool ordinary particle records: every one but LensFlare (7),
// Light (10), Hit (11) and Force (24).
bool isOrdinaryParticleKind(u32 kind);
// The name at the block offset the u16 at particle-block offset 312 gives; null when it is 0 or the
// name does not end inside the body.
const char* getModelKindAnimName(const EffectBlock& particleBlock);

class rEffectList : public cResource {
    DV_DECLARE_CLASS(rEffectList)
public:
    static constexpr u32 kAttr = 22;
    static constexpr u32 kRecordPrefix = 16; // the record count, kept in front of the records

    rEffectList();
    ~rEffectList() override;

    void registerProperties(DvPropertyList* list) override;
    const char* getExt() override { return "efl"; }
    // False, keeping no body, for an empty stream, a short read, a wrong magic or version, a body
    // past the file or of 0 bytes, tables or offsets past the body (see above) and when memory runs
    // out. Binding failures are kept in the records and do not fail the load.
    bool load(DvStream* stream) override;
    // False without a body or on a short write.
    bool save(DvStream* stream) override;
    // Releases everything, fields back to the constructor's values.
    void unload() override;

    EffectDataView body() const { return EffectDataView(mpBody, mBodySize); }
    EffectBlock block(u32 offset) const { return EffectBlock(body(), offset); }
    // Entry i of the element table; false past mListNum.
    bool getElement(u32 index, EffectListElement* out) const;
    // The block word `word` of element `index` names; no block when there is none.
    EffectBlock elementBlock(u32 index, u32 word) const;
    // Entry j of the joint table (a body offset); 0 past mJointNum.
    u32 getJointBlockOffset(u32 index) const;
    // Record i (the unit-generator record is mListNum); null past mElementInfoNum.
    EffectElementInfo* getElementInfo(u32 index) const;

    u32 unitGeneratorType() const { return mListFlags & 0xFu; }
    u32 unitMoveType() const { return (mListFlags >> 4) & 0xFu; }
    u32 jointShare() const { return (mListFlags >> 8) & 0xFu; }

    u32 getResourceSize() const;
    f32 getBaseFps() const { return mBaseFps; }
    u32 getListNum() const { return mListNum; }
    u32 getJointNum() const { return mJointNum; }
    bool getJointShare() const { return jointShare() != 0; }
    u32 getUnitGeneratorType() const { return unitGeneratorType(); }
    u32 getUnitMoveType() const { return unitMoveType(); }

    f32 mBaseFps = 0.0f;
    u8* mpBody = nullptr;
    u32 mBodySize = 0;
    EffectElementInfo* mpElementInfoList = nullptr;
    u16 mListNum = 0;
    u16 mJointNum = 0;
    u16 mElementInfoNum = 0;
    u32 mJointTableOffset = 0; // mListNum x 16, which a u16 would cut short past 4095 elements
    u32 mListFlags = 1u << 8;  // joint share 1
    rEffectList* mpChildList = nullptr;
    u32 mUnitCommonOffset = 0;
    u32 mUnitDrawOffset = 0;
    u32 mUnitJointOffset = 0;
    u32 mOptionsOffset = 0;
    // mpChildList is a back reference (no reference held).
    bool mChildIsBackReference = false;

    // Resolves `slot` to the list of that name whose load is in progress on this thread, as a back
    // reference that reads null once the list is gone; false when none is in progress.
    static bool bindInProgress(const char* name, rEffectList** slot);
    // Forgets a back reference made by bindInProgress (the slot is nulled).
    static void dropBackReference(rEffectList** slot);

private:
    // Records for mListNum (+1 in unit-generator mode) elements and a zeroed body; false for a size
    // of 0 or when memory runs out.
    bool allocate(u32 size);
    void bind();
    void releaseContents();
    void resetFields();
    void releaseChild();
};
