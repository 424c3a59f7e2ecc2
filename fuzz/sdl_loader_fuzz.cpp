// Feeds arbitrary bytes to the scheduler resource's loader; whatever loads is played by a scheduler
// unit for a few frames, reading every track's keys and the markers.
#include "engine/app/scheduler/scheduler.h"
#include "engine/core/stream/dv_memory_stream.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 0xFFFFFFFFu)
        return 0;
    DvMemoryStream in(const_cast<std::uint8_t*>(data), static_cast<u32>(size), DvMemoryStream::kModeReadable);
    rScheduler* scheduler = new rScheduler();
    if (scheduler->load(&in)) {
        uScheduler* unit = new uScheduler();
        unit->setScheduler(scheduler);
        unit->mPause = false;
        unit->mSpeed = 7.5f;
        for (int frame = 0; frame < 16; ++frame) {
            unit->move();
            unit->setMarkerFrame(unit->getMarkerFrame() + 1.0f);
            unit->setMarkerNo(unit->getMarkerNo() + 1);
        }
        for (u32 i = 0; i < scheduler->getTrackCount(); ++i) {
            const SchedulerTrack* track = scheduler->getTrack(i);
            if (!track->mpKeys)
                continue;
            volatile u32 sum = 0;
            for (u32 k = 0; k < track->keyCount(); ++k)
                sum = sum + track->mpKeys[4 * k];
        }
        unit->setScheduler(nullptr);
        delete unit;
    }
    delete scheduler; // no resource manager here: references are not counted
    return 0;
}
