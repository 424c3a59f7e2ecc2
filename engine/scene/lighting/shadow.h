#pragma once

// The shadow unit base and the shadow-region base, as far as the scene system reads them: a shadow
// unit's group, kind and light mapping, and the binding of its map for receivers; a region's group,
// parent and bounds and how strongly it covers a sphere. Both register with the scene system from
// their construction to their destruction. The shadow and region kinds derive from these.

#include "engine/app/unit/unit.h"
#include "engine/app/unit/unit_ref.h"

class cDraw;
class uCoord;
class uLight;

class uShadow : public cUnit {
    DV_DECLARE_ABSTRACT_CLASS(uShadow)
public:
    // Registers the shadow with the scene system.
    uShadow();
    // Unregisters it.
    ~uShadow() override;

    // Category 4, priority 0.
    void getSortKey(s32* category, s32* priority) override;

    // Whether the shadow falls on `receiver` (the unit being drawn). The base: always.
    virtual bool affectsReceiver(cUnit* receiver);
    // Binds the shadow's map and constants into `ctx` as the receivers' single shadow. Recording
    // threads; reads the shadow only. The kinds bind their own maps; the base binds nothing.
    virtual void applyShadow(cDraw* ctx, bool replaceFrustum, bool allowLimitRange);
    // Binds the shadow into cascade slot `slot` (0-3) of `ctx`; slots 4 and above do nothing. As
    // applyShadow, the kinds bind their maps and the base binds nothing.
    virtual void bindCascade(cDraw* ctx, u32 slot);

    s32 mShadowGroup = 0;            // 0 or 1: receivers ask for shadows by group
    u32 mShadowKind = 0;             // projection kind code; receivers prefer the lower one
    uLight* mpTargetLight = nullptr; // the light this shadow follows
    bool mMappedToLight = false;     // bound through its light, not by group requests
};

// Resets cascade slot `slot` (0-3) of `ctx`; slots 4 and above do nothing. The slots' receiver
// parameters come with the shadow kinds' receiver binding, which is not built yet: until then no
// slot holds anything to reset.
void clearCascadeParameters(cDraw* ctx, u32 slot);

class uShadowRegion : public cUnit {
    DV_DECLARE_ABSTRACT_CLASS(uShadowRegion)
public:
    // Registers the region with the scene system.
    uShadowRegion();
    // Unregisters it.
    ~uShadowRegion() override;

    // "Shadow" and "Coord" groups.
    void registerProperties(DvPropertyList* list) override;
    // Drops a parent that is deleted or no longer created or alive. The kinds place themselves
    // first and make this check after.
    void lateMove() override;
    // mBoundingSphere; always true.
    bool getBoundingSphere(f32* x, f32* y, f32* z, f32* radius) override;
    // Category 2, priority 0.
    void getSortKey(s32* category, s32* priority) override;

    // How strongly the region covers `sphere` (centre, radius): mIntensity at full cover down to
    // 0 at its edge. Recording threads; reads the region only. The base covers nothing: 0.
    virtual f32 getIntensity(const f32 sphere[4]);

    u32 getShadowGroup() const { return mShadowGroup; }
    void setShadowGroup(u32 group) { mShadowGroup = static_cast<u16>(group); }
    u32 getAttr() const { return mAttr; }
    void setAttr(u32 attr) { mAttr = static_cast<u16>(attr); }

    u16 mAttr = 0;        // saved and shown only
    u16 mShadowGroup = 0; // 0 and the other groups feed two different maxima
    f32 mIntensity = 1.0f;
    uCoord* mpParent = nullptr; // not owned; written by its property or directly
    s32 mParentNo = -1;         // passed to the parent's getJointMatrix
    Vector4 mBoundsMin{};       // world bounds, fourth components 0
    Vector4 mBoundsMax{};
    Vector4 mBoundingSphere{}; // world centre and radius

protected:
    // A unit pointer that a classref property may write at any time, checked against the unit
    // table, so that a unit deleted from a line nobody walked reads null instead of freed memory.
    struct Link {
        UnitRef ref;
        const uCoord* seen = nullptr; // the pointer `ref` was taken for
    };
    // The unit behind `field` while it exists (a deleted one, or one that is not a uCoord, clears
    // the field).
    static uCoord* follow(uCoord*& field, Link& link);
    // The matrix of `unit` for joint `jointNo`: its own world matrix when it has no such joint.
    static const Matrix44& jointMatrixOf(uCoord* unit, s32 jointNo);
    // The parent's joint matrix, or null without a parent.
    const Matrix44* parentMatrix();
    // Clears mpParent when the parent is deleted or its life state is neither 1 nor 2.
    void checkParent();

private:
    Link mParentLink;
};
