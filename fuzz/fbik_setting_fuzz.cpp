// Feeds arbitrary bytes to the full-body IK setting loader ("fbk"), once through a memory stream of
// exactly the file's size and once through a stream that cannot seek and hands out a few bytes a
// read. Both agree; a refused file leaves the default record; a loaded one is exactly the head and
// one record, and holds the record's bytes as the file carries them.
#include "engine/app/shell/app_classes.h"
#include "engine/core/classes/core_classes.h"
#include "engine/core/stream/dv_memory_stream.h"
#include "engine/core/tests/stream_test_streams.h"
#include "engine/model/fbik/fbik_setting_resource.h"
#include "engine/model/model_classes.h"
#include "engine/render/execution/render_system.h"
#include "fuzz/seed_writer.h"
#include "tests/fixtures/model/fbik_setting_file.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

void check(bool ok) {
    if (!ok)
        __builtin_trap();
}

void writeFbkSeeds(fuzzing::SeedWriter& seeds) {
    using model_fixtures::FbkFile;
    FbkFile assigned;
    for (u32 k = 0; k < FBIKSettingRecord::kJointAssignNum; ++k) {
        assigned.record.mJointAssign[k].mFBIKJntNo = k;
        assigned.record.mJointAssign[k].mJntNo = 100 + k;
        assigned.record.mJointAssign[k].mRotate = static_cast<u8>(k & 1);
    }
    seeds.write("assigned", assigned.build());
    seeds.write("defaults", FbkFile{}.build());
    FbkFile count;
    count.count = 23;
    seeds.write("wrong_count", count.build());
    std::vector<u8> longer = FbkFile{}.build();
    longer.push_back(0);
    seeds.write("a_byte_past", longer);
}

bool holdsDefaults(const rFBIKSetting& setting) {
    const FBIKSettingRecord d = rFBIKSetting::defaultRecord();
    return std::memcmp(&setting.record(), &d, sizeof d) == 0;
}

void checkLoaded(const rFBIKSetting& setting, const std::vector<u8>& file) {
    check(file.size() == rFBIKSetting::kFileBytes);
    u32 head[3];
    std::memcpy(head, file.data(), sizeof head);
    check(head[0] == rFBIKSetting::kMagic && head[1] == rFBIKSetting::kVersion &&
          head[2] == FBIKSettingRecord::kJointAssignNum);
    check(std::memcmp(&setting.record(), file.data() + rFBIKSetting::kHeadBytes, sizeof(FBIKSettingRecord)) ==
          0);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzzing::writeSeedsWhenAsked(&writeFbkSeeds);
    registerCoreClasses();
    registerAppClasses();
    registerRenderClasses();
    registerModelClasses();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 4 * rFBIKSetting::kFileBytes)
        return 0;
    const std::vector<u8> file(data, data + size);
    DvMemoryStream in(const_cast<u8*>(file.data()), static_cast<u32>(file.size()),
                      DvMemoryStream::kModeReadable);
    rFBIKSetting setting;
    const bool loaded = setting.load(&in);
    if (loaded)
        checkLoaded(setting, file);
    else
        check(holdsDefaults(setting));

    // The same file in pieces over a loaded resource: the same answer, the same record.
    rFBIKSetting pieces;
    PieceStream seed(model_fixtures::FbkFile{}.build(), 64, false);
    check(pieces.load(&seed));
    PieceStream piecewise(file, 7, false);
    check(pieces.load(&piecewise) == loaded);
    if (loaded)
        checkLoaded(pieces, file);
    else
        check(holdsDefaults(pieces));
    return 0;
}
