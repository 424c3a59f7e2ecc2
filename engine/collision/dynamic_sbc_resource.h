#pragma once

#include "engine/app/resource/resource.h"
#include "engine/collision/static_mesh.h"
#include "engine/core/math/math_types.h"

#include <vector>

// A skinned mesh triangle: three vertex indices and the index of its attribute record.
struct DscTriangle {
    u16 mVertex[3];
    u16 mAttributeIndex;
};
static_assert(sizeof(DscTriangle) == 8);

// A bind record: the matrix that takes a bind-pose vertex into its joint's space, and 16 bytes
// carried as read.
struct DscBind {
    Matrix44 mMatrix;
    u32 mRest[4];
};
static_assert(sizeof(DscBind) == 80);

// A part: its id (the owner's part whose visibility it follows) and its triangle numbers.
struct DscPart {
    u32 mPartId = 0;
    const u32* mpTriangleIndex = nullptr;
    u32 mTriangleIndexNum = 0;
};

// A skinned collision mesh that follows a model's joints ("dsc"): bind-pose vertices with four
// weights each, triangles, bind records, attribute records, parts, and the map from the owner's
// joint numbers to bind records.
class rDynamicSbc : public cResource {
    DV_DECLARE_CLASS(rDynamicSbc)
public:
    static constexpr u32 kMagic = 0x63627364u; // "dsbc"
    static constexpr u32 kVersion = 2010092400u;
    static constexpr u32 kHeaderBytes = 28;
    static constexpr u32 kJointMapBytes = 256;
    static constexpr u8 kNoBind = 0xFF;

    // Empty, every map entry 0xFF.
    rDynamicSbc();
    ~rDynamicSbc() override;

    const char* getExt() override { return "dsc"; }
    // Refuses (false, left empty) a wrong magic or version, counts the file's bytes cannot hold,
    // and any index the skinning or the trees would follow out of its array: a triangle's vertex
    // or attribute, a used weight's bind record, a map entry other than 0xFF, a part's triangle.
    bool load(DvStream* stream) override;
    bool save(DvStream* stream) override;
    // Everything but the joint map goes.
    void unload() override;

    const DscTriangle* mpTriangles = nullptr;
    const u8 (*mpJointIndices)[4] = nullptr;
    const Vector3* mpVertices = nullptr; // the fourth component as stored
    const Vector4* mpWeights = nullptr;
    u32 mVertexNum = 0;
    u32 mTriangleNum = 0;
    const DscBind* mpBinds = nullptr;
    u32 mBindNum = 0;
    const SbcAttribute* mpAttributes = nullptr;
    u32 mAttributeNum = 0;
    const DscPart* mpDscParts = nullptr;
    u32 mDscPartNum = 0;
    u8 mJointBindMap[kJointMapBytes];

    // The weights a vertex's skinning reads: the first always, each later one while the weights
    // before it are all non-zero.
    static u32 usedWeights(const Vector4& weights);

private:
    bool validate() const;

    std::vector<DscTriangle> mTriangles;
    std::vector<u8> mJointIndices;
    std::vector<Vector3> mVertices;
    std::vector<Vector4> mWeights;
    std::vector<DscBind> mBinds;
    std::vector<SbcAttribute> mAttributes;
    std::vector<DscPart> mParts;
    std::vector<std::vector<u32>> mPartIndices;
};
