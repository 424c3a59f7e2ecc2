/*
 * Checks DvTime's conversions between calendar fields, file times and seconds since 1970. Tests
 * that depend on local time set a fixed zone first, as the same value gives other fields
 * elsewhere. value() stays in UTC; the getters give local fields.
 */
#include "engine/core/system/dv_time.h"

#include "engine/core/tests/scoped_time_zone.h"
#include "port/sys/filesystem.h"

#include <gtest/gtest.h>

#include <ctime>
#include <string>

namespace {

// POSIX zone strings count hours west of Greenwich, so JST-9 is UTC+9.
constexpr const char* kZoneWithoutDaylight = "JST-9";
// UTC+1, and UTC+2 from the last Sunday of March to the last Sunday of October.
constexpr const char* kZoneWithDaylight = "CET-1CEST,M3.5.0,M10.5.0/3";

struct Fields {
    s32 year, month, day, hour, minute, second;
};

Fields fieldsOf(DvTime time) {
    return {time.getYear(), time.getMonth(),  time.getDay(),
            time.getHour(), time.getMinute(), time.getSecond()};
}

void expectFields(DvTime time, Fields expected) {
    Fields got = fieldsOf(time);
    EXPECT_EQ(got.year, expected.year);
    EXPECT_EQ(got.month, expected.month);
    EXPECT_EQ(got.day, expected.day);
    EXPECT_EQ(got.hour, expected.hour);
    EXPECT_EQ(got.minute, expected.minute);
    EXPECT_EQ(got.second, expected.second);
}

} // namespace

TEST(DvTime, FieldsRoundTripInAZoneWithoutDaylightSaving) {
    ScopedTimeZone zone(kZoneWithoutDaylight);
    DvTime time = DvTime::fromFields(2010, 6, 15, 12, 0, 0);
    EXPECT_EQ(time.value(), 1276570800); // 2010-06-15 03:00:00 UTC
    expectFields(time, {2010, 6, 15, 12, 0, 0});

    DvTime leap = DvTime::fromFields(2000, 2, 29, 23, 59, 58);
    // The first number is the same date and time in UTC; nine hours come off because local time is
    // ahead.
    EXPECT_EQ(leap.value(), 951868798 - 9 * 3600);
    expectFields(leap, {2000, 2, 29, 23, 59, 58});
}

TEST(DvTime, SummerFieldsAreTakenAsStandardTime) {
    ScopedTimeZone zone(kZoneWithDaylight);
    DvTime summer = DvTime::fromFields(2010, 6, 15, 12, 0, 0);
    EXPECT_EQ(summer.value(), 1276599600); // 11:00 UTC: the fields counted as UTC+1
    // 11:00 UTC reads back at UTC+2, an hour later than the 12 given.
    expectFields(summer, {2010, 6, 15, 13, 0, 0});

    DvTime winter = DvTime::fromFields(2010, 1, 15, 12, 0, 0);
    expectFields(winter, {2010, 1, 15, 12, 0, 0});
}

TEST(DvTime, FieldsOutOfRangeCarryOver) {
    ScopedTimeZone zone(kZoneWithoutDaylight);
    expectFields(DvTime::fromFields(2010, 13, 1, 0, 0, 0), {2011, 1, 1, 0, 0, 0});
    // Day 0 of March is 28 February, hour 24 leads to 1 March, and second 60 makes minute 1.
    expectFields(DvTime::fromFields(2010, 3, 0, 24, 0, 60), {2010, 3, 1, 0, 1, 0});
}

TEST(DvTime, FileTimeIsShiftedToLocalTime) {
    ScopedTimeZone zone(kZoneWithoutDaylight);
    // File times count units of 100 ns, ten million to a second; the part below a second is
    // dropped.
    u64 fileTime = port::kFileTimeUnixEpoch + 1276570800ull * 10000000ull + 4999999; // 03:00:00.4999999 UTC
    DvTime time = DvTime::fromFileTime(fileTime);
    EXPECT_EQ(time.value(), 1276570800);
    expectFields(time, {2010, 6, 15, 12, 0, 0});
}

TEST(DvTime, ValuesBefore1970KeepTheLastDecomposition) {
    ScopedTimeZone zone(kZoneWithoutDaylight);
    DvTime known = DvTime::fromFields(2012, 3, 4, 5, 6, 7);
    // Reading these fields matters: the negative value below repeats the last decomposition, which
    // is shared between DvTime objects.
    expectFields(known, {2012, 3, 4, 5, 6, 7});
    expectFields(DvTime(-86400), {2012, 3, 4, 5, 6, 7});
}

TEST(DvTime, NowIsTheSystemTime) {
    // Bracketing the call allows for the second changing between the reads.
    s64 before = static_cast<s64>(std::time(nullptr));
    s64 now = DvTime::now().value();
    s64 after = static_cast<s64>(std::time(nullptr));
    EXPECT_LE(before, now);
    EXPECT_LE(now, after);
}
