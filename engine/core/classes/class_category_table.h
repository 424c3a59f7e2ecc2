#pragma once

#include "port/sys/types.h"

#include <climits>

// (class or scope name, memory category) pairs read by applyClassCategories. Its array, entries and
// texts come from the allocator of category 0 (alignment 16). Start-up only; not thread-safe.
class ClassCategoryTable {
public:
    static constexpr s32 kNotFound = INT_MAX;

    // The capacity is fixed; it is 0 when the array cannot be allocated.
    explicit ClassCategoryTable(u32 capacity);
    ClassCategoryTable(const ClassCategoryTable&) = delete;
    ClassCategoryTable& operator=(const ClassCategoryTable&) = delete;
    virtual ~ClassCategoryTable();

    // Adds an entry whose text is `length` characters for the caller to fill (see text()) and a NUL.
    // Returns its index; -1 when the table is full or the memory cannot be obtained (nothing stored).
    virtual s32 addBlank(u32 length, s32 value);
    // Adds a copy of `name`. Returns its index; -1 when full or out of memory (nothing stored).
    virtual s32 add(const char* name, s32 value);
    // The value of the first entry whose text equals `name` (byte-wise); kNotFound when none.
    virtual s32 lookup(const char* name) const;

    u32 capacity() const { return mCapacity; }
    u32 count() const { return mCount; }
    // The entry's own text buffer (length() characters before its NUL); null for a bad index.
    char* text(s32 index) const;
    u32 length(s32 index) const;

private:
    struct Entry {
        char* text;
        u32 length;
        s32 value;
    };

    s32 store(Entry* entry);

    u32 mCapacity = 0;
    u32 mCount = 0;
    Entry** mpEntries = nullptr;
};

// Gives every record its memory category from `table`: its own name, else its nearest listed
// ancestor below DvObject, else its innermost listed outer scope (or that scope class's nearest
// listed ancestor), else the category inherited from its parent. Start-up only, before the heaps
// are installed.
void applyClassCategories(ClassCategoryTable& table);

// Cuts `name` before its last "::" outside angle brackets. False (name unchanged) when it has none.
bool stripLastScope(char* name);
