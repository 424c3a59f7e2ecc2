#pragma once

#include "engine/core/classes/object.h"

// Named function references that objects expose through their property lists: a name, the
// owning object, and in the derived classes raw words kept for a member-function reference.
// Nothing in the engine fills or calls those words yet. Not locked.

namespace DvCollisionUtil {

class DvFuncBase : public DvObject {
    DV_DECLARE_CLASS(DvFuncBase)
public:
    DvFuncBase() = default;
    // Frees the name.
    ~DvFuncBase() override;
    DvFuncBase(const DvFuncBase&) = delete;
    DvFuncBase& operator=(const DvFuncBase&) = delete;

    // "name", "mpOwner" (a reference).
    void registerProperties(DvPropertyList* list) override;

    // Never null: the empty text when there is no name.
    const char* getName() const { return mpName ? mpName : ""; }
    // Copies `name` (from DvFuncBase's class allocator), freeing the old copy; a null or empty name
    // frees it and stores none. False, with the old name kept, when no memory is given.
    bool setName(const char* name);

    DvObject* mpOwner = nullptr;

private:
    char* mpName = nullptr;
};

// The raw-word forms, each DvFuncBase's fields followed by its words (zero at creation). Their
// records name DvObject as the parent.
template <u32 Words> class DvFuncWords : public DvFuncBase {
public:
    static constexpr u32 kWordCount = Words;
    u32 mWords[Words] = {};
};

class DvFunc : public DvFuncWords<1> {
    DV_DECLARE_CLASS(DvFunc)
};
class DvFunc32 : public DvFuncWords<2> {
    DV_DECLARE_CLASS(DvFunc32)
};
class DvFunc32X2 : public DvFuncWords<3> {
    DV_DECLARE_CLASS(DvFunc32X2)
};
class DvFuncPtr : public DvFuncWords<1> {
    DV_DECLARE_CLASS(DvFuncPtr)
};
class DvFuncPtr32 : public DvFuncWords<1> {
    DV_DECLARE_CLASS(DvFuncPtr32)
};

} // namespace DvCollisionUtil
