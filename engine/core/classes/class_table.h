#pragma once

#include "port/sys/types.h"

#include <span>

// Every class the program registers, as data: per subsystem, in registration order. For the core
// and the application layer a row also gives the parent and the memory category the game's start-up
// gives the class; for the other subsystems those come with their own libraries. Tools and tests
// hold the registry against it. Constant data, readable from any thread.

// The category of a row whose subsystem's table gives none.
inline constexpr u32 kClassTableNoCategory = 0xFFFFFFFFu;

struct ClassTableEntry {
    const char* name;
    const char* parent; // null for DvObject and in groups without parents
    u32 category;       // memory category at run time, or kClassTableNoCategory
    u32 flags;          // DvDTI::kFlagNotCreatable | DvDTI::kFlagHidden
};

struct ClassTableGroup {
    u32 subsystem;
    const char* title;
    std::span<const ClassTableEntry> entries;
    bool hasParents; // the rows give parent and category
};

// Rows in all groups.
inline constexpr u32 kClassTableSize = 636;

// The groups in subsystem order.
std::span<const ClassTableGroup> classTableGroups();

// The group of `subsystem`; null when no class of the table belongs to it.
const ClassTableGroup* findClassTableGroup(u32 subsystem);

// The row named exactly `name` and its group; null (and *group untouched) when the table has none.
const ClassTableEntry* findClassTableEntry(const char* name, const ClassTableGroup** group = nullptr);
