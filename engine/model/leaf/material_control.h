#pragma once

// The unit that drives the materials of a model unit: 32 controllers, each selecting the target's
// materials by control number, play a named material animation at a given frame in one of the
// material's four animation slots, or read and write the material's base-map factor and its UV
// offsets and scale through their properties. The unit draws nothing; its work is done in move,
// before the target is drawn, and in the property setters.

#include "engine/app/unit/unit.h"
#include "engine/app/unit/unit_ref.h"
#include "engine/core/math/math_types.h"
#include "engine/core/text/dv_string.h"

class uBaseModel;
namespace nDraw {
class Material;
}

class uMaterialControl : public cUnit {
    DV_DECLARE_CLASS(uMaterialControl)
public:
    static constexpr u32 kControllerNum = 32;
    // Animation slots of a material; a controller naming a slot past them is ignored.
    static constexpr u32 kSlotNum = 4;

    class Controller : public DvObject {
        DV_DECLARE_CLASS(Controller)
    public:
        // A standalone record (the factory's): no owner, so it drives nothing.
        Controller() = default;
        explicit Controller(uMaterialControl* owner) : mpOwner(owner) {}
        ~Controller() override = default;
        Controller(const Controller&) = delete;
        Controller& operator=(const Controller&) = delete;

        void registerProperties(DvPropertyList* list) override;

        // Shows mAnimation at mFrame in slot mSlot of every matching animated material of the
        // owner's target. Move thread.
        void update();
        // A negative mControlID selects every material, else the materials of that control number.
        bool matches(const nDraw::Material& material) const;

        // The values of the first matching material; the defaults ((1, 1, 1, 1), (0, 0)) without an
        // owner, a target or a matching material. The setters write every matching material.
        Vector4 getBaseMapFactor() const;
        void setBaseMapFactor(const Vector4& value);
        Float2 getBaseUVOffset() const;
        void setBaseUVOffset(const Float2& value);
        Float2 getBaseUVScale() const;
        void setBaseUVScale(const Float2& value);
        // These two read the first matching material that has the UV parameter.
        Float2 getUVOffset1() const;
        void setUVOffset1(const Float2& value);
        Float2 getUVOffset2() const;
        void setUVOffset2(const Float2& value);

        u32 getSlot() const { return mSlot; }
        void setSlot(u32 slot) { mSlot = slot; }
        f32 getFrame() const { return mFrame; }
        void setFrame(f32 frame) { mFrame = frame; }

        uMaterialControl* mpOwner = nullptr; // not owned
        s32 mControlID = -1;
        DvString mAnimation;
        f32 mFrame = 0.0f;
        u32 mSlot = 0;

    private:
        // The first matching material (that has the UV parameter when `needsUV`), or null.
        nDraw::Material* firstMatch(bool needsUV) const;
        // Writes floats `first` and `second` of the UV parameter of every matching material.
        void writeUVPair(u32 first, u32 second, const Float2& value);
    };

    uMaterialControl();
    ~uMaterialControl() override;

    void registerProperties(DvPropertyList* list) override;
    // Drops a target that is dying, empties every animated target material's slots while the unit
    // owns them, then updates the controllers in index order. Allocates nothing.
    void move() override;

    // The target while its life state is 1 or 2, else null.
    uBaseModel* getTarget() const;
    // Null, or a model unit; any other unit is refused (logged) and the target kept.
    void setTarget(cUnit* target);
    bool getControlAllSlot() const { return mControlAllSlot; }
    // Turning it off hands every target material's slots back to its default animations at once.
    void setControlAllSlot(bool on);

    UnitRef mpTarget; // not counted; reads null once the target is deleted
    bool mControlAllSlot = true;
    Controller mController[kControllerNum];
};
