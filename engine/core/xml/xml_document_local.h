#pragma once

// Memory helpers shared by the XML parser and writer.

#include "engine/core/memory/allocator.h"

#include <cstddef>

namespace xml_detail {

// Blocks that live for one parse or one flush, from the TEMPORARY category.
inline void* allocScratch(u32 size) {
    return allocatorTableEntry(kMemTemporary)->allocate(size, 16);
}

inline void freeScratch(void* p) {
    if (p)
        freeToOwner(allocatorTableEntry(kMemTemporary), p);
}

// Parser, handler and writer objects made with new, from the GLOBAL category.
inline void* allocGlobal(std::size_t size) {
    return allocatorTableEntry(kMemGlobal)->allocate(static_cast<u32>(size), 16);
}

inline void freeGlobal(void* p) {
    if (p)
        freeToOwner(allocatorTableEntry(kMemGlobal), p);
}

} // namespace xml_detail
