#pragma once

// The model resource ("mod"): joints, parts, material names, primitives with their bounds, one
// vertex and one index buffer, and the optional GPU vertex-update streams. The whole file is
// checked before anything is kept: counts, section order and extents, joint links, the joints the
// bounds records name, material indices and index and vertex ranges; a refused file leaves the
// resource empty. Read-only once loaded; draw threads read it without locks.

#include "engine/app/resource/resource.h"
#include "engine/model/base/model_records.h"
#include "engine/render/prim/prim_model.h"

class rMaterial;

class rModel : public cResource, public PrimGeometrySource {
    DV_DECLARE_CLASS(rModel)
public:
    using JointInfo = ModJointInfo;
    using Parts = ModParts;
    using MaterialName = ModMaterialName;
    using Primitive = ModPrimitive;
    using PrimitiveBounds = ModPrimitiveBounds;

    static constexpr u32 kInternalMaterials = 4;
    static constexpr u32 kReaderBufferBytes = 65536;

    rModel();
    ~rModel() override;

    void registerProperties(DvPropertyList* list) override;
    const char* getExt() override { return "mod"; }
    // Binds every material name through the material resource beside the model; true.
    bool postLoad() override;
    // False, with the resource left empty and a warning saying why, for a file it refuses.
    bool load(DvStream* stream) override;
    void unload() override;

    // Binds material i to the material of name i in `resource` (may be null), the default
    // material where it has none; takes over the caller's reference of `resource`. False when the
    // array cannot be allocated. Once, after load.
    bool bindMaterials(rMaterial* resource);

    // Entry `index` of the bound materials; null at or past the count (load refuses a primitive
    // whose index is not below it).
    virtual nDraw::Material* getMaterial(u32 index);
    virtual rMaterial* getMaterialResource();

    // The first primitive whose parts number is `number`; 0 when none is.
    u32 findPrimitiveByPartsNo(u32 number) const;
    u16 getGpuUpdateWidth() const { return mGpuUpdateWidth; }
    u16 getGpuUpdateHeight() const { return mGpuUpdateHeight; }
    // The first bounds record of a primitive.
    const PrimitiveBounds* boundsOf(const Primitive& primitive) const;
    // The package's vertex layout for the primitive's vertex format (found at load for this
    // model's own primitives); 0 when the package has none.
    u32 layoutOf(const Primitive& primitive) const;

    // As a part source: each primitive as a 48-byte part record (made at load).
    nDraw::IndexBuffer* indexBuffer() const override { return mpIndexBuffer; }
    nDraw::VertexBuffer* vertexBuffer() const override { return mpVertexBuffer; }
    u32 partCount() const override { return mPrimitiveNum; }
    const u8* partRecord(u32 index) const override;
    nDraw::Material* materialOf(u32 number) const override;

    JointInfo* mpJointInfo = nullptr;
    u32 mJointNum = 0;
    Matrix44* mpJointMatrix = nullptr;
    Matrix44* mpInvBindMatrix = nullptr;
    Primitive* mpPrimitive = nullptr;
    u32 mPrimitiveNum = 0;
    PrimitiveBounds* mpPrimitiveBounds = nullptr;
    u32 mPrimitiveBoundsNum = 0;
    u32 mMaterialNum = 0;
    u32 mPolygonNum = 0;
    u32 mVertexNum = 0;
    u32 mIndexNum = 0;
    u32 mPartsNum = 0;
    Parts* mpParts = nullptr;
    u32 mVertexBufferSize = 0;
    nDraw::IndexBuffer* mpIndexBuffer = nullptr;
    nDraw::VertexBuffer* mpVertexBuffer = nullptr;
    f32 mPosRange = 1.0f;
    Vector4 mBoundingSphere;
    Vector4 mBoundingBoxMin;
    Vector4 mBoundingBoxMax;
    s32 mLODDist[2] = {};
    u32 mSpareWords[2] = {};
    Vector4 mPosOrigin;
    u8 mJointNoTable[256];
    rMaterial* mpMaterialRes = nullptr; // one reference held
    nDraw::Material** mpMaterial = nullptr;
    MaterialName* mpMaterialName = nullptr;
    u16 mGpuUpdateWidth = 0;
    u16 mGpuUpdateHeight = 0;
    u32* mpGpuUpdatePrimData = nullptr;
    u32 mGpuUpdate = 0;
    nDraw::VertexBuffer* mpNormalUpdateBuffer = nullptr;
    nDraw::VertexBuffer* mpPositionUpdateBuffer = nullptr;

private:
    struct Image;
    // The file's reason for refusal, or null; fills `image` with where each section lies.
    static const char* checkFile(const u8* file, u64 size, Image& image);
    bool build(const u8* file, const Image& image);

    nDraw::Material* mMaterialStorage[kInternalMaterials] = {};
    void* mpBlock = nullptr;
    u8* mpPartRecords = nullptr; // 48 bytes a primitive, in the part-draw reading
};
