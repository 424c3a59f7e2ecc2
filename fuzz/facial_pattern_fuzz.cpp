// Feeds arbitrary bytes to the facial pattern loader ("fcp"). A refused file keeps nothing; a loaded
// one hands out every value its entries count and none past them, saves back to the same bytes, and
// poses a face model through the facial unit without reading outside its block.
#include "engine/app/shell/app_classes.h"
#include "engine/core/classes/core_classes.h"
#include "engine/core/stream/dv_memory_stream.h"
#include "engine/model/leaf/facial_pattern.h"
#include "engine/model/leaf/facial_unit.h"
#include "engine/model/model_classes.h"
#include "engine/render/execution/render_system.h"
#include "fuzz/seed_writer.h"
#include "tests/fixtures/model/facial_fixtures.h"
#include "tests/fixtures/model/joint_table_builder.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace {

using model_fixtures::FacialKey;
using model_fixtures::FacialPatternEntry;
using model_fixtures::FacialPatternWriter;

void check(bool ok) {
    if (!ok)
        __builtin_trap();
}

FacialPatternEntry seedEntry(u8 channel, u8 form, u8 joint, std::vector<std::array<f32, 4>> values) {
    FacialPatternEntry e;
    e.channel = channel;
    e.form = form;
    e.jointNo = joint;
    e.values = std::move(values);
    return e;
}

void writeFacialPatternSeeds(fuzzing::SeedWriter& seeds) {
    FacialPatternWriter face;
    face.entries = {
        seedEntry(FacialChannel::Rotation, 3, 1, {{0, 0, 0, 1}, {0.2f, 0, 0, 0.98f}, {0, 0.3f, 0, 0.95f}}),
        seedEntry(FacialChannel::Translation, 1, 2, {{0, 0, 0, 0}, {2, 0, 0, 0}}),
        seedEntry(FacialChannel::Scale, 0, 3, {{1, 1, 1, 0}}),
        seedEntry(FacialChannel::Rotation, 0, 4, {{0, 0, 0, 1}}),
    };
    seeds.write("face", face.build());
    FacialPatternWriter other;
    other.entries = {seedEntry(9, 0, 1, {}), seedEntry(FacialChannel::Translation, 1, 0, {{1, 2, 3, 0}})};
    seeds.write("other_channel", other.build());
    seeds.write("no_entries", FacialPatternWriter().build());
}

// Joints 0 (root) to 4; the eyes of the animation are joints 4 and 3.
std::unique_ptr<model_fixtures::JointTableUnit> fuzzFaceModel() {
    model_fixtures::JointTableBuilder builder;
    builder.joint(0, 255);
    for (u8 no = 1; no <= 4; ++no)
        builder.joint(no, 0, 0.0f, static_cast<f32>(no), 0.0f);
    return builder.buildUnit();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    registerCoreClasses();
    registerAppClasses();
    registerRenderClasses();
    registerModelClasses();
    fuzzing::writeSeedsWhenAsked(&writeFacialPatternSeeds);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > (1u << 16))
        return 0;
    // The file in exactly its own bytes, so any read past it is reported.
    std::vector<u8> file(data, data + size);
    DvMemoryStream in(file.data(), static_cast<u32>(file.size()), DvMemoryStream::kModeReadable);
    rFacialPattern pattern;
    if (!pattern.load(&in)) {
        check(pattern.getEntryNum() == 0 && pattern.mpData == nullptr && pattern.mDataSize == 0);
        return 0;
    }
    for (u32 i = 0; i < pattern.getEntryNum(); ++i) {
        const rFacialPattern::Entry entry = pattern.getEntry(i);
        Vector4 q;
        Vector3 v;
        const bool rotation = entry.channel == FacialChannel::Rotation;
        const bool vector =
            entry.channel == FacialChannel::Translation || entry.channel == FacialChannel::Scale;
        if (rotation || vector)
            check(entry.valueNum > 0);
        const u32 shown = entry.valueNum < 64 ? entry.valueNum : 64;
        for (u32 k = 0; k < shown; ++k) {
            check(pattern.getRotation(i, k, &q) == rotation);
            check(pattern.getVector(i, k, &v) == vector);
        }
        check(!pattern.getRotation(i, entry.valueNum, &q) && !pattern.getVector(i, entry.valueNum, &v));
    }

    DvMemoryStream out(64, DvMemoryStream::kModeWritable | DvMemoryStream::kModeOwnsBuffer, nullptr);
    check(pattern.save(&out));
    check(out.tell() == size && std::memcmp(out.getBuffer(), data, size) == 0);

    // Two eye tracks turning, a neutral pass and three expressions at mixed weights.
    auto face = fuzzFaceModel();
    std::vector<std::vector<FacialKey>> tracks = {
        {{0, 0.1f}}, {{0, -0.2f}}, {{0, 0.3f}}, {{0, 0.0f}}, {{0, 1.0f}}, {{0, 0.5f}, {10, -1.0f}}, {}};
    std::unique_ptr<rFacialAnimation> animation = model_fixtures::makeFacialAnimation(tracks, 20, 4, 3);
    check(animation != nullptr);
    uFacial facial;
    facial.setBeFlag(cUnit::kBeAlive);
    facial.setModel(&face->unit);
    facial.setPattern(&pattern);
    facial.setAnimation(animation.get());
    for (int frame = 0; frame < 3; ++frame)
        facial.move();
    check(facial.getFrame() == 3.0f);
    return 0;
}
