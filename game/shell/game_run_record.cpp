#include "game/shell/game_run_record.h"
#include "game/program/base/work_ram_globals.h"

#include "engine/app/shell/main_system.h"
#include "engine/render/execution/render_system.h"
#include "game/program/base/address_space.h"
#include "game/program/base/board_memory.h"
#include "game/program/base/host_link.h"
#include "game/shell/game_area.h"
#include "game/shell/game_entry.h"
#include "platform/arcade/system/varika_system.h"
#include "port/gpu/kept_picture_sink.h"
#include "port/gpu/shot_writer.h"
#include "port/sys/clock.h"
#include "port/sys/log.h"

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <memory>

namespace {

// Shots waiting for the writer (the one being written among them); one more is dropped.
constexpr u32 kPendingShots = 2;

GameRunRecordOptions gRecordOptions;
std::unique_ptr<port::gpu::KeptPictureSink> gKeptPictures;
std::unique_ptr<port::gpu::ShotWriter> gShotWriter;
// Read by the sink on the presenting thread too.
std::atomic<u32> gLastShotMs{0};
std::atomic<bool> gShotTaken{false};
std::atomic<u32> gFramesRecorded{0};
std::function<void(const std::string&)> gWriteHook;
u64 gLastShotPicture = 0; // the kept picture the last shot was taken of
u64 gShots = 0;
u64 gShotsDropped = 0;
bool gShotFailureReported = false;

std::string shotPath(const std::string& name) {
    return (std::filesystem::path(gRecordOptions.shotsFolder) / name).string();
}

bool shotDue(u32 now) {
    // Unsigned differences stay right across the wrap of the millisecond clock.
    return !gShotTaken.load(std::memory_order_acquire) ||
           static_cast<u64>(now - gLastShotMs.load(std::memory_order_acquire)) >=
               static_cast<u64>(gRecordOptions.shotEverySeconds) * 1000;
}

// Asked as each picture is presented: a picture is copied only for a shot that is due or for the
// last one, which "screen-last.png" shows once the device is gone.
bool pictureWanted() {
    if (shotDue(port::millisecondTime()) || gameStopRequested())
        return true;
    const u32 limit = gameFrameLimit();
    if (limit != 0 && gFramesRecorded.load(std::memory_order_acquire) + 1 >= limit)
        return true;
    const sMain* main = sMain::spInstance;
    return main != nullptr && main->isExitRequested();
}

void takeDueShot(u32 frame) {
    if (gKeptPictures == nullptr || gShotWriter == nullptr)
        return;
    const u32 now = port::millisecondTime();
    // The shot is of this frame's picture: one kept before, or for the end, waits for the next.
    const u64 kept = gKeptPictures->keptNumber();
    if (!shotDue(now) || kept == 0 || kept != gKeptPictures->presentedCount() || kept == gLastShotPicture)
        return;
    gShotTaken.store(true, std::memory_order_release);
    gLastShotMs.store(now, std::memory_order_release);
    gLastShotPicture = kept;
    char name[32];
    std::snprintf(name, sizeof name, "screen-%06u.png", frame);
    // A shot offered while the writer is behind by every slot is dropped and counted.
    ++gShots;
    if (gShotWriter->offer(shotPath(name), *gKeptPictures) == port::gpu::ShotWriter::Offer::Dropped)
        ++gShotsDropped;
    std::string error;
    if (!gShotFailureReported && gShotWriter->takeFailure(error)) {
        // Once: a folder that cannot be written stays so.
        gShotFailureReported = true;
        PORT_LOG_ERROR("game", "a picture could not be written: %s", error.c_str());
    }
}

// The writer's pictures all written; a failure not told yet is told now.
void finishShots() {
    if (gShotWriter == nullptr)
        return;
    gShotWriter->finish();
    std::string error;
    if (!gShotFailureReported && gShotWriter->takeFailure(error)) {
        gShotFailureReported = true;
        PORT_LOG_ERROR("game", "a picture could not be written: %s", error.c_str());
    }
    if (gShotsDropped != 0)
        PORT_LOG_WARNING("game", "%llu of the pictures were dropped: their writer was behind",
                         static_cast<unsigned long long>(gShotsDropped));
}

} // namespace

void setGameRunRecord(const GameRunRecordOptions& options) {
    // A record still running ends first: no picture of it is written into the new one.
    gShotWriter.reset();
    gRecordOptions = options;
    gKeptPictures.reset();
    gShotTaken = false;
    gLastShotMs = 0;
    gFramesRecorded = 0;
    gLastShotPicture = 0;
    gShots = 0;
    gShotsDropped = 0;
    gShotFailureReported = false;
}

void setGameRunRecordWriteHook(std::function<void(const std::string& path)> hook) {
    gWriteHook = std::move(hook);
}

u64 gameRunRecordShots() {
    return gShots;
}

u64 gameRunRecordShotsDropped() {
    return gShotsDropped;
}

const GameRunRecordOptions& gameRunRecord() {
    return gRecordOptions;
}

void attachGameRunRecord(port::gpu::Device* device, port::WindowSystem* windows) {
    if (device == nullptr || gRecordOptions.shotsFolder.empty())
        return;
    gKeptPictures = std::make_unique<port::gpu::KeptPictureSink>(
        windows != nullptr ? port::gpu::createWindowPresentSink(*windows) : nullptr,
        port::gpu::KeptPictureSink::Keeping::WhenAsked, pictureWanted);
    if (gShotWriter == nullptr) {
        gShotWriter = std::make_unique<port::gpu::ShotWriter>(kPendingShots);
        gShotWriter->setBeforeWrite(gWriteHook);
    }
    device->setPresentSink(gKeptPictures.get());
}

void detachGameRunRecord(port::gpu::Device* device) {
    // The kept picture stays for the last screenshot; only the device lets go of the sink.
    if (device != nullptr && gKeptPictures != nullptr)
        device->setPresentSink(nullptr);
}

bool gameRunRecordKeptLastPicture() {
    return gKeptPictures == nullptr || gKeptPictures->keptNumber() == gKeptPictures->presentedCount();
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
    gFramesRecorded.store(frame, std::memory_order_release);
    takeDueShot(frame);
}

bool finishGameRunRecord(std::string& error) {
    if (gRecordOptions.shotsFolder.empty())
        return true;
    // The shots on their way are written before the last picture, and none after it.
    finishShots();
    gShotWriter.reset();
    if (gKeptPictures == nullptr) {
        error = "no picture was presented";
        return false;
    }
    const bool written = gKeptPictures->writeLast(shotPath("screen-last.png"), error);
    gKeptPictures.reset();
    return written;
}
