#pragma once

#include "platform/arcade/qel_kivra_online_state.h"
#include "platform/arcade/system/host_block.h"
#include "port/sys/types.h"

#include <functional>
#include <memory>

class IQelIO;
class cUnit;
struct SystemSetting;
struct GameSetting;
struct QelKivraSoundHooks;

// The outside world of the platform system, behind small interfaces so that tests drive it with
// fakes. Game main thread only.

// The platform-shell link as the platform system uses it.
class VarikaShellLink {
public:
    virtual ~VarikaShellLink() = default;
    virtual u32 userSelectEnable() const = 0;
    virtual u32 coinCredit() const = 0;
    virtual u32 resolution() const = 0;
    virtual u32 screenVertical() const = 0;
    virtual void setCoinsAndCredits(s32 pendingCoins, s32 credits) = 0;
    virtual void notifyPlayStart(s32 slot) = 0;
    virtual bool notifyPlayEnd(s32 slot) = 0;
    virtual void notifyIdleEnter() = 0;
    virtual bool notifyIdleLeave() = 0;
    // -1 for the link's stored pending coins or credits.
    virtual bool reportIoError(s32 index, s32 coins, s32 credits) = 0;
    // The shell's countdown in ms, -1 without a shell.
    virtual s32 readShellStatus() = 0;
    // 0 stay; otherwise the cabinet goes back to the shell.
    virtual s32 checkUserSelectExit(u32 player1Raw, u32 player1Second, u32 player2Raw, u32 player2Second) = 0;
};

// One player's card as the play states see it.
class VarikaCard {
public:
    virtual ~VarikaCard() = default;
    virtual bool holdsData() const = 0;
    virtual s32 wins() const = 0;
    virtual void setWins(s32 value) = 0;
    virtual s32 losses() const = 0;
    virtual void setLosses(s32 value) = 0;
    virtual s32 points() const = 0;
    virtual void setPoints(s32 value) = 0;
    // Shift-JIS; empty without a card record. Valid until the card changes.
    virtual const char* playerName() const = 0;
    // The per-character use counts (entry character - 1) and their number.
    virtual u16* useCounts() = 0;
    virtual u32 useCountEntries() const = 0;
};

// The card and online-service layer as the play states use it.
class VarikaService {
public:
    virtual ~VarikaService() = default;
    // True when the layer gave an empty client version: there is no network service.
    virtual bool noService() const = 0;
    virtual void setEventMode(s32 mode) = 0;
    virtual void setOpenHours(s32 startHour, s32 startMinute, s32 endHour, s32 endMinute, s32 warning) = 0;
    // The game-in-progress byte the layer reads at a game's end.
    virtual void setGameInProgressFlag(const volatile u8* flag) = 0;
    virtual void setPlayerButtons(s32 player, u32 bits) = 0;
    virtual void poll() = 0;
    virtual QelKivraOnlineState getOnlineState() const = 0;
    virtual s32 getServiceNotice(s32* value) const = 0;
    virtual s32 getNoticeId() const = 0;
    // ms, in the clock of now().
    virtual u32 getNoticeTime() const = 0;
    virtual u32 now() const = 0;
    virtual void beginPlayer(s32 player) = 0;
    virtual void endPlayer(s32 player) = 0;
    virtual void pauseCardFlow() = 0;
    virtual void resumeCardFlow() = 0;
    virtual bool isPlayerSettled(s32 player) const = 0;
    virtual bool allPlayersSettled() const = 0;
    virtual bool isIdle() const = 0;
    virtual void setEventResultSide(s32 side) = 0;
    // The prompt code; `timeLeft` in ms, -1 for none.
    virtual s32 getPlayerPrompt(s32 player, s32* cursor, s32* timeLeft) const = 0;
    // Player 0 or 1.
    virtual VarikaCard& card(s32 player) = 0;
};

// What a new sVarika takes at construction. Every member has a working default; tests replace
// some and put the defaults back.
struct VarikaPorts {
    // The I/O object, opened by the platform system. Default: createQelIO("COM2", 0).
    std::function<IQelIO*()> createIo;
    // Default: a PlatformLink with flags 0.
    std::function<std::unique_ptr<VarikaShellLink>()> createLink;
    // Default: the card and online-service manager with its two cards, settings provider and notifier.
    std::function<std::unique_ptr<VarikaService>(IQelIO*, const SystemSetting&, const GameSetting&)>
        createService;
    // Default: the save-data store's own start-up; false when it did not start (the settings
    // then keep their defaults).
    std::function<bool()> startSaveStore;
    std::function<void()> stopSaveStore;
    // Default: the main system's exit request.
    std::function<void()> requestExit;
    // Linear volumes, 1.0 = 100 %: the board's stream and the total master, BGM, sound effects.
    std::function<void(f32 stream, f32 total, f32 bgm, f32 se)> applyVolumes;
    // Adds a unit to move line 0, group 0. Default: the unit system. False when refused.
    std::function<bool(cUnit*)> addUnit;
};

// The ports the next sVarika takes. Process-wide; a test that changes it puts it back.
VarikaPorts& varikaPorts();
// The defaults, for a test to restore.
VarikaPorts defaultVarikaPorts();

// The sound requests behind the service layer's cues, installed by the game shell before the
// service layer starts.
QelKivraSoundHooks& varikaSoundHooks();

// The host block the platform system reads and writes: a block of its own until the game shell
// hands over the game's at start-up, once, before the platform system starts. Game main thread only.
struct HostBlock {
    board::BoardHostLink* link;
    board::BoardHostFlags* flags;
};
void setVarikaHostBlock(HostBlock block);
board::BoardHostLink& varikaHostLink();
board::BoardHostFlags& varikaHostFlags();
