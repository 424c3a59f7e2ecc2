#include "engine/core/system/dv_time.h"

#include "port/sys/filesystem.h"
#include "port/sys/sync.h"

#include <ctime>

namespace {

// The last value decomposed and its local fields. Guarded, so a getter never reads fields of two
// different values.
struct DecompositionCache {
    port::CriticalSection lock;
    bool valid = false;
    s64 value = 0;
    std::tm fields{};
};

constinit DecompositionCache gCache;

std::tm decompose(s64 value) {
    port::ScopedLock guard(gCache.lock);
    if (!gCache.valid || gCache.value != value) {
        std::tm fields{};
        std::time_t t = static_cast<std::time_t>(value);
        // Times before 1970 are not decomposed: the cache keeps the last value it holds.
        if (value >= 0 && localtime_r(&t, &fields)) {
            gCache.fields = fields;
            gCache.value = value;
            gCache.valid = true;
        }
    }
    return gCache.fields;
}

} // namespace

DvTime DvTime::fromFields(s32 year, s32 month, s32 day, s32 hour, s32 minute, s32 second) {
    std::tm fields{};
    fields.tm_year = year - 1900;
    fields.tm_mon = month - 1;
    fields.tm_mday = day;
    fields.tm_hour = hour;
    fields.tm_min = minute;
    fields.tm_sec = second;
    fields.tm_isdst = 0;
    return DvTime(static_cast<s64>(std::mktime(&fields)));
}

DvTime DvTime::fromFileTime(u64 fileTime) {
    // Local file time: the zone's offset in force now, whatever the date of the file time.
    std::time_t current = std::time(nullptr);
    std::tm now{};
    long offset = localtime_r(&current, &now) ? now.tm_gmtoff : 0;
    s64 ticks = static_cast<s64>(fileTime) - static_cast<s64>(port::kFileTimeUnixEpoch);
    s64 seconds = ticks / 10000000;
    if (ticks % 10000000 < 0)
        --seconds;
    std::time_t local = static_cast<std::time_t>(seconds + offset);
    std::tm fields{};
    if (!gmtime_r(&local, &fields))
        return DvTime(-1);
    return fromFields(fields.tm_year + 1900, fields.tm_mon + 1, fields.tm_mday, fields.tm_hour, fields.tm_min,
                      fields.tm_sec);
}

DvTime DvTime::now() {
    return DvTime(static_cast<s64>(std::time(nullptr)));
}

s32 DvTime::getYear() const {
    return decompose(mValue).tm_year + 1900;
}
s32 DvTime::getMonth() const {
    return decompose(mValue).tm_mon + 1;
}
s32 DvTime::getDay() const {
    return decompose(mValue).tm_mday;
}
s32 DvTime::getHour() const {
    return decompose(mValue).tm_hour;
}
s32 DvTime::getMinute() const {
    return decompose(mValue).tm_min;
}
s32 DvTime::getSecond() const {
    return decompose(mValue).tm_sec;
}
