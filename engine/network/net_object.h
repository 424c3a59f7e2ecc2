#pragma once

#include "engine/core/classes/object.h"

#include <mutex>

// The layer's 32-bit error codes: bit 31 set, the facility in bits 16-23, the code in bits 0-15.
enum NetErrorCode : s32 {
    kNetErrorServiceDestroyedBusy = static_cast<s32>(0x80000016u), // destroyed with tasks queued
    kNetErrorNoCore = static_cast<s32>(0x80000018u),               // used while no DvNetCore exists
    kNetErrorStartupFailed = static_cast<s32>(0x80000081u),        // the socket layer did not start
    kNetErrorLinkDown = static_cast<s32>(0x80000082u),
    kNetErrorStartModeZero = static_cast<s32>(0x80000112u),
    kNetErrorRouteRefused = static_cast<s32>(0x80030001u), // a message refused on a route
    kNetErrorRankingDestroyedBusy = static_cast<s32>(0x80090016u),
    kNetErrorRankingNoOwner = static_cast<s32>(0x80090018u),
    kNetErrorStorageNoResult = static_cast<s32>(0x800a0002u), // poll without a result record
    kNetErrorStorageTransfer = static_cast<s32>(0x800a0012u), // a read or write failed
    kNetErrorAchievementUnsupported = static_cast<s32>(0x800b0003u),
    kNetErrorAchievementDestroyedBusy = static_cast<s32>(0x800b0006u),
};

// The facilities of the codes above and of the session layer's.
inline constexpr u32 kNetFacilityService = 0x00;
inline constexpr u32 kNetFacilitySession = 0x05;
inline constexpr u32 kNetFacilityRanking = 0x09;
inline constexpr u32 kNetFacilityStorage = 0x0a;
inline constexpr u32 kNetFacilityAchievement = 0x0b;

// mNative when no operating-system error stands behind a failure.
inline constexpr s32 kNetNoNativeError = static_cast<s32>(0x80000000u);

constexpr u32 netErrorFacility(s32 code) {
    return (static_cast<u32>(code) >> 16) & 0xFFu;
}

// The base of every network class: a fatal-error record behind the object's own lock. The first
// error recorded wins until clearFatal. Classes of the layer without a record of their own answer
// DvNetObject's and allocate through its category.
class DvNetObject : public DvObject {
    DV_DECLARE_CLASS(DvNetObject)
public:
    struct Fatal {
        s32 mNo = 0;     // a NetErrorCode; 0 for none
        s32 mCause = 0;  // the reporter's detail value
        s32 mNative = 0; // the system's error, or kNetNoNativeError
        friend bool operator==(const Fatal&, const Fatal&) = default;
    };

    DvNetObject() = default;
    ~DvNetObject() override = default;
    DvNetObject(const DvNetObject&) = delete;
    DvNetObject& operator=(const DvNetObject&) = delete;

    void registerProperties(DvPropertyList* list) override;

    // Reads without the lock.
    virtual bool hasFatal() const { return mFatal.mNo != 0; }
    // Copies the record into `out`; nothing for null.
    virtual void getFatal(Fatal* out);
    virtual void clearFatal();
    // Stores the three values unless a fatal error is already recorded.
    virtual void setFatal(s32 no, s32 cause, s32 native);
    // setFatal with the record's words; nothing for null.
    virtual void setFatalFrom(const Fatal* record);

    // The object's lock: recursive, and a no-op while the object is not thread-safe.
    void lock();
    void unlock();
    // Change only while the lock is free: unlock reads the flag again.
    void setThreadSafe(bool threadSafe) { mIsThreadSafe = threadSafe; }
    bool isThreadSafe() const { return mIsThreadSafe; }
    s32 lockCount() const { return mLockCount; }

protected:
    // Appends the entries of DvNetObject's part (the group and the record's three words).
    void registerNetObjectProperties(DvPropertyList* list);

private:
    // Recursive: an operation holding the lock may call another locking operation of the object.
    std::recursive_mutex mSection;
    bool mIsThreadSafe = true;
    s32 mLockCount = 0;
    Fatal mFatal;
};

// Holds a network object's lock for a scope.
class NetObjectLock {
public:
    explicit NetObjectLock(DvNetObject& object) : mObject(object) { mObject.lock(); }
    ~NetObjectLock() { mObject.unlock(); }
    NetObjectLock(const NetObjectLock&) = delete;
    NetObjectLock& operator=(const NetObjectLock&) = delete;

private:
    DvNetObject& mObject;
};

// Passes a failure on: when `from` holds a fatal error and `to` does not, `to` takes a copy.
void copyNetFatal(DvNetObject& from, DvNetObject& to);

// Byte order reversal, for the big-endian fields peers exchange.
constexpr u16 netSwap16(u16 value) {
    return static_cast<u16>((value >> 8) | (value << 8));
}
constexpr u32 netSwap32(u32 value) {
    return (value >> 24) | ((value >> 8) & 0xFF00u) | ((value << 8) & 0xFF0000u) | (value << 24);
}
constexpr u64 netSwap64(u64 value) {
    return (static_cast<u64>(netSwap32(static_cast<u32>(value))) << 32) |
           netSwap32(static_cast<u32>(value >> 32));
}
