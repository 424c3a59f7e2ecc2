// Feeds arbitrary bytes to the meta-set loader, then writes every top-level record into a target
// object with properties of many types, an embedded child and a class entry that leads back into
// the target. A refused file keeps no image; a loaded one keeps its offset table inside the image
// and saves byte for byte. Objects are never created by class here: a hostile class id could name
// any engine class.
#include "engine/app/shell/app_classes.h"
#include "engine/core/classes/core_classes.h"
#include "engine/core/containers/dv_array.h"
#include "engine/core/reflection/property_accessors.h"
#include "engine/core/reflection/property_list.h"
#include "engine/core/stream/dv_memory_stream.h"
#include "engine/core/text/dv_string.h"
#include "engine/effect/effect_classes.h"
#include "engine/effect/metaset/metaset_resource.h"
#include "engine/model/model_classes.h"
#include "engine/render/execution/render_system.h"
#include "fuzz/seed_writer.h"
#include "tests/fixtures/effect/mst_builder.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

// Traps rather than using assert, so a failed condition still stops the process in a build that
// defines NDEBUG.
void check(bool ok) {
    if (!ok)
        __builtin_trap();
}

using PT = PropertyType;

// Gives PT::Class a separate object to lead to, so values of an inner record land outside the
// outer target's own fields.
class MstFuzzChild : public DvObject {
public:
    void registerProperties(DvPropertyList* list) override {
        list->append(DvProperty(this, "mValue", PT::U32, 0, &mValue));
        // The count must equal the length of mLabels; a larger one would describe strings beyond
        // the array.
        list->append(DvProperty(this, "mLabels", PT::String, PropertyAttribute::Array, mLabels, 2));
    }
    u32 mValue = 0;
    DvString mLabels[2];
};

class MstFuzzTarget : public DvObject {
public:
    // The properties carry addresses of this object's fields, so a filled list is usable only
    // while the target lives.
    void registerProperties(DvPropertyList* list) override {
        constexpr u32 indexed = PropertyAttribute::Array;
        list->append(DvProperty(this, "mBytes", PT::U8, indexed, mBytes, 4));
        list->append(DvProperty(this, "mWord", PT::U32, 0, &mWord));
        list->append(DvProperty(this, "mWords", PT::U32, indexed, mWords, 3));
        list->append(DvProperty(this, "mScale", PT::F32, 0, &mScale));
        list->append(DvProperty(this, "mPosition", PT::Vector3, 0, &mPosition));
        // The field is nine floats, 36 bytes, while the seed stores a Matrix44 for this type;
        // copying the whole stored value here would run on into mBox.
        list->append(DvProperty(this, "mMatrix", PT::Float3x3, 0, static_cast<void*>(mMatrix)));
        list->append(DvProperty(this, "mBox", PT::Obb, 0, &mBox));
        list->append(DvProperty(this, "mLabel", PT::String, 0, &mLabel));
        list->append(DvProperty(this, "mpLink", PT::ClassRef, 0, &mpLink));
        list->append(DvProperty(this, "mChild", PT::Class, 0, &mChild));
        // Has a getter and no setter: the getter returns the target itself, so mSelf records can
        // nest as deep as the file likes without needing further objects.
        list->append(
            DvProperty(this, PT::Class, "mSelf", propertyGetter<PT::Class, &MstFuzzTarget::self>(), nullptr));
    }
    DvObject* self() { return this; }

    u8 mBytes[4] = {};
    u32 mWord = 0;
    u32 mWords[3] = {};
    f32 mScale = 0.0f;
    Vector3 mPosition;
    f32 mMatrix[9] = {};
    Obb mBox;
    DvString mLabel;
    // Not owned: the target never deletes what this points to.
    DvObject* mpLink = nullptr;
    MstFuzzChild mChild;
};

void writeMstSeeds(fuzzing::SeedWriter& seeds) {
    using namespace effect_fixtures;
    seeds.write("empty", MstBuilder().build().bytes);

    MstRecord top = MstRecord::of(0x12345678, 1, 2);
    top.properties.push_back(MstProperty::of<u8>("mBytes", PT::U8, {1, 2, 3, 4}));
    top.properties.push_back(MstProperty::of<u32>("mWord", PT::U32, {7}));
    top.properties.push_back(MstProperty::of<u32>("mWords", PT::U32, {1, 2, 3}));
    top.properties.push_back(MstProperty::of<f32>("mScale", PT::F32, {0.5f}));
    top.properties.push_back(MstProperty::of<Vector3>("mPosition", PT::Vector3, {{1.0f, 2.0f, 3.0f, 0.0f}}));
    top.properties.push_back(MstProperty::of<Matrix44>("mMatrix", PT::Float3x3, {Matrix44{}}));
    top.properties.push_back(MstProperty::of<Obb>("mBox", PT::Obb, {Obb{}}));
    top.properties.push_back(MstProperty::raw("mLabel", 14, 1, {0, 0, 0, 0}));
    top.properties.push_back(MstProperty::of<s32>("mpLink", PT::ClassRef, {0}));
    MstRecord child = MstRecord::innerFor("mChild");
    child.properties.push_back(MstProperty::of<u32>("mValue", PT::U32, {9}));
    // Two values in eight zero bytes, four bytes for each string.
    child.properties.push_back(MstProperty::raw("mLabels", 14, 2, std::vector<u8>(8, 0)));
    top.inner.push_back(child);
    MstRecord self = MstRecord::innerFor("mSelf");
    // mSelf resolves to the same target, so this 8 is aimed at the very mWord that the outer
    // record gives 7.
    self.properties.push_back(MstProperty::of<u32>("mWord", PT::U32, {8}));
    self.inner.push_back(MstRecord::innerFor("mSelf"));
    top.inner.push_back(self);
    seeds.write("values_and_inner",
                MstBuilder().record(top).record(MstRecord::of(1, 3, 3, false)).build().bytes);

    MstRecord resource = MstRecord::of(2);
    // The target registers no property of this name, so the seed covers a value that finds no
    // match.
    resource.properties.push_back(MstProperty::raw("mpResource", 128, 1, {0, 0, 0, 0}));
    // Names a three-element array but carries no values, the zero-count case.
    resource.properties.push_back(MstProperty::of<u32>("mWords", PT::U32, {}));
    seeds.write("resource_and_empty_value", MstBuilder().record(resource).build().bytes);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // Runs before any class is registered, so the seeds must not depend on the class registry.
    fuzzing::writeSeedsWhenAsked(&writeMstSeeds);
    registerCoreClasses();
    registerAppClasses();
    registerRenderClasses();
    registerModelClasses();
    registerEffectClasses();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The 1 MiB cap also keeps the casts of the size to u32 lossless.
    if (size > (1u << 20))
        return 0;
    // The file in exactly its own bytes, so any read past it is reported.
    std::vector<u8> file(data, data + size);
    DvMemoryStream in(file.data(), static_cast<u32>(file.size()), DvMemoryStream::kModeReadable);
    rMetaSet set;
    if (!set.load(&in)) {
        check(set.image() == nullptr && set.objectNum() == 0 && set.fileSize() == 0);
        return 0;
    }
    // The offset table starts at byte 12 with four bytes per object, so three objects need at
    // least 24 bytes. The count is widened first because 0x40000000 * 4 would wrap to 0 in 32 bits
    // and let a huge count pass.
    check(set.fileSize() == size && 12 + u64{set.objectNum()} * 4 <= size);
    MstFuzzTarget first;
    MstFuzzTarget second;
    // Declared after both targets, so it is destroyed before the objects it points to.
    DvArray objects;
    objects.push(&first);
    objects.push(&second);
    // A file of 1 MiB has room for 262141 offsets, so the cap of 64 bounds the time per input.
    // Every record goes into the same target, so later ones meet the values left by earlier ones.
    for (u32 i = 0; i < set.objectNum() && i < 64; ++i)
        set.applyRecord(&first, set.recordOffset(i), &objects);
    DvMemoryStream out;
    // Saving after the records were applied also shows that applying them left the image
    // unchanged.
    check(set.save(&out));
    // The length is compared first, so memcmp never reads past a shorter output.
    check(out.tell() == size && std::memcmp(out.getBuffer(), file.data(), size) == 0);
    return 0;
}
