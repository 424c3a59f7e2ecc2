#pragma once

// The vertex list ("vts"): a vertex count and a body of vertices, kept as one block. Nothing in the
// engine reads the vertices themselves yet.

#include "engine/app/resource/resource.h"
#include "engine/effect/resource/effect_file.h"

#include <cstddef>

inline constexpr u32 kVertexListMagic = 0x00535456; // "VTS" and a zero byte
inline constexpr u32 kVertexListVersion = 0x20080811;

struct VertexListFileHeader {
    u32 mMagic;
    u32 mVersion;
    u32 mBodySize;
    u32 mVertexNum;
};
static_assert(sizeof(VertexListFileHeader) == 16);
static_assert(offsetof(VertexListFileHeader, mVertexNum) == 12);

class rVertices : public cResource {
    DV_DECLARE_CLASS(rVertices)
public:
    static constexpr u32 kAttr = 22;

    rVertices();
    ~rVertices() override;

    void registerProperties(DvPropertyList* list) override;
    const char* getExt() override { return "vts"; }
    // False, keeping no body, for an empty or short stream, a wrong magic or version, a body of 0
    // bytes or one that runs past the file, and when memory runs out.
    bool load(DvStream* stream) override;
    // False without a body or on a short write.
    bool save(DvStream* stream) override;
    void unload() override;

    EffectDataView body() const { return EffectDataView(mpBody, mBodySize); }
    u32 getResourceSize() const { return mBodySize + sDTI.instanceSize(); }
    u32 getVertexNum() const { return mVertexNum; }

    u8* mpBody = nullptr;
    u32 mBodySize = 0;
    u32 mVertexNum = 0;

private:
    void freeBody();
};
