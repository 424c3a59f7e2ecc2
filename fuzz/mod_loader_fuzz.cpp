// Feeds arbitrary bytes to the model loader. A refused file keeps nothing; a loaded one must hold
// only what its readers may follow: every primitive's material, bounds and index range inside the
// model, every joint link inside the joints or none, the number table and the records agreeing,
// and every parent chain ending at a root.
#include "engine/app/shell/app_classes.h"
#include "engine/core/classes/core_classes.h"
#include "engine/core/stream/dv_memory_stream.h"
#include "engine/model/base/model_resource.h"
#include "engine/model/model_classes.h"
#include "engine/render/execution/render_system.h"
#include "fuzz/seed_writer.h"
#include "port/sys/log.h"
#include "tests/fixtures/model/hand_made_mod.h"
#include "tests/fixtures/model/mod_file_builder.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace {

void check(bool ok) {
    if (!ok)
        __builtin_trap();
}

void errorsOnly(port::LogLevel level, const char* category, const char* text, void*) {
    if (level == port::LogLevel::Error)
        std::fprintf(stderr, "%s: %s\n", category, text);
}

void writeSeeds(fuzzing::SeedWriter& seeds) {
    using namespace model_fixtures;
    seeds.write("hand_made", handMadeModFile());
    ModFileBuilder triangle = ModFileBuilder::triangle();
    seeds.write("triangle", triangle.build().bytes);
    seeds.write("every_section", ModFileBuilder::everySection().build().bytes);
    ModFileBuilder none;
    seeds.write("empty_model", none.build().bytes);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzzing::writeSeedsWhenAsked(&writeSeeds);
    registerCoreClasses();
    registerAppClasses();
    registerRenderClasses();
    registerModelClasses();
    port::setLogSink(&errorsOnly, nullptr);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > (1u << 20))
        return 0;
    // The file in exactly its own bytes, so any read past it is reported.
    std::vector<u8> file(data, data + size);
    DvMemoryStream in(file.data(), static_cast<u32>(file.size()), DvMemoryStream::kModeReadable);
    rModel model;
    if (!model.load(&in)) {
        check(model.mpPrimitive == nullptr && model.mpJointInfo == nullptr &&
              model.mpIndexBuffer == nullptr && model.mpVertexBuffer == nullptr && model.mPrimitiveNum == 0 &&
              model.mJointNum == 0);
        return 0;
    }
    check(model.postLoad());
    u64 bounds = 0;
    for (u32 p = 0; p < model.mPrimitiveNum; ++p) {
        const rModel::Primitive& primitive = model.mpPrimitive[p];
        check(model.getMaterial(primitive.mMaterialNo) != nullptr);
        check(primitive.mFirstBounds == bounds);
        bounds += primitive.mBoundsNum;
        check(u64{primitive.mFirstIndex} + primitive.mIndexCount <= model.mIndexNum);
        check(primitive.mVertexBase <= model.mVertexBufferSize);
        check(model.partRecord(p) != nullptr);
        if (const rModel::PrimitiveBounds* b = model.boundsOf(primitive))
            check(b >= model.mpPrimitiveBounds &&
                  b + primitive.mBoundsNum <= model.mpPrimitiveBounds + bounds);
    }
    check(bounds == model.mPrimitiveBoundsNum);
    for (u32 j = 0; j < model.mJointNum; ++j) {
        const rModel::JointInfo& joint = model.mpJointInfo[j];
        check(joint.mParent == 255 || joint.mParent < model.mJointNum);
        check(joint.mMirror == 255 || joint.mMirror < model.mJointNum);
        check(model.mJointNoTable[joint.mNo] == j);
        u32 at = j, steps = 0;
        while (at != 255) {
            at = model.mpJointInfo[at].mParent;
            check(++steps <= model.mJointNum);
        }
    }
    for (u32 n = 0; n < 256; ++n)
        check(model.mJointNoTable[n] == 255 || model.mpJointInfo[model.mJointNoTable[n]].mNo == n);
    (void)model.findPrimitiveByPartsNo(static_cast<u32>(size) & 0xFFFu);
    model.unload();
    return 0;
}
