/*
 * Keeps a fixed-capacity list of names with values and uses it to give class records their memory
 * category. applyClassCategories handles DvObject first, then walks the class tree below it from
 * parent to child. A record takes the value listed for its own name, else for its nearest listed
 * ancestor, else for an enclosing scope of its name. One scratch buffer is shared by the whole
 * walk, and memory comes from the default category's allocator.
 */
#include "engine/core/classes/class_category_table.h"

#include "engine/core/classes/object.h"
#include "engine/core/memory/allocator.h"

#include <cstdint>
#include <cstring>

namespace {

// Allocators take 32-bit sizes; a larger request fails rather than being cut.
void* allocateDefault(std::size_t size) {
    if (size > UINT32_MAX)
        return nullptr;
    return allocatorTableEntry(kMemDefault)->allocate(static_cast<u32>(size), 16);
}

void freeDefault(void* p) {
    if (p)
        freeToOwner(allocatorTableEntry(kMemDefault), p);
}

} // namespace

ClassCategoryTable::ClassCategoryTable(u32 capacity) {
    // A failed allocation leaves the capacity at 0, so addBlank refuses every entry and mpEntries
    // is never indexed.
    mpEntries = static_cast<Entry**>(allocateDefault(sizeof(Entry*) * capacity));
    mCapacity = mpEntries ? capacity : 0;
}

ClassCategoryTable::~ClassCategoryTable() {
    for (u32 i = 0; i < mCount; ++i) {
        freeDefault(mpEntries[i]->text);
        freeDefault(mpEntries[i]);
    }
    freeDefault(mpEntries);
}

// Does no bounds check: the caller must have made sure that mCount is below mCapacity.
s32 ClassCategoryTable::store(Entry* entry) {
    mpEntries[mCount] = entry;
    return static_cast<s32>(mCount++);
}

// Returns the new entry's index, or -1 when the table is full or memory runs out. Only the
// terminator is written, so the caller has to fill the `length` characters before a lookup reads
// them.
s32 ClassCategoryTable::addBlank(u32 length, s32 value) {
    if (mCount >= mCapacity)
        return -1;
    auto* entry = static_cast<Entry*>(allocateDefault(sizeof(Entry)));
    if (!entry)
        return -1;
    auto* text = static_cast<char*>(allocateDefault(std::size_t{length} + 1));
    if (!text) {
        freeDefault(entry);
        return -1;
    }
    text[length] = '\0';
    *entry = Entry{text, length, value};
    return store(entry);
}

s32 ClassCategoryTable::add(const char* name, s32 value) {
    if (!name)
        return -1;
    const std::size_t length = std::strlen(name);
    const s32 index = addBlank(static_cast<u32>(length), value);
    if (index >= 0)
        std::memcpy(mpEntries[index]->text, name, length);
    return index;
}

// With duplicate names the entry added first wins, since the scan runs in insertion order.
s32 ClassCategoryTable::lookup(const char* name) const {
    if (!name)
        return kNotFound;
    for (u32 i = 0; i < mCount; ++i) {
        if (std::strcmp(mpEntries[i]->text, name) == 0)
            return mpEntries[i]->value;
    }
    return kNotFound;
}

char* ClassCategoryTable::text(s32 index) const {
    return index >= 0 && static_cast<u32>(index) < mCount ? mpEntries[index]->text : nullptr;
}

u32 ClassCategoryTable::length(s32 index) const {
    return index >= 0 && static_cast<u32>(index) < mCount ? mpEntries[index]->length : 0;
}

// Cuts the name in place at its last "::" outside template arguments. Scanning backwards, '>'
// raises the depth and '<' lowers it, so "A::B<C::D>" skips the inner "::" and becomes "A". The
// loop ends before index 0, which keeps `i - 1` valid. False leaves the name unchanged.
bool stripLastScope(char* name) {
    int depth = 0;
    for (std::size_t i = std::strlen(name); i-- > 1;) {
        if (name[i] == '>')
            ++depth;
        else if (name[i] == '<')
            --depth;
        if (depth == 0 && name[i] == ':') {
            name[i - 1] = '\0';
            return true;
        }
    }
    return false;
}

namespace {

constexpr std::size_t kScratchSize = 512;

// The first value listed for `record` or its ancestors, stopping before DvObject's record and at the root.
s32 lookupWithAncestors(const ClassCategoryTable& table, const DvDTI* record) {
    for (; record && record != &DvObject::sDTI && record != &DvDTI::rootRecord; record = record->parent()) {
        const s32 value = table.lookup(record->name());
        if (value != ClassCategoryTable::kNotFound)
            return value;
    }
    return ClassCategoryTable::kNotFound;
}

// The value of the innermost outer scope of `name` that is listed, or whose class (or an ancestor
// of it) is listed. `scratch` holds kScratchSize characters.
s32 lookupOuterScopes(const ClassCategoryTable& table, const char* name, char* scratch) {
    const std::size_t length = std::strlen(name);
    // 511 characters plus the terminator still fit the scratch buffer; 512 need the allocation.
    char* buffer = scratch;
    // A name that does not fit the scratch buffer gets a buffer of its own for this record.
    if (length >= kScratchSize) {
        buffer = static_cast<char*>(allocateDefault(length + 1));
        if (!buffer)
            return ClassCategoryTable::kNotFound;
    }
    std::memcpy(buffer, name, length + 1);

    s32 value = ClassCategoryTable::kNotFound;
    // Each pass shortens the buffer by one scope, so "A::B::C" tries "A::B" before "A".
    while (value == ClassCategoryTable::kNotFound && stripLastScope(buffer)) {
        value = table.lookup(buffer);
        if (value == ClassCategoryTable::kNotFound) {
            const DvDTI* scope = DvDTI::findByName(buffer, &DvDTI::rootRecord);
            if (scope && scope != &DvObject::sDTI)
                value = lookupWithAncestors(table, scope);
        }
    }

    if (buffer != scratch)
        freeDefault(buffer);
    return value;
}

void applyToSubtree(const ClassCategoryTable& table, DvDTI* record, char* scratch) {
    s32 value = table.lookup(record->name());
    if (value == ClassCategoryTable::kNotFound)
        value = lookupWithAncestors(table, record->parent());
    if (value == ClassCategoryTable::kNotFound)
        value = lookupOuterScopes(table, record->name(), scratch);
    if (value != ClassCategoryTable::kNotFound) {
        record->setCategory(static_cast<u32>(value));
        record->propagateCategory();
    }
    // Children follow their parent, so a value found for a child is set after the parent's
    // propagation has run.
    for (DvDTI* child = record->firstChild(); child; child = child->nextSibling())
        applyToSubtree(table, child, scratch);
}

} // namespace

void applyClassCategories(ClassCategoryTable& table) {
    // Done before the walk because lookupWithAncestors stops short of DvObject and would never
    // find its value.
    DvDTI& object = DvObject::sDTI;
    const s32 objectValue = table.lookup(object.name());
    if (objectValue != ClassCategoryTable::kNotFound) {
        object.setCategory(static_cast<u32>(objectValue));
        object.propagateCategory();
    }

    // The scratch buffer is the allocator's; should it have no memory, one on the stack serves.
    char fallback[kScratchSize];
    auto* allocated = static_cast<char*>(allocateDefault(kScratchSize));
    char* scratch = allocated ? allocated : fallback;
    for (DvDTI* child = object.firstChild(); child; child = child->nextSibling())
        applyToSubtree(table, child, scratch);
    // Frees `allocated`, not `scratch`, which may point at the stack array; null is ignored.
    freeDefault(allocated);
}
