/*
 * Loads, checks, reads and writes a strip body: a table of u32 offsets, one per part, each leading
 * to a part header, its vertices and then its triangles. load copies the counts from the file
 * header and keeps the body only if checkBody passes. The readers go back to the raw bytes on each
 * call, through partOffset and the body() view, so there is no decoded copy to keep in step.
 * clear, run by both load and unload, resets body, size and counts together.
 */
#include "engine/effect/resource/effect_strip.h"

#include "engine/core/reflection/property_list.h"
#include "engine/core/stream/dv_stream.h"

DV_DEFINE_CLASS(rEffectStrip)

rEffectStrip::rEffectStrip() {
    mAttr = kAttr;
}

rEffectStrip::~rEffectStrip() {
    freeBody();
}

void rEffectStrip::registerProperties(DvPropertyList* list) {
    using PT = PropertyType;
    cResource::registerProperties(list);
    const u32 attributes = PropertyAttribute::Transient;
    list->append(DvProperty(this, "mParamBuffSize", PT::U32, attributes, &mParamBuffSize));
    list->append(DvProperty(this, "mPartsNum", PT::U32, attributes, &mPartsNum));
    list->append(DvProperty(this, "mJointNum", PT::U32, attributes, &mJointNum));
    list->append(DvProperty(this, "mTotalVertexNum", PT::U32, attributes, &mTotalVertexNum));
    list->append(DvProperty(this, "mTotalIndexNum", PT::U32, attributes, &mTotalIndexNum));
}

// Pointer and size are reset together, so body() is an empty view afterwards and the destructor
// cannot free the same block again. With no body held, as on a first load, freeEffectBlock is
// given a null pointer.
void rEffectStrip::freeBody() {
    freeEffectBlock(&sDTI, mpBody);
    mpBody = nullptr;
    mParamBuffSize = 0;
}

void rEffectStrip::clear() {
    freeBody();
    mPartsNum = 0;
    mJointNum = 0;
    mTotalVertexNum = 0;
    mTotalIndexNum = 0;
}

void rEffectStrip::unload() {
    clear();
    // A change made to mAttr after construction is undone here, whereas load leaves it alone.
    mAttr = kAttr;
}

bool rEffectStrip::partOffset(u32 part, u32* offset) const {
    // Part 3 has its offset at byte 12. The product is 64-bit because 0x40000000 * 4 would wrap to
    // 0 in 32 bits.
    return part < mPartsNum && body().read(u64{part} * 4, offset);
}

bool rEffectStrip::partCounts(u32 part, u32* vertexNum, u32* triangleNum) const {
    StripPartHeader header{};
    u32 offset = 0;
    const bool ok = partOffset(part, &offset) && body().read(offset, &header);
    *vertexNum = ok ? header.mVertexNum : 0;
    *triangleNum = ok ? header.mTriangleNum : 0;
    return ok;
}

bool rEffectStrip::readVertex(u32 part, u32 index, StripVertex* out) const {
    StripPartHeader header{};
    u32 offset = 0;
    // The count test is needed beside the bounds test: an index past the vertices could still land
    // inside the body, among the triangles. With the part at 100, vertex 2 lies at 100 + 8 + 2 *
    // 32 = 172.
    if (partOffset(part, &offset) && body().read(offset, &header) && index < header.mVertexNum &&
        body().read(u64{offset} + sizeof header + u64{index} * sizeof(StripVertex), out))
        return true;
    *out = StripVertex{};
    return false;
}

bool rEffectStrip::readTriangle(u32 part, u32 index, StripTriangle* out) const {
    StripPartHeader header{};
    u32 offset = 0;
    // The triangles start after all the vertices: with the part at 100 and 4 vertices, triangle 1
    // lies at 100 + 8 + 4 * 32 + 1 * 8 = 244.
    if (partOffset(part, &offset) && body().read(offset, &header) && index < header.mTriangleNum &&
        body().read(u64{offset} + sizeof header + u64{header.mVertexNum} * sizeof(StripVertex) +
                        u64{index} * sizeof(StripTriangle),
                    out))
        return true;
    *out = StripTriangle{};
    return false;
}

// Every part named by the table lies in the body with its vertices and triangles, and every
// triangle names vertices of its own part.
bool rEffectStrip::checkBody() const {
    // A part count too large for the body ends here, before the loop runs on it.
    if (!body().has(0, u64{mPartsNum} * 4))
        return false;
    for (u32 p = 0; p < mPartsNum; ++p) {
        u32 offset = 0;
        StripPartHeader header;
        if (!partOffset(p, &offset) || !body().read(offset, &header))
            return false;
        const u64 bytes = sizeof header + u64{header.mVertexNum} * sizeof(StripVertex) +
                          u64{header.mTriangleNum} * sizeof(StripTriangle);
        if (!body().has(offset, bytes))
            return false;
        for (u32 t = 0; t < header.mTriangleNum; ++t) {
            StripTriangle triangle;
            // The result can be ignored, since the extent of the part has just been checked.
            readTriangle(p, t, &triangle);
            for (const u16 index : triangle.mIndex)
                if (index >= header.mVertexNum)
                    return false;
        }
    }
    return true;
}

bool rEffectStrip::load(DvStream* stream) {
    clear();
    EffectStripFileHeader header;
    mpBody = loadEffectBody(stream, &sDTI, kEffectStripMagic, kEffectStripVersion, header);
    if (!mpBody)
        return false;
    // These are set before checkBody, which reads mPartsNum and, through body(), mParamBuffSize.
    mParamBuffSize = header.mBodySize;
    mPartsNum = header.mPartsNum;
    mJointNum = header.mJointNum;
    mTotalVertexNum = header.mTotalVertexNum;
    mTotalIndexNum = header.mTotalIndexNum;
    if (!checkBody()) {
        clear();
        return false;
    }
    return true;
}

bool rEffectStrip::save(DvStream* stream) {
    const EffectStripFileHeader header{kEffectStripMagic, kEffectStripVersion, mParamBuffSize, 0, mPartsNum,
                                       mJointNum,         mTotalVertexNum,     mTotalIndexNum};
    return saveEffectFile(stream, header, mpBody, mParamBuffSize);
}
