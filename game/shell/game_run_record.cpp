#include "game/shell/game_run_record.h"
#include "game/program/base/work_ram_globals.h"

#include "game/program/base/address_space.h"
#include "game/program/base/board_memory.h"
#include "game/program/base/host_link.h"
#include "engine/render/execution/render_system.h"
#include "game/shell/game_area.h"
#include "platform/arcade/system/varika_system.h"
#include "port/gpu/kept_picture_sink.h"
#include "port/sys/clock.h"
#include "port/sys/log.h"

#include <cstdio>
#include <filesystem>
#include <memory>

namespace {

GameRunRecordOptions gRecordOptions;
std::unique_ptr<port::gpu::KeptPictureSink> gKeptPictures;
u32 gLastShotMs = 0;
bool gShotTaken = false;
bool gShotFailureReported = false;

std::string shotPath(const std::string& name) {
    return (std::filesystem::path(gRecordOptions.shotsFolder) / name).string();
}

void takeDueShot(u32 frame) {
    if (gKeptPictures == nullptr || gKeptPictures->presentedCount() == 0)
        return;
    const u32 now = port::millisecondTime();
    // Unsigned differences stay right across the wrap of the millisecond clock.
    if (gShotTaken &&
        static_cast<u64>(now - gLastShotMs) < static_cast<u64>(gRecordOptions.shotEverySeconds) * 1000)
        return;
    gShotTaken = true;
    gLastShotMs = now;
    char name[32];
    std::snprintf(name, sizeof name, "screen-%06u.png", frame);
    std::string error;
    if (!gKeptPictures->writeLast(shotPath(name), error) && !gShotFailureReported) {
        // Once: a folder that cannot be written stays so.
        gShotFailureReported = true;
        PORT_LOG_ERROR("game", "the picture %s could not be written: %s", shotPath(name).c_str(),
                       error.c_str());
    }
}

} // namespace

void setGameRunRecord(const GameRunRecordOptions& options) {
    gRecordOptions = options;
    gKeptPictures.reset();
    gShotTaken = false;
    gShotFailureReported = false;
}

const GameRunRecordOptions& gameRunRecord() {
    return gRecordOptions;
}

void attachGameRunRecord(port::gpu::Device* device, port::WindowSystem* windows) {
    if (device == nullptr || gRecordOptions.shotsFolder.empty())
        return;
    gKeptPictures = std::make_unique<port::gpu::KeptPictureSink>(
        windows != nullptr ? port::gpu::createWindowPresentSink(*windows) : nullptr);
    device->setPresentSink(gKeptPictures.get());
}

void detachGameRunRecord(port::gpu::Device* device) {
    // The kept picture stays for the last screenshot; only the device lets go of the sink.
    if (device != nullptr && gKeptPictures != nullptr)
        device->setPresentSink(nullptr);
}

std::string gameFrameLine(u32 frame) {
    char text[384];
    int n = std::snprintf(text, sizeof text, "frame %u", frame);
    if (const aGame* area = aGame::spCurrent)
        n += std::snprintf(text + n, sizeof text - n, " load %u boards %u", area->mLoadState,
                           area->boardFrames());
    else
        n += std::snprintf(text + n, sizeof text - n, " load - boards -");
    if (const sVarika* varika = sVarika::spInstance) {
        const VarikaService* service = varika->service();
        n += std::snprintf(text + n, sizeof text - n, " phase %d poll %d play %d online %d",
                           varika->getStartPhase(), varika->getPollResult(), varika->getPlayState(),
                           service != nullptr ? service->getOnlineState() : -1);
        const CreditPool& a = varika->creditPool(0);
        const CreditPool& b = varika->creditPool(1);
        n += std::snprintf(text + n, sizeof text - n, " varika coins %u %u credits %u %u", a.coins, b.coins,
                           a.credits, b.credits);
    } else {
        n += std::snprintf(text + n, sizeof text - n, " phase - poll - play - online - varika -");
    }
    const board::BoardHostLink& link = board::gBoardHostLink;
    n += std::snprintf(text + n, sizeof text - n, " host coins %u %u credits %u %u", link.coins[0],
                       link.coins[1], link.credits[0], link.credits[1]);
    n += std::snprintf(text + n, sizeof text - n, " wram credits %u %u",
                       board::read8(board::workRamGlobal(board::WorkRamGlobals::kSide1Credits)),
                       board::read8(board::workRamGlobal(board::WorkRamGlobals::kSide2Credits)));
    // What the device was asked for in the frame it presented last: a benchmark's frame is held
    // to the game's by these.
    port::gpu::FrameCounts counts;
    if (const sRender* render = sRender::spInstance; render != nullptr && render->getDevice() != nullptr)
        counts = render->getDevice()->presentedFrameCounts();
    std::snprintf(text + n, sizeof text - n, " draws %u clears %u copies %u", counts.draws, counts.clears,
                  counts.copies);
    return text;
}

void recordGameFrame(u32 frame) {
    if (gRecordOptions.frameLog) {
        std::printf("%s\n", gameFrameLine(frame).c_str());
        std::fflush(stdout);
    }
    takeDueShot(frame);
}

bool finishGameRunRecord(std::string& error) {
    if (gRecordOptions.shotsFolder.empty())
        return true;
    if (gKeptPictures == nullptr) {
        error = "no picture was presented";
        return false;
    }
    const bool written = gKeptPictures->writeLast(shotPath("screen-last.png"), error);
    gKeptPictures.reset();
    return written;
}
