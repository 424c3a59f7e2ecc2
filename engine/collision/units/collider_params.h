#pragma once

// What a geometry resource says about taking part in the collider: the node's add-on names its use
// (active, passive, push), collider type, pair test and filter words; an entry's add-on its
// attribute bits. Collider units read them; they belong to the node or entry that carries them.

#include "engine/geometry/dynamic_bvh.h"

class cColliderNodeParam : public nCollision::cAllocaterIntermediate {
    DV_DECLARE_CLASS(cColliderNodeParam)
public:
    cColliderNodeParam() = default;
    // Deletes the user data object only when it is owned (mFlgAutoDeleteUserDataPtr).
    ~cColliderNodeParam() override;
    cColliderNodeParam(const cColliderNodeParam&) = delete;
    cColliderNodeParam& operator=(const cColliderNodeParam&) = delete;

    void registerProperties(DvPropertyList* list) override;

    bool isUseActive() const { return mFlgUseActive; }
    bool isUsePassive() const { return mFlgUsePassive; }
    bool isUsePush() const { return mFlgUsePush; }

    u32 mColliderType = 0xFFFFFFFFu;
    bool mFlgUseActive = false;
    bool mFlgUsePassive = true;
    bool mFlgUsePush = false;
    // 0xFFFFFFFF: the collider unit's own serial id.
    u32 mGroup = 0xFFFFFFFFu;
    u32 mAttribute = 0xFFFFFFFFu;
    // The pair test of the active registration (a node test kind).
    u32 mActiveUseFunctionID = 1;
    // Run time only, never saved.
    DvObject* mpUserDataPtr = nullptr;
    bool mFlgAutoDeleteUserDataPtr = false;
};

class cColliderGeometryParam : public nCollision::cAllocaterIntermediate {
    DV_DECLARE_CLASS(cColliderGeometryParam)
public:
    cColliderGeometryParam() = default;

    void registerProperties(DvPropertyList* list) override;

    u32 mAttribute = 0xFFFFFFFFu;
};
