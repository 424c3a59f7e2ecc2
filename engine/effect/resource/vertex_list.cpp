/*
 * Loads, saves and frees a vertex list whose body is one block owned by the object. Load empties
 * the object before it reads, and fills in size and count only once the body is there, so a
 * failure leaves an empty list. Save rebuilds the header from those fields.
 */
#include "engine/effect/resource/vertex_list.h"

#include "engine/core/reflection/property_accessors.h"
#include "engine/core/reflection/property_list.h"
#include "engine/core/stream/dv_stream.h"

DV_DEFINE_CLASS(rVertices)

namespace {
// Stands in as the setter of the read-only properties, so a write to them has no effect.
void ignoreValue(rVertices*, u32) {}
} // namespace

rVertices::rVertices() {
    mAttr = kAttr;
}

rVertices::~rVertices() {
    freeBody();
}

void rVertices::registerProperties(DvPropertyList* list) {
    using PT = PropertyType;
    cResource::registerProperties(list);
    // Read-only figures, never serialised.
    list->append(DvProperty(this, PT::U32, "mResourceSize",
                            propertyGetter<PT::U32, &rVertices::getResourceSize>(),
                            propertySetter<PT::U32, &ignoreValue>(), attributesOf(0x820006)));
    list->append(DvProperty(this, PT::U32, "mVertexNum", propertyGetter<PT::U32, &rVertices::getVertexNum>(),
                            propertySetter<PT::U32, &ignoreValue>(), attributesOf(0x820006)));
}

void rVertices::freeBody() {
    // Also reached with a null block, by the first load of a new object or by destroying an empty
    // one.
    freeEffectBlock(&sDTI, mpBody);
    mpBody = nullptr;
    mBodySize = 0;
}

bool rVertices::load(DvStream* stream) {
    freeBody();
    mVertexNum = 0;
    VertexListFileHeader header;
    mpBody = loadEffectBody(stream, &sDTI, kVertexListMagic, kVertexListVersion, header);
    if (!mpBody)
        return false;
    mBodySize = header.mBodySize;
    mVertexNum = header.mVertexNum;
    return true;
}

bool rVertices::save(DvStream* stream) {
    const VertexListFileHeader header{kVertexListMagic, kVertexListVersion, mBodySize, mVertexNum};
    return saveEffectFile(stream, header, mpBody, mBodySize);
}

void rVertices::unload() {
    freeBody();
    mVertexNum = 0;
    // Undoes changes made to mAttr since construction.
    mAttr = kAttr;
}
