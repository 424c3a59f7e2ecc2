/*
 * Connects the platform system to the concrete shell link, the card and online manager, the save
 * store, sound and the unit system. Three adapters hold the concrete objects and pass calls on
 * almost unchanged, so users of the interfaces need not know those classes. defaultVarikaPorts()
 * bundles the factories and actions as function objects, and nothing is created until one of them
 * is called. The ports, the sound hooks and the host block are process-wide state, and the hooks
 * object goes to the notifier when a service is created.
 */
#include "platform/arcade/system/varika_ports.h"

#include "engine/app/shell/main_system.h"
#include "engine/app/unit/unit_manager.h"
#include "engine/sound/system/sound_system.h"
#include "platform/arcade/platform_link.h"
#include "platform/arcade/qel_io.h"
#include "platform/arcade/qel_kivra.h"
#include "platform/arcade/qel_kivra_game_status.h"
#include "platform/arcade/qel_kivra_providers.h"
#include "platform/arcade/vkt_server_data.h"
#include "platform/savedata/save_store.h"

namespace {

class VarikaPlatformLink final : public VarikaShellLink {
public:
    VarikaPlatformLink() : mLink(0) {}
    u32 userSelectEnable() const override { return mLink.userSelectEnable(); }
    u32 coinCredit() const override { return mLink.coinCredit(); }
    u32 resolution() const override { return mLink.resolution(); }
    u32 screenVertical() const override { return mLink.screenVertical(); }
    void setCoinsAndCredits(s32 pendingCoins, s32 credits) override {
        mLink.setCoinsAndCredits(pendingCoins, credits);
    }
    void notifyPlayStart(s32 slot) override { mLink.notifyPlayStart(slot); }
    bool notifyPlayEnd(s32 slot) override { return mLink.notifyPlayEnd(slot); }
    void notifyIdleEnter() override { mLink.notifyIdleEnter(); }
    bool notifyIdleLeave() override { return mLink.notifyIdleLeave(); }
    bool reportIoError(s32 index, s32 coins, s32 credits) override {
        return mLink.reportIoError(index, coins, credits);
    }
    s32 readShellStatus() override { return mLink.readShellStatus(); }
    // The last two arguments are fixed here, so users of the interface supply just the four input
    // words.
    s32 checkUserSelectExit(u32 player1Raw, u32 player1Second, u32 player2Raw, u32 player2Second) override {
        return mLink.checkUserSelectExit(player1Raw, player1Second, player2Raw, player2Second, nullptr, true);
    }

private:
    PlatformLink mLink;
};

// The card object's main scores are wins, losses and points; its sub scores the use counts.
class VarikaPlayerCard final : public VarikaCard {
public:
    QelKivraPlayerCard card;
    bool holdsData() const override { return card.inUse(); }
    s32 wins() const override { return static_cast<s32>(card.mainScores[0]); }
    void setWins(s32 value) override { card.mainScores[0] = static_cast<u32>(value); }
    s32 losses() const override { return static_cast<s32>(card.mainScores[1]); }
    void setLosses(s32 value) override { card.mainScores[1] = static_cast<u32>(value); }
    s32 points() const override { return static_cast<s32>(card.mainScores[2]); }
    void setPoints(s32 value) override { card.mainScores[2] = static_cast<u32>(value); }
    // Without a card record this gives an empty literal instead of a null pointer, so that case
    // can be printed or copied like a name.
    const char* playerName() const override {
        return card.cardRecord ? card.cardRecord->getPlayerName() : "";
    }
    // Flattens the two-dimensional score array: callers index it row after row, up to
    // useCountEntries().
    u16* useCounts() override { return &card.subScores[0][0]; }
    // Divides the size of the whole array by that of one element, so the count follows the array's
    // dimensions. This holds only while subScores is a true array and not a pointer.
    u32 useCountEntries() const override { return sizeof(card.subScores) / sizeof(card.subScores[0][0]); }
};

class VarikaKivraService final : public VarikaService {
public:
    // The manager is made in the body, when the cards, settings provider and notifier it points to
    // already exist. Those pointers lead into this object, so it must stay at one address for the
    // manager's whole life.
    VarikaKivraService(IQelIO* io, const SystemSetting& system, const GameSetting& game)
        : mSettings(system, game), mNotifier(varikaSoundHooks()) {
        // These are the same card objects that card() hands out, so a score set through VarikaCard
        // lands directly in the card the manager was given.
        QelKivraPlayerCard* cards[2] = {&mCards[0].card, &mCards[1].card};
        mManager = std::make_unique<QelKivra>(io, cards, &mSettings);
        mManager->setNotifier(&mNotifier);
    }
    ~VarikaKivraService() override {
        // The manager goes first: its client and status objects refer to the cards and providers.
        mManager.reset();
    }

    bool noService() const override { return mManager->getClientVersion().empty(); }
    void setEventMode(s32 mode) override { mManager->setEventMode(mode); }
    void setOpenHours(s32 startHour, s32 startMinute, s32 endHour, s32 endMinute, s32 warning) override {
        mManager->setOpenHours(startHour, startMinute, endHour, endMinute, warning);
    }
    void setGameInProgressFlag(const volatile u8* flag) override { mManager->setGameInProgressFlag(flag); }
    void setPlayerButtons(s32 player, u32 bits) override { mManager->setPlayerButtons(player, bits); }
    void poll() override { mManager->poll(); }
    QelKivraOnlineState getOnlineState() const override { return mManager->getOnlineState(); }
    s32 getServiceNotice(s32* value) const override { return mManager->getServiceNotice(value); }
    s32 getNoticeId() const override { return mManager->getNoticeId(); }
    u32 getNoticeTime() const override { return mManager->getNoticeTime(); }
    u32 now() const override { return mManager->now(); }
    void beginPlayer(s32 player) override { mManager->beginPlayer(player); }
    void endPlayer(s32 player) override { mManager->endPlayer(player); }
    void pauseCardFlow() override { mManager->pauseCardFlow(); }
    void resumeCardFlow() override { mManager->resumeCardFlow(); }
    bool isPlayerSettled(s32 player) const override { return mManager->isPlayerSettled(player); }
    bool allPlayersSettled() const override { return mManager->allPlayersSettled(); }
    bool isIdle() const override { return mManager->isIdle(); }
    void setEventResultSide(s32 side) override { mManager->setEventResultSide(side); }
    // The manager also hands back a card pointer, which is dropped here; callers reach the card
    // through card() instead.
    s32 getPlayerPrompt(s32 player, s32* cursor, s32* timeLeft) const override {
        QelKivraPlayerCard* card = nullptr;
        return mManager->getPlayerPrompt(player, &card, cursor, timeLeft);
    }
    // The mask keeps the index inside the two cards: 2 gives card 0 and 3 gives card 1. The player
    // numbers passed to the manager are not masked.
    VarikaCard& card(s32 player) override { return mCards[player & 1]; }

private:
    VarikaPlayerCard mCards[2];
    QelKivraSettingsProvider mSettings;
    QelKivraNotifier mNotifier;
    std::unique_ptr<QelKivra> mManager;
};

} // namespace

namespace {

board::BoardHostLink gOwnHostLink;
board::BoardHostFlags gOwnHostFlags;
// Starts with the addresses of the two objects above, so the accessors have something to refer to
// before any hand-over.
HostBlock gHostBlock{&gOwnHostLink, &gOwnHostFlags};

} // namespace

// Copies two pointers, not the data behind them: values written to the former block stay there,
// and references taken earlier still name it. Both pointers must be non-null, as the accessors
// dereference them unchecked, and their targets must outlive all use.
void setVarikaHostBlock(HostBlock block) {
    gHostBlock = block;
}
board::BoardHostLink& varikaHostLink() {
    return *gHostBlock.link;
}
board::BoardHostFlags& varikaHostFlags() {
    return *gHostBlock.flags;
}

QelKivraSoundHooks& varikaSoundHooks() {
    static QelKivraSoundHooks hooks;
    return hooks;
}

// Builds a fresh, independent set on every call, so changing the shared ports does not alter what
// a later call returns.
VarikaPorts defaultVarikaPorts() {
    VarikaPorts ports;
    ports.createIo = [] { return createQelIO("COM2", 0); };
    ports.createLink = []() -> std::unique_ptr<VarikaShellLink> {
        return std::make_unique<VarikaPlatformLink>();
    };
    ports.createService = [](IQelIO* io, const SystemSetting& system,
                             const GameSetting& game) -> std::unique_ptr<VarikaService> {
        return std::make_unique<VarikaKivraService>(io, system, game);
    };
    // Any result other than kSaveDone counts as not started.
    ports.startSaveStore = [] {
        return saveStoreInit(kSaveMakerName, kSaveGameIdentifier, saveStorePassPhrase(), kSaveDrive) ==
               kSaveDone;
    };
    ports.stopSaveStore = [] { saveStoreShutdown(); };
    // The main system is looked up when the exit is requested, not when the ports are built.
    // Without one the request does nothing.
    ports.requestExit = [] {
        if (sMain* main = sMain::spInstance)
            main->requestExit();
    };
    // The board's stream belongs to the game area's audio hand-over, which applies the stream
    // volume the platform system keeps when it opens the stream.
    ports.applyVolumes = [](f32, f32 total, f32 bgm, f32 se) {
        if (sSound* sound = sSound::mpInstance) {
            sound->setTotalMasterVolume(total, false);
            sound->setBgmMasterVolume(bgm, false);
            sound->setSeMasterVolume(se, false);
        }
    };
    // On false, whether from a missing unit system or a refused add, the unit still belongs to the
    // caller, which has to delete it.
    ports.addUnit = [](cUnit* unit) {
        sUnit* units = sUnit::mpInstance;
        return units && units->add(0, unit, 0, 0);
    };
    return ports;
}

// The defaults are built at the first call. The reference lets a caller swap single members, which
// has to happen before the sVarika that should use them is constructed.
VarikaPorts& varikaPorts() {
    static VarikaPorts ports = defaultVarikaPorts();
    return ports;
}
