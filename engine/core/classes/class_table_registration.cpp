/*
 * Walks the requested subsystems in the caller's order and registers each row of their groups,
 * through its built record when one matches by name, otherwise as a bare DvDTI under DvObject
 * constructed in the caller's storage.
 */
#include "engine/core/classes/class_table_registration.h"

#include "engine/core/classes/class_table.h"

#include <cstring>

void registerClassTableGroups(std::span<const u32> subsystems, std::span<const BuiltClassRecord> built,
                              std::span<DvDTI> bare) {
    // Counts across all groups, so bare records fill the span without gaps.
    size_t used = 0;
    for (const u32 subsystem : subsystems) {
        const ClassTableGroup* group = findClassTableGroup(subsystem);
        if (group == nullptr)
            continue;
        for (const ClassTableEntry& row : group->entries) {
            const BuiltClassRecord* found = nullptr;
            // No break at a match: the last usable entry for a name wins.
            for (const BuiltClassRecord& c : built)
                if (c.registerRecord != nullptr && std::strcmp(c.name, row.name) == 0)
                    found = &c;
            if (found != nullptr)
                found->registerRecord(row.name, row.flags);
            else if (used < bare.size())
                bare[used++].construct(row.name, &DvObject::sDTI, 0, 0, row.flags, 0);
        }
    }
}
