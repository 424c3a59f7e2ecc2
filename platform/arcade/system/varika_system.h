#pragma once

#include "engine/app/shell/system.h"
#include "engine/core/text/dv_string.h"
#include "platform/arcade/settings_records.h"
#include "platform/arcade/system/varika_ports.h"
#include "port/sys/types.h"

#include <memory>

class IQelIO;
class SaveFile;

// Set when the operator's test switch hands the cabinet to the test mode; the program entry
// reads it after the main loop ends.
extern u8 gTestModeRequested;

// One player's coins and credits (or the shared pool).
struct CreditPool {
    u16 coins; // coins counted toward credits
    u16 serviceCoins;
    u16 credits;
    u16 pendingDecrement; // coins being taken off the I/O board's counter
    s32 decrementState;   // 0 idle, 1 waiting for the board
    s32 changed;          // coins or service coins were added; the game area takes and clears it
};
static_assert(sizeof(CreditPool) == 16);

// The play states of the platform system.
enum PlayState : s32 {
    kPlayWaitService = 0,
    kPlayWaitJoin = 1,
    kPlayPlaying = 2,
    kPlayResults = 3,
    kPlaySettling = 5,
    kPlayAfterPlay = 6,
    kPlayWaitIdle = 7,
};

// The game's platform system: cabinet inputs, coins and credits, the shell link, the settings
// load, the card and online-service layer and the overlay fields. Game main thread only.
class sVarika : public cSystem {
    DV_DECLARE_CLASS(sVarika)
public:
    enum StartPhase : s32 {
        kPhaseWaitArea = 0,
        kPhaseLoadSettings = 1,
        kPhaseCreateService = 2,
        kPhaseRunning = 3
    };
    static constexpr s32 kCreditCap = 9;
    static constexpr s32 kResultFrames = 300;
    static constexpr u32 kCounterCap = 99999;
    static constexpr u16 kUseCountCap = 9999;
    static constexpr u32 kNetworkNoticeMs = 10000;

    // The instance while one exists.
    static sVarika* spInstance;

    sVarika();
    ~sVarika() override;

    void registerProperties(DvPropertyList* list) override;
    void move() override { update(); }
    void update();

    // Getters of the game area.
    s32 getPlatformCoinCredit() const { return static_cast<s32>(mCoinCredit); }
    s32 getCoinSetting() const { return mSystemSetting.words[SystemSetting::kCoinSetting]; }
    s32 getUseLocalCoinSetting() const { return mSystemSetting.words[SystemSetting::kCoinSource]; }
    s32 getCoinMode() const { return mSystemSetting.words[SystemSetting::kCoinChutes]; }
    s32 getMasterVolume() const { return mSystemSetting.words[SystemSetting::kMasterVolume]; }
    s32 getSystemWord12() const { return mSystemSetting.words[12]; }
    s32 getSystemWord13() const { return mSystemSetting.words[13]; }
    s32 getSystemWord14() const { return mSystemSetting.words[14]; }
    s32 getGameWord1() const { return mGameSetting.words[1]; }
    s32 getGameWord2() const { return mGameSetting.words[2]; }
    s32 getGameWord3() const { return mGameSetting.words[3]; }
    s32 getGameWord4() const { return mGameSetting.words[4]; }
    s32 getGameWord5() const { return mGameSetting.words[5]; }
    s32 getGameWord6() const { return mGameSetting.words[6]; }
    s32 getGameWord7() const { return mGameSetting.words[7]; }
    s32 getGameWord8() const { return mGameSetting.words[8]; }
    // Player 0 or 1; 0 for any other.
    s32 getInputWord(s32 player) const;

    // Player 0 or 1 (pool 0 or 1); the game area reads the counts and takes the changed flag.
    CreditPool& creditPool(s32 pool) { return mCreditPools[pool & 1]; }
    const CreditPool& creditPool(s32 pool) const { return mCreditPools[pool & 1]; }
    // The pool player `player`'s credits come from: its own with separate pools, else pool 0.
    CreditPool& playerPool(s32 player);

    // The game area's load request: its data is loaded, the platform may start.
    void setAreaReady() { mAreaReady = 1; }
    bool isAreaReady() const { return mAreaReady != 0; }
    // The settings are in and the I/O board answered ready once.
    bool isSettingsLoaded() const { return mStartPhase == kPhaseRunning && mIoSeenReady != 0; }
    bool isIoSeenReady() const { return mIoSeenReady != 0; }
    bool isServiceReady() const { return mServiceReady != 0; }
    // Nothing of the platform blocks the game's frame (a blocking notice would be not 0).
    s32 getOverlayBlockState() const { return 0; }

    void setFreePlay(bool on) { mFreePlay = on ? 1 : 0; }
    void setCoinOnly(bool on) { mCoinOnly = on ? 1 : 0; }
    void setCoinsPerCredit(s32 value) { mCoinsPerCredit = value > 0 ? value : 1; }
    void setCreditsPerUnit(s32 value) { mCreditsPerUnit = value > 0 ? value : 1; }
    bool isFreePlay() const { return mFreePlay != 0; }
    bool isCoinOnly() const { return mCoinOnly != 0; }
    s32 getCoinsPerCredit() const { return mCoinsPerCredit; }
    s32 getCreditsPerUnit() const { return mCreditsPerUnit; }

    // Takes `count` credits the game used off the player's pool; never more than it holds.
    void consumeCredits(s32 player, s32 count);

    // Start-up and per-frame steps, public so the frame can be driven piece by piece.
    void readIo();
    void readPlayerIo(s32 station);
    void updateCredits();
    void publishCredits();
    // Index 0: a coin slot's condition; 1: the I/O board or its bus failed.
    void exitOnIoError(s32 index);
    // True once both records are read (or their defaults kept).
    bool loadSettings();
    void createServiceLayer();
    void runPlayStates();
    void collectOverlay();

    static s32 incrementCapped(s32 n);
    static s32 adjustPoints(s32 own, s32 opponent, s32 mode);
    static s32 cardMessageFor(s32 notice, s32 value);
    s32 playerMessageFor(s32 prompt, VarikaCard* card, s32 player);

    // State for the game area, the overlay and tests.
    s32 getStartPhase() const { return mStartPhase; }
    s32 getPlayState() const { return mPlayState; }
    s32 getStationCount() const { return mStationCount; }
    s32 getPollResult() const { return mPollResult; }
    u32 getRawWord(s32 index) const { return index >= 0 && index < 4 ? mRawWords[index] : 0; }
    u32 getGameWord(s32 index) const { return index >= 0 && index < 4 ? mGameWords[index] : 0; }
    bool isCoinsSeen() const { return mCoinsSeen != 0; }
    s32 getPlaysStarted(s32 player) const { return mPlaysStarted[player & 1]; }
    s32 getPlaysEnded(s32 player) const { return mPlaysEnded[player & 1]; }
    s32 getServiceState() const { return mServiceState; }
    s32 getShellCountdown() const { return mShellCountdown; }
    bool isInPlay(s32 player) const { return mInPlay[player & 1] != 0; }
    s32 getResultOwner() const { return mResultOwner; }
    u32 getServiceFlags() const { return mServiceFlags; }
    const SystemSetting& systemSetting() const { return mSystemSetting; }
    const GameSetting& gameSetting() const { return mGameSetting; }
    // The board stream's volume (linear) the settings asked for; the audio owner applies it.
    f32 getStreamVolume() const { return mStreamVolume; }
    IQelIO* io() const { return mpIo; }
    VarikaShellLink* link() const { return mpLink.get(); }
    VarikaService* service() const { return mpService.get(); }

    // The overlay fields (Shift-JIS names).
    s32 mCenterInformation = 0;
    s32 mCenterInformationOption = 0;
    s32 mConstInformation = 0;
    s32 mConstInformationOption = 0;
    s32 mPlayerInformation[2] = {};
    s32 mPlayerAskInformation[2] = {};
    s32 mPlayerCursor[2] = {};
    s32 mPlayerTime[2] = {-1, -1};
    u32 mPlayerWinCount[2] = {};
    u32 mPlayerLoseCount[2] = {};
    u32 mPlayerPointOld[2] = {};
    u32 mPlayerPoint[2] = {};
    DvString mPlayerName[2];

private:
    // Service flag bits.
    static constexpr u32 kFlagNoService = 1;
    static constexpr u32 kFlagNetworkNotice = 2;
    static constexpr u32 kFlagNotOnline = 4;

    // The pool index, coin node/slot and game word of a player.
    s32 poolIndexOf(s32 player) const;
    s32 gameWordIndexOf(s32 player) const;
    s32 playSlotOf(s32 player) const;
    void requestExit();
    void createUnits();
    void startPlay(s32 player);
    void endPlay(s32 player);
    void endBothPlays();
    bool stepJoin();
    void stepPlaying();
    void stepResults();
    bool noService() const { return (mServiceFlags & kFlagNoService) != 0; }
    void setPlayerName(s32 player, const char* text);

    VarikaPorts mPorts;

    // Start, inputs, coins and credits.
    s32 mStartPhase = kPhaseWaitArea;
    u8 mAreaReady = 0;
    u8 mIoSeenReady = 0;
    s32 mPlaysStarted[2] = {};
    s32 mPlaysEnded[2] = {};
    s32 mPollResult = 0;
    s32 mStationCount = 1;
    s32 mInputInfo[2][5] = {};
    u8 mTestSwitch[2] = {};
    u32 mRawWords[4] = {};
    u32 mGameWords[4] = {};
    u32 mPreviousGameWords[4] = {};
    s32 mCoinCounts[2][4] = {};
    s32 mCoinConditions[2][4] = {};
    u8 mCoinsSeen = 0;
    CreditPool mCreditPools[2] = {};
    u8 mFreePlay = 0;
    u8 mCoinOnly = 0;
    s32 mCoinsPerCredit = 1;
    s32 mCreditsPerUnit = 1;
    u8 mServiceReady = 0;
    // The I/O error is reported once; the exit follows.
    u8 mIoErrorReported = 0;

    // Play states and overlay.
    s32 mPlayState = kPlayWaitService;
    s32 mAcceptCountdown[2] = {};
    s32 mServiceState = 0;
    s32 mResultTimer[2] = {};
    u8 mResultPending[2] = {};
    s32 mResultOwner = -1;
    u8 mInPlay[2] = {};
    u32 mServiceFlags = 0;
    s32 mLastNoticeId = 0;

    // Process-wide in the cabinet's program: one platform system.
    std::unique_ptr<VarikaShellLink> mpLink;
    IQelIO* mpIo = nullptr;
    std::unique_ptr<VarikaService> mpService;
    u32 mUserSelectEnable = 0;
    u32 mCoinCredit = 1;
    u32 mScreenVertical = 0;
    u32 mResolution = 0;
    SystemSetting mSystemSetting;
    GameSetting mGameSetting;
    s32 mShellCountdown = -1;
    f32 mStreamVolume = 1.0f;
    bool mSaveStoreStarted = false;
    std::unique_ptr<SaveFile> mpSettingsFile;
    s32 mLoadStep = 0;
};

// Registers sVarika under cSystem. Start-up thread only; a second call does nothing.
void registerVarikaSystemClass();
