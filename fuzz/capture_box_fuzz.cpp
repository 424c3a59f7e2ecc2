// Feeds arbitrary bytes to the capture-box ("isc") loader. A refused file leaves the resource at its
// defaults; a loaded one came from at least 228 bytes with the right magic and version, saves as
// exactly the first 228 bytes it read (the back flag written as 0 or 1), and that save loads to the
// same definition.
#include "engine/core/stream/dv_memory_stream.h"
#include "engine/scene/environment/capture_box.h"
#include "fuzz/resource_saves.h"
#include "fuzz/seed_writer.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

void check(bool ok) {
    if (!ok)
        __builtin_trap();
}

std::string bytesOf(rISC& resource) {
    return fuzzing::savedBytes(resource);
}

void writeSeeds(fuzzing::SeedWriter& seeds) {
    rISC fresh;
    seeds.write("defaults", bytesOf(fresh));
    rISC changed;
    changed.mIscID = 41;
    changed.mJoint = 3;
    changed.mUseBack = true;
    changed.setAllClusterBits(false);
    changed.setClusterBit(5, true);
    changed.setClusterBit(130, true);
    changed.setClusterBit(511, true);
    changed.mCam.extent = Vector3{12.0f, 8.0f, 30.0f, 0.0f};
    changed.mCam.coord.m[3][1] = 25.0f;
    changed.mJointMatrix.m[0][0] = 0.5f;
    seeds.write("changed", bytesOf(changed));
}

bool sameDefinition(const CaptureBox& a, const CaptureBox& b) {
    return std::memcmp(a.mClusterBits, b.mClusterBits, sizeof a.mClusterBits) == 0 && a.mIscID == b.mIscID &&
           a.mJoint == b.mJoint && a.mUseBack == b.mUseBack &&
           std::memcmp(&a.mCam.coord, &b.mCam.coord, sizeof a.mCam.coord) == 0 &&
           std::memcmp(&a.mCam.extent, &b.mCam.extent, sizeof a.mCam.extent) == 0 &&
           std::memcmp(&a.mJointMatrix, &b.mJointMatrix, sizeof a.mJointMatrix) == 0;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzzing::writeSeedsWhenAsked(writeSeeds);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 0xFFFFFFFFu)
        return 0;
    std::vector<u8> copy(data, data + size);
    DvMemoryStream in(copy.empty() ? nullptr : copy.data(), static_cast<u32>(size),
                      DvMemoryStream::kModeReadable);
    rISC resource;
    const rISC untouched;
    if (!resource.load(&in)) {
        check(sameDefinition(resource, untouched));
        return 0;
    }
    check(size >= capture_box_file::kFileSize);
    const std::string saved = bytesOf(resource);
    check(saved.size() == capture_box_file::kFileSize);
    std::string expected(reinterpret_cast<const char*>(data), capture_box_file::kFileSize);
    const u32 back = resource.mUseBack ? 1u : 0u;
    std::memcpy(expected.data() + capture_box_file::kUseBackAt, &back, 4);
    check(saved == expected);

    DvMemoryStream again(const_cast<char*>(saved.data()), static_cast<u32>(saved.size()),
                         DvMemoryStream::kModeReadable);
    rISC reloaded;
    check(reloaded.load(&again));
    check(sameDefinition(reloaded, resource));
    return 0;
}
