/*
 * Drives the platform overlay from a frame counter, so that what it shows depends on the frame
 * number and not on cards, a network or a shell. start() puts its own hooks into the process-wide
 * ports, host block and quad drawer, then steps an sVarika until it is running. That system reads
 * the link, service and cards below, which work out their answers from one shared OverlayClock.
 * endFrame() must follow each frame's unit moves: it prints what the drawer hook recorded,
 * advances the clock and updates the system. The destructor puts the globals back.
 */
#include "tools/apprun/apprun_overlay_scene.h"

#include "engine/app/unit/unit_manager.h"
#include "game/shell/video_renderer.h"
#include "platform/arcade/system/varika_overlay.h"
#include "platform/arcade/system/varika_ports.h"
#include "platform/arcade/system/varika_system.h"
#include "tools/apprun/apprun_board_display_scene.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// The frame the generated state stands at, the one the platform system's next update reads.
struct OverlayClock {
    u32 frame = 0;
    // Integer division holds a phase for four frames. At frame 26, 26 / 4 = 6 and 6 % 6 = 0, so
    // phase 0 is back, while cycle() gives 26 / 24 = 1.
    u32 phase() const { return (frame / kOverlayPhaseFrames) % kOverlayPhases; }
    u32 cycle() const { return frame / (kOverlayPhaseFrames * kOverlayPhases); }
};

// Holds a reference to the clock rather than a copy, so a read after endFrame() sees the new
// frame. The clock must therefore outlive the link; the same goes for the cards and the service.
class OverlaySceneLink final : public VarikaShellLink {
public:
    explicit OverlaySceneLink(const OverlayClock& clock) : mClock(clock) {}
    u32 userSelectEnable() const override { return 0; }
    u32 coinCredit() const override { return 0; }
    u32 resolution() const override { return 0; }
    u32 screenVertical() const override { return 0; }
    void setCoinsAndCredits(s32, s32) override {}
    void notifyPlayStart(s32) override {}
    bool notifyPlayEnd(s32) override { return true; }
    void notifyIdleEnter() override {}
    bool notifyIdleLeave() override { return true; }
    bool reportIoError(s32, s32, s32) override { return true; }
    // The count-down in milliseconds, with every negative value folded into -1. Frame 19 gives
    // 9500 - 19 * 500 = 0, still a valid time; frame 20 would give -500 and returns -1.
    s32 readShellStatus() override {
        const s32 ms = kOverlayCountDownStartMs - static_cast<s32>(mClock.frame) * kOverlayCountDownStepMs;
        return ms < 0 ? -1 : ms;
    }
    s32 checkUserSelectExit(u32, u32, u32, u32) override { return 0; }

private:
    const OverlayClock& mClock;
};

// The setters drop what they are given, so the figures follow from the clock and the player index
// alone and cannot drift with what the platform system writes back.
class OverlaySceneCard final : public VarikaCard {
public:
    OverlaySceneCard(const OverlayClock& clock, s32 player) : mClock(clock), mPlayer(player) {}
    bool holdsData() const override { return true; }
    s32 wins() const override { return kOverlayWins + static_cast<s32>(mClock.cycle()); }
    void setWins(s32) override {}
    s32 losses() const override { return kOverlayLosses; }
    void setLosses(s32) override {}
    s32 points() const override { return kOverlayPoints + 10 * mPlayer; }
    void setPoints(s32) override {}
    // The sum wraps over the three names: player 1 in cycle 2 gets (1 + 2) % 3 = 0, the first
    // name. The two players differ by one, so they never share a name.
    const char* playerName() const override { return kOverlayNames[(mPlayer + mClock.cycle()) % 3]; }
    u16* useCounts() override { return mUseCounts; }
    // Zero entries goes with useCounts(), whose one-element array is there only to give a valid
    // address.
    u32 useCountEntries() const override { return 0; }

private:
    const OverlayClock& mClock;
    s32 mPlayer;
    u16 mUseCounts[1] = {};
};

// The card and online-service layer: the phases of the scene's header, by the clock.
class OverlaySceneService final : public VarikaService {
public:
    explicit OverlaySceneService(const OverlayClock& clock) : mClock(clock), mCards{{clock, 0}, {clock, 1}} {}
    bool noService() const override { return false; }
    void setEventMode(s32) override {}
    void setOpenHours(s32, s32, s32, s32, s32) override {}
    void setGameInProgressFlag(const volatile u8*) override {}
    void setPlayerButtons(s32, u32) override {}
    void poll() override {}
    QelKivraOnlineState getOnlineState() const override {
        switch (mClock.phase()) {
        case 0:
            return kOnlineStarting;
        case 4:
            return kOnlineNotReady;
        default:
            return kOnlineReady;
        }
    }
    // Each row is a phase's notice and its option, so the tables need kOverlayPhases rows in phase
    // order. In frames 8 to 11, phase 2, it returns 3 and writes 42. The pointer is written
    // without a check and must not be null.
    s32 getServiceNotice(s32* value) const override {
        static constexpr s32 kNotices[kOverlayPhases][2] = {{0, 0}, {3, 7}, {3, 42}, {5, 3}, {6, 0}, {4, 0}};
        *value = kNotices[mClock.phase()][1];
        return kNotices[mClock.phase()][0];
    }
    s32 getNoticeId() const override { return mClock.phase() == 4 ? static_cast<s32>(kOverlayErrorCode) : 0; }
    u32 getNoticeTime() const override { return now(); }
    u32 now() const override { return mClock.frame * 16; }
    void beginPlayer(s32) override {}
    void endPlayer(s32) override {}
    void pauseCardFlow() override {}
    void resumeCardFlow() override {}
    bool isPlayerSettled(s32) const override { return true; }
    bool allPlayersSettled() const override { return true; }
    bool isIdle() const override { return true; }
    void setEventResultSide(s32) override {}
    // Rows are phases and columns are players; player & 1 keeps the column in range. The time left
    // is 0 at frame 60 (15000 - 60 * 250) and -1 from frame 61 on.
    s32 getPlayerPrompt(s32 player, s32* cursor, s32* timeLeft) const override {
        static constexpr s32 kPrompts[kOverlayPhases][2] = {{0, 0}, {1, 2}, {4, 4}, {5, 6}, {14, 3}, {0, 0}};
        const s32 ms = kOverlayTimeStartMs - static_cast<s32>(mClock.frame) * kOverlayTimeStepMs;
        *cursor = static_cast<s32>((mClock.frame / 2) % 2);
        *timeLeft = ms < 0 ? -1 : ms;
        return kPrompts[mClock.phase()][player & 1];
    }
    VarikaCard& card(s32 player) override { return mCards[player & 1]; }

private:
    const OverlayClock& mClock;
    OverlaySceneCard mCards[2];
};

const char* quadKind(u8 texture) {
    static constexpr const char* kKinds[kVarikaTextureSlots] = {"panel",     "cells", "count-wide",
                                                                "count-640", "name0", "name1"};
    return texture < kVarikaTextureSlots ? kKinds[texture] : "?";
}

} // namespace

// The saved globals are copied by these initializers, so a Parts has to be made before start()
// changes any of them. The clock and the board buffer are declared ahead of the chain and the
// system, and so are destroyed after them.
struct OverlayScene::Parts {
    OverlayClock clock;
    std::unique_ptr<board::FrameBuffer> buffer = std::make_unique<board::FrameBuffer>();
    std::unique_ptr<BoardDisplayChain> chain;
    std::unique_ptr<sVarika> system;
    uVarika* overlay = nullptr; // owned by the unit manager
    VarikaPorts savedPorts = varikaPorts();
    board::BoardHostLink savedLink = varikaHostLink();
    board::BoardHostFlags savedFlags = varikaHostFlags();
    VarikaQuadDrawer savedDrawer = varikaQuadDrawer();
    // What the overlay drew this frame, and on what viewport.
    std::vector<VarikaQuad> drawn;
    s32 viewWidth = 0, viewHeight = 0;
};

OverlayScene::OverlayScene(std::unique_ptr<Parts> parts) : mParts(std::move(parts)) {}

// Also runs when start() gives up after the hooks are in. Putting the globals back drops the
// lambdas that hold the raw Parts pointer, which would otherwise dangle once mParts is freed.
OverlayScene::~OverlayScene() {
    // The platform system before the ports it was made with.
    mParts->system.reset();
    varikaPorts() = mParts->savedPorts;
    varikaHostLink() = mParts->savedLink;
    varikaHostFlags() = mParts->savedFlags;
    varikaQuadDrawer() = mParts->savedDrawer;
}

std::unique_ptr<OverlayScene> OverlayScene::start(sUnit& units, u32 line) {
    auto parts = std::make_unique<Parts>();
    for (auto& row : parts->buffer->pixels)
        for (u16& pixel : row)
            pixel = kOverlayBoardPixel;
    parts->chain = BoardDisplayChain::start(units, line, parts->buffer.get());
    // Nothing global has changed yet, so there is nothing to put back here.
    if (parts->chain == nullptr)
        return nullptr;
    // Moving the unique_ptr leaves the Parts at the same address, so the hooks can keep this
    // pointer. From the next line on, the scene's destructor cleans up on every return.
    Parts* p = parts.get();
    std::unique_ptr<OverlayScene> scene(new OverlayScene(std::move(parts)));
    varikaHostLink() = {};
    varikaHostFlags() = {};

    VarikaPorts& ports = varikaPorts();
    ports.createIo = []() -> IQelIO* { return nullptr; };
    ports.createLink = [p]() -> std::unique_ptr<VarikaShellLink> {
        return std::make_unique<OverlaySceneLink>(p->clock);
    };
    ports.createService = [p](IQelIO*, const SystemSetting&,
                              const GameSetting&) -> std::unique_ptr<VarikaService> {
        return std::make_unique<OverlaySceneService>(p->clock);
    };
    ports.startSaveStore = [] { return false; };
    ports.stopSaveStore = [] {};
    // An exit asked for by the platform system does not end the run.
    ports.requestExit = [] {};
    ports.applyVolumes = [](f32, f32, f32, f32) {};
    // The overlay goes on the scene's line; the side bars are the board-display scene's.
    ports.addUnit = [p, &units, line](cUnit* unit) {
        // The kind is tested first, so a unit of another kind is refused without ever reaching the
        // move line.
        if (!unit->isKindOf(&uVarika::sDTI) || !units.add(line, unit))
            return false;
        p->overlay = static_cast<uVarika*>(unit);
        return true;
    };
    varikaQuadDrawer() = [p](cDraw* draw, const std::vector<VarikaQuad>& quads, VarikaQuadTextures& textures,
                             s32 viewWidth, s32 viewHeight) {
        // Copies the quads for endFrame() to print, then draws them as usual. A second call within
        // a frame would replace the first one's list.
        p->drawn = quads;
        p->viewWidth = viewWidth;
        p->viewHeight = viewHeight;
        drawVarikaQuads(draw, quads, textures, viewWidth, viewHeight);
    };

    p->system = std::make_unique<sVarika>();
    p->system->setAreaReady();
    // Making the units, the settings (their defaults: no save store), the service layer.
    for (u32 step = 0; step < 8 && p->system->getStartPhase() != sVarika::kPhaseRunning; ++step)
        p->system->update();
    if (p->system->getStartPhase() != sVarika::kPhaseRunning || p->overlay == nullptr) {
        std::fprintf(stderr, "apprun: overlay: the platform system did not start%s\n",
                     p->overlay == nullptr ? " (no overlay unit)" : "");
        return nullptr;
    }
    // Frame 0's fields.
    p->system->update();
    return scene;
}

// Printing comes before the update, because the update overwrites the fields the units have just
// drawn with.
void OverlayScene::endFrame(u32 frame) {
    Parts& p = *mParts;
    const sVarika& v = *p.system;
    if (frame % kOverlayLineFrames == 0) {
        std::printf("overlay frame %u: view %d x %d service %d notice %d/%d center %d/%d count-down %d "
                    "play-over %u\n",
                    frame, p.viewWidth, p.viewHeight, v.getServiceState(), v.mConstInformation,
                    v.mConstInformationOption, v.mCenterInformation, v.mCenterInformationOption,
                    p.overlay->mCountDown, varikaHostFlags().playOver);
        for (s32 player = 0; player < 2; ++player)
            std::printf(
                "overlay frame %u player %d: info %d ask %d cursor %d time %d wins %u losses %u points %u "
                "old %u name %s\n",
                frame, player, v.mPlayerInformation[player], v.mPlayerAskInformation[player],
                v.mPlayerCursor[player], v.mPlayerTime[player], v.mPlayerWinCount[player],
                v.mPlayerLoseCount[player], v.mPlayerPoint[player], v.mPlayerPointOld[player],
                v.mPlayerName[player].empty() ? "-" : v.mPlayerName[player].text());
        std::printf("overlay frame %u: quads %zu names %d %d\n", frame, p.drawn.size(),
                    p.overlay->nameWidth(0), p.overlay->nameWidth(1));
        for (size_t i = 0; i < p.drawn.size(); ++i) {
            const VarikaQuad& q = p.drawn[i];
            std::printf("overlay frame %u quad %zu: %s cell %d src %d,%d %dx%d dst %d,%d %dx%d colour 0x%08X "
                        "priority %d\n",
                        frame, i, quadKind(q.texture), q.cell, q.srcX, q.srcY, q.srcWidth, q.srcHeight, q.x,
                        q.y, q.width, q.height, q.colour, q.priority);
        }
        // Pushes the lines out now, since stdout is usually held back in blocks when it goes to a
        // file or pipe.
        std::fflush(stdout);
    }
    // Cleared on unprinted frames too, so a frame in which the overlay draws nothing reports 0
    // quads and not an older list.
    p.drawn.clear();

    // The next frame's state.
    p.clock.frame = frame + 1;
    // Set after the clock and before the update, so that both describe the same frame.
    // endFrame(19) moves to frame 20, phase 5, and sets 2; endFrame(23) moves to phase 0 and
    // clears it.
    varikaHostFlags().playOver = p.clock.phase() == 5 ? 2 : 0;
    p.system->update();
}
