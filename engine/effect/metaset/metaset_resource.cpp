#include "engine/effect/metaset/metaset_resource.h"

#include "engine/app/unit/unit.h"
#include "engine/app/unit/unit_manager.h"
#include "engine/core/containers/dv_array.h"
#include "engine/core/reflection/property_list.h"
#include "engine/core/stream/dv_stream.h"
#include "engine/core/stream/stream_reader.h"
#include "engine/core/stream/stream_writer.h"
#include "engine/effect/metaset/metaset_property_data.h"
#include "engine/effect/resource/effect_file.h"

#include <cstring>

DV_DEFINE_CLASS(rMetaSet)

namespace {

constexpr u32 kMetaSetStreamBuffer = 4096;
constexpr u32 kMetaSetCrcStart = 0xFFFFFFFFu;

u32 metaSetNameCrc(const char* name) {
    return crc32Update(name ? name : "", kMetaSetCrcStart);
}

} // namespace

rMetaSet::rMetaSet() {
    mAttr = kAttr;
}

rMetaSet::~rMetaSet() {
    releaseImage();
}

void rMetaSet::releaseImage() {
    freeEffectBlock(&sDTI, mpImage);
    mpImage = nullptr;
    mObjectNum = 0;
    mFileSize = 0;
}

bool rMetaSet::load(DvStream* stream) {
    releaseImage();
    const u32 size = stream ? stream->getSize() : 0;
    if (size < sizeof(MetaSetFileHeader))
        return false;
    u8* image = allocateEffectBlock(&sDTI, size);
    if (!image)
        return false;
    u32 got;
    {
        StreamReader reader(stream, kMetaSetStreamBuffer);
        got = reader.read(image, size);
    }
    MetaSetFileHeader header;
    std::memcpy(&header, image, sizeof header);
    // The offset table is the one thing every creator walks: it has to be there.
    const bool fits = got == size && header.mMagic == kMetaSetMagic && header.mZero == 0 &&
                      u64{header.mObjectNum} * 4 <= size - sizeof header;
    if (!fits) {
        freeEffectBlock(&sDTI, image);
        return false;
    }
    mpImage = image;
    mFileSize = size;
    mObjectNum = header.mObjectNum;
    return true;
}

bool rMetaSet::save(DvStream* stream) {
    if (!mpImage || !stream)
        return false;
    StreamWriter writer(stream, kMetaSetStreamBuffer, 1);
    writer.write(mpImage, mFileSize);
    writer.flush();
    return !writer.hasFailed();
}

u32 rMetaSet::wordAt(u32 offset) const {
    u32 value = 0;
    if (mpImage && u64{offset} + 4 <= mFileSize)
        std::memcpy(&value, mpImage + offset, sizeof value);
    return value;
}

u32 rMetaSet::recordOffset(u32 index) const {
    return index < mObjectNum ? wordAt(sizeof(MetaSetFileHeader) + index * 4) : 0;
}

bool rMetaSet::readRecordHead(u32 offset, MetaSetRecordHead* head) const {
    if (!mpImage || u64{offset} + sizeof *head > mFileSize)
        return false;
    std::memcpy(head, mpImage + offset, sizeof *head);
    const u64 tables = (u64{head->mPropertyNum} + head->mInnerNum) * 4;
    return tables <= mFileSize - offset - sizeof *head;
}

bool rMetaSet::isUnit(const DvObject* object) {
    return object && object->isKindOf(&cUnit::sDTI);
}

void rMetaSet::addUnit(DvObject* object, u32 moveLine) {
    if (isUnit(object) && sUnit::mpInstance)
        sUnit::mpInstance->add(moveLine, static_cast<cUnit*>(object), 0, 0);
}

DvObject* rMetaSet::createFromRecord(const MetaSetRecordHead& head) const {
    DvDTI* dti = DvDTI::findById(head.mClassId);
    return dti ? dti->newInstance() : nullptr;
}

void rMetaSet::createAutoObjects(DvArray* objects) {
    if (!mpImage || !objects)
        return;
    if (objects->getCapacity() < mObjectNum)
        objects->reserve(mObjectNum);
    // Every object exists before any value is written, so references resolve both ways; element k
    // always belongs to record k.
    for (u32 i = 0; i < mObjectNum; ++i) {
        MetaSetRecordHead head;
        DvObject* object = nullptr;
        if (readRecordHead(recordOffset(i), &head) && head.mFirstWord != 0)
            object = createFromRecord(head);
        objects->push(object);
    }
    for (u32 i = 0; i < mObjectNum; ++i) {
        MetaSetRecordHead head;
        DvObject* object = objects->getAt(i);
        if (!object || !readRecordHead(recordOffset(i), &head) || head.mFirstWord == 0)
            continue;
        applyRecord(object, recordOffset(i), objects);
        addUnit(object, head.mMoveLine);
    }
}

DvObject* rMetaSet::createObjectByKeyA(u32 key, bool addToUnits) {
    for (u32 i = 0; i < mObjectNum; ++i) {
        MetaSetRecordHead head;
        if (!readRecordHead(recordOffset(i), &head) || head.mKeyA != key)
            continue;
        DvObject* object = createFromRecord(head);
        if (!object)
            return nullptr;
        applyRecord(object, recordOffset(i), nullptr);
        if (addToUnits)
            addUnit(object, head.mMoveLine);
        return object;
    }
    return nullptr;
}

void rMetaSet::createObjectsByKeyB(DvArray* out, u32 key, bool addToUnits) {
    for (u32 i = 0; i < mObjectNum; ++i) {
        MetaSetRecordHead head;
        if (!readRecordHead(recordOffset(i), &head) || head.mKeyB != key)
            continue;
        DvObject* object = createFromRecord(head);
        if (!object)
            continue;
        applyRecord(object, recordOffset(i), nullptr);
        if (addToUnits)
            addUnit(object, head.mMoveLine);
        if (out)
            out->push(object);
    }
}

void rMetaSet::applyRecord(DvObject* object, u32 record, DvArray* objects) {
    applyRecordOnPath(object, record, objects, nullptr, 0);
}

void rMetaSet::applyRecordOnPath(DvObject* object, u32 record, DvArray* objects, const u32* path, u32 depth) {
    MetaSetRecordHead head;
    if (!object || !readRecordHead(record, &head))
        return;
    // An inner record that leads back to one above it would never end.
    for (u32 i = 0; i < depth; ++i) {
        if (path[i] == record)
            return;
    }
    DvPropertyList list;
    object->registerProperties(&list);
    const u32 tables = record + sizeof head;
    for (u32 i = 0; i < head.mPropertyNum; ++i)
        applyPropertyRecord(&list, wordAt(tables + i * 4), objects);
    if (head.mInnerNum == 0 || depth >= kMaxInnerDepth)
        return;
    u32 innerPath[kMaxInnerDepth + 1];
    for (u32 i = 0; i < depth; ++i)
        innerPath[i] = path[i];
    innerPath[depth] = record;
    for (u32 i = 0; i < head.mInnerNum; ++i) {
        const u32 inner = wordAt(tables + (head.mPropertyNum + i) * 4);
        MetaSetRecordHead innerHead;
        if (!readRecordHead(inner, &innerHead))
            continue;
        for (DvProperty* entry = list.first(); entry; entry = entry->mpNewer) {
            if (entry->type() != static_cast<u32>(PropertyType::Class) ||
                metaSetNameCrc(entry->mName) != innerHead.mFirstWord)
                continue;
            entry->mIndex = 0;
            if (DvObject* embedded = entry->getObject())
                applyRecordOnPath(embedded, inner, objects, innerPath, depth + 1);
            break;
        }
    }
}

void rMetaSet::applyPropertyRecord(DvPropertyList* list, u32 record, DvArray* objects) {
    MetaSetPropertyHead head;
    if (!list || !mpImage || u64{record} + sizeof head > mFileSize)
        return;
    std::memcpy(&head, mpImage + record, sizeof head);
    const u32 dataAt = record + sizeof head;
    const MetaSetValueLayout* layout = metaSetValueLayout(head.mType);
    // The file's resource words name no resource: the property keeps what it has.
    if (!layout || head.mType == kMetaSetResourceType || head.mDataSize > mFileSize - dataAt ||
        u64{head.mCount} * layout->fileBytes > head.mDataSize)
        return;
    for (DvProperty* entry = list->first(); entry; entry = entry->mpNewer) {
        if (entry->type() != head.mType)
            continue;
        const bool countFits = entry->isArray() ? entry->getCount() == head.mCount : head.mCount == 1;
        if (!countFits || metaSetNameCrc(entry->mName) != head.mNameCrc)
            continue;
        cMetaSetPropertyData value("", head.mType, head.mCount, mpImage + dataAt, head.mDataSize);
        value.setOwnerArray(objects);
        value.applyTo(*entry);
        return;
    }
}
