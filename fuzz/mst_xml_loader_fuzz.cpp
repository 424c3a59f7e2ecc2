// Feeds arbitrary bytes to the XML meta-set loader. A refused document keeps no entry; a loaded one
// holds a tree of entries and values only, numbered by position, that saves as XML and loads back
// to as many entries, and whose "mst" form the compact loader takes. Each entry's values and inner
// entries are written into a target with properties of many types, bound to it and read back.
// Objects are never created by class here: a hostile class id could name any engine class.
#include "engine/app/shell/app_classes.h"
#include "engine/core/classes/core_classes.h"
#include "engine/core/reflection/property_list.h"
#include "engine/core/stream/dv_memory_stream.h"
#include "engine/core/text/dv_string.h"
#include "engine/effect/effect_classes.h"
#include "engine/effect/metaset/metaset_property_data.h"
#include "engine/effect/metaset/metaset_xml.h"
#include "engine/model/model_classes.h"
#include "engine/render/execution/render_system.h"
#include "fuzz/seed_writer.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace {

void check(bool ok) {
    if (!ok)
        __builtin_trap();
}

using PT = PropertyType;

// Registered: an embedded class array steps by its element's class size.
class MstXmlFuzzChild : public DvObject {
    DV_DECLARE_CLASS(MstXmlFuzzChild)
public:
    void registerProperties(DvPropertyList* list) override {
        list->append(DvProperty(this, "mValue", PT::U32, 0, &mValue));
        list->append(DvProperty(this, "mLabels", PT::String, PropertyAttribute::Array, mLabels, 2));
    }
    u32 mValue = 0;
    DvString mLabels[2];
};

DV_DEFINE_CLASS(MstXmlFuzzChild)

class MstXmlFuzzTarget : public DvObject {
public:
    void registerProperties(DvPropertyList* list) override {
        constexpr u32 indexed = PropertyAttribute::Array;
        list->append(DvProperty(this, "mBytes", PT::U8, indexed, mBytes, 4));
        list->append(DvProperty(this, "mWord", PT::U32, 0, &mWord));
        list->append(DvProperty(this, "mWords", PT::U32, indexed, mWords, 3));
        list->append(DvProperty(this, "mScale", PT::F32, 0, &mScale));
        list->append(DvProperty(this, "mPosition", PT::Vector3, 0, &mPosition));
        list->append(DvProperty(this, "mMatrix", PT::Float3x3, 0, static_cast<void*>(mMatrix)));
        list->append(DvProperty(this, "mBox", PT::Obb, 0, &mBox));
        list->append(DvProperty(this, "mLabel", PT::String, 0, &mLabel));
        list->append(DvProperty(this, "mpLink", PT::ClassRef, 0, &mpLink));
        list->append(DvProperty(this, "mChild", PT::Class, 0, &mChild));
        list->append(DvProperty(this, "mChildren", PT::Class, indexed, mChildren, 2));
    }

    u8 mBytes[4] = {};
    u32 mWord = 0;
    u32 mWords[3] = {};
    f32 mScale = 0.0f;
    Vector3 mPosition;
    f32 mMatrix[9] = {};
    Obb mBox;
    DvString mLabel;
    DvObject* mpLink = nullptr;
    MstXmlFuzzChild mChild;
    MstXmlFuzzChild mChildren[2];
};

template <class T> cMetaSetPropertyData* mstXmlFuzzValue(const char* name, PT type, std::vector<T> values) {
    return new cMetaSetPropertyData(name, static_cast<u32>(type), static_cast<u32>(values.size()),
                                    values.data(), static_cast<u32>(values.size() * sizeof(T)));
}

std::string mstXmlFuzzText(rMetaSetXml& set) {
    DvMemoryStream out;
    check(set.save(&out));
    return std::string(reinterpret_cast<const char*>(out.getBuffer()), out.tell());
}

void writeMstXmlSeeds(fuzzing::SeedWriter& seeds) {
    using Entry = rMetaSetXml::ObjectData;
    {
        rMetaSetXml empty;
        seeds.write("empty", mstXmlFuzzText(empty));
    }
    rMetaSetXml set;
    auto* top = new Entry();
    // The targets have no class of their own: values apply to them under DvObject's id.
    top->mDTI = DvObject::sDTI.id();
    top->mID = 1;
    top->mGroup = 2;
    top->mClassIndex = 1;
    top->mInitPropertyList.push(mstXmlFuzzValue<u8>("mBytes", PT::U8, {1, 2, 3, 4}));
    top->mInitPropertyList.push(mstXmlFuzzValue<u32>("mWords", PT::U32, {1, 2, 3, 4, 5}));
    top->mInitPropertyList.push(mstXmlFuzzValue<f32>("mScale", PT::F32, {0.5f}));
    top->mInitPropertyList.push(
        mstXmlFuzzValue<Vector3>("mPosition", PT::Vector3, {{1.0f, 2.0f, 3.0f, 0.0f}}));
    top->mInitPropertyList.push(mstXmlFuzzValue<Matrix44>("mMatrix", PT::Float3x3, {Matrix44{}}));
    top->mInitPropertyList.push(mstXmlFuzzValue<s32>("mpLink", PT::ClassRef, {0}));
    top->mInitPropertyList.push(new cMetaSetPropertyData("mLabel", 14, 1, nullptr, 0));
    auto* child = new Entry();
    child->mClassName.assign("mChildren");
    child->mDTI = MstXmlFuzzChild::sDTI.id();
    child->mInitPropertyList.push(mstXmlFuzzValue<u32>("mValue", PT::U32, {9}));
    child->mInitPropertyList.push(new cMetaSetPropertyData("mLabels", 14, 2, nullptr, 0));
    top->mInnerClass.push(child);
    set.mObjectArray.push(top);
    auto* later = new Entry();
    later->mAutoCreation = false;
    later->mDTI = 0x12345678;
    later->mInitPropertyList.push(
        new cMetaSetPropertyData("mpResource", kMetaSetResourceType, 1, nullptr, 0));
    set.mObjectArray.push(later);
    seeds.write("values_and_inner", mstXmlFuzzText(set));
}

// Writes, binds and reads back every entry below `entry` on the target, as a meta-set unit would.
void exerciseMstXmlEntry(rMetaSetXml::ObjectData* entry, MstXmlFuzzTarget& target) {
    entry->applyProperties(&target);
    entry->bindTarget(&target);
    entry->collectProperties();
    entry->captureValues();
    entry->bindTarget(nullptr);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    registerCoreClasses();
    registerAppClasses();
    registerRenderClasses();
    registerModelClasses();
    registerEffectClasses();
    registerClass<MstXmlFuzzChild>("MstXmlFuzzChild", &DvObject::sDTI);
    fuzzing::writeSeedsWhenAsked(&writeMstXmlSeeds);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > (1u << 20))
        return 0;
    std::vector<u8> file(data, data + size);
    DvMemoryStream in(file.data(), static_cast<u32>(file.size()), DvMemoryStream::kModeReadable);
    rMetaSetXml set;
    if (!set.load(&in)) {
        check(set.getObjectNum() == 0);
        return 0;
    }
    for (u32 i = 0; i < set.getObjectNum(); ++i)
        check(set.getObjectData(i)->mIndex == static_cast<s32>(i));
    DvArray owners;
    MstXmlFuzzTarget first;
    MstXmlFuzzTarget second;
    owners.push(&first);
    owners.push(&second);
    for (u32 i = 0; i < set.getObjectNum() && i < 64; ++i) {
        set.getObjectData(i)->setOwnerArray(&owners);
        exerciseMstXmlEntry(set.getObjectData(i), first);
    }
    DvMemoryStream xml;
    check(set.save(&xml));
    rMetaSetXml again;
    DvMemoryStream back(xml.getBuffer(), xml.tell(), DvMemoryStream::kModeReadable);
    check(again.load(&back) && again.getObjectNum() == set.getObjectNum());
    DvMemoryStream native;
    check(set.saveNative(&native));
    rMetaSet compact;
    DvMemoryStream nativeIn(native.getBuffer(), native.tell(), DvMemoryStream::kModeReadable);
    check(compact.load(&nativeIn) && compact.objectNum() == set.getObjectNum());
    for (u32 i = 0; i < compact.objectNum() && i < 64; ++i)
        compact.applyRecord(&second, compact.recordOffset(i), &owners);
    return 0;
}
