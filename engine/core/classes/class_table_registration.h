#pragma once

// Registration of whole class-table groups for the libraries whose classes arrive a few at a time:
// the classes built so far register with their own records and parents, every other row with a
// bare record of its name and flags and no factory, so that data naming it finds the class and
// creating one gives null.

#include "engine/core/classes/object.h"

#include <span>

// A built class: its table name and how it registers under its own parent with the row's flags.
struct BuiltClassRecord {
    const char* name;
    void (*registerRecord)(const char* name, u32 flags);
};

template <class Class, class Parent> void registerBuiltClass(const char* name, u32 flags) {
    registerClass<Class>(name, &Parent::sDTI, flags);
}

// Every row of the groups, in the table's order. A row past the room of `bare` is left out.
void registerClassTableGroups(std::span<const u32> subsystems, std::span<const BuiltClassRecord> built,
                              std::span<DvDTI> bare);
