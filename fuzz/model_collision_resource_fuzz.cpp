// Feeds arbitrary bytes to the chain-collision loader ("ccm"), once through a memory stream of
// exactly the file's size and once through a stream that cannot seek and hands out a few bytes a
// read, as an archive member does. Both agree; a refused file keeps nothing; a loaded one holds
// at most kMaxShapeNum shapes in one 16-byte aligned block, exactly the records the file carries
// after its head, and an unload gives the block back.
#include "engine/app/shell/app_classes.h"
#include "engine/core/classes/core_classes.h"
#include "engine/core/stream/dv_memory_stream.h"
#include "engine/core/tests/stream_test_streams.h"
#include "engine/model/constraint/chain_collision_resource.h"
#include "engine/model/model_classes.h"
#include "engine/render/execution/render_system.h"
#include "fuzz/seed_writer.h"
#include "tests/fixtures/model/chain_collision_file.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

void check(bool ok) {
    if (!ok)
        __builtin_trap();
}

void writeCcmSeeds(fuzzing::SeedWriter& seeds) {
    using namespace model_fixtures;
    seeds.write("every_kind",
                ccmFile({ccmSphere(1, {0.0f, 0.5f, 0.0f}, 0.25f, 7),
                         ccmCapsule(2, 3, {0.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f}, 0.1f),
                         ccmBox(4, {0.0f, 0.0f, 0.0f}, {1.0f, 2.0f, 3.0f}),
                         ccmRotatedBox(5, {1.0f, 0.0f, 0.0f}, {0.5f, 0.5f, 0.5f}, {0.1f, 0.2f, 0.3f})}));
    seeds.write("one_capsule_one_joint", ccmFile({ccmCapsule(9, ChainColRecord::kNoJointB, {0.0f, 0.0f, 0.0f},
                                                             {0.0f, 0.0f, 2.0f}, 0.5f)}));
    seeds.write("empty", ccmFile({}));
    CcmFile counted;
    counted.shapes = {ccmSphere(0, {0.0f, 0.0f, 0.0f}, 1.0f)};
    counted.shapeNum = 2;
    seeds.write("count_past_the_records", counted.build());
}

bool holdsNoShapes(const rChainCollision& shapes) {
    return shapes.getShapes() == nullptr && shapes.getShapeNum() == 0;
}

// A loaded resource's invariants against the file it came from.
void checkLoaded(const rChainCollision& shapes, const std::vector<u8>& file) {
    const u32 count = shapes.getShapeNum();
    check(count <= rChainCollision::kMaxShapeNum);
    check((shapes.getShapes() != nullptr) == (count != 0));
    check(reinterpret_cast<uintptr_t>(shapes.getShapes()) % 16 == 0);
    const u64 used = rChainCollision::kHeadBytes + u64{count} * sizeof(ChainColRecord);
    check(used <= file.size());
    u32 head[3];
    std::memcpy(head, file.data(), sizeof head);
    check(head[0] == rChainCollision::kMagic && head[1] == rChainCollision::kVersion && head[2] == count);
    if (count != 0)
        check(std::memcmp(shapes.getShapes(), file.data() + rChainCollision::kHeadBytes,
                          count * sizeof(ChainColRecord)) == 0);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzzing::writeSeedsWhenAsked(&writeCcmSeeds);
    registerCoreClasses();
    registerAppClasses();
    registerRenderClasses();
    registerModelClasses();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > (1u << 20))
        return 0;
    // The file in exactly its own bytes, so any read past it is reported.
    const std::vector<u8> file(data, data + size);
    DvMemoryStream in(const_cast<u8*>(file.data()), static_cast<u32>(file.size()),
                      DvMemoryStream::kModeReadable);
    rChainCollision shapes;
    const bool loaded = shapes.load(&in);
    if (loaded)
        checkLoaded(shapes, file);
    else
        check(holdsNoShapes(shapes));

    // The same file in pieces over a loaded resource: the same answer, the same records.
    rChainCollision pieces;
    PieceStream seed(model_fixtures::ccmFile({model_fixtures::ccmSphere(0, {0.0f, 0.0f, 0.0f}, 1.0f)}), 64,
                     false);
    check(pieces.load(&seed));
    u32 gen = pieces.mGen;
    PieceStream piecewise(file, 7, false);
    check(pieces.load(&piecewise) == loaded);
    check(pieces.mGen != gen);
    if (loaded) {
        checkLoaded(pieces, file);
        check(pieces.getShapeNum() == shapes.getShapeNum());
    } else {
        check(holdsNoShapes(pieces));
    }

    gen = shapes.mGen;
    shapes.unload();
    check(holdsNoShapes(shapes) && shapes.mGen != gen);
    return 0;
}
