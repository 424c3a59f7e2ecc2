// The bind records of an effect list's elements: which resources each block names, by kind and
// vertex type, and the status bits a name that cannot be had leaves.
#include "engine/app/input/vibration_resource.h"
#include "engine/effect/resource/effect_anim.h"
#include "engine/effect/resource/effect_list.h"
#include "engine/effect/resource/effect_list_layout.h"
#include "engine/effect/resource/effect_strip.h"
#include "engine/effect/resource/resource_by_name.h"
#include "engine/model/base/model_resource.h"
#include "engine/render/device/render_target_texture.h"
#include "engine/render/device/texture_resource.h"

namespace {

// The particle kinds the binding tells apart.
namespace GeneratorKind {
// These values are the ones stored in an element's particle tag, so they are file data:
// renumbering one would send existing lists to the wrong case in bindParticleBlock.
constexpr u32 Billboard = 0;
constexpr u32 Polyline = 1;
constexpr u32 Polygon = 2;
constexpr u32 Texline = 3;
constexpr u32 Line = 4;
constexpr u32 Model = 5;
constexpr u32 PrimModel = 6;
constexpr u32 LensFlare = 7;
constexpr u32 MassBillboard = 8;
constexpr u32 Filter = 9;
constexpr u32 Light = 10;
constexpr u32 Hit = 11;
constexpr u32 Polyline2 = 12;
constexpr u32 Texline2 = 13;
constexpr u32 Line2 = 14;
constexpr u32 PolygonStrip = 15;
constexpr u32 Custom = 16;
constexpr u32 ClothPolygon = 17;
constexpr u32 Adhesion = 18;
constexpr u32 BillboardStrip = 19;
constexpr u32 SizeBillboard = 20;
constexpr u32 LightShaft = 21;
constexpr u32 Point = 22;
constexpr u32 AxisPolygon = 23;
constexpr u32 Force = 24;
constexpr u32 Node = 25;
constexpr u32 Trail = 26;
constexpr u32 Last = Trail;
} // namespace GeneratorKind

// Null counts as empty here. fieldName and offsetName return null for a bad name after marking
// BadBlock, so callers that test with isEmpty skip the bind without losing the error.
bool isEmpty(const char* name) {
    return name == nullptr || *name == 0;
}

// Takes over the reference of a resource found or loaded for `slot`.
template <class T> void take(T*& slot, cResource* resource) {
    slot = static_cast<T*>(resource);
}

// Being a non-template, this overload wins for a plain cResource* slot, such as the sound request.
// The template below relies on that: its call with a cResource* ends here instead of recursing
// into itself.
void release(cResource*& slot) {
    if (slot)
        cResource::release(slot);
    slot = nullptr;
}
template <class T> void release(T*& slot) {
    // A T*& cannot bind to a cResource*&, so the release works on a converted copy, and the
    // caller's own slot has to be nulled separately.
    cResource* base = slot;
    release(base);
    slot = nullptr;
}

} // namespace

bool isOrdinaryParticleKind(u32 kind) {
    return kind <= GeneratorKind::Last && kind != GeneratorKind::LensFlare && kind != GeneratorKind::Light &&
           kind != GeneratorKind::Hit && kind != GeneratorKind::Force;
}

// Null stands for both "no animation" (offset 0) and "bad offset or name", and nothing is marked.
// A caller that must tell them apart reads the offset itself, as the Model case of
// bindParticleBlock does.
const char* getModelKindAnimName(const EffectBlock& particleBlock) {
    u16 offset = 0;
    if (!particleBlock.read(ParticleBlock::kModelAnimName, &offset) || offset == 0)
        return nullptr;
    return particleBlock.text(offset);
}

EffectElementInfo::EffectElementInfo() = default;

f32 EffectElementInfo::getTextureInvWidth() const {
    for (const rTexture* texture : mpTexture)
        if (texture)
            return texture->mInvWidth;
    return 0.0f;
}

// Walks the slots in the same order as getTextureInvWidth, so both values come from the same
// texture.
f32 EffectElementInfo::getTextureInvHeight() const {
    for (const rTexture* texture : mpTexture)
        if (texture)
            return texture->mInvHeight;
    return 0.0f;
}

// The bind methods only OR bits into mStatus, so a failure bit survives a later successful rebind
// until this runs. A cleared record reads as usable although it holds nothing.
void EffectElementInfo::clear() {
    mStatus = 0;
    mTraits = 0;
    for (rTexture*& texture : mpTexture)
        release(texture);
    release(mpEffectAnim);
    release(mpModel);
    release(mpStrip);
    release(mpDrawStrip);
    for (u32 i = 0; i < 2; ++i) {
        // A back reference never took a reference, so releasing it would give up one that belongs
        // to somebody else. It is forgotten through its slot instead.
        if (mBackReferences & (1u << i))
            rEffectList::dropBackReference(&mpHitList[i]);
        else
            release(mpHitList[i]);
    }
    mBackReferences = 0;
    release(mpVibration);
    release(mpSoundRequest);
    release(mpGrassWind);
}

// The field readers never stop the binding: a failed read yields 0 and sets BadBlock, which alone
// makes the element unusable. Callers can therefore carry on with the 0 without checking.
u16 EffectElementInfo::fieldU16(const EffectBlock& block, u32 at) {
    u16 value = 0;
    if (!block.read(at, &value))
        mStatus |= EffectElementStatus::BadBlock;
    return value;
}

u32 EffectElementInfo::fieldU32(const EffectBlock& block, u32 at) {
    u32 value = 0;
    if (!block.read(at, &value))
        mStatus |= EffectElementStatus::BadBlock;
    return value;
}

f32 EffectElementInfo::fieldF32(const EffectBlock& block, u32 at) {
    f32 value = 0.0f;
    if (!block.read(at, &value))
        mStatus |= EffectElementStatus::BadBlock;
    return value;
}

const char* EffectElementInfo::fieldName(const EffectBlock& block, u32 at, u32 field) {
    const char* name = block.text(at, field);
    if (!name)
        mStatus |= EffectElementStatus::BadBlock;
    return name;
}

// Two reads that can each fail: the u16 offset, then the text it leads to. Offset 0 means the name
// is absent and marks nothing. The text has no fixed field here, so it is bounded only by the end
// of the body.
const char* EffectElementInfo::offsetName(const EffectBlock& block, u32 at) {
    const u16 offset = fieldU16(block, at);
    return offset != 0 ? fieldName(block, offset, 0xFFFFFFFFu) : nullptr;
}

void EffectElementInfo::bindTexture(const char* name, u32 slot) {
    // The slot also shifts status bits: slot 3 would index past mpTexture, and TextureFailed0 << 3
    // is 0x8, the bit of EffectAnimFailed.
    if (slot > 2)
        return;
    // Only slot 0 is mandatory. An empty name there sets NoTexture0, which lies in UnusableMask;
    // empty names in slots 1 and 2 leave no trace.
    if (isEmpty(name)) {
        if (slot == 0)
            mStatus |= EffectElementStatus::NoTexture0;
        return;
    }
    release(mpTexture[slot]);
    DvDTI* target = &rRenderTargetTexture::sDTI;
    // Loaded textures first, then loaded render targets, then a texture file, then a target file.
    if (cResource* found = lookUpResourceByName(&rTexture::sDTI, name)) {
        take(mpTexture[slot], found);
    } else if (cResource* found = lookUpResourceByName(target, name)) {
        take(mpTexture[slot], found);
        // Records which slots hold render targets. For slot 1 the bit is 0x02000000, above
        // UnusableMask, so it informs without making the element unusable.
        mStatus |= EffectElementStatus::RenderTarget0 << slot;
    } else if (cResource* loaded = loadResourceByName(&rTexture::sDTI, name)) {
        take(mpTexture[slot], loaded);
    } else if (cResource* loaded = loadResourceByName(target, name)) {
        take(mpTexture[slot], loaded);
        mStatus |= EffectElementStatus::RenderTarget0 << slot;
    } else {
        // A failure in any slot makes the element unusable. Slot 0 sets 0x1 and also NoTexture0,
        // while slot 2 sets just 0x4.
        mStatus |= EffectElementStatus::TextureFailed0 << slot;
        if (slot == 0)
            mStatus |= EffectElementStatus::NoTexture0;
    }
}

// An empty name is an error here (EffectAnimEmpty is in UnusableMask). Kinds for which the
// animation is optional must test the name before calling.
void EffectElementInfo::bindEffectAnim(const char* name) {
    release(mpEffectAnim);
    if (isEmpty(name))
        mStatus |= EffectElementStatus::EffectAnimEmpty;
    else if (!(mpEffectAnim = static_cast<rEffectAnim*>(loadResourceByName(&rEffectAnim::sDTI, name))))
        mStatus |= EffectElementStatus::EffectAnimFailed;
}

void EffectElementInfo::bindModel(const char* name) {
    release(mpModel);
    if (isEmpty(name))
        mStatus |= EffectElementStatus::ModelEmpty;
    else if (!(mpModel = static_cast<rModel*>(loadResourceByName(&rModel::sDTI, name))))
        mStatus |= EffectElementStatus::ModelFailed;
}

void EffectElementInfo::bindDrawStrip(const char* name) {
    release(mpDrawStrip);
    if (isEmpty(name))
        mStatus |= EffectElementStatus::DrawStripEmpty;
    else if (!(mpDrawStrip = static_cast<rEffectStrip*>(loadResourceByName(&rEffectStrip::sDTI, name))))
        mStatus |= EffectElementStatus::DrawStripFailed;
}

void EffectElementInfo::bindGrassWind(const char* name) {
    release(mpGrassWind);
    // The class is found by its name at run time, and the result stays a plain cResource*, so no
    // cast is needed.
    if (isEmpty(name))
        mStatus |= EffectElementStatus::GrassWindEmpty;
    else if (!(mpGrassWind = loadResourceByName(findResourceClass("rGrassWind"), name)))
        mStatus |= EffectElementStatus::GrassWindFailed;
}

// Lists can name each other. If A's element names B and B names A, B is loaded while A's load is
// still running; B then gets a back reference to A. Counted references both ways would keep the
// pair alive for good.
void EffectElementInfo::bindHitList(u32 slot, const char* name) {
    if (mBackReferences & (1u << slot))
        rEffectList::dropBackReference(&mpHitList[slot]);
    else
        release(mpHitList[slot]);
    // Cleared before the new bind, so that a list loaded normally below is later released rather
    // than dropped as a back reference.
    mBackReferences &= ~(1u << slot);
    if (rEffectList::bindInProgress(name, &mpHitList[slot])) {
        mBackReferences |= 1u << slot;
        return;
    }
    mpHitList[slot] = static_cast<rEffectList*>(loadResourceByName(&rEffectList::sDTI, name));
    if (!mpHitList[slot])
        mStatus |= slot == 0 ? EffectElementStatus::BounceListFailed : EffectElementStatus::StopListFailed;
}

// All three names are optional: an offset of 0 or an empty text binds nothing and sets no status.
// A name that is given but cannot be loaded makes the element unusable.
void EffectElementInfo::bindCommonBlock(const EffectBlock& block) {
    if (!block.exists())
        return;
    if (const char* name = offsetName(block, CommonBlock::kStripName); !isEmpty(name)) {
        release(mpStrip);
        if (!(mpStrip = static_cast<rEffectStrip*>(loadResourceByName(&rEffectStrip::sDTI, name))))
            mStatus |= EffectElementStatus::StripFailed;
    }
    if (const char* name = offsetName(block, CommonBlock::kVibrationName); !isEmpty(name)) {
        release(mpVibration);
        if (!(mpVibration = static_cast<rVibration*>(loadResourceByName(&rVibration::sDTI, name))))
            mStatus |= EffectElementStatus::VibrationFailed;
    }
    if (const char* name = offsetName(block, CommonBlock::kSoundRequestName); !isEmpty(name)) {
        release(mpSoundRequest);
        if (!(mpSoundRequest = loadResourceByName(findResourceClass("rSoundRequest"), name)))
            mStatus |= EffectElementStatus::SoundRequestFailed;
    }
}

void EffectElementInfo::bindDrawBlock(const EffectBlock& block, u32 vertexType) {
    if (!block.exists() || vertexType > DrawBlock::kLastBoundVertexType)
        return;
    // For this vertex type the strip is required: an empty name still reaches bindDrawStrip, which
    // sets DrawStripEmpty.
    if (vertexType == DrawBlock::kStripVertexType)
        if (const char* name = fieldName(block, DrawBlock::kStripName))
            bindDrawStrip(name);
    const u16 subOffset = fieldU16(block, DrawBlock::kSubBlock);
    if (subOffset == 0)
        return;
    // Offsets inside the sub-block count from its own start. With the draw block at 1000 and
    // subOffset 160, the sub-block is at 1160; the bounce offset is read at 1188, and a value of
    // 40 there puts the name at 1200.
    const EffectBlock sub = block.sub(subOffset);
    if (!sub.exists()) {
        mStatus |= EffectElementStatus::BadBlock;
        return;
    }
    const u32 records[2] = {DrawBlock::kBounceRecord, DrawBlock::kStopRecord};
    for (u32 slot = 0; slot < 2; ++slot)
        if (const char* name = offsetName(sub, records[slot]); !isEmpty(name))
            bindHitList(slot, name);
    // Set for a sub-block that exists, even if it names no hit list.
    mTraits |= EffectElementTrait::VertexSubBlock;
}

void EffectElementInfo::bindTextureTriple(const EffectBlock& block, bool skipEmpty) {
    for (u32 slot = 0; slot < 3; ++slot) {
        // The fields start at 112, 176 and 240, and the third ends at 304, where kAnimName begins.
        const char* name = fieldName(block, ParticleBlock::kTextures + kNameField * slot);
        // skipEmpty matters for slot 0, where an empty name passed to bindTexture would make the
        // element unusable.
        if (!name || (skipEmpty && *name == 0))
            continue;
        bindTexture(name, slot);
    }
}

void EffectElementInfo::bindDrawParameters(const EffectBlock& block) {
    // The first two are stored in thousandths: 1500 becomes 1.5, and the largest u16 gives 65.535.
    // The third is a plain float. Kinds that never come here keep the values the record already
    // had.
    mDrawParam[0] = static_cast<f32>(fieldU16(block, ParticleBlock::kDrawParam0)) * 0.001f;
    mDrawParam[1] = static_cast<f32>(fieldU16(block, ParticleBlock::kDrawParam1)) * 0.001f;
    mDrawParam[2] = fieldF32(block, ParticleBlock::kDrawParam2);
    if (fieldU32(block, ParticleBlock::kDrawFlags) & ParticleBlock::kFlag400)
        mTraits |= EffectElementTrait::ParticleFlag400;
}

void EffectElementInfo::bindParticleBlock(const EffectBlock& block, u32 kind) {
    if (!block.exists() || kind > GeneratorKind::Last)
        return;
    // The polygon-like kinds: an animation only when named, the three textures, the parameters.
    auto bindPolygonLike = [&] {
        const char* anim = fieldName(block, ParticleBlock::kAnimName);
        if (!isEmpty(anim))
            bindEffectAnim(anim);
        bindTextureTriple(block, false);
        bindDrawParameters(block);
    };
    switch (kind) {
    case GeneratorKind::Billboard:
    case GeneratorKind::Texline:
    case GeneratorKind::Texline2:
    case GeneratorKind::BillboardStrip:
    case GeneratorKind::SizeBillboard:
    case GeneratorKind::LightShaft:
        // These kinds cannot draw without their animation.
        if (const char* anim = fieldName(block, ParticleBlock::kAnimName))
            bindEffectAnim(anim);
        bindTextureTriple(block, false);
        bindDrawParameters(block);
        break;
    case GeneratorKind::Adhesion:
        // Apart from this trait, the kind binds exactly as the polygon-like ones below.
        mTraits |= EffectElementTrait::Adhesion;
        bindPolygonLike();
        break;
    case GeneratorKind::Polyline:
    case GeneratorKind::Polygon:
    case GeneratorKind::Polyline2:
    case GeneratorKind::PolygonStrip:
    case GeneratorKind::ClothPolygon:
    case GeneratorKind::AxisPolygon:
    case GeneratorKind::Trail:
        bindPolygonLike();
        break;
    case GeneratorKind::Line:
    case GeneratorKind::Line2:
    case GeneratorKind::Point:
        break;
    case GeneratorKind::Model:
        if (const char* name = fieldName(block, ParticleBlock::kModelName))
            bindModel(name);
        // Read here to separate "no animation" from a bad one: once the offset is nonzero, a null
        // from getModelKindAnimName can only mean a bad name. An unreadable offset is marked by
        // fieldU16 and then skipped as 0.
        if (fieldU16(block, ParticleBlock::kModelAnimName) != 0) {
            if (const char* anim = getModelKindAnimName(block))
                bindEffectAnim(anim);
            else
                mStatus |= EffectElementStatus::BadBlock;
        }
        break;
    case GeneratorKind::PrimModel: {
        // Only the low four bits choose the shape: 0x13 gives 3 and binds, 0x12 gives 2 and binds
        // nothing.
        const u32 shape = fieldU32(block, ParticleBlock::kPrimShape) & 0xFu;
        if (shape == 1 || shape == 3 || shape == 5)
            bindPolygonLike();
        break;
    }
    case GeneratorKind::LensFlare:
        if (const char* anim = fieldName(block, ParticleBlock::kLensFlareAnim))
            bindEffectAnim(anim);
        if (const char* texture = fieldName(block, ParticleBlock::kLensFlareTexture))
            bindTexture(texture, 0);
        break;
    case GeneratorKind::MassBillboard:
        // Unlike Node, which reads the same two fields, this kind needs its animation: an empty
        // name makes the element unusable.
        if (const char* anim = fieldName(block, ParticleBlock::kNodeAnim))
            bindEffectAnim(anim);
        if (const char* texture = fieldName(block, ParticleBlock::kNodeTexture))
            bindTexture(texture, 0);
        break;
    case GeneratorKind::Filter: {
        u8 mode = 0;
        if (!block.read(ParticleBlock::kFilterMode, &mode))
            mStatus |= EffectElementStatus::BadBlock;
        // The name is read in every mode, so one that does not end in its field marks the element
        // even when the texture is not wanted. In mode 0 an empty name is allowed and leaves no
        // status.
        const char* texture = fieldName(block, ParticleBlock::kFilterTexture);
        if (mode == 0 && !isEmpty(texture))
            bindTexture(texture, 0);
        break;
    }
    case GeneratorKind::Light:
        mTraits |= EffectElementTrait::Light;
        break;
    case GeneratorKind::Hit:
        // Undoes the trait bindDrawBlock sets, so it has an effect only when the draw block was
        // bound first. Hit lists bound there stay.
        mTraits &= ~EffectElementTrait::VertexSubBlock;
        break;
    case GeneratorKind::Custom: {
        const char* anim = fieldName(block, ParticleBlock::kAnimName);
        if (!isEmpty(anim))
            bindEffectAnim(anim);
        // Empty texture names are skipped, so this kind stays usable without a texture in slot 0.
        bindTextureTriple(block, true);
        bindDrawParameters(block);
        break;
    }
    case GeneratorKind::Force:
        // The grass wind is required: an empty name sets GrassWindEmpty. The trait is set whether
        // or not the bind succeeds.
        if (const char* name = fieldName(block, ParticleBlock::kGrassWindName))
            bindGrassWind(name);
        mTraits |= EffectElementTrait::Force;
        break;
    case GeneratorKind::Node: {
        const char* anim = fieldName(block, ParticleBlock::kNodeAnim);
        if (!isEmpty(anim))
            bindEffectAnim(anim);
        if (const char* texture = fieldName(block, ParticleBlock::kNodeTexture))
            bindTexture(texture, 0);
        break;
    }
    default:
        break;
    }
}
