#pragma once

#include "port/sys/types.h"

// A calendar time: signed seconds since 1970-01-01 00:00 UTC, built from and read back as local
// calendar fields (the machine's time zone and its daylight-saving rule for that date).
class DvTime {
public:
    constexpr DvTime() = default;
    constexpr explicit DvTime(s64 seconds) : mValue(seconds) {}

    // The fields taken as local time with the daylight flag 0 (standard time even on a summer date).
    // month 1-12. Out-of-range fields carry over as the C library normalises them.
    static DvTime fromFields(s32 year, s32 month, s32 day, s32 hour, s32 minute, s32 second);
    // A file time (100 ns ticks since 1601 UTC) shifted by the zone's offset in force now, then
    // taken as fields by fromFields.
    static DvTime fromFileTime(u64 fileTime);
    static DvTime now();

    // Local calendar fields, through one shared decomposition cache. A value the engine cannot
    // decompose (before 1970) leaves the cache as it was, so these give the fields of the last value
    // decomposed (1900-01-00 00:00:00 before any). Any thread; the cache is guarded.
    s32 getYear() const;
    s32 getMonth() const; // 1-12
    s32 getDay() const;   // day of month
    s32 getHour() const;
    s32 getMinute() const;
    s32 getSecond() const;

    s64 value() const { return mValue; }
    void setValue(s64 seconds) { mValue = seconds; }
    friend constexpr bool operator==(DvTime a, DvTime b) { return a.mValue == b.mValue; }

private:
    s64 mValue = 0;
};
