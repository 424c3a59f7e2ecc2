/*
 * Runs the board as an area of the application. isReady is polled and does one step of loading at
 * a time: the archive, then the board images one by one, then the operator's settings. start sets
 * up tasks, sound and the units that show the picture; move carries input and credits in, runs one
 * board frame and carries the used credits out; end takes it all down. The image vectors are
 * mapped into the board, so they must stay untouched until the board has been shut down and the
 * images unmapped.
 */
#include "game/shell/game_area.h"

#include "engine/app/resource/archive.h"
#include "engine/app/resource/resource_manager.h"
#include "engine/app/shell/app_shell.h"
#include "engine/app/shell/main_system.h"
#include "engine/app/unit/unit_manager.h"
#include "engine/core/text/dv_string.h"
#include "engine/render/device/render_target_texture.h"
#include "engine/scene/filter/image_plane_filter.h"
#include "engine/scene/tone/color_correct_filter.h"
#include "engine/sound/system/sound_system.h"
#include "engine/view/camera_system.h"
#include "game/program/base/address_space.h"
#include "game/program/base/host_link.h"
#include "game/program/flow/play/game_options.h"
#include "game/shell/board_audio.h"
#include "game/shell/board_driver.h"
#include "game/shell/board_images.h"
#include "game/shell/game_entry.h"
#include "game/shell/game_platform.h"
#include "game/shell/game_program_data.h"
#include "game/shell/pcm_chip.h"
#include "game/shell/resource_presence.h"
#include "game/shell/sound_board.h"
#include "game/shell/sound_program.h"
#include "game/shell/task_threads.h"
#include "game/shell/vbd_unit.h"
#include "game/shell/video_renderer.h"
#include "platform/arcade/system/varika_system.h"
#include "port/sys/filesystem.h"
#include "port/sys/log.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

DV_DEFINE_CLASS(aGame)

namespace {

constexpr u32 kOpaqueBlack = 0xFF000000u;
constexpr f32 kGameGamma = 0.5f;

// These are indices into kBoardImageTable and gGameImages alike; the graphics banks take those
// from kImageBank0 up to kGraphicsBankCount. Reordering the table means changing these too.
enum GameImage : u32 { kImageBank0 = 0, kImageSoundProgram = 4, kImageSamples = 5 };

// The board's images as the game area read them: they stay mapped into the board while it runs.
std::vector<u8> gGameImages[board::kBoardImageCount];
// The board's sound goes into the sound system's PCM stream through this output while the area runs.
std::unique_ptr<board::BoardAudioOutput> gGameAudio;

// Takes precedence over the platform system when set. It is a borrowed pointer that nothing here
// deletes, so its owner must keep it alive while it is installed.
GamePlatform* gInstalledPlatform = nullptr;

// The platform system as the game area sees it.
class VarikaGamePlatform final : public GamePlatform {
public:
    void requestSettingsLoad() override { varika().setAreaReady(); }
    bool settingsLoaded() const override { return varika().isSettingsLoaded(); }
    bool serviceReady() const override { return varika().isServiceReady(); }
    s32 overlayBlockState() const override { return varika().getOverlayBlockState(); }
    s32 getPlatformCoinCredit() const override { return varika().getPlatformCoinCredit(); }
    s32 getCoinSetting() const override { return varika().getCoinSetting(); }
    s32 getUseLocalCoinSetting() const override { return varika().getUseLocalCoinSetting(); }
    s32 getCoinMode() const override { return varika().getCoinMode(); }
    s32 getMasterVolume() const override { return varika().getMasterVolume(); }
    s32 getSystemWord12() const override { return varika().getSystemWord12(); }
    s32 getSystemWord13() const override { return varika().getSystemWord13(); }
    s32 getSystemWord14() const override { return varika().getSystemWord14(); }
    // Words count from 1 to 8, one more than the index they get in the option variables; any other
    // number gives 0.
    s32 getGameWord(u32 word) const override {
        const sVarika& v = varika();
        switch (word) {
        case 1:
            return v.getGameWord1();
        case 2:
            return v.getGameWord2();
        case 3:
            return v.getGameWord3();
        case 4:
            return v.getGameWord4();
        case 5:
            return v.getGameWord5();
        case 6:
            return v.getGameWord6();
        case 7:
            return v.getGameWord7();
        case 8:
            return v.getGameWord8();
        default:
            return 0;
        }
    }
    void publishCoinSetting(bool freePlay, bool coinOnly, s32 coinsPerCredit, s32 creditsPerUnit) override {
        sVarika& v = varika();
        v.setFreePlay(freePlay);
        v.setCoinOnly(coinOnly);
        v.setCoinsPerCredit(coinsPerCredit);
        v.setCreditsPerUnit(creditsPerUnit);
    }
    u32 getInputWord(u32 player) const override {
        return static_cast<u32>(varika().getInputWord(static_cast<s32>(player)));
    }
    u32 coinsCounted(u32 player) const override {
        const CreditPool& pool = varika().playerPool(static_cast<s32>(player));
        return u32{pool.coins} + pool.serviceCoins;
    }
    u32 credits(u32 player) const override { return varika().playerPool(static_cast<s32>(player)).credits; }
    // Reading also clears the change, so it is passed on once. A negative change is dropped: -2
    // returns 0 and is cleared as well.
    u32 takeServiceCredits(u32 player) override {
        CreditPool& pool = varika().playerPool(static_cast<s32>(player));
        const u32 pending = pool.changed > 0 ? static_cast<u32>(pool.changed) : 0;
        pool.changed = 0;
        return pending;
    }
    void consumeCredits(u32 player, s32 count) override {
        varika().consumeCredits(static_cast<s32>(player), count);
    }

private:
    // Dereferences the instance unchecked. gamePlatform() hands out this adapter only while the
    // instance exists, so callers should fetch the platform anew instead of keeping the pointer.
    static sVarika& varika() { return *sVarika::spInstance; }
};
VarikaGamePlatform gVarikaGamePlatform;

// Limits instead of cutting off high bits: 300 becomes 255, where a plain cast would give 44, and
// -1 becomes 0.
u8 clampToByte(s32 value) {
    return static_cast<u8>(value < 0 ? 0 : value > 255 ? 255 : value);
}

// Passes on the vector's own memory, so the image must have its final size and contents before
// this call.
void mapGameImage(u32 index) {
    const std::vector<u8>& image = gGameImages[index];
    if (index < board::kGraphicsBankCount)
        board::mapGraphicsBank(index, image.data(), static_cast<u32>(image.size()));
    else if (index == kImageSoundProgram)
        board::loadSoundProgramImage(image.data(), static_cast<u32>(image.size()));
    else if (index == kImageSamples)
        board::setPcmSampleMemory(image.data(), static_cast<u32>(image.size()));
}

// The board lets go of the memory first and the vectors are freed afterwards. Swapping with an
// empty vector gives the memory back, which clear() need not do.
void unmapGameImages() {
    board::unmapGraphicsBanks();
    board::loadSoundProgramImage(nullptr, 0);
    board::setPcmSampleMemory(nullptr, 0);
    for (std::vector<u8>& image : gGameImages)
        std::vector<u8>().swap(image);
}

} // namespace

aGame* aGame::spCurrent = nullptr;

// The options start from their defaults, and those stay in force when there is no platform to copy
// settings from.
aGame::aGame() {
    board::gGameOptionVariables = board::GameOptionVariables{};
    spCurrent = this;
}

// The pointer is cleared only if it still names this area, because an area constructed later may
// have replaced it already.
aGame::~aGame() {
    if (spCurrent == this)
        spCurrent = nullptr;
    if (mpArchive != nullptr) {
        cResource::release(mpArchive);
        mpArchive = nullptr;
    }
}

// Must be called until it returns true, since the loading advances only inside these calls. After
// a damaged archive it stays false for good while the application is asked to exit.
bool aGame::isReady() {
    switch (mLoadState) {
    case 0:
        if (sCamera* camera = sCamera::spInstance)
            camera->mBGColor = kOpaqueBlack;
        mLoadState = 1;
        return false;
    case 1:
        openGameArchive();
        return false;
    case 2:
        loadNextBoardImage();
        return false;
    case 3:
        copyOperatorSettings();
        return false;
    case kArchiveDamaged:
        return false;
    default:
        return true;
    }
}

// A missing file, a directory or an absent resource manager gives a stamp with present false,
// which archiveFailed never counts as an unchanged file.
aGame::FileStamp aGame::archiveStamp() const {
    FileStamp stamp;
    const sResource* resources = sResource::mpInstance;
    if (resources == nullptr)
        return stamp;
    DvString file;
    resources->buildFilePath(file, &rArchive::sDTI, kArchivePath);
    port::FileInfo info;
    if (file.text() != nullptr && port::queryFileInfo(file.text(), info) &&
        !(info.attributes & port::kFileAttributeDirectory)) {
        stamp.present = true;
        stamp.size = info.size;
        stamp.time = info.lastWriteTime;
    }
    return stamp;
}

// Step 0 waits for the file and requests it, and step 1 polls the request on later calls. Once
// loaded, the archive stays held until the destructor releases it.
void aGame::openGameArchive() {
    sResource* resources = sResource::mpInstance;
    if (resources == nullptr)
        return;
    if (mLoadStep == 0) {
        // A file the loader cannot open is fatal to it: the archive is asked for once it is there.
        port::setLastError(port::kErrorSuccess);
        // The last error was reset just before, so an access-denied code found after this call
        // cannot be left over from an earlier one.
        if (!resourceAvailable(*resources, &rArchive::sDTI, kArchivePath)) {
            // A folder or file the game may not read stays so: asking again would never end.
            if (port::lastError() == port::kErrorAccessDenied) {
                PORT_LOG_ERROR("game",
                               "the archive %s cannot be read (access denied: its folder or file is "
                               "unreadable); the game ends",
                               kArchivePath);
                endForDamagedArchive();
                return;
            }
            if (!mMissingReported)
                PORT_LOG_ERROR("game", "the archive %s is not there; asking again each frame", kArchivePath);
            mMissingReported = true;
            return;
        }
        // Taken before the load begins, so that a file changed while it loads has a different
        // stamp when archiveFailed looks again.
        mRequestedStamp = archiveStamp();
        mpArchive = resources->create(&rArchive::sDTI, kArchivePath, 2);
        mLoadStep = 1;
    }
    // A refused request and a failed load take the same path, and both are looked for before
    // asking whether loading has finished.
    if (mpArchive == nullptr || mpArchive->hasFailed()) {
        archiveFailed();
        return;
    }
    if (mpArchive->isLoaded()) {
        mLoadState = 2;
        mLoadStep = 0;
    }
}

// Sets the exit code before asking the main system to stop, and puts the area in a state that
// isReady does not leave.
void aGame::endForDamagedArchive() {
    mLoadState = kArchiveDamaged;
    setGameExitCode(kExitDamagedData);
    if (sMain* main = sMain::spInstance)
        main->requestExit();
}

// Words the fault, drops the archive and then decides between another try and the end. Only the
// same text on the same unchanged file, two failures in a row, ends the game.
void aGame::archiveFailed() {
    char fault[sizeof mLastFault];
    if (mpArchive == nullptr)
        std::snprintf(fault, sizeof fault, "the resource manager refused to load it");
    else if (const char* why = static_cast<rArchive*>(mpArchive)->failure(); *why != '\0')
        std::snprintf(fault, sizeof fault, "%s", why);
    else if (mpArchive->mSize == 0 && mRequestedStamp.present && mRequestedStamp.size == 0)
        std::snprintf(fault, sizeof fault, "the file is empty");
    else
        std::snprintf(fault, sizeof fault, "it did not load");
    // The fault text was copied out above because the archive holds its own reason; after this
    // release it may no longer be read.
    if (mpArchive != nullptr)
        cResource::release(mpArchive);
    mpArchive = nullptr;
    // Back at step 0, the next isReady call looks for the file and requests it afresh.
    mLoadStep = 0;

    // A file that held still through the load and failed as it did the last time will fail so
    // for ever; one that changed (being copied in, say) is worth another try.
    const FileStamp now = archiveStamp();
    const bool unchanged = now.present && now == mRequestedStamp;
    const bool sameFault = std::strcmp(fault, mLastFault) == 0;
    // Suppose a still file fails: the first time nothing matches yet, so the failure is only
    // recorded below. The second time the stamp and the text both match, and the game ends. If the
    // file's size or time moved in between, the count starts over.
    if (unchanged && mFailedUnchanged && now == mFailedStamp && sameFault) {
        PORT_LOG_ERROR("game",
                       "the archive %s stays damaged (the same file failed the same way twice); "
                       "the game ends",
                       kArchivePath);
        endForDamagedArchive();
        return;
    }
    // A repeated fault is logged once; only a different text is worth another line.
    if (!sameFault)
        PORT_LOG_ERROR("game", "the archive %s did not load: %s; asking again", kArchivePath, fault);
    std::snprintf(mLastFault, sizeof mLastFault, "%s", fault);
    mFailedUnchanged = unchanged;
    mFailedStamp = now;
}

// Loads one image a call, with mLoadStep as its index, so the frames keep coming between images.
// It relies on the archive state having set the step back to 0. A failure leaves the step alone,
// and the same image is tried next time.
void aGame::loadNextBoardImage() {
    const sResource* resources = sResource::mpInstance;
    const std::string root = resources != nullptr ? resources->getRootDirectory() : "";
    const u32 index = mLoadStep;
    std::string error;
    if (!board::loadBoardImage(root, board::kBoardImageTable[index], gGameImages[index], error)) {
        // Tried again next frame; each image's failure is said once.
        if (mReportedImage != index)
            PORT_LOG_ERROR("game", "board image %s: %s; trying again each frame",
                           board::kBoardImageTable[index], error.c_str());
        mReportedImage = static_cast<u8>(index);
        return;
    }
    // An empty sound image loads (the board plays on, silent), but not without a word.
    if (gGameImages[index].empty() && (index == kImageSoundProgram || index == kImageSamples))
        PORT_LOG_WARNING("game", "board image %s is empty: the sound board has no %s",
                         board::kBoardImageTable[index], index == kImageSoundProgram ? "program" : "samples");
    else if (std::string fault;
             index == kImageSoundProgram &&
             board::findSoundProgramFault(gGameImages[index].data(),
                                          static_cast<u32>(gGameImages[index].size()), fault))
        PORT_LOG_WARNING("game", "board image %s is damaged: %s; the board plays on",
                         board::kBoardImageTable[index], fault.c_str());
    mapGameImage(index);
    // The step is set back to 0 after the last image because the settings state uses it as its own
    // flag.
    if (++mLoadStep == board::kBoardImageCount) {
        mLoadState = 3;
        mLoadStep = 0;
    }
}

// The local setting wins when it is in use. Otherwise the platform's number counts from 1, with 0
// for free play: 1 gives setting 0 and 5 gives setting 4.
s32 aGame::coinSettingFrom(s32 useLocal, s32 localSetting, s32 platformCoinCredit) {
    if (useLocal != 0)
        return localSetting;
    return platformCoinCredit == 0 ? static_cast<s32>(board::kCoinSettingFreePlay) : platformCoinCredit - 1;
}

// Requests the settings once, then returns on each call until they have arrived. Without a
// platform it goes straight to the loaded state.
void aGame::copyOperatorSettings() {
    GamePlatform* platform = gamePlatform();
    if (platform != nullptr) {
        if (mLoadStep == 0) {
            platform->requestSettingsLoad();
            mLoadStep = 1;
        }
        if (!platform->settingsLoaded())
            return;
        board::GameOptionVariables& o = board::gGameOptionVariables;
        s32 coin = coinSettingFrom(platform->getUseLocalCoinSetting(), platform->getCoinSetting(),
                                   platform->getPlatformCoinCredit());
        // A setting past the coin table would read beyond it: such a word counts as setting 0.
        if (coin < 0 || coin >= static_cast<s32>(board::kCoinSettingCount))
            coin = 0;
        o.coinSetting = static_cast<u8>(coin);
        o.systemSwitch13 = clampToByte(platform->getSystemWord13());
        o.systemSwitch12 = clampToByte(platform->getSystemWord12());
        o.coinChutes = clampToByte(platform->getCoinMode());
        o.systemSwitch14 = clampToByte(platform->getSystemWord14());
        o.masterVolume = clampToByte(platform->getMasterVolume());
        for (u32 word = 0; word < 8; ++word)
            o.gameWords[word] = clampToByte(platform->getGameWord(word + 1));
        // The row packs two numbers, coins in the high byte and credits in the low one: 0x0201
        // would publish 2 coins per credit and 1 credit per unit. The index was limited above, so
        // the platform is told the setting that the board really uses.
        const u16 row = board::kCoinTable[coin];
        platform->publishCoinSetting(coin == static_cast<s32>(board::kCoinSettingFreePlay), coin == 9,
                                     row >> 8, row & 0xFF);
    }
    mLoadState = kLoaded;
    mLoadStep = 0;
    PORT_LOG_INFO("game", "the board's images and the settings are in (coin setting %u)",
                  board::gGameOptionVariables.coinSetting);
}

// The task system, the sound output, the sound hooks and the program's data are all in place by
// the time boardInit runs. With no sound system or no screen target the board still starts, only
// without that output.
void aGame::start() {
    board::resetTaskTable();
    board::createTaskSystem();
    board::clearTaskFlags();

    if (sSound* sound = sSound::mpInstance) {
        gGameAudio = board::createSoundBoardAudioOutput(*sound);
        board::setBoardAudioOutput(gGameAudio.get());
    }
    board::setSoundBoardHooks(&board::boardSoundHooks());
    board::registerGameProgramData();
    board::gHostInputWords[0] = 0;
    board::gHostInputWords[1] = 0;
    board::boardInit(board::kTaskHostCallbacks);
    // Tells end() that there is a board to shut down.
    mStarted = true;

    const char* targetPath = Resolution != 0 ? "Varika\\rtt_hd" : "Varika\\rtt_sd";
    sResource* resources = sResource::mpInstance;
    sUnit* units = sUnit::mpInstance;
    // Asks for the target only when it is available, since the loader treats a file it cannot open
    // as fatal.
    cResource* loaded =
        resources != nullptr && resourceAvailable(*resources, &rRenderTargetTexture::sDTI, targetPath)
            ? resources->create(&rRenderTargetTexture::sDTI, targetPath, 1)
            : nullptr;
    auto* target = static_cast<rRenderTargetTexture*>(loaded);
    if (target != nullptr && !target->hasFailed() && target->getTexture() != nullptr && units != nullptr) {
        auto* display = new uVBD(&board::gFrameBuffer);
        display->setSource(target);
        auto* plane = new uImagePlaneFilter();
        plane->mPriority = kImagePlanePriority;
        // The board's picture is the whole screen: drawn opaque, a copy, not blended over what is there.
        plane->mBlendType = 0;
        plane->setTexture(target);
        auto* correction = new uColorCorrectFilter();
        correction->mParam.mGamma = {kGameGamma, kGameGamma, kGameGamma, 0.0f};
        cUnit* made[3] = {display, plane, correction};
        for (u32 i = 0; i < 3; ++i) {
            // A unit the manager accepts is remembered so that end() can kill it. A refused one
            // still belongs to this function and is deleted, which leaves its slot unset.
            if (units->add(0, made[i]))
                mpUnits[i] = made[i];
            else
                delete made[i];
        }
    } else {
        PORT_LOG_ERROR("game", "the screen target %s did not open; the board runs unseen", targetPath);
    }
    // Gives back the reference that create returned, whether or not the units were made.
    if (target != nullptr)
        cResource::release(target);

    // Clears what passes between board and platform, so that the first move() neither charges for
    // credits nor shows input left from an earlier run.
    board::gBoardHostFlags.creditLinkEnable = 0;
    for (u32 p = 0; p < 2; ++p) {
        board::gBoardHostLink.coins[p] = 0;
        board::gBoardHostLink.serviceCredits[p] = 0;
        board::gBoardHostLink.creditsUsed[p] = 0;
        board::gBoardHostLink.credits[p] = 0;
        board::gHostInputWords[p] = 0;
    }
}

// Runs one board frame, or none while the application is halted, the service is not ready or the
// overlay blocks. Those checks come before anything is taken from the platform, so service credits
// stay pending there instead of being lost.
void aGame::move() {
    GamePlatform* platform = gamePlatform();
    const sMain* main = sMain::spInstance;
    if (main != nullptr && main->isMoveStopped())
        return;
    if (platform != nullptr && (!platform->serviceReady() || platform->overlayBlockState() != 0))
        return;
    board::clearAudioFrame();
    board::BoardHostLink& link = board::gBoardHostLink;
    for (u32 p = 0; p < 2; ++p) {
        if (platform == nullptr)
            continue;
        board::gHostInputWords[p] = platform->getInputWord(p);
        link.coins[p] = static_cast<u8>(platform->coinsCounted(p));
        link.credits[p] = static_cast<u8>(platform->credits(p));
        // Coins and credits are overwritten with the platform's current numbers, but service
        // credits are added to what the link already holds. All three are bytes and wrap: 250 + 10
        // leaves 4.
        link.serviceCredits[p] = static_cast<u8>(link.serviceCredits[p] + platform->takeServiceCredits(p));
    }
    board::boardRunFrame();
    ++mBoardFrames;
    for (u32 p = 0; p < 2; ++p) {
        // Charges the platform for what the board used in this frame. The count is then zeroed, or
        // the next frame would charge for it again.
        if (platform != nullptr)
            platform->consumeCredits(p, link.creditsUsed[p]);
        link.creditsUsed[p] = 0;
    }
    board::releaseWaitingTasks();
    board::pumpBoardAudio();
}

// Also serves an area that never started: the board is shut down only if start() ran, while the
// hooks and images are cleared in either case.
void aGame::end() {
    cArea::end();
    for (cUnit*& unit : mpUnits)
        if (unit != nullptr) {
            // The units are killed and not deleted, as the unit manager took them over in start().
            unit->kill();
            unit = nullptr;
        }
    if (mStarted) {
        board::boardShutdown();
        board::stopBoardAudio();
        board::destroyTaskSystem();
        mStarted = false;
    }
    // The board's pointers to the hooks and the output are cleared before the output is destroyed.
    // The images go last, after the shutdown, because the board works from them while it runs.
    board::setSoundBoardHooks(nullptr);
    board::setBoardAudioOutput(nullptr);
    gGameAudio.reset();
    unmapGameImages();
}

// Returns null when nothing is installed and the platform system does not exist; the callers here
// test for that and carry on without one.
GamePlatform* gamePlatform() {
    if (gInstalledPlatform != nullptr)
        return gInstalledPlatform;
    return sVarika::spInstance != nullptr ? &gVarikaGamePlatform : nullptr;
}

// Passing null goes back to the platform system's own adapter.
void setGamePlatform(GamePlatform* platform) {
    gInstalledPlatform = platform;
}
