/*
 * Records a network object's first fatal error behind the object's own lock and passes it on to
 * others. Copying and changing the record goes through NetObjectLock, while hasFatal looks at the
 * error number without it. copyNetFatal builds on both to hand a failure from one object to the
 * next.
 */
#include "engine/network/net_object.h"

#include "engine/core/reflection/property_list.h"

DV_DEFINE_CLASS(DvNetObject)

void DvNetObject::lock() {
    if (mIsThreadSafe) {
        mSection.lock();
        ++mLockCount;
    }
}

void DvNetObject::unlock() {
    if (mIsThreadSafe) {
        // Lowered before the unlock, since the count is guarded by the section.
        --mLockCount;
        mSection.unlock();
    }
}

void DvNetObject::getFatal(Fatal* out) {
    if (out == nullptr)
        return;
    NetObjectLock guard(*this);
    *out = mFatal;
}

void DvNetObject::clearFatal() {
    NetObjectLock guard(*this);
    mFatal = Fatal{};
}

void DvNetObject::setFatal(s32 no, s32 cause, s32 native) {
    // Held over both test and store, so of two threads reporting at once, the second finds the
    // first's record and keeps it.
    NetObjectLock guard(*this);
    // Through the virtual slot: a class that answers hasFatal itself decides what counts as set.
    if (!hasFatal())
        mFatal = Fatal{no, cause, native};
}

void DvNetObject::setFatalFrom(const Fatal* record) {
    if (record != nullptr)
        setFatal(record->mNo, record->mCause, record->mNative);
}

void DvNetObject::registerProperties(DvPropertyList* list) {
    registerNetObjectProperties(list);
}

void DvNetObject::registerNetObjectProperties(DvPropertyList* list) {
    using namespace PropertyAttribute;
    list->append(
        DvProperty::makeStructural(this, PropertyType::Group, "NetObject-Common-Instance", Transient));
    list->append(DvProperty(this, "mIsThreadSafe", PropertyType::Bool, Bookkeeping, &mIsThreadSafe));
    list->append(DvProperty(this, "mLockCount", PropertyType::S32, Bookkeeping, &mLockCount));
    list->append(DvProperty(this, "mFatal.mNo", PropertyType::S32, 0, &mFatal.mNo));
    list->append(DvProperty(this, "mFatal.mCause", PropertyType::S32, 0, &mFatal.mCause));
    list->append(DvProperty(this, "mFatal.mNative", PropertyType::S32, 0, &mFatal.mNative));
    list->append(DvProperty::makeStructural(this, PropertyType::GroupEnd, "", Transient));
}

void copyNetFatal(DvNetObject& from, DvNetObject& to) {
    if (!from.hasFatal() || to.hasFatal())
        return;
    // Copied under the source's lock; setFatal then tests the target again under its own, so an
    // error recorded there meanwhile stays.
    DvNetObject::Fatal record;
    from.getFatal(&record);
    to.setFatalFrom(&record);
}
