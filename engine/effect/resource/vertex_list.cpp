#include "engine/effect/resource/vertex_list.h"

#include "engine/core/reflection/property_accessors.h"
#include "engine/core/reflection/property_list.h"
#include "engine/core/stream/dv_stream.h"

DV_DEFINE_CLASS(rVertices)

namespace {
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
    freeEffectBlock(&sDTI, mpBody);
    mpBody = nullptr;
    mBodySize = 0;
}

bool rVertices::load(DvStream* stream) {
    freeBody();
    mVertexNum = 0;
    const EffectFileImage file(stream);
    VertexListFileHeader header;
    if (!file.loaded() || !file.bytes().read(0, &header))
        return false;
    if (header.mMagic != kVertexListMagic || header.mVersion != kVertexListVersion)
        return false;
    const u8* source = file.bytes().span(sizeof header, header.mBodySize);
    if (!source || header.mBodySize == 0)
        return false;
    mpBody = allocateEffectBlock(&sDTI, header.mBodySize);
    if (!mpBody)
        return false;
    mBodySize = header.mBodySize;
    mVertexNum = header.mVertexNum;
    std::memcpy(mpBody, source, mBodySize);
    return true;
}

bool rVertices::save(DvStream* stream) {
    if (!mpBody || mBodySize > 0xFFFFFFFFu - sizeof(VertexListFileHeader))
        return false;
    const u32 total = sizeof(VertexListFileHeader) + mBodySize;
    EffectScratch file(total);
    if (!file.bytes())
        return false;
    const VertexListFileHeader header{kVertexListMagic, kVertexListVersion, mBodySize, mVertexNum};
    std::memcpy(file.bytes(), &header, sizeof header);
    std::memcpy(file.bytes() + sizeof header, mpBody, mBodySize);
    return writeAll(stream, file.bytes(), total);
}

void rVertices::unload() {
    freeBody();
    mVertexNum = 0;
    mAttr = kAttr;
}
