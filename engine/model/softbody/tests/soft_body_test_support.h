#pragma once

// What the soft body's tests share: a three-joint target model, deform weight maps written by the
// "dwm" writer, a software device for the textures, a resource manager for the references, and a
// stand-in sound player installed for the test and put back after it.

#include "engine/app/resource/resource_manager.h"
#include "engine/core/stream/dv_memory_stream.h"
#include "engine/model/leaf/deform_weight_map.h"
#include "engine/model/softbody/sim_soft_body.h"
#include "engine/model/softbody/soft_body_sound.h"
#include "engine/model/softbody/tests/soft_body_frame_blocks.h"
#include "engine/render/device/gpu_texture.h"
#include "engine/render/tests/software_device_scope.h"
#include "tests/fixtures/model/dwm_file_writer.h"
#include "tests/fixtures/model/joint_table_builder.h"
#include "tests/support/log_capture.h"
#include "tests/support/scoped_current_folder.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <filesystem>
#include <memory>
#include <vector>

namespace soft_body_test {

// The index of setting `n` (1 to 29) among the file's 31 setting words: the gravity takes three.
inline u32 dwmSettingWord(u32 n) {
    return n <= 21 ? n - 1 : n + 1;
}
inline u32 f32Word(f32 v) {
    return std::bit_cast<u32>(v);
}

// A map of one layer a row count in `rows` (32 particles a row), its settings as given; `stored`
// is the layer count written (0 still means one layer). Null when the file is refused.
inline rDeformWeightMap* makeWeightMap(const std::vector<u32>& rows,
                                       const model_fixtures::DwmFileSpec& base = {},
                                       std::optional<u32> stored = std::nullopt) {
    model_fixtures::DwmFileSpec spec = base;
    spec.layers.clear();
    for (u32 r : rows)
        spec.layers.push_back(model_fixtures::particleLayer(r));
    spec.layerNum = stored;
    return model_fixtures::loadWeightMap(spec);
}

// One sound request as the stand-in player saw it.
struct PlayedSound {
    u32 request;
    f32 value;
    cUnit* unit;
    s32 joint;
    cUnit* owner;
    cResource* table;
};

// Installs players that record their requests; the hooks held before come back when it goes.
class StandInSounds {
public:
    StandInSounds() : mpPrevious(exchangeSoftBodySoundHooks(&kHooks)) { spCurrent = this; }
    ~StandInSounds() {
        exchangeSoftBodySoundHooks(mpPrevious);
        spCurrent = nullptr;
    }
    StandInSounds(const StandInSounds&) = delete;
    StandInSounds& operator=(const StandInSounds&) = delete;

    std::vector<PlayedSound> played;
    f32 threshold = 42.0f;
    bool failCreate = false;
    u32 playersMade = 0;
    u32 playersDeleted = 0;

private:
    class Player final : public SoftBodySoundPlayer {
    public:
        explicit Player(cResource* table) : mpTable(table) {}
        ~Player() override {
            if (spCurrent != nullptr)
                ++spCurrent->playersDeleted;
        }
        void request(u32 requestNo, f32 value, cUnit* unit, s32 joint, cUnit* owner) override {
            if (spCurrent != nullptr)
                spCurrent->played.push_back({requestNo, value, unit, joint, owner, mpTable});
        }

    private:
        cResource* mpTable;
    };
    static SoftBodySoundPlayer* create(cResource* resource) {
        if (spCurrent == nullptr || spCurrent->failCreate)
            return nullptr;
        ++spCurrent->playersMade;
        return new Player(resource);
    }
    static bool thresholdOf(cResource*, f32* out) {
        if (spCurrent == nullptr)
            return false;
        *out = spCurrent->threshold;
        return true;
    }
    static constexpr SoftBodySoundHooks kHooks{&create, &thresholdOf};
    static inline StandInSounds* spCurrent = nullptr;
    const SoftBodySoundHooks* mpPrevious;
};

// A soft body over a three-joint target (joints 0, 1 and 2 at numbers 10, 11 and 12, a chain along
// +y), with a software device and a resource manager; the unit goes first, then the maps the test
// made.
class SoftBodyTest : public testing::Test {
protected:
    SoftBodyTest()
        : mFolder(std::filesystem::current_path()), mTarget(model_fixtures::JointTableBuilder()
                                                                .joint(10, 255, 0.0f, 0.0f, 0.0f)
                                                                .joint(11, 0, 0.0f, 10.0f, 0.0f)
                                                                .joint(12, 1, 0.0f, 10.0f, 0.0f)
                                                                .buildUnit()),
          mUnit(std::make_unique<uSimSoftBody>()) {}
    ~SoftBodyTest() override {
        mUnit.reset();
        for (cResource* resource : mHeld)
            cResource::release(resource);
    }

    void SetUp() override { ASSERT_TRUE(mDevice.ready()); }

    uModel& target() { return mTarget->unit; }
    // A map the test keeps one reference to until its end.
    rDeformWeightMap* map(const std::vector<u32>& rows, const model_fixtures::DwmFileSpec& base = {},
                          std::optional<u32> stored = std::nullopt) {
        rDeformWeightMap* made = makeWeightMap(rows, base, stored);
        if (made != nullptr)
            mHeld.push_back(made);
        return made;
    }
    template <class R> R* keep(R* resource) {
        mHeld.push_back(resource);
        return resource;
    }
    // The unit bound to the target and set up from a map of `rows`.
    void setUp(const std::vector<u32>& rows = {2}, const model_fixtures::DwmFileSpec& base = {}) {
        mUnit->setTargetUnit(&target());
        rDeformWeightMap* m = map(rows, base);
        ASSERT_NE(m, nullptr);
        mUnit->setResWeightMap(m);
    }

    LogCapture mLog;
    ScopedCurrentFolder mFolder;
    sResource mResources;
    SoftwareDeviceScope mDevice;
    std::vector<cResource*> mHeld;
    std::unique_ptr<model_fixtures::JointTableUnit> mTarget;
    std::unique_ptr<uSimSoftBody> mUnit;
};

// The bytes of level 0 of a texture as a lock for reading gives them.
inline std::vector<f32> textureFloats(nDraw::Texture* texture, u32 floats) {
    std::vector<f32> out;
    nDraw::LockedRect locked;
    texture->lock(&locked, 0, 0, nullptr);
    if (locked.pointer != nullptr) {
        out.resize(floats);
        std::memcpy(out.data(), locked.pointer, floats * sizeof(f32));
    }
    texture->unlock(0);
    return out;
}

} // namespace soft_body_test
