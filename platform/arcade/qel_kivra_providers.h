#pragma once

// Small pieces that serve the card and online-service layer: the card-slot tracker (a per-player
// wait for a card on either kind of cabinet), the settings provider of the configuration upload,
// and the notifier of the layer's feedback sounds. Game thread only.

#include "port/sys/types.h"

class IQelIO;
struct SystemSetting;
struct GameSetting;

// The two players' card-reader slots over the I/O board.
class CardReaderSlots {
public:
    // The process's one object, made on first use.
    static CardReaderSlots& instance();

    enum SlotState : s32 { kIdle = 0, kRequested = 1, kWaiting = 2, kRestart = 3, kCancel = 4 };
    // Time limits of the reader waits, in ms.
    static constexpr u32 kFirstWaitMs = 1000000;
    static constexpr u32 kRepeatWaitMs = 1800000;
    // The first wait of the reader test (the test mode's I/O screen).
    static constexpr u32 kReaderTestFirstWaitMs = 10000;
    enum ReaderTest : s32 { kReaderTestOff = 0, kReaderTestStart = 1, kReaderTestRunning = 2 };

    // The per-frame step; nothing without an I/O object.
    void update(IQelIO* io);
    s32 getState(s32 player) const;
    // 1 accepted (the slot was idle), else 0.
    s32 request(s32 player);
    // 1, or 0 when the slot is idle.
    s32 release(s32 player);
    void unclaim(s32 player);
    void clearRequester();
    // The 16-character id of the last wait that ended with a card, while the slot is idle; null
    // otherwise.
    const char* getCardId(s32 player) const;
    // Both slots idle and unclaimed, no card held and the reader count unknown again (a new
    // cabinet, a test).
    void reset();

    // The reader test, which the test mode runs instead of the card waits (the game never turns
    // it on): every reader waits for any card, and the last card each read stays shown.
    void setTestReaderMode();
    // On starts fresh waits unless the test already runs; off cancels the readers' waits.
    void setReaderTest(bool on);
    bool testReaderMode() const { return mTestReaderMode != 0; }
    s32 readerTest() const { return mReaderTest; }

private:
    struct Slot {
        s32 state = kIdle;
        s32 hasCard = 0;
        s32 claimed = 0;
        char cardId[17] = {};
    };
    bool validPlayer(s32 player) const { return player == 0 || player == 1; }
    void stepPerSlot(IQelIO& io);
    void stepShared(IQelIO& io);
    void takeData(IQelIO& io, s32 ioSlot, Slot& slot);
    void stepReaderTest(IQelIO& io);

    s32 mPlayerCount = 0;
    s32 mTestReaderMode = 0;
    s32 mReaderTest = kReaderTestOff;
    Slot mSlots[2];
    s32 mFirstRequester = -1;
};

// Hands the operator settings to the configuration upload: the system-settings record and then
// the game-settings record, read where the platform system keeps them.
class QelKivraSettingsProvider {
public:
    static constexpr u32 kUploadSize = 120;

    QelKivraSettingsProvider(const SystemSetting& system, const GameSetting& game);
    virtual ~QelKivraSettingsProvider() = default;
    virtual u32 getSize(s32 id) const;
    // 1 when `size` is 120 and the buffer holds both records; 0 (buffer untouched) otherwise.
    virtual s32 fill(s32 id, void* buffer, u32 size) const;

private:
    const SystemSetting& mSystem;
    const GameSetting& mGame;
};

// The game program's sound requests behind the layer's cues. The game shell installs hooks that
// run the request between board frames, with the board's register file saved and restored.
struct QelKivraSoundHooks {
    void (*requestSound0C0)(void* user) = nullptr; // cursor moved
    void (*requestSound0C1)(void* user) = nullptr; // decided
    void (*requestSound24C)(void* user) = nullptr; // card read
    void* user = nullptr;
};

class QelKivraNotifier {
public:
    explicit QelKivraNotifier(const QelKivraSoundHooks& hooks) : mHooks(hooks) {}
    virtual ~QelKivraNotifier() = default;
    // 0 cursor moved, 1 decided, 2 card read; other cues do nothing.
    virtual void notify(s32 cue);

private:
    QelKivraSoundHooks mHooks;
};
