/*
 * Loads a keyframed timeline from a binary file and plays it on live objects. The resource half
 * reads the file into one buffer and checks its offsets and indices once, so that playback can
 * follow them without further tests. The playing half keeps one record per track, in the same
 * order, and on each move creates or finds the objects, binds properties on them by name, writes
 * the values for the current frame and then advances the frame. Tracks refer to each other by
 * index, and a track that cannot be bound is retired by clearing its track pointer until the
 * records are rebuilt.
 */
#include "engine/app/scheduler/scheduler.h"

#include "engine/app/resource/resource_manager.h"
#include "engine/app/shell/main_system.h"
#include "engine/app/unit/unit_manager.h"
#include "engine/core/memory/allocator.h"
#include "engine/core/reflection/property_accessors.h"
#include "engine/core/reflection/property_list.h"
#include "engine/core/stream/dv_stream.h"
#include "engine/core/text/dv_string.h"

#include <algorithm>
#include <cmath>
#include <cstring>

DV_DEFINE_CLASS(rScheduler)
DV_DEFINE_CLASS(uScheduler)
DV_DEFINE_CLASS(uSchedulerEdit)

DvObject* uScheduler::spObjectRoot = nullptr;

namespace {

constexpr u32 kSchedulerResourceAttr = ResourceAttr::Native;

// Walks up the parent chain, so a class counts as deriving from itself and a null class derives
// from nothing.
bool schedulerClassDerives(const DvDTI* dti, const DvDTI* base) {
    for (; dti != nullptr; dti = dti->parent())
        if (dti == base)
            return true;
    return false;
}

// Bytes of one value of a value track; 0 for tracks without values.
u32 schedulerValueSize(u8 type) {
    switch (type) {
    case SchedulerTrackType::Integer:
    case SchedulerTrackType::Float:
    case SchedulerTrackType::ObjectRef:
    case SchedulerTrackType::Resource:
    case SchedulerTrackType::String:
    case SchedulerTrackType::Event:
        return 4;
    case SchedulerTrackType::Vector:
        return 16;
    case SchedulerTrackType::Bool:
        return 1;
    case SchedulerTrackType::Matrix:
        return 64;
    default:
        return 0;
    }
}

bool schedulerHasName(u8 type) {
    return type == 1 || type == 2 || type == 3 || (type >= 5 && type <= 14);
}

// A range test, so it depends on the value types staying contiguous in the enumeration from
// Integer to Matrix.
bool schedulerIsValueTrack(u8 type) {
    return type >= SchedulerTrackType::Integer && type <= SchedulerTrackType::Matrix;
}

bool schedulerIsBindingTrack(u8 type) {
    return type >= SchedulerTrackType::SubObject && type <= SchedulerTrackType::Matrix;
}

// The text at `offset` when it and its NUL lie below `size`.
const char* schedulerTextAt(const u8* data, u32 size, u64 offset) {
    // The offset is 64-bit so that adding the pool start to a 32-bit file offset cannot wrap back
    // into range. The test also keeps the subtraction below from underflowing.
    if (offset >= size)
        return nullptr;
    const void* nul = std::memchr(data + offset, 0, size - offset);
    return nul ? reinterpret_cast<const char*>(data + offset) : nullptr;
}

// Compares against the space left instead of adding offset and length, which could overflow. With
// a size of 100, offset 96 takes 4 bytes but not 5, and offset 100 still accepts an empty range.
bool schedulerRangeFits(u64 offset, u64 bytes, u32 size) {
    return offset <= size && bytes <= size - offset;
}

// Copies the bytes instead of casting the pointer, because offsets from the file are not checked
// for alignment.
u32 schedulerReadU32(const u8* p) {
    u32 v;
    std::memcpy(&v, p, 4);
    return v;
}
f32 schedulerReadF32(const u8* p) {
    f32 v;
    std::memcpy(&v, p, 4);
    return v;
}

// Cubic from v1 at t = 0 to v2 at t = 1, with each end's slope being half the difference of its
// neighbours. The values 0, 10, 20, 30 at t = 0.5 give both slopes as 10, cancel the cubic and
// square terms, and yield 15.
f32 schedulerCatmullRom(f32 v0, f32 v1, f32 v2, f32 v3, f32 t) {
    const f32 m1 = (v2 - v0) * 0.5f;
    const f32 m2 = (v3 - v1) * 0.5f;
    return (2.0f * v1 - 2.0f * v2 + m1 + m2) * t * t * t + (3.0f * v2 - 3.0f * v1 - 2.0f * m1 - m2) * t * t +
           m1 * t + v1;
}

} // namespace

// ---- rScheduler ----

rScheduler::rScheduler() {
    mAttr = kSchedulerResourceAttr;
}

rScheduler::~rScheduler() {
    freeData();
}

// Also cleans up after a load that stopped halfway, so empty resource slots and a null buffer are
// accepted. The tracks go before the buffer because their names, keys and values point into it.
void rScheduler::freeData() {
    for (SchedulerTrack& track : mTracks)
        for (cResource* resource : track.mResources)
            if (resource)
                cResource::release(resource);
    mTracks.clear();
    if (mpData)
        freeToOwner(getClassAllocator(&sDTI), mpData);
    mpData = nullptr;
}

// Replaces the current content even when the new load fails: the old data is freed first, and any
// later failure leaves the resource empty, not half filled.
bool rScheduler::load(DvStream* stream) {
    freeData();
    const u32 size = stream->getSize();
    if (size < sizeof(SchedulerFileHeader))
        return false;
    u8* data = static_cast<u8*>(getClassAllocator(&sDTI)->allocate(size, 16));
    if (!data)
        return false;
    // Stored before the checks because resolveTracks works on the member, and freeData can then
    // free the buffer if one of them fails.
    mpData = data;
    if (stream->read(data, size) != size || std::memcmp(header().mMagic, kSchedulerMagic, 4) != 0 ||
        header().mVersion != kSchedulerVersion || !resolveTracks(size)) {
        freeData();
        return false;
    }
    return true;
}

// Turns file offsets into pointers and rejects whatever playback would otherwise read out of
// bounds. A false return may leave some tracks filled and resources held, which load clears
// through freeData.
bool rScheduler::resolveTracks(u32 size) {
    const SchedulerFileHeader& head = header();
    const u32 count = head.mTrackCount;
    // The count is widened before multiplying, so a huge track count cannot wrap to a small table
    // size.
    if (!schedulerRangeFits(sizeof(SchedulerFileHeader), u64(count) * sizeof(SchedulerFileTrack), size))
        return false;
    // Index 0 means that there is no marker track, so the first track can never serve as one.
    if (head.mMarkerTrack != 0 && head.mMarkerTrack >= count)
        return false;
    const u64 pool = head.mPoolOffset;
    mTracks.resize(count);
    for (u32 i = 0; i < count; ++i) {
        SchedulerTrack& track = mTracks[i];
        track.mpFile = reinterpret_cast<const SchedulerFileTrack*>(mpData + sizeof(SchedulerFileHeader) +
                                                                   i * sizeof(SchedulerFileTrack));
        const SchedulerFileTrack& file = *track.mpFile;
        const u8 type = file.mType;
        if (schedulerHasName(type)) {
            track.mpName = schedulerTextAt(mpData, size, pool + file.mNameOffset);
            if (!track.mpName)
                return false;
        }
        if (type == SchedulerTrackType::Unit || type == SchedulerTrackType::Object) {
            // An unknown class does not fail the load. The track keeps a null class, and playback
            // retires it on the first attempt to create or find its object.
            track.mpClass = DvDTI::findById(file.mClassOrIndex);
            // A unit track of a class that is no unit would hand an object to the unit manager.
            if (type == SchedulerTrackType::Unit && !schedulerClassDerives(track.mpClass, &cUnit::sDTI))
                track.mpClass = nullptr;
        }
        // For these tracks the field is the index of the parent track, which bindProperty uses on
        // the records without a check. For unit tracks the same field is a move line, so it is not
        // limited here.
        if (schedulerIsBindingTrack(type) && file.mLineOrParent >= count)
            return false;
        const bool isMarker = head.mMarkerTrack != 0 && i == head.mMarkerTrack;
        // The marker track needs only key frames, so its keys are resolved even when its type
        // carries no values.
        if (schedulerIsValueTrack(type) || isMarker) {
            if (!schedulerRangeFits(file.mKeyOffset, u64(file.mKeyCount) * 4, size))
                return false;
            track.mpKeys = mpData + file.mKeyOffset;
        }
        if (!schedulerIsValueTrack(type))
            continue;
        // One value per key, so the key count sizes both arrays.
        if (!schedulerRangeFits(file.mValueOffset, u64(file.mKeyCount) * schedulerValueSize(type), size))
            return false;
        track.mpValues = mpData + file.mValueOffset;
        if (type == SchedulerTrackType::ObjectRef) {
            // Each value is a track index that evaluateTrack uses directly on the records, so one
            // bad index rejects the whole file.
            for (u32 k = 0; k < file.mKeyCount; ++k)
                if (schedulerReadU32(track.mpValues + 4 * k) >= count)
                    return false;
        } else if (type == SchedulerTrackType::String) {
            track.mTexts.assign(file.mKeyCount, nullptr);
            // Offset 0 leaves the text null, which evaluateTrack writes as an empty string.
            for (u32 k = 0; k < file.mKeyCount; ++k) {
                const u32 offset = schedulerReadU32(track.mpValues + 4 * k);
                if (offset == 0)
                    continue;
                track.mTexts[k] = schedulerTextAt(mpData, size, pool + offset);
                if (!track.mTexts[k])
                    return false;
            }
        } else if (type == SchedulerTrackType::Resource) {
            track.mResources.assign(file.mKeyCount, nullptr);
            for (u32 k = 0; k < file.mKeyCount; ++k) {
                const u32 offset = schedulerReadU32(track.mpValues + 4 * k);
                if (offset == 0)
                    continue;
                // A resource entry in the pool is a 4-byte class id followed directly by the path,
                // hence the separate check of the id and the + 4 for the text.
                if (!schedulerRangeFits(pool + offset, 4, size))
                    return false;
                const char* path = schedulerTextAt(mpData, size, pool + offset + 4);
                if (!path)
                    return false;
                DvDTI* dti = DvDTI::findById(schedulerReadU32(mpData + pool + offset));
                // An unknown class or an absent resource manager leaves the slot null and the load
                // still succeeds; the key then writes a null resource.
                if (dti && sResource::mpInstance)
                    track.mResources[k] = sResource::mpInstance->create(dti, path, ResourceLoadFlag::LoadNow);
            }
        }
    }
    return true;
}

// ---- uScheduler ----

uScheduler::~uScheduler() {
    // A unit is deleted after its kill, which already let go of the made units; otherwise the manager
    // is tearing down and may have deleted them before this one.
    mRecords.clear();
    mUnitTracks.clear();
    if (mpScheduler)
        cResource::release(mpScheduler);
    mpScheduler = nullptr;
}

void uScheduler::registerProperties(DvPropertyList* list) {
    using PT = PropertyType;
    cUnit::registerProperties(list);
    // Goes through accessors and not the field, so that writing the property takes the reference
    // and rebuilds the records as setScheduler does.
    list->append(DvProperty(this, "mpScheduler", "resource",
                            propertyGetter<PT::Custom, &uScheduler::schedulerRef>(),
                            propertySetter<PT::Custom, &uScheduler::setSchedulerRef>()));
    list->append(DvProperty(this, PT::U32, "Frame", propertyGetter<PT::U32, &uScheduler::readFrame>(),
                            propertySetter<PT::U32, &uScheduler::writeFrame>(), attributesOf(0x800006)));
    list->append(DvProperty(this, PT::F32, "FrameF", propertyGetter<PT::F32, &uScheduler::getFrame>(),
                            propertySetter<PT::F32, &uScheduler::setFrame>(), attributesOf(0x80000c)));
    list->append(DvProperty(this, "mSpeed", PT::F32, 0, &mSpeed));
    list->append(DvProperty(this, "mPause", PT::Bool, 0, &mPause));
    list->append(DvProperty(this, "mLoop", PT::Bool, 0, &mLoop));
    list->append(DvProperty(this, "mFloorFrame", PT::Bool, attributesOf(0x10003), &mFloorFrame));
    list->append(DvProperty::makeStructural(this, PT::Group, "Marker Control", attributesOf(0x60019)));
    list->append(DvProperty(this, PT::U32, "mMarkerNo", propertyGetter<PT::U32, &uScheduler::getMarkerNo>(),
                            propertySetter<PT::U32, &uScheduler::setMarkerNo>(), attributesOf(0x800006)));
    list->append(DvProperty(this, PT::F32, "mMarkerFrame",
                            propertyGetter<PT::F32, &uScheduler::getMarkerFrame>(),
                            propertySetter<PT::F32, &uScheduler::setMarkerFrame>(), attributesOf(0x80000c)));
    list->append(DvProperty(this, "mMarkerAdjust", PT::Bool, 0, &mMarkerAdjust));
    list->append(DvProperty::makeStructural(this, PT::Group, "UnitList", attributesOf(0x60019)));
    // The array index counts unit tracks only, not all tracks; mUnitTracks maps it to the record.
    list->append(DvProperty(this, PT::ClassRef, "mpUnitList",
                            propertyGetter<PT::ClassRef, &uScheduler::readUnitList>(),
                            propertySetter<PT::ClassRef, &uScheduler::writeUnitList>(),
                            attributesOf(0xb10002), propertyCountGetter<&uScheduler::unitListCount>()));
}

// The pointer is put in storage supplied by the caller, and no reference is added for it.
cResource** uScheduler::schedulerRef(cResource** scratch) const {
    *scratch = mpScheduler;
    return scratch;
}

// A resource of another type casts to null and therefore clears the current scheduler.
void uScheduler::setSchedulerRef(cResource* const& resource) {
    setScheduler(dynamic_cast<rScheduler*>(resource));
}

DvObject* uScheduler::readUnitList(u32 index) {
    return getUnitOfTrack(index);
}

// Replaces the object a unit track drives. An index past the end is ignored, and an object that is
// not a unit stores null, which makes the next update create a fresh unit.
void uScheduler::writeUnitList(DvObject* object, u32 index) {
    if (index < mUnitTracks.size())
        mRecords[mUnitTracks[index]].mpObject = dynamic_cast<cUnit*>(object);
}

cUnit* uScheduler::getUnitOfTrack(u32 unitTrack) const {
    if (unitTrack >= mUnitTracks.size())
        return nullptr;
    // The static cast holds because unit track records only receive objects of classes derived
    // from cUnit, or the result of the dynamic cast in writeUnitList.
    return static_cast<cUnit*>(mRecords[mUnitTracks[unitTrack]].mpObject);
}

void uScheduler::setFrame(f32 frame) {
    if (mpScheduler)
        mFrame = frame;
}

// Setting the same scheduler again restarts playback with new records but leaves the reference
// count alone.
void uScheduler::setScheduler(rScheduler* scheduler) {
    if (scheduler != mpScheduler) {
        // The new reference is taken before the old one is dropped, so the incoming resource stays
        // alive if the outgoing one was holding it.
        if (scheduler)
            cResource::addRef(scheduler);
        if (mpScheduler)
            cResource::release(mpScheduler);
        mpScheduler = scheduler;
    }
    mFrame = 0.0f;
    // A value below frame 0 makes the first move count as a change and lets a trigger key at frame
    // 0 fire.
    mPreviousFrame = -1.0f;
    buildTracks();
}

// Records must stay parallel to the resource's tracks, since parent and object references are used
// as indices into them.
void uScheduler::buildTracks() {
    // Units made for the previous timeline are killed whatever mKillCreatedUnits says, because the
    // records that track them are about to go.
    releaseTracks(true);
    if (!mpScheduler)
        return;
    const u32 count = mpScheduler->getTrackCount();
    mRecords.resize(count);
    for (u32 i = 0; i < count; ++i) {
        const SchedulerTrack* track = mpScheduler->getTrack(i);
        mRecords[i].mpTrack = track;
        mRecords[i].mTypeAndKey = track->type();
        if (track->type() == SchedulerTrackType::Unit)
            mUnitTracks.push_back(i);
    }
}

void uScheduler::releaseTracks(bool killUnits) {
    // Must run before the records are cleared, as the unit list holds only indices into them. The
    // qualified call bypasses virtual dispatch, so an override of kill in the unit's class is not
    // run.
    if (mKillCreatedUnits || killUnits)
        for (u32 index : mUnitTracks)
            if (cUnit* unit = static_cast<cUnit*>(mRecords[index].mpObject))
                unit->cUnit::kill();
    mRecords.clear();
    mUnitTracks.clear();
}

// A fixed unit ignores the request entirely and keeps its records. Otherwise the made units die
// along with this one only if mKillCreatedUnits is set.
void uScheduler::kill() {
    if (getFix())
        return;
    if (getBeFlag() == kBeCreated || getBeFlag() == kBeAlive)
        setBeFlag(kBeKill);
    releaseTracks(false);
}

// Applies the current frame first and advances afterwards, so the starting frame is shown before
// time moves on.
void uScheduler::move() {
    if (!mpScheduler)
        return;
    // Refreshed from the resource on each move, so a value written through the property lasts only
    // until the next one.
    mFloorFrame = mpScheduler->getFloorFlag();
    // With the frame unchanged, as when paused, units and bindings are still maintained but no
    // values are written, so a trigger does not fire again.
    if (mFrame == mPreviousFrame) {
        update(false);
    } else {
        update(true);
        mPreviousFrame = mFrame;
    }
    if (!mPause)
        mFrame += mSpeed * mDeltaTime;
    // Any overshoot is dropped when looping: with an end of 100, stepping from 99.5 to 100.5
    // restarts at 0, not at 0.5.
    const f32 end = static_cast<f32>(mpScheduler->getFrameCount());
    if (mSpeed < 0.0f && mFrame < 0.0f) {
        mFrame = mLoop ? end : 0.0f;
    } else if (mFrame >= end) {
        if (mLoop) {
            mFrame = 0.0f;
            // Puts the previous frame before the start again, so that keys at frame 0 trigger on
            // every loop.
            mPreviousFrame = -1.0f;
        } else {
            mFrame = end;
        }
    }
}

// Visits tracks in file order. A child placed after its parent can bind in the same pass, while
// one placed before it has to wait for a later update.
void uScheduler::update(bool changed) {
    if (!mpScheduler)
        return;
    f32 f = mFrame;
    f32 p = mPreviousFrame;
    // Both ends are floored so that the interval tested for trigger keys is made of whole frames
    // too.
    if (mFloorFrame) {
        f = std::floor(f);
        p = std::floor(p);
    }
    if (mMarkerAdjust)
        f = adjustToMarker(f);
    for (TrackRecord& record : mRecords) {
        if (!record.mpTrack)
            continue;
        switch (record.mpTrack->type()) {
        case SchedulerTrackType::Unit:
            updateUnitTrack(record);
            break;
        case SchedulerTrackType::Object:
            // Searched for once: the object is then kept, or the track is retired if nothing
            // matched.
            if (!record.mpObject)
                bindObjectTrack(record);
            break;
        // The object is read again on every update, so child tracks follow when the property
        // starts to refer to another object.
        case SchedulerTrackType::SubObject:
            if (bindProperty(record))
                record.mpObject = record.mProperty.getObject();
            break;
        default:
            // Binding comes before the test of changed, so a property gets bound even while the
            // frame stands still; its value is written once the frame moves.
            if (schedulerIsValueTrack(record.mpTrack->type()) && bindProperty(record) && changed)
                evaluateTrack(record, static_cast<s32>(f), f, p);
            break;
        }
    }
}

// Keeps one living unit per track. A unit that has died is replaced here, and the rest of the
// upkeep starts with the update after its creation.
void uScheduler::updateUnitTrack(TrackRecord& record) {
    const SchedulerFileTrack& file = *record.mpTrack->mpFile;
    sUnit* manager = sUnit::mpInstance;
    cUnit* unit = static_cast<cUnit*>(record.mpObject);
    const bool hasGroups = file.mGroupLow != 0 || file.mGroupHigh != 0;
    if (!unit || !unit->isAlive()) {
        record.mpObject = nullptr;
        DvObject* made =
            record.mpTrack->mpClass && manager ? record.mpTrack->mpClass->newInstance() : nullptr;
        unit = static_cast<cUnit*>(made);
        // A missing manager also yields a null unit, so the manager is never dereferenced when
        // absent. On failure the track is retired, which prevents a new attempt on each update.
        if (!unit || !manager->add(file.mLineOrParent, unit)) {
            delete unit;
            record.mpTrack = nullptr;
            return;
        }
        if (hasGroups)
            manager->joinGroups(unit, file.mGroupLow, file.mGroupHigh);
        record.mpObject = unit;
        return;
    }
    // Made units copy this scheduler's draw flag on each update, overriding what was set on them
    // directly.
    unit->setDrawEnable((getFlags() & kFlagDrawEnable) != 0);
    // Puts the unit back on the line named in the file if it has been moved to another.
    if (manager && unit->getMoveLine() != file.mLineOrParent) {
        manager->remove(unit);
        manager->add(file.mLineOrParent, unit);
    }
    if (manager && hasGroups)
        manager->joinGroups(unit, file.mGroupLow, file.mGroupHigh);
}

// Takes the first object in the root's property list that is of the track's class; the track's
// name plays no part. The root is spObjectRoot when set, otherwise the main system.
void uScheduler::bindObjectTrack(TrackRecord& record) {
    DvObject* root = spObjectRoot ? spObjectRoot : static_cast<DvObject*>(sMain::spInstance);
    const DvDTI* dti = record.mpTrack->mpClass;
    if (root && dti) {
        DvPropertyList list;
        root->registerProperties(&list);
        for (DvProperty* entry = list.first(); entry; entry = entry->mpNewer) {
            if (entry->propertyType() != PropertyType::ClassRef &&
                entry->propertyType() != PropertyType::Class)
                continue;
            DvObject* object = entry->getObject();
            if (object && object->isKindOf(dti)) {
                record.mpObject = object;
                break;
            }
        }
        list.clear();
    }
    if (!record.mpObject)
        record.mpTrack = nullptr;
}

// Looks the property up only when the parent object differs from the one bound before, as listing
// properties on each update would be wasteful. A parent that is still null keeps the track alive
// for another try, whereas a parent lacking the property retires it.
bool uScheduler::bindProperty(TrackRecord& record) {
    const SchedulerFileTrack& file = *record.mpTrack->mpFile;
    DvObject* parent = mRecords[file.mLineOrParent].mpObject;
    if (parent && parent != record.mpPropertyOwner) {
        DvPropertyList list;
        parent->registerProperties(&list);
        // An exact match of type and name is preferred; the name alone is the fallback when the
        // type differs.
        DvProperty* entry = list.find(static_cast<u32>(file.mPropertyType), record.mpTrack->mpName);
        if (!entry)
            entry = list.findByName(record.mpTrack->mpName);
        if (entry) {
            record.mProperty = *entry;
            // The copy outlives the temporary list, so its links must not lead back into it.
            record.mProperty.mpNewer = nullptr;
            record.mProperty.mpOlder = nullptr;
            // For bound tracks this field is the array element to write, not a class id.
            if (record.mProperty.isArray())
                record.mProperty.mIndex = file.mClassOrIndex;
            record.mpPropertyOwner = parent;
        }
        list.clear();
        if (!entry) {
            record.mpTrack = nullptr;
            return false;
        }
    }
    return record.mpPropertyOwner != nullptr;
}

// Finds the last key at or before frame n and writes its value according to the key's mode. Here f
// is the frame used for blending and p the previous one, used only for triggers.
void uScheduler::evaluateTrack(TrackRecord& record, s32 n, f32 f, f32 p) {
    const SchedulerTrack& track = *record.mpTrack;
    const u32 count = track.keyCount();
    if (count == 0)
        return;
    const u8* keys = track.mpKeys;
    auto frameOf = [&](u32 i) {
        return static_cast<s64>(schedulerKeyFrame(schedulerReadU32(keys + 4 * (i))));
    };
    // The search resumes from the key found last time, which is cheap in forward play, and
    // restarts from 0 after a jump back. With keys at 0, 10 and 30, frame 12 finds index 1; going
    // back to 5 resets to 0 and stays there.
    u32 h = std::min(record.keyIndex(), count - 1);
    if (frameOf(h) > n)
        h = 0;
    while (h + 1 < count && frameOf(h + 1) <= n)
        ++h;
    record.setKeyIndex(h);

    const f32 k = static_cast<f32>(frameOf(h));
    const u32 mode = schedulerKeyMode(schedulerReadU32(keys + 4 * (h)));
    if (mode > SchedulerKeyMode::Spline)
        return;
    // Fires when the key was crossed since the previous frame or is hit exactly. A key at 10 fires
    // going from 9.5 to 10.5 but not again at 11.5; in backward play only an exact hit fires.
    if (mode == SchedulerKeyMode::Trigger && !((p < k && k <= f) || k == f))
        return;
    // Ahead of the first key the index is still 0, so nothing is written and the property keeps
    // its own value.
    if (k > mFrame)
        return;
    const bool last = h + 1 >= count;
    // The next key lies beyond n, so the divisor is not zero even if several keys share a frame;
    // the last of those is the one in use. Keys at 10 and 20 with f = 12.5 give 0.25, which blends
    // 4 and 8 into 5.
    const f32 t = last ? 0.0f : (f - k) / (static_cast<f32>(frameOf(h + 1)) - k);
    const bool counter = mode == SchedulerKeyMode::Counter || mode == SchedulerKeyMode::Counter4;
    const bool linear = !last && mode == SchedulerKeyMode::Linear;
    const bool spline = !last && mode == SchedulerKeyMode::Spline;
    const u8* values = track.mpValues;
    DvProperty& property = record.mProperty;

    switch (track.type()) {
    // Counter modes add the whole frames since the key: a value of 5 keyed at 10 becomes 8 at
    // frame 13. Spline keys blend linearly here, and the result is truncated, so halfway from 4 to
    // 7 gives 5.
    case SchedulerTrackType::Integer: {
        auto value = [&](u32 i) { return static_cast<s32>(schedulerReadU32(values + 4 * i)); };
        if (counter)
            property.setFromInteger(value(h) + n - static_cast<s32>(frameOf(h)));
        else if (linear || spline)
            property.setFromInteger(static_cast<s32>((1.0f - t) * static_cast<f32>(value(h)) +
                                                     t * static_cast<f32>(value(h + 1))));
        else
            property.setFromInteger(value(h));
        break;
    }
    case SchedulerTrackType::Float:
    case SchedulerTrackType::Vector: {
        const u32 components = track.type() == SchedulerTrackType::Float ? 1 : 4;
        auto value = [&](u32 i, u32 c) { return schedulerReadF32(values + 4 * (components * i + c)); };
        f32 out[4] = {};
        for (u32 c = 0; c < components; ++c) {
            if (counter) {
                out[c] = value(h, c) + (f - k);
            } else if (linear) {
                out[c] = (1.0f - t) * value(h, c) + t * value(h + 1, c);
            } else if (spline) {
                // At either end of the track the missing neighbour is replaced by the nearest
                // key's value.
                const f32 before = h > 0 ? value(h - 1, c) : value(h, c);
                const f32 after = h + 2 < count ? value(h + 2, c) : value(h + 1, c);
                out[c] = schedulerCatmullRom(before, value(h, c), value(h + 1, c), after, t);
            } else {
                out[c] = value(h, c);
            }
        }
        if (components == 1)
            property.setFromFloat(out[0]);
        else
            property.setFromVector(Vector4{out[0], out[1], out[2], out[3]});
        break;
    }
    // Only linear keys blend, element by element; the other modes hold the key's matrix.
    case SchedulerTrackType::Matrix: {
        auto element = [&](u32 i, u32 e) { return schedulerReadF32(values + 64 * i + 4 * e); };
        Matrix44 m;
        f32 cells[16];
        for (u32 e = 0; e < 16; ++e)
            cells[e] = linear ? (1.0f - t) * element(h, e) + t * element(h + 1, e) : element(h, e);
        std::memcpy(&m, cells, sizeof(cells));
        property.setMatrix(m);
        break;
    }
    case SchedulerTrackType::Bool:
        // Only the lowest bit of the stored byte counts.
        property.setU8(values[h] & 1u);
        break;
    case SchedulerTrackType::ObjectRef: {
        // Track index 0 stands for no object. The pointer comes from the target's record, so it is
        // null while that track has nothing bound.
        const u32 target = schedulerReadU32(values + 4 * h);
        DvObject* object = target != 0 ? mRecords[target].mpObject : nullptr;
        property.setObject(object);
        break;
    }
    case SchedulerTrackType::Resource: {
        cResource* resource = track.mResources[h];
        if (property.isAccessor()) {
            cResource* held = nullptr;
            alignas(16) u8 scratch[64];
            if (const void* current = property.accessorGet(scratch))
                std::memcpy(&held, current, sizeof(held));
            // The setter is called only on a real change, so side effects such as the restart in
            // setSchedulerRef do not occur for each frame a key is held.
            if (held != resource)
                property.accessorSet(&resource);
        } else if (void* field = property.elementAddress()) {
            cResource* held = nullptr;
            std::memcpy(&held, field, sizeof(held));
            if (held == resource)
                break;
            // A plain field owns one reference, so the new resource is retained before the old one
            // is released and the pointer replaced.
            if (resource)
                cResource::addRef(resource);
            if (held)
                cResource::release(held);
            std::memcpy(field, &resource, sizeof(resource));
        }
        break;
    }
    case SchedulerTrackType::String:
        property.setString(DvString(track.mTexts[h] ? track.mTexts[h] : ""));
        break;
    case SchedulerTrackType::Event:
        // The count has to be in place before the event fires. Unless the key is in Trigger mode,
        // the event fires on every evaluated frame while the key is current.
        property.setCount(schedulerReadU32(values + 4 * h));
        property.fireEvent();
        break;
    default:
        break;
    }
}

// Yields a zero count whenever there are no usable markers, so callers test the count and not the
// pointer.
const u8* uScheduler::markerKeys(u32* count) const {
    *count = 0;
    if (!mpScheduler || mpScheduler->getMarkerTrack() == 0)
        return nullptr;
    const SchedulerTrack* track = mpScheduler->getTrack(mpScheduler->getMarkerTrack());
    if (!track || !track->mpKeys)
        return nullptr;
    *count = track->keyCount();
    return track->mpKeys;
}

// Returns the last marker at or before the current frame: with markers at 0, 30 and 60, frame 45
// gives 1. The result is 0 before the first marker or without a marker track, and 0xFFFFFFFF for a
// marker track with no keys.
u32 uScheduler::getMarkerNo() const {
    u32 count = 0;
    const u8* keys = markerKeys(&count);
    if (!mpScheduler || mpScheduler->getMarkerTrack() == 0)
        return 0;
    if (count == 0)
        return 0xFFFFFFFFu;
    const s64 n = static_cast<s64>(mFrame);
    u32 index = 0;
    while (index + 1 < count &&
           static_cast<s64>(schedulerKeyFrame(schedulerReadU32(keys + 4 * (index + 1)))) <= n)
        ++index;
    return index;
}

// Jumps to the marker's frame. An index past the end goes to the last marker, and without markers
// the frame stays as it is.
void uScheduler::setMarkerNo(u32 index) {
    u32 count = 0;
    const u8* keys = markerKeys(&count);
    if (count == 0)
        return;
    mFrame = static_cast<f32>(schedulerKeyFrame(schedulerReadU32(keys + 4 * (std::min(index, count - 1)))));
}

// Frames since the current marker, so 15 at frame 45 with a marker at 30. It is negative before
// the first marker, and without markers it is the plain frame.
f32 uScheduler::getMarkerFrame() const {
    if (!mpScheduler)
        return 0.0f;
    u32 count = 0;
    const u8* keys = markerKeys(&count);
    if (count == 0)
        return mFrame;
    return mFrame - static_cast<f32>(schedulerKeyFrame(schedulerReadU32(keys + 4 * (getMarkerNo()))));
}

// Moves within the current marker's section only. With markers at 30 and 60 and the frame at 45,
// an offset of 50 stops at 59 and an offset of -5 stops at 30.
void uScheduler::setMarkerFrame(f32 x) {
    u32 count = 0;
    const u8* keys = markerKeys(&count);
    if (!mpScheduler)
        return;
    if (count == 0) {
        mFrame = x;
        return;
    }
    const u32 marker = getMarkerNo();
    const f32 start = static_cast<f32>(schedulerKeyFrame(schedulerReadU32(keys + 4 * (marker))));
    const f32 limit =
        marker + 1 < count
            ? static_cast<f32>(schedulerKeyFrame(schedulerReadU32(keys + 4 * (marker + 1)))) - 1.0f
            : static_cast<f32>(mpScheduler->getFrameCount()) - 1.0f;
    // The lower bound is applied last so that it wins when the limit falls below it, as with a
    // final marker placed on the end frame.
    mFrame = std::max(std::min(start + x, limit), start);
}

// Drops the fraction when a marker sits on the next whole frame, so that blending does not run on
// towards the following section. With a marker at 30, frame 29.6 becomes 29, while 28.6 is left
// alone.
f32 uScheduler::adjustToMarker(f32 f) const {
    u32 count = 0;
    const u8* keys = markerKeys(&count);
    const f32 d = std::floor(f) + 1.0f;
    for (u32 i = 0; i < count; ++i) {
        const f32 marker = static_cast<f32>(schedulerKeyFrame(schedulerReadU32(keys + 4 * (i))));
        if (marker == d)
            return d - 1.0f;
        // Stopping early relies on the markers being in ascending order.
        if (marker > d)
            break;
    }
    return f;
}
