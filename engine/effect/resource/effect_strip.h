#pragma once

// The strip ("efs"): a small mesh that particle generators emit from and build strips along. Parts
// of vertices (position, normal, up to four joint influences) and triangles, sampled in the strip's
// own space (scaled) or placed in the world through a model unit, rigidly by one joint or skinned.
// The body is checked once at load: every part, vertex and triangle index lies inside it. Sampling
// reads through the same checks, so an index past a part's counts reads a zero vertex instead of
// memory outside the body; callers keep their indices inside the counts (partCounts).

#include "engine/app/resource/resource.h"
#include "engine/core/math/math_types.h"
#include "engine/effect/resource/effect_file.h"

#include <cstddef>

class uModel;

inline constexpr u32 kEffectStripMagic = 0x00534645; // "EFS" and a zero byte
inline constexpr u32 kEffectStripVersion = 0x20080912;

struct EffectStripFileHeader {
    u32 mMagic;
    u32 mVersion;
    u32 mBodySize;
    u32 mReserved;
    u32 mPartsNum;
    u32 mJointNum;
    u32 mTotalVertexNum;
    u32 mTotalIndexNum;
};
static_assert(sizeof(EffectStripFileHeader) == 32);
static_assert(offsetof(EffectStripFileHeader, mPartsNum) == 16);
static_assert(offsetof(EffectStripFileHeader, mTotalIndexNum) == 28);

// A part begins with its two counts; its vertices and then its triangles follow.
struct StripPartHeader {
    u32 mVertexNum;
    u32 mTriangleNum;
};
static_assert(sizeof(StripPartHeader) == 8);

struct StripVertex {
    f32 mPosition[3];
    u8 mJoint[4];
    f32 mNormal[3];
    u8 mWeight[4]; // [0] is not read; [1..3] weigh joints 1..3 in 1/255 units
};
static_assert(sizeof(StripVertex) == 32);
static_assert(offsetof(StripVertex, mJoint) == 12 && offsetof(StripVertex, mNormal) == 16);
static_assert(offsetof(StripVertex, mWeight) == 28);

struct StripTriangle {
    u16 mIndex[3];
    u16 mUnused;
};
static_assert(sizeof(StripTriangle) == 8);

class rEffectStrip : public cResource {
    DV_DECLARE_CLASS(rEffectStrip)
public:
    static constexpr u32 kAttr = 22;
    static constexpr f32 kWeightUnit = 0.003921569f; // 1 / 255

    rEffectStrip();
    ~rEffectStrip() override;

    void registerProperties(DvPropertyList* list) override;
    const char* getExt() override { return "efs"; }
    // False, keeping no body, for an empty or short stream, a wrong magic or version, a body of 0
    // bytes or one past the file, a part table or part that does not fit the body, a triangle naming
    // a vertex its part lacks, and when memory runs out.
    bool load(DvStream* stream) override;
    // False without a body or on a short write.
    bool save(DvStream* stream) override;
    void unload() override;

    EffectDataView body() const { return EffectDataView(mpBody, mParamBuffSize); }
    // The counts of part `part`; false (both 0) past the parts.
    bool partCounts(u32 part, u32* vertexNum, u32* triangleNum) const;
    // Vertex `index` of the part; false, with a zero vertex, outside the part.
    bool readVertex(u32 part, u32 index, StripVertex* out) const;
    // Triangle `index` of the part; false, with indices 0, outside the part.
    bool readTriangle(u32 part, u32 index, StripTriangle* out) const;

    // Strip space. P is the position scaled by `s`, N the stored normal; blended normals are
    // normalised when long enough (at least 2^-23).
    void getVertex(u32 part, const Vector3& s, u32 i, Vector4* pos, Vector4* nrm) const;
    void getVertices(u32 part, const Vector3& s, const u32* indices, u32 n, Vector4* pos, Vector4* nrm) const;
    void lerpVertex(u32 part, const Vector3& s, u32 a, u32 b, f32 t, Vector4* pos, Vector4* nrm) const;
    void hermiteVertex(u32 part, const Vector3& s, u32 a, u32 b, u32 c, f32 t, Vector4* pos,
                       Vector4* nrm) const;
    // The cubic through the four vertices at parameters 0..3, at segment k and fraction f.
    void splineVertex(u32 part, const Vector3& s, const u32 i[4], u32 k, f32 f, Vector4* pos,
                      Vector4* nrm) const;
    void triangleVertex(u32 part, const Vector3& s, u32 k, f32 u, f32 v, f32 w, Vector4* pos,
                        Vector4* nrm) const;

    // Placed through a model unit (or none) by joint number `joint` (low 8 bits). True when a model
    // was given: the result is then in world space; without one it is in strip space, the offset
    // `o` added to the positions of the operations that take one and single normals left as stored.
    bool getPlacedVertex(u32 part, const Vector3& s, uModel* model, s32 joint, u32 i, const Vector3& o,
                         Vector4* pos, Vector4* nrm) const;
    bool getPlacedPosition(u32 part, const Vector3& s, uModel* model, s32 joint, u32 i, Vector4* pos) const;
    // Every vertex of the part in order; `out` has room for the part's vertex count.
    bool getPlacedPartPositions(u32 part, const Vector3& s, uModel* model, s32 joint, Vector4* out) const;
    bool getPlacedVertices(u32 part, const Vector3& s, uModel* model, s32 joint, const u32* indices, u32 n,
                           const Vector3& o, Vector4* pos, Vector4* nrm) const;
    bool getPlacedPositions(u32 part, const Vector3& s, uModel* model, s32 joint, const u32* indices, u32 n,
                            Vector4* pos) const;
    bool lerpPlacedVertex(u32 part, const Vector3& s, uModel* model, s32 joint, u32 a, u32 b, f32 t,
                          const Vector3& o, Vector4* pos, Vector4* nrm) const;
    bool lerpPlacedPosition(u32 part, const Vector3& s, uModel* model, s32 joint, u32 a, u32 b, f32 t,
                            Vector4* pos) const;
    bool hermitePlacedVertex(u32 part, const Vector3& s, uModel* model, s32 joint, u32 a, u32 b, u32 c, f32 t,
                             const Vector3& o, Vector4* pos, Vector4* nrm) const;
    bool hermitePlacedPosition(u32 part, const Vector3& s, uModel* model, s32 joint, u32 a, u32 b, u32 c,
                               f32 t, Vector4* pos) const;
    bool splinePlacedVertex(u32 part, const Vector3& s, uModel* model, s32 joint, const u32 i[4], u32 k,
                            f32 f, const Vector3& o, Vector4* pos, Vector4* nrm) const;
    bool splinePlacedPosition(u32 part, const Vector3& s, uModel* model, s32 joint, const u32 i[4], u32 k,
                              f32 f, Vector4* pos) const;
    bool trianglePlacedVertex(u32 part, const Vector3& s, uModel* model, s32 joint, u32 k, f32 u, f32 v,
                              f32 w, const Vector3& o, Vector4* pos, Vector4* nrm) const;

    // The weighted sum of the vertex's influences (skinning matrix times joint world matrix each),
    // its rows' x, y, z scaled by `s`. A table entry of 255, or one past the model's joints, stands
    // for the unit's own world matrix.
    static Matrix44 buildSkinMatrix(uModel& model, const StripVertex& vertex, const Vector3& s);

    u8* mpBody = nullptr;
    u32 mParamBuffSize = 0;
    u32 mPartsNum = 0;
    u32 mJointNum = 0;
    u32 mTotalVertexNum = 0;
    u32 mTotalIndexNum = 0;

private:
    // The body offset of the part's header; false past the parts.
    bool partOffset(u32 part, u32* offset) const;
    bool checkBody() const;
    void freeBody();
    // The body and every count gone; the attribute word stays.
    void clear();
    // One vertex placed (see the placed operations); `o` may be null.
    bool placeOne(u32 part, const Vector3& s, uModel* model, s32 joint, u32 i, const Vector3* o, Vector3* pos,
                  Vector3* nrm) const;
};
