/*
 * Loads an effect list into one body block and one array of element records bound to that body.
 * load() checks the header and list-wide offsets, sets the fields, allocates both blocks, copies
 * the body and then binds, and each of these steps relies on the one before. A list may name a
 * child list, which is loaded during bind(). Names that lead back to a list still loading become
 * back references, tracked in a table shared by all threads so that they are nulled when their
 * target is destroyed.
 */
#include "engine/effect/resource/effect_list.h"

#include "engine/app/resource/resource_manager.h"
#include "engine/core/reflection/property_accessors.h"
#include "engine/core/reflection/property_list.h"
#include "engine/core/stream/dv_stream.h"
#include "engine/effect/resource/resource_by_name.h"

#include <algorithm>
#include <mutex>
#include <new>
#include <vector>

DV_DEFINE_CLASS(rEffectList)

namespace {

constexpr u32 kListFlagsKept = 0xFFFu;
constexpr u32 kChildRecordField = 10; // options block: u16 block offset of the child-effect record

// The lists whose load is running on this thread, outermost first: a name of one of them is a
// back reference, not a new load (which would never end).
thread_local std::vector<rEffectList*> tLoading;

// Marks a list as loading for the length of a scope. Scopes nest with the recursive loads, so
// pop_back() removes the entry this one pushed. If A names B and B names A, the stack holds A, B
// when B binds, and B finds A there.
class LoadingScope {
public:
    explicit LoadingScope(rEffectList* list) { tLoading.push_back(list); }
    ~LoadingScope() { tLoading.pop_back(); }
    LoadingScope(const LoadingScope&) = delete;
    LoadingScope& operator=(const LoadingScope&) = delete;
};

// Every back reference, so that the slots are nulled when their target goes. Lists may be shared
// across threads once loaded, so the table has a lock of its own.
struct BackReference {
    // Not owned: the entry must leave the table before the target's memory does, which the
    // target's destructor sees to.
    rEffectList* target;
    // Address of the holder's mpChildList; the holder has to drop the entry before it goes, or a
    // later null would be written into freed memory.
    rEffectList** slot;
};
std::mutex gBackReferenceLock; // guards gBackReferences
std::vector<BackReference> gBackReferences;

void forgetBackReferencesTo(rEffectList* target) {
    const std::lock_guard<std::mutex> guard(gBackReferenceLock);
    std::erase_if(gBackReferences, [target](const BackReference& r) {
        if (r.target != target)
            return false;
        *r.slot = nullptr;
        return true;
    });
}

// The read-only properties are still given a setter each, one per value type, that discards the
// value.
void ignoreU32(rEffectList*, u32) {}
void ignoreF32(rEffectList*, f32) {}
void ignoreBool(rEffectList*, bool) {}

} // namespace

// Looks for `name` among the lists loading on this thread and, when found, stores a plain pointer
// in `slot` and records it in the table. No resource call is made for the target, so such a
// pointer must be given up with dropBackReference(), not with cResource::release(). False for a
// null name, one that makes no key or one that is not loading; `slot` is then untouched.
bool rEffectList::bindInProgress(const char* name, rEffectList** slot) {
    u64 key = 0;
    if (!name || !sResource::makeKey(&sDTI, name, &key))
        return false;
    for (rEffectList* list : tLoading) {
        if (list->mID != key)
            continue;
        // The lock covers the table alone; tLoading is thread-local and needs none.
        const std::lock_guard<std::mutex> guard(gBackReferenceLock);
        gBackReferences.push_back({list, slot});
        *slot = list;
        return true;
    }
    return false;
}

void rEffectList::dropBackReference(rEffectList** slot) {
    const std::lock_guard<std::mutex> guard(gBackReferenceLock);
    std::erase_if(gBackReferences, [slot](const BackReference& r) { return r.slot == slot; });
    *slot = nullptr;
}

rEffectList::rEffectList() {
    mAttr = kAttr;
}

rEffectList::~rEffectList() {
    // The list can stand on both sides of the table: releaseContents() removes its own slot as a
    // holder, and the next call nulls the slots of others that point at it.
    releaseContents();
    forgetBackReferencesTo(this);
}

void rEffectList::registerProperties(DvPropertyList* list) {
    using PT = PropertyType;
    cResource::registerProperties(list);
    // Read-only figures of the loaded list: the setters do nothing.
    const u32 attributes = attributesOf(0x810000);
    list->append(DvProperty(this, PT::U32, "mResourceSize",
                            propertyGetter<PT::U32, &rEffectList::getResourceSize>(),
                            propertySetter<PT::U32, &ignoreU32>(), attributes));
    list->append(DvProperty(this, PT::F32, "mBaseFps", propertyGetter<PT::F32, &rEffectList::getBaseFps>(),
                            propertySetter<PT::F32, &ignoreF32>(), attributes));
    list->append(DvProperty(this, PT::U32, "mListNum", propertyGetter<PT::U32, &rEffectList::getListNum>(),
                            propertySetter<PT::U32, &ignoreU32>(), attributes));
    list->append(DvProperty(this, PT::U32, "mJointNum", propertyGetter<PT::U32, &rEffectList::getJointNum>(),
                            propertySetter<PT::U32, &ignoreU32>(), attributes));
    list->append(DvProperty(this, PT::Bool, "mJointShare",
                            propertyGetter<PT::Bool, &rEffectList::getJointShare>(),
                            propertySetter<PT::Bool, &ignoreBool>(), attributes));
    list->append(DvProperty(this, PT::U32, "mUnitGeneratorType",
                            propertyGetter<PT::U32, &rEffectList::getUnitGeneratorType>(),
                            propertySetter<PT::U32, &ignoreU32>(), attributes));
    list->append(DvProperty(this, PT::U32, "mUnitMoveType",
                            propertyGetter<PT::U32, &rEffectList::getUnitMoveType>(),
                            propertySetter<PT::U32, &ignoreU32>(), attributes));
}

u32 rEffectList::getResourceSize() const {
    // The block holds the prefix in front of the records, so both are counted.
    const u32 records = mpElementInfoList ? kRecordPrefix + mElementInfoNum * sizeof(EffectElementInfo) : 0;
    return mBodySize + records + sDTI.instanceSize();
}

// False, from the index or the bounds check, when there is no such element, as in an empty list.
bool rEffectList::getElement(u32 index, EffectListElement* out) const {
    return index < mListNum && body().read(u64{index} * sizeof(EffectListElement), out);
}

// Gives an empty block for a bad index or word, and for an offset that starts outside the body, so
// callers need one test only.
EffectBlock rEffectList::elementBlock(u32 index, u32 word) const {
    EffectListElement element;
    if (word > EffectListElement::kDraw || !getElement(index, &element))
        return EffectBlock();
    const EffectBlock b = block(element.blockOffset(word));
    return b.inBody() ? b : EffectBlock();
}

// An offset of 0 stands for no block, in the table itself as well as for a bad index.
u32 rEffectList::getJointBlockOffset(u32 index) const {
    u32 offset = 0;
    if (index >= mJointNum || !body().read(u64{mJointTableOffset} + u64{index} * 4, &offset))
        return 0;
    return offset;
}

// The valid indices run to mElementInfoNum, not mListNum: with a unit generator, index mListNum is
// its record.
EffectElementInfo* rEffectList::getElementInfo(u32 index) const {
    return mpElementInfoList && index < mElementInfoNum ? &mpElementInfoList[index] : nullptr;
}

// Gives up the child by the way it was obtained. The flag decides, not the pointer, because a back
// reference may already have been nulled by its target's destructor; dropping it again then does
// no harm.
void rEffectList::releaseChild() {
    if (mChildIsBackReference)
        dropBackReference(&mpChildList);
    else if (mpChildList)
        cResource::release(mpChildList);
    mpChildList = nullptr;
    mChildIsBackReference = false;
}

void rEffectList::releaseContents() {
    if (mpElementInfoList) {
        // The records are cleared one by one because the block is then freed as raw bytes, with no
        // destructor run.
        for (u32 i = 0; i < mElementInfoNum; ++i)
            mpElementInfoList[i].clear();
        // The allocation starts kRecordPrefix bytes before the first record, so that address must
        // be handed back.
        freeEffectBlock(&sDTI, reinterpret_cast<u8*>(mpElementInfoList) - kRecordPrefix);
        mpElementInfoList = nullptr;
    }
    mElementInfoNum = 0;
    freeEffectBlock(&sDTI, mpBody);
    mpBody = nullptr;
    mBodySize = 0;
    releaseChild();
}

// Sets the header-derived fields to those of an empty list. It frees nothing, so releaseContents()
// goes first where blocks may be held.
void rEffectList::resetFields() {
    mBaseFps = 0.0f;
    mListNum = 0;
    mJointNum = 0;
    mJointTableOffset = 0;
    mListFlags = 1u << 8;
    mUnitCommonOffset = 0;
    mUnitDrawOffset = 0;
    mUnitJointOffset = 0;
    mOptionsOffset = 0;
}

void rEffectList::unload() {
    releaseContents();
    resetFields();
    mAttr = kAttr;
}

// Makes the record array and a zeroed body of `size` bytes. mListNum and the flags must be set
// beforehand, since they give the record count: 5 elements with a unit generator make 6 records. A
// size of 0 leaves the current contents alone; a later failure has already released them and may
// leave the records allocated, which load() cleans up.
bool rEffectList::allocate(u32 size) {
    if (size == 0)
        return false;
    releaseContents();
    const u32 count = mListNum + (unitGeneratorType() != 0 ? 1u : 0u);
    u8* records =
        allocateEffectBlock(&sDTI, kRecordPrefix + count * static_cast<u32>(sizeof(EffectElementInfo)));
    if (!records)
        return false;
    // The record count is stored at the start of the prefix.
    std::memcpy(records, &count, sizeof count);
    mpElementInfoList = reinterpret_cast<EffectElementInfo*>(records + kRecordPrefix);
    for (u32 i = 0; i < count; ++i)
        new (&mpElementInfoList[i]) EffectElementInfo();
    // Fits in 16 bits because checkListBody() refuses 65535 elements together with a unit
    // generator.
    mElementInfoNum = static_cast<u16>(count);
    mpBody = allocateEffectBlock(&sDTI, size);
    if (!mpBody)
        return false;
    mBodySize = size;
    return true;
}

namespace {

// Tests only where a block starts: in a 100-byte body 99 passes and 100 does not.
bool offsetInBody(u32 offset, u32 bodySize) {
    return offset < bodySize;
}

// What the list-wide structures need of the body: the element and joint tables inside it, every
// header and joint-table offset inside it, and a child-effect name that ends inside it.
bool checkListBody(const EffectListFileHeader& header, EffectDataView body) {
    // The joint table follows the element table directly, one u32 per joint. The sum is formed in
    // 64 bits so that it cannot wrap before the check.
    const u64 jointTable = u64{header.mListNum} * sizeof(EffectListElement);
    if (!body.has(0, jointTable + u64{header.mJointNum} * 4))
        return false;
    // The records are counted in a u16: a unit-generator record past 65535 elements has no number.
    if ((header.mListFlags & 0xFu) != 0 && header.mListNum == 0xFFFFu)
        return false;
    for (const u32 offset :
         {header.mUnitCommonOffset, header.mUnitDrawOffset, header.mUnitJointOffset, header.mOptionsOffset})
        if (offset != 0 && !offsetInBody(offset, body.size()))
            return false;
    for (u32 j = 0; j < header.mJointNum; ++j) {
        u32 offset = 0;
        body.read(jointTable + u64{j} * 4, &offset);
        if (offset != 0 && !offsetInBody(offset, body.size()))
            return false;
    }
    if (header.mOptionsOffset != 0) {
        const EffectBlock options(body, header.mOptionsOffset);
        u16 child = 0;
        // The field takes two bytes at offset 10 of the block: in a 100-byte body an options block
        // at 88 passes, one at 90 fails.
        if (!options.read(kChildRecordField, &child))
            return false;
        if (child != 0 && !options.text(child))
            return false;
    }
    return true;
}

} // namespace

// Replaces the contents with the file's. The old ones go first, so a failure at any point leaves
// an empty list, not the previous one. Once the body is copied the result is true: a bad element
// block only marks its record, and a child that cannot be had does not fail the load.
bool rEffectList::load(DvStream* stream) {
    // The attribute word stays: the resource manager may have marked it before the load.
    releaseContents();
    resetFields();
    const EffectFileImage file(stream);
    EffectListFileHeader header;
    if (!file.loaded() || !file.bytes().read(0, &header))
        return false;
    if (header.mMagic != kEffectListMagic || header.mVersion != kEffectListVersion)
        return false;
    // The body is taken only when the file really holds it.
    const u8* source = file.bytes().span(sizeof header, header.mBodySize);
    if (!source || header.mBodySize == 0 || !checkListBody(header, EffectDataView(source, header.mBodySize)))
        return false;
    // The fields come before allocate(), which derives the record count from them.
    mBaseFps = header.mBaseFps;
    mListNum = header.mListNum;
    mJointNum = header.mJointNum;
    mListFlags = header.mListFlags & kListFlagsKept;
    mUnitCommonOffset = header.mUnitCommonOffset;
    mUnitDrawOffset = header.mUnitDrawOffset;
    mUnitJointOffset = header.mUnitJointOffset;
    mOptionsOffset = header.mOptionsOffset;
    mJointTableOffset = u32{mListNum} * static_cast<u32>(sizeof(EffectListElement));
    if (!allocate(header.mBodySize)) {
        releaseContents();
        resetFields();
        return false;
    }
    std::memcpy(mpBody, source, mBodySize);
    {
        // The scope must be open around bind(), so that a child naming this list finds it instead
        // of loading it again.
        const LoadingScope loading(this);
        bind();
    }
    return true;
}

// Points the records at their blocks in the body and gets the child list. The body must be in
// place already. It may run again, as each record is cleared and the old child released before new
// ones are set.
void rEffectList::bind() {
    if (!mpElementInfoList)
        return;
    for (u32 i = 0; i < mListNum; ++i) {
        EffectElementInfo& record = mpElementInfoList[i];
        record.clear();
        EffectListElement element;
        // The result needs no test: checkListBody() has made sure that the whole element table
        // lies in the body.
        getElement(i, &element);
        // A block that starts outside the body makes only its element unusable.
        for (u32 word = 0; word < 4; ++word)
            if (!block(element.blockOffset(word)).inBody())
                record.mStatus |= EffectElementStatus::BadBlock;
        // The other blocks of a marked element are not bound either, even if they are good.
        if (!record.isUsable())
            continue;
        record.bindCommonBlock(block(element.blockOffset(EffectListElement::kCommon)));
        record.bindDrawBlock(block(element.blockOffset(EffectListElement::kDraw)),
                             element.tag(EffectListElement::kDraw) & 0xFu);
        record.bindParticleBlock(block(element.blockOffset(EffectListElement::kParticle)),
                                 element.tag(EffectListElement::kParticle));
    }
    // There is a record past the elements only when allocate() counted one for the unit generator;
    // it has no particle block to bind.
    if (mListNum < mElementInfoNum) {
        EffectElementInfo& record = mpElementInfoList[mListNum];
        record.clear();
        record.bindCommonBlock(block(mUnitCommonOffset));
        record.bindDrawBlock(block(mUnitDrawOffset), unitMoveType());
    }
    releaseChild();
    if (mOptionsOffset != 0) {
        const EffectBlock options = block(mOptionsOffset);
        u16 child = 0;
        options.read(kChildRecordField, &child);
        const char* name = child != 0 ? options.text(child) : nullptr;
        // An empty name passes the load check and means no child.
        if (name && *name) {
            // Asked before the resource manager, since a list still loading has to be caught here.
            if (bindInProgress(name, &mpChildList)) {
                mChildIsBackReference = true;
            } else {
                mpChildList = static_cast<rEffectList*>(loadResourceByName(&sDTI, name));
            }
        }
    }
}

// Writes the header rebuilt from the fields and the body as it is kept, in one write. False
// without a body, without memory for the image or on a short write.
bool rEffectList::save(DvStream* stream) {
    // The limit keeps the sum below from wrapping to a block too small for the copies.
    if (!mpBody || mBodySize > 0xFFFFFFFFu - sizeof(EffectListFileHeader))
        return false;
    const u32 total = sizeof(EffectListFileHeader) + mBodySize;
    EffectScratch file(total);
    if (!file.bytes())
        return false;
    // Zeroed first, so that a field not assigned below would go out as 0.
    EffectListFileHeader header{};
    header.mMagic = kEffectListMagic;
    header.mVersion = kEffectListVersion;
    header.mBodySize = mBodySize;
    header.mBaseFps = mBaseFps;
    header.mListNum = mListNum;
    header.mJointNum = mJointNum;
    header.mListFlags = mListFlags & kListFlagsKept;
    header.mUnitCommonOffset = mUnitCommonOffset;
    header.mUnitDrawOffset = mUnitDrawOffset;
    header.mUnitJointOffset = mUnitJointOffset;
    header.mOptionsOffset = mOptionsOffset;
    std::memcpy(file.bytes(), &header, sizeof header);
    std::memcpy(file.bytes() + sizeof header, mpBody, mBodySize);
    return writeAll(stream, file.bytes(), total);
}
