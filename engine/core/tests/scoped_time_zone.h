#pragma once

// Runs code in a POSIX time zone ("UTC0", "JST-9", "CET-1CEST,M3.5.0,M10.5.0/3") and puts the previous
// TZ back when the object goes; the C library rereads TZ on both sides.

#include "tests/support/scoped_env.h"

#include <ctime>
#include <optional>
#include <string>

class ScopedTimeZone {
public:
    explicit ScopedTimeZone(const std::string& zone) : mZone(std::in_place, "TZ", zone) { tzset(); }
    ~ScopedTimeZone() {
        // TZ must be back before the C library rereads it.
        mZone.reset();
        tzset();
    }
    ScopedTimeZone(const ScopedTimeZone&) = delete;
    ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;

private:
    std::optional<ScopedEnv> mZone;
};
