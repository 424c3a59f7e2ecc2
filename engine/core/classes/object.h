#pragma once

#include "port/sys/types.h"

#include <cstddef>
#include <new>

class DvObject;
class DvPropertyList;
class DvAllocator;

// The type record of a class. Records are constant-initialised static objects (all fields zero)
// and linked into the class tree by construct(), which the libraries' registration functions call
// in their fixed order. A record may be constructed after its children: it keeps them.
class DvDTI {
public:
    // Flag values given to construct() (stored from bit 29 up).
    static constexpr u32 kFlagNotCreatable = 1;
    static constexpr u32 kFlagHidden = 2;

    constexpr DvDTI() = default;
    DvDTI(const DvDTI&) = delete;
    DvDTI& operator=(const DvDTI&) = delete;
    virtual ~DvDTI() = default;

    // The class's factory: an instance from the class's allocator, or null (abstract class, no memory).
    virtual DvObject* newInstance();

    // Registers the record: packs size/flags/category, derives the id from the name when `id` is 0
    // (stored unmasked otherwise), appends to the parent's child list (root when null) and to the
    // id hash. Called once per record, during start-up registration only; `name` must outlive it.
    void construct(const char* name, DvDTI* parent, u32 instanceSize, u32 id, u32 flags, u32 category);

    const char* name() const { return mName; }
    DvDTI* parent() const { return mpParent; }
    DvDTI* firstChild() const { return mpFirstChild; }
    DvDTI* nextSibling() const { return mpNextSibling; }
    u32 instanceSize() const { return mPacked & 0x7FFFFFu; }
    u32 category() const { return (mPacked >> 23) & 0x3Fu; }
    void setCategory(u32 category) { mPacked = (mPacked & ~(0x3Fu << 23)) | ((category & 0x3Fu) << 23); }
    u32 flags() const { return mPacked >> 29; }
    bool isCreatable() const { return (flags() & kFlagNotCreatable) == 0; }
    bool isHidden() const { return (flags() & kFlagHidden) != 0; }
    u32 id() const { return mId; }

    // First record with exactly this id (all 32 bits); null when none.
    static DvDTI* findById(u32 id);
    // `start` itself when named `name`, else its depth-first pre-order descendant; null for a null name.
    static DvDTI* findByName(const char* name, const DvDTI* start);
    DvDTI* findDescendant(const char* name) const;
    // Stable sort of every child list by name (byte-wise), recursively.
    void sortChildren();
    // Gives every descendant this record's category.
    void propagateCategory();

    // The record above DvObject's: no name, not in the id hash.
    static DvDTI rootRecord;

private:
    const char* mName = nullptr;
    DvDTI* mpNextSibling = nullptr;
    DvDTI* mpFirstChild = nullptr;
    DvDTI* mpParent = nullptr;
    DvDTI* mpNextInBucket = nullptr;
    u32 mPacked = 0; // bits 0-22 size, 23-28 category, 29-31 flags
    u32 mId = 0;
};

// Gives the allocator that serves the record's memory category (defined with the allocators).
DvAllocator* getClassAllocator(const DvDTI* dti);

// Allocation helpers behind the class-specific new/delete of every registered class.
void* allocateClassObject(const DvDTI* dti, std::size_t size, std::size_t alignment);
void freeClassObject(const DvDTI* dti, void* p);

// DvObject's record: its factory takes the bare object from the GLOBAL category.
class DvObjectRecord final : public DvDTI {
public:
    constexpr DvObjectRecord() = default;
    DvObject* newInstance() override;
};

// The root of every engine class.
class DvObject {
public:
    DvObject() = default;
    virtual ~DvObject() = default;

    virtual void* query(u32 what);
    virtual bool isAlive();
    virtual void registerProperties(DvPropertyList* list);
    virtual DvDTI* getDTI() const;

    // True when the object's class, or one of its ancestors, is `dti` (name pointers compared).
    bool isKindOf(const DvDTI* dti) const;
    // This object when its class is `dti` or derives from it, else null; the root record (above
    // DvObject's) gives null.
    DvObject* dynamicCast(const DvDTI* dti) {
        return dti != &DvDTI::rootRecord && isKindOf(dti) ? this : nullptr;
    }
    const DvObject* dynamicCast(const DvDTI* dti) const {
        return dti != &DvDTI::rootRecord && isKindOf(dti) ? this : nullptr;
    }

    // DvObject's own instances come from the GLOBAL category. Null when it has no memory (noexcept,
    // so a new-expression then yields null instead of constructing).
    static void* operator new(std::size_t size) noexcept;
    static void* operator new(std::size_t, void* place) noexcept { return place; }
    static void operator delete(void* p);
    static void operator delete(void*, void*) noexcept {}

    static DvObjectRecord sDTI;
};

// The record type of a creatable class: its factory allocates from the class's allocator.
template <class Class> class DvClassRecord final : public DvDTI {
public:
    constexpr DvClassRecord() = default;
    DvObject* newInstance() override {
        void* memory = allocateClassObject(this, instanceSize(), 16);
        return memory ? new (memory) Class() : nullptr;
    }
};

// Inside the class body of every registered class. Declares its record, getDTI and the
// class-specific new and delete that go through the class's memory category.
#define DV_CLASS_COMMON(Class)                                                                               \
public:                                                                                                      \
    DvDTI* getDTI() const override {                                                                         \
        return &sDTI;                                                                                        \
    }                                                                                                        \
    static void* operator new(std::size_t size) noexcept {                                                   \
        return allocateClassObject(&sDTI, size, 16);                                                         \
    }                                                                                                        \
    static void* operator new(std::size_t, void* place) noexcept {                                           \
        return place;                                                                                        \
    }                                                                                                        \
    static void operator delete(void* p) {                                                                   \
        freeClassObject(&sDTI, p);                                                                           \
    }                                                                                                        \
    static void operator delete(void*, void*) noexcept {}

// A class with a factory (its default constructor).
#define DV_DECLARE_CLASS(Class)                                                                              \
    DV_CLASS_COMMON(Class)                                                                                   \
    static DvClassRecord<Class> sDTI;

// An abstract class, or one without a default constructor: the base record (no factory).
#define DV_DECLARE_ABSTRACT_CLASS(Class)                                                                     \
    DV_CLASS_COMMON(Class)                                                                                   \
    static DvDTI sDTI;

// In the class's source file.
#define DV_DEFINE_CLASS(Class) constinit DvClassRecord<Class> Class::sDTI{};
#define DV_DEFINE_ABSTRACT_CLASS(Class) constinit DvDTI Class::sDTI{};

// Registers `Class`'s record with the class's own size, id from the name and category 0.
// Only the libraries' registration functions call it, in the fixed registration order.
template <class Class> void registerClass(const char* name, DvDTI* parent, u32 flags = 0) {
    Class::sDTI.construct(name, parent, static_cast<u32>(sizeof(Class)), 0, flags, 0);
}

// CRC-32 register (reflected, polynomial 0xEDB88320) after the text's bytes, no final inversion.
u32 crc32Update(const char* text, u32 start);
// Same over a byte range.
u32 crc32UpdateBytes(const void* data, std::size_t size, u32 start);
// The same function through the lookup tables alone, never the carry-less multiply: the plain
// form crc32UpdateBytes is compared with.
u32 crc32UpdateBytesTables(const void* data, std::size_t size, u32 start);
