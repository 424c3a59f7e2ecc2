/*
 * Loads a 2D effect resource, keeps its body as one block of memory and binds the resources that
 * the body names. load() checks the header and sizes, allocate() makes room for the element
 * records and the body, and bind() then reads names out of the body and loads what they refer to.
 * Each element record holds its own references and status bits, so one element that fails to bind
 * does not fail the load. The body must stay in place while the resource is in use, because
 * element words are read from it on demand. releaseContents() undoes all of this and is shared by
 * reload, unload, failed allocation and destruction.
 */
#include "engine/effect/e2d/e2d_resource.h"

#include "engine/core/reflection/property_accessors.h"
#include "engine/core/reflection/property_list.h"
#include "engine/core/stream/dv_stream.h"
#include "engine/effect/resource/effect_anim.h"
#include "engine/effect/resource/resource_by_name.h"
#include "engine/model/base/model_resource.h"
#include "engine/render/device/render_target_texture.h"
#include "engine/render/device/texture_resource.h"

#include <new>

DV_DEFINE_CLASS(rEffect2D)

namespace {

bool isEmptyE2DName(const char* name) {
    return name == nullptr || *name == 0;
}

// Takes the pointer by reference and nulls it, so releasing the same slot twice does no harm.
template <class T> void releaseE2DSlot(T*& slot) {
    if (slot)
        cResource::release(slot);
    slot = nullptr;
}

void ignoreE2DU32(rEffect2D*, u32) {}

// The element table and what it needs of the body: the body must hold it whole.
bool e2dTableFits(u32 listNum, EffectDataView body) {
    // The product is formed in 64 bits; in 32 bits a huge element count could wrap to a small size
    // and pass the test.
    return body.has(rEffect2D::kElementTableAt, u64{listNum} * rEffect2D::kElementEntrySize);
}

} // namespace

// mpEffectAnim holds either an effect animation or a model, depending on the element type. The
// class is checked before the cast, so asking for the wrong one gives null.
rEffectAnim* Effect2DElementInfo::effectAnim() const {
    return mpEffectAnim && mpEffectAnim->isKindOf(&rEffectAnim::sDTI)
               ? static_cast<rEffectAnim*>(mpEffectAnim)
               : nullptr;
}

rModel* Effect2DElementInfo::model() const {
    return mpEffectAnim && mpEffectAnim->isKindOf(&rModel::sDTI) ? static_cast<rModel*>(mpEffectAnim)
                                                                 : nullptr;
}

// Drops the record's references and status but leaves the record itself usable, so bindElement()
// can fill it again.
void Effect2DElementInfo::clear() {
    mStatus = 0;
    for (rTexture*& texture : mpTexture)
        releaseE2DSlot(texture);
    releaseE2DSlot(mpEffectAnim);
}

rEffect2D::rEffect2D() {
    mAttr = kAttr;
}

rEffect2D::~rEffect2D() {
    releaseContents();
}

void rEffect2D::registerProperties(DvPropertyList* list) {
    using PT = PropertyType;
    cResource::registerProperties(list);
    // Read-only figures of the loaded effect: the setters do nothing.
    const u32 attributes = attributesOf(0x810000);
    list->append(DvProperty(this, PT::U32, "mResourceSize",
                            propertyGetter<PT::U32, &rEffect2D::getResourceSize>(),
                            propertySetter<PT::U32, &ignoreE2DU32>(), attributes));
    list->append(DvProperty(this, PT::U32, "mListNum", propertyGetter<PT::U32, &rEffect2D::getListNum>(),
                            propertySetter<PT::U32, &ignoreE2DU32>(), attributes));
}

// Counts the body, the element records with their prefix, and the object itself; bound textures,
// animations and models are not included.
u32 rEffect2D::getResourceSize() const {
    const u32 records = mpElementInfoList
                            ? kRecordPrefix + mElementInfoNum * static_cast<u32>(sizeof(Effect2DElementInfo))
                            : 0;
    return mBodySize + records + sDTI.instanceSize();
}

// Returns 0 for an index or word out of range, which bindElement() takes as an element without a
// block.
u32 rEffect2D::elementWord(u32 index, u32 word) const {
    u32 value = 0;
    if (index >= mListNum || word > kMotionWord)
        return 0;
    body().read(kElementTableAt + u64{index} * kElementEntrySize + 4 * word, &value);
    return value;
}

Effect2DElementInfo* rEffect2D::getElementInfo(u32 index) const {
    return mpElementInfoList && index < mElementInfoNum ? &mpElementInfoList[index] : nullptr;
}

// Drops all references before freeing the records that hold them. mListNum is left alone on
// purpose, as allocate() calls this first and then sizes the new records by it.
void rEffect2D::releaseContents() {
    for (rRenderTargetTexture*& target : mpRenderTarget)
        releaseE2DSlot(target);
    for (rTexture*& texture : mpTexture)
        releaseE2DSlot(texture);
    mRenderTargetNum = 0;
    if (mpElementInfoList) {
        for (u32 i = 0; i < mElementInfoNum; ++i)
            mpElementInfoList[i].clear();
        // The allocation starts kRecordPrefix bytes before the first record, so the pointer has to
        // be moved back to free it.
        freeEffectBlock(&sDTI, reinterpret_cast<u8*>(mpElementInfoList) - kRecordPrefix);
        mpElementInfoList = nullptr;
    }
    mElementInfoNum = 0;
    freeEffectBlock(&sDTI, mpBody);
    mpBody = nullptr;
    mBodySize = 0;
}

void rEffect2D::unload() {
    releaseContents();
    mBaseFps = 0.0f;
    mListNum = 0;
    mAttr = kAttr;
}

// Expects mListNum to be set already. On failure it leaves neither records nor body behind.
bool rEffect2D::allocate(u32 size) {
    if (size == 0)
        return false;
    releaseContents();
    if (mListNum != 0) {
        // Computed in 64 bits, so a count whose records would need more than a 32-bit size is
        // refused instead of wrapping.
        const u64 bytes = kRecordPrefix + u64{mListNum} * sizeof(Effect2DElementInfo);
        u8* records = bytes <= 0xFFFFFFFFu ? allocateEffectBlock(&sDTI, static_cast<u32>(bytes)) : nullptr;
        if (!records)
            return false;
        std::memcpy(records, &mListNum, sizeof mListNum);
        mpElementInfoList = reinterpret_cast<Effect2DElementInfo*>(records + kRecordPrefix);
        // The block is raw memory, so each record is constructed in place before anything reads or
        // clears it.
        for (u32 i = 0; i < mListNum; ++i)
            new (&mpElementInfoList[i]) Effect2DElementInfo();
        mElementInfoNum = mListNum;
    }
    mpBody = allocateEffectBlock(&sDTI, size);
    if (!mpBody) {
        // Gives back the element records made above, so no half-built state remains.
        releaseContents();
        return false;
    }
    mBodySize = size;
    return true;
}

bool rEffect2D::load(DvStream* stream) {
    // The attribute word stays: the resource manager may have marked it before the load.
    releaseContents();
    mBaseFps = 0.0f;
    mListNum = 0;
    const EffectFileImage file(stream);
    Effect2DFileHeader header;
    if (!file.loaded() || !file.bytes().read(0, &header))
        return false;
    if (header.mMagic != kEffect2DMagic || header.mVersion != kEffect2DVersion)
        return false;
    // The body is taken only when the file really holds it, and the element table only when the
    // body does.
    const u8* source = file.bytes().span(sizeof header, header.mBodySize);
    // An empty body is refused here as well, before any member takes a value from the header.
    if (!source || header.mBodySize == 0 ||
        !e2dTableFits(header.mListNum, EffectDataView(source, header.mBodySize)))
        return false;
    // These must be set before allocate(), which takes the number of records from mListNum.
    mBaseFps = header.mBaseFps;
    mListNum = header.mListNum;
    if (!allocate(header.mBodySize)) {
        mBaseFps = 0.0f;
        mListNum = 0;
        return false;
    }
    // The file image is local to this function, so the body needs its own copy before bind() reads
    // names from it.
    std::memcpy(mpBody, source, mBodySize);
    bind();
    return true;
}

// Loads the effect's shared render targets and textures, then each element's own. Old references
// are released slot by slot first, so binding again does not leak them.
void rEffect2D::bind() {
    const EffectDataView data = body();
    mRenderTargetNum = 0;
    for (u32 slot = 0; slot < 3; ++slot) {
        releaseE2DSlot(mpRenderTarget[slot]);
        const char* name = data.text(kRenderTargetNamesAt + kNameField * slot, kNameField);
        if (isEmptyE2DName(name))
            continue;
        mpRenderTarget[slot] =
            static_cast<rRenderTargetTexture*>(loadResourceByName(&rRenderTargetTexture::sDTI, name));
        // Counts the targets that really loaded, not the names given.
        if (mpRenderTarget[slot])
            ++mRenderTargetNum;
    }
    for (u32 slot = 0; slot < 3; ++slot) {
        releaseE2DSlot(mpTexture[slot]);
        const char* name = data.text(kTextureNamesAt + kNameField * slot, kNameField);
        if (!isEmptyE2DName(name))
            mpTexture[slot] = static_cast<rTexture*>(loadResourceByName(&rTexture::sDTI, name));
    }
    if (!mpElementInfoList)
        return;
    for (u32 i = 0; i < mElementInfoNum; ++i)
        bindElement(mpElementInfoList[i], i);
}

// Binds one element according to its type. Problems are noted in mStatus instead of being
// returned, and types outside the two handled groups bind nothing and set no status.
void rEffect2D::bindElement(Effect2DElementInfo& record, u32 index) {
    record.clear();
    // The low 8 bits are the type, the upper 24 the block's offset in the body: 0x00012003 is type
    // 3 at offset 0x120. Any word below 256 has offset 0 and means there is no block.
    const u32 word = elementWord(index, kParticleWord);
    if (word < 256)
        return;
    const u32 type = word & 0xFFu;
    const u64 block = word >> 8;
    if (block >= mBodySize) {
        record.mStatus |= Effect2DStatus::BadBlock;
        return;
    }
    // Every name the type reads must end inside the body and within its field; an element with
    // one that does not binds nothing.
    const EffectDataView data = body();
    const char* names[4] = {};
    u32 nameCount = 0;
    if (type <= kLastAnimType) {
        names[0] = data.text(block + kParticleAnimNameAt, kNameField);
        for (u32 slot = 0; slot < 3; ++slot)
            names[1 + slot] = data.text(block + kParticleTextureNamesAt + kNameField * slot, kNameField);
        nameCount = 4;
    } else if (type == kModelType) {
        names[0] = data.text(block + kParticleModelNameAt, kNameField);
        nameCount = 1;
    }
    // All names are checked before the first load, so a bad one leaves no partial binding; it also
    // makes the later reads of the first character valid.
    for (u32 n = 0; n < nameCount; ++n)
        if (!names[n]) {
            record.mStatus |= Effect2DStatus::BadBlock;
            return;
        }
    if (type <= kLastAnimType) {
        if (*names[0] == 0)
            record.mStatus |= Effect2DStatus::EffectAnimEmpty;
        else if (!(record.mpEffectAnim = loadResourceByName(&rEffectAnim::sDTI, names[0])))
            record.mStatus |= Effect2DStatus::EffectAnimFailed;
        // Element textures are plain textures: a render target of the name does not stand in.
        bool anyBound = false;
        for (u32 slot = 0; slot < 3; ++slot) {
            const char* name = names[1 + slot];
            if (*name == 0)
                continue;
            record.mpTexture[slot] = static_cast<rTexture*>(loadResourceByName(&rTexture::sDTI, name));
            // Each slot has its own failure bit: a failed load in slot 2 sets TextureFailed0 << 2.
            // An empty name is skipped and sets none.
            if (record.mpTexture[slot])
                anyBound = true;
            else
                record.mStatus |= Effect2DStatus::TextureFailed0 << slot;
        }
        // Set when all three names are empty as well as when every named texture failed.
        if (!anyBound)
            record.mStatus |= Effect2DStatus::NoTexture;
    } else if (type == kModelType) {
        // The model shares the mpEffectAnim pointer; model() and effectAnim() tell the two apart
        // by class.
        if (*names[0] == 0)
            record.mStatus |= Effect2DStatus::ModelEmpty;
        else if (!(record.mpEffectAnim = loadResourceByName(&rModel::sDTI, names[0])))
            record.mStatus |= Effect2DStatus::ModelFailed;
    }
}

// Writes the same magic and version that load() checks, followed by the body as it is held in
// memory.
bool rEffect2D::save(DvStream* stream) {
    const Effect2DFileHeader header{kEffect2DMagic, kEffect2DVersion, mBodySize,
                                    mListNum,       mBaseFps,         {0, 0, 0}};
    return saveEffectFile(stream, header, mpBody, mBodySize);
}
