// Feeds arbitrary bytes to the constraint resource loaders: the stream files ("pan", "par", "lat",
// "scl", "lim"), the tiny chain ("ctc"), the object files ("mtx", "jof", "tik", "ik") and the eye
// ("eye"); the
// first byte picks one. A refused file keeps nothing; a loaded one holds only counts its records
// back, which are walked, and the object files are saved back.
#include "engine/app/shell/app_classes.h"
#include "engine/core/classes/core_classes.h"
#include "engine/core/stream/dv_memory_stream.h"
#include "engine/model/constraint/eye_resource.h"
#include "engine/model/constraint/serialised_constraint_resources.h"
#include "engine/model/constraint/stream_constraint_resources.h"
#include "engine/model/constraint/tiny_chain_resource.h"
#include "engine/model/model_classes.h"
#include "engine/render/execution/render_system.h"
#include "fuzz/loader_selector.h"
#include "fuzz/resource_saves.h"
#include "fuzz/seed_writer.h"
#include "tests/fixtures/model/constraint_files.h"
#include "tests/fixtures/model/hand_made_constraint_files.h"

#include <cstddef>
#include <cstdint>
#include <iterator>

namespace {

// Traps instead of using assert, so a broken invariant stops the run in builds with NDEBUG too,
// and the fuzzer keeps the input that caused it.
void check(bool ok) {
    if (!ok)
        __builtin_trap();
}

// Each value is the loader's index in kLoaders and is also passed with every seed, so a seed
// reaches the loader its bytes were made for. Renumbering one means moving its table entry as
// well.
enum Selector : int {
    kPan = 0,
    kPar = 1,
    kLat = 2,
    kScl = 3,
    kLim = 4,
    kCtc = 5,
    kMtx = 6,
    kJof = 7,
    kTik = 8,
    kIk = 9,
    kEye = 10,
};

// The four object files are saved from default-constructed resources; the others come from fixture
// builders. The two empty seeds start the fuzzer at a count of zero, where no arrays are expected.
void writeConstraintSeeds(fuzzing::SeedWriter& seeds) {
    using namespace model_fixtures;
    seeds.write("pan_three", handMadePanFile(), kPan);
    seeds.write("pan_empty", panFile({}, 0, 0, {}), kPan);
    seeds.write("par", handMadeParFile(), kPar);
    seeds.write("lat", handMadeLatFile(), kLat);
    seeds.write("scl", handMadeSclFile(), kScl);
    seeds.write("lim", handMadeLimFile(), kLim);
    seeds.write("ctc_two_groups", handMadeCtcFile(), kCtc);
    seeds.write("ctc_empty", CtcFile().build(), kCtc);
    rCnsMatrix matrix;
    seeds.write("mtx", objectFile(matrix, kCnsMatrixFileValue), kMtx);
    rCnsJointOffset offset;
    seeds.write("jof", objectFile(offset, kCnsJointOffsetFileValue), kJof);
    rCnsTinyIK tinyIK;
    seeds.write("tik", objectFile(tinyIK, kCnsTinyIKFileValue), kTik);
    rCnsIK ik;
    seeds.write("ik", objectFile(ik, kCnsIKFileValue), kIk);
    seeds.write("eye", eyeFile({}, {1.0f, 2.0f, 3.0f}, 4, 5, 6, {10.0f, 20.0f, 30.0f, 40.0f}), kEye);
}

void fuzzParentN(const u8* data, u32 size) {
    // The stream takes a mutable pointer, hence the cast; it is opened readable only, because
    // libFuzzer requires the input to stay unchanged.
    DvMemoryStream in(const_cast<u8*>(data), size, DvMemoryStream::kModeReadable);
    rCnsParentN pan;
    if (!pan.load(&in)) {
        check(pan.mpJointNo == nullptr && pan.mData.jointNum == 0);
        return;
    }
    check(pan.mData.jointNum <= rCnsParentN::kMaxJointNum);
    // Each joint takes two bytes after the first 24, so 3 joints need at least 30 bytes. The sum
    // is done in 64 bits so that no count can wrap it below the file size.
    check(24 + 2 * u64{pan.mData.jointNum} <= size);
    check((pan.mpJointNo != nullptr) == (pan.mData.jointNum != 0));
    // Summing reads both numbers of every entry, so a block shorter than its count shows up as a
    // bad read.
    u32 sum = 0;
    for (u32 i = 0; i < pan.mData.jointNum; ++i)
        sum += pan.jointNoOf(i) + pan.parentNoOf(i);
    (void)sum;
    pan.unload();
    check(pan.mpJointNo == nullptr);
}

// Serves the formats whose accepted file must hold 16 bytes plus the whole of mData; there is no
// count to walk.
template <class Resource> void fuzzFixed(const u8* data, u32 size) {
    DvMemoryStream in(const_cast<u8*>(data), size, DvMemoryStream::kModeReadable);
    Resource resource;
    if (resource.load(&in))
        check(size >= 16 + sizeof resource.mData);
}

void fuzzScaleNormalize(const u8* data, u32 size) {
    DvMemoryStream in(const_cast<u8*>(data), size, DvMemoryStream::kModeReadable);
    rCnsScaleNormalize scl;
    if (scl.load(&in))
        check(size >= 20);
    else
        check(scl.mJointNo == 0);
}

void fuzzTinyChain(const u8* data, u32 size) {
    DvMemoryStream in(const_cast<u8*>(data), size, DvMemoryStream::kModeReadable);
    rCnsTinyChain chain;
    if (!chain.load(&in)) {
        check(chain.mpGroupData == nullptr && chain.mpNodeData == nullptr && chain.mHeader.mGroupNum == 0);
        return;
    }
    const TinyChainHeader& h = chain.mHeader;
    check(h.mGroupNum <= rCnsTinyChain::kMaxGroupNum);
    check(rCnsTinyChain::kHeadBytes + u64{h.mGroupNum} * sizeof(TinyChainGroupData) +
              u64{h.mNodeNum} * sizeof(TinyChainNodeData) <=
          size);
    // The groups must split the node array in order, without gaps or overlap. With groups of 2 and
    // 3 nodes, the firsts must be 0 and 2 and the total 5, equal to mNodeNum. An empty group must
    // still report the running total as its first.
    u64 nodes = 0;
    for (u32 g = 0; g < h.mGroupNum; ++g) {
        u32 first = 0;
        const u32 count = chain.groupNodes(g, &first);
        check(first == nodes);
        nodes += count;
        for (u32 n = first; n < first + count; ++n)
            (void)chain.mpNodeData[n].mJointNo;
    }
    check(nodes == h.mNodeNum);
    chain.unload();
    check(chain.mpGroupData == nullptr && chain.mpNodeData == nullptr);
}

// A refused eye keeps the unload values; a loaded one needed its eight-byte header.
void fuzzEye(const u8* data, u32 size) {
    DvMemoryStream in(const_cast<u8*>(data), size, DvMemoryStream::kModeReadable);
    rCnsLookAtEyeball eye;
    if (eye.load(&in))
        check(size >= 8);
    else
        check(eye.mTargetJointNo == 255 && eye.mRotLimitDown == 180.0f);
}

// Saving runs on whatever field values the file supplied, so it exercises the writer with values a
// default resource never has.
template <class Resource> void fuzzObjectFile(const u8* data, u32 size) {
    DvMemoryStream in(const_cast<u8*>(data), size, DvMemoryStream::kModeReadable);
    Resource resource;
    if (resource.load(&in))
        fuzzing::saveAgain(resource);
}

void fuzzIK(const u8* data, u32 size) {
    DvMemoryStream in(const_cast<u8*>(data), size, DvMemoryStream::kModeReadable);
    rCnsIK ik;
    if (!ik.load(&in)) {
        // A refused file leaves three joints here, not zero, with the first joint number at -1.
        check(ik.mJointNum == 3 && ik.mJoint[0].mJntNo == -1);
        return;
    }
    // The count is signed, so both ends are tested, and before the save, so a bad count traps here
    // first.
    check(ik.mJointNum >= 0 && ik.mJointNum <= static_cast<s32>(rCnsIK::kJointCapacity));
    fuzzing::saveAgain(ik);
}

// The order must follow Selector, entry by entry.
constexpr fuzzing::Loader kLoaders[] = {
    &fuzzParentN,
    &fuzzFixed<rCnsParent>,
    &fuzzFixed<rCnsLookAt>,
    &fuzzScaleNormalize,
    &fuzzFixed<rCnsRotateLimit>,
    &fuzzTinyChain,
    &fuzzObjectFile<rCnsMatrix>,
    &fuzzObjectFile<rCnsJointOffset>,
    &fuzzObjectFile<rCnsTinyIK>,
    &fuzzIK,
    &fuzzEye,
};
// kEye is the last selector, 10, so the table needs 11 entries. This catches a missing or extra
// loader but not two swapped ones.
static_assert(std::size(kLoaders) == kEye + 1);

} // namespace

// libFuzzer calls this once before the first input. Classes are registered ahead of the seeds,
// which build and save resource objects.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    registerCoreClasses();
    registerAppClasses();
    registerRenderClasses();
    registerModelClasses();
    fuzzing::writeSeedsWhenAsked(&writeConstraintSeeds);
    return 0;
}

// Every loader builds its own stream and resource on the stack, so no loaded data carries over
// from one input to the next.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return fuzzing::runSelectedLoader(kLoaders, data, size);
}
