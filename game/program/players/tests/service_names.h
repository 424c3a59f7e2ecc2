#pragma once

#include "game/program/base/routine.h"

#include <span>
#include <string_view>

namespace board {

// The names the character code and the effect types call the core's services by, each resolved to
// the one routine of the program that answers to it. The code itself uses the canonical names.
enum class ServiceNameMark : u8 {
    kPlain,         // the routine as its name describes it
    kContradiction, // the caller's description of it contradicts its home routine; the home's holds
    kStandIn,       // a stand-in answers until the routine is built
    kPending,       // a routine of the reactions still to be built: no routine yet
    kInternal,      // built as a row of a routine table and reached only through that table
    kLaterPart,     // comes with the projectile types: no routine yet
};

struct ServiceName {
    const char* given;
    const char* canonical;
    Routine routine; // null exactly for the pending, internal and later rows
    ServiceNameMark mark;
};

// Every row, ordered by the given name. Any thread; the table is constant.
std::span<const ServiceName> serviceNames();

// The row of `given`, or null when no caller uses that name.
const ServiceName* findServiceName(std::string_view given);

} // namespace board
