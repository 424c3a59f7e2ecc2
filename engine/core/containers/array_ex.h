#pragma once

#include "engine/core/containers/dv_array.h"
#include "engine/core/reflection/dti_object.h"

// Reflected containers whose contents other objects expose through their property lists. Not
// locked: each belongs to its owner's thread.

namespace DvCollisionUtil {

// The base of other subsystems' array element classes. Its own record has no factory.
class DvArrayElement : public DvObject {
    DV_DECLARE_ABSTRACT_CLASS(DvArrayElement)
public:
    DvArrayElement() = default;
};

// A DvArray that knows its element class: growing it with mCreateOnGrow set creates elements of
// that class. Tool pages show the count and the class of element 0.
class DvArrayEx : public DvArray {
    DV_DECLARE_CLASS(DvArrayEx)
public:
    DvArrayEx() = default;
    // The base clears the array (deleting the elements when it owns them) and frees the buffer.
    ~DvArrayEx() override = default;

    // "mAutoDelete", "mLength", "ArrayDTI", the "Array Element" group with "mpArray".
    void registerProperties(DvPropertyList* list) override;

    // Stores `value` at `index` when it is below the count; the replaced element is not deleted.
    virtual void setElement(DvObject* value, u32 index);
    // Null past the count.
    virtual DvObject* getElement(u32 index) const;

    // Shrinking an owning array deletes the surplus elements, the last first. Growing with
    // mCreateOnGrow set and an element class held appends new instances of that class (null where
    // the class gives none); otherwise the new slots are null. False when the buffer cannot grow:
    // the elements appended so far stay and the count is theirs.
    bool resize(u32 count);

    // The class name of element 0; the empty text when there is none.
    const char* getElementClassName() const;

    DvDtiObject mElementClass; // none at creation
    u32 mCreateOnGrow = 0;     // non-zero: growing creates elements

private:
    // "ArrayDTI" is shown, never set.
    void ignoreElementClassName(const char*) {}
};

// A raw block of bytes from the class's own allocator, freed with the object.
class DvDataBuffer : public DvObject {
    DV_DECLARE_CLASS(DvDataBuffer)
public:
    DvDataBuffer() = default;
    ~DvDataBuffer() override;
    DvDataBuffer(const DvDataBuffer&) = delete;
    DvDataBuffer& operator=(const DvDataBuffer&) = delete;

    // Replaces the data with `size` zero bytes (alignment 16); size 0 frees it. False, with the
    // old data kept, when the allocator gives no memory.
    bool allocate(u32 size);

    void* mpData = nullptr;
    u32 mSize = 0;

private:
    void release();
};

} // namespace DvCollisionUtil
