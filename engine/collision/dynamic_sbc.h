#pragma once

#include "engine/app/unit/unit.h"
#include "engine/collision/collision_system.h"
#include "engine/collision/dynamic_sbc_resource.h"
#include "engine/collision/sbc_skin_mesh.h"
#include "engine/collision/static_mesh.h"
#include "engine/geometry/static_bvh.h"

#include <vector>

class uModel;

// A skinned collision mesh that follows its owner model. Every frame the skinned-mesh table has
// it deform the resource's bind-pose vertices with the owner's joints (four weights a vertex), refit
// the trees of its parts' sections over the deformed triangles and recompute its world box. A part
// whose owner part is hidden takes no collision. The queries read the members.
class uDynamicSbc : public cUnit {
    DV_DECLARE_CLASS(uDynamicSbc)
public:
    using Triangle = DscTriangle;
    using DscPart = ::DscPart;
    // A part of up to 1,000 triangles has one section, a larger one four; more when a quarter
    // would not fit one tree.
    static constexpr u32 kSingleSectionLimit = 1000;
    static constexpr u32 kTreeLimit = 65536;

    struct DynamicSbcSection {
        cBVHCollision* mpTree = nullptr;
        AabbRecord* mpLeafBoxes = nullptr;
        u32 mPartIndex = 0;
        u32 mFirstTriangle = 0; // into the DscPart's triangle index list
        u32 mTriangleNum = 0;
    };
    struct DynamicSbcPart {
        u32 mPartId = 0;
        // The first four sections; a part with more keeps them all in mpSection instead.
        DynamicSbcSection mSection[4];
        u32 mSectionNum = 0;
        DynamicSbcSection* mpSection = nullptr;

        DynamicSbcSection* sections() { return mpSection != nullptr ? mpSection : mSection; }
        const DynamicSbcSection* sections() const { return mpSection != nullptr ? mpSection : mSection; }
    };

    // How a part of `triangles` triangles is cut: the section count; the first count - 1 sections
    // take triangles / count each and the last the rest.
    static u32 sectionCountFor(u32 triangles);

    // What the body reads of its owner model. The model library sits above the collision library,
    // so the collision units install these (installDynamicSbcOwnerAccess); until then a body
    // reads nothing of an owner and builds nothing.
    struct OwnerAccess {
        // The model resource, null when the model has none.
        cResource* (*model)(uModel* owner);
        // The joint index of joint number `number` (0-255); 255 for none or one past the joints.
        u8 (*jointIndex)(uModel* owner, u32 number);
        const Matrix44* (*jointMatrix)(uModel* owner, u32 index);
        bool (*isPartVisible)(uModel* owner, u32 part);
        u32 (*lifeState)(uModel* owner);
        // The model as an object for the properties, and back: null for an object that is no model.
        DvObject* (*asObject)(uModel* owner);
        uModel* (*asModel)(DvObject* object);
    };
    static const OwnerAccess* spOwnerAccess;

    uDynamicSbc();
    ~uDynamicSbc() override;
    uDynamicSbc(const uDynamicSbc&) = delete;
    uDynamicSbc& operator=(const uDynamicSbc&) = delete;

    void registerProperties(DvPropertyList* list) override;
    void move() override;
    void shiftOrigin(Vector3& offset, Vector3& origin) override;
    void kill() override;

    // Follows `owner` with `staticData`, or without it the resource named by the owner's model
    // path. A body that already follows an owner gives its arrays and registration back first.
    virtual void setOwner(uModel* owner, rDynamicSbc* staticData);
    virtual uModel* getOwner() const { return mpOwner; }
    // Gives back the held resource and palette, then holds `resource` (a counted reference).
    void setStaticData(rDynamicSbc* resource);
    rDynamicSbc* getStaticData() const { return mpStaticData; }
    void attachDefaultData();
    // Skinning and section data for the held resource, and the registration.
    void setupParts();
    // Unregisters and gives everything back.
    void release();
    // The phases: A skins (the palette, then four vertex ranges), B refits each shown part's
    // sections, C recomputes the box. With mFlgMultiThread the work of A and B goes to the main
    // system's job table and runs there when `runJobs` is set. Nothing without an owner.
    void updateSkin(bool phaseA, bool phaseB, bool phaseC, bool runJobs);
    void computePalette();
    void skinRange(u32 range);
    // Argument: part index in the low 16 bits, section in the high 16.
    void refitSection(u32 argument);

    // An owner, a first skinning update (which only a body with its mesh set up gets), alive and
    // moving.
    bool isQueryable() const { return mpOwner != nullptr && mFlgReady != 0 && isMoving(); }
    // Parts whose owner part is hidden take no collision.
    bool isPartActive(u32 part) const {
        return mpParts != nullptr && part < mPartNum && mFlgPartsActive[mpParts[part].mPartId & 0xFFu] != 0;
    }

    // The triangle of (part, section, face); null when any index leaves its array.
    const Triangle* getTriangle(s32 part, u16 section, s32 face) const;
    // Its three deformed vertices in stored order; false when the triangle or a vertex is missing.
    bool getTriangleVertices(s32 part, u16 section, s32 face, Vector3 out[3]) const;

    uModel* mpOwner = nullptr;
    rDynamicSbc* mpStaticData = nullptr;
    // Three rows of four floats a bind record: skinned = rows . bind-pose position.
    struct PaletteEntry {
        Vector4 mRow[3];
    };
    PaletteEntry* mpJointPalette = nullptr;
    // The held mesh as the queries read it; the resource gives them.
    const Triangle* mpTriangles = nullptr;
    u32 mTriangleNum = 0;
    const SbcAttribute* mpAttributes = nullptr;
    u32 mAttributeNum = 0;
    const DscPart* mpDscParts = nullptr;
    Vector3 mBounds[2];
    Vector3* mpSkinnedVertices = nullptr;
    u32 mVertexNum = 0;
    // Four quarters of the vertices and the whole.
    u32 mVertexRange[5][2] = {};
    DynamicSbcPart* mpParts = nullptr;
    u32 mPartNum = 0;
    nCollision::cScrCommonFilter mFilter;
    sCollision::cSbcSkinMesh::cRegisterInfo* mpRegisterInfo = nullptr;
    u8 mFlgPartsActive[256];
    u8 mFlgReady = 0;
    u8 mFlgMultiThread = 1;
    // Names the unit in pool hit records; 0 names none.
    u32 mSerialId = 0;

private:
    struct Job {
        uDynamicSbc* unit;
        u32 first;
        u32 second;
    };
    void freeParts();
    void refit(u32 part, u32 section);

    std::vector<DynamicSbcPart> mPartRecords;
    // The sections of parts with more than four.
    std::vector<std::vector<DynamicSbcSection>> mExtraSections;
    std::vector<PaletteEntry> mPalette;
    // The job records of phases A and B; they stay put while their run is pending.
    Job mSkinJobs[4] = {};
    std::vector<Job> mRefitJobs;
    std::vector<Vector3> mSkinned;
    std::vector<AabbRecord> mLeafBoxes;
};
