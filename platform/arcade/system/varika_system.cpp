/*
 * Runs the cabinet side of the game: it polls the I/O board, converts switch words to game input,
 * turns coins into credits and reports them to the shell. update() first works through the start
 * phases, one per call, and then repeats reading, publishing and the play states in that order.
 * The credit pools are the shared state: updateCredits() fills them, consumeCredits() drains them
 * and publishCredits() sums them. A board fault or a test switch ends in an exit request, made
 * once for each cause.
 */
#include "platform/arcade/system/varika_system.h"

#include "engine/app/unit/unit.h"
#include "engine/core/reflection/property.h"
#include "engine/core/reflection/property_list.h"
#include "platform/arcade/qel_io.h"
#include "platform/savedata/save_store.h"
#include "port/sys/log.h"

#include <algorithm>

// Set by update() when a test switch is on, and also its latch against repeated exit requests. As
// a global it outlives the sVarika object.
u8 gTestModeRequested = 0;

DV_DEFINE_CLASS(sVarika)

sVarika* sVarika::spInstance = nullptr;

namespace {

constexpr const char* kVarikaLog = "varika";

// Raw input-word bit -> the game's input bit.
struct VarikaInputBit {
    u32 raw;
    u32 game;
};
// The same number means different things on the two sides: 0x8000 is start in a raw word but push
// 1 in a game word, so the two kinds must not be mixed. Raw bits without a row are dropped.
constexpr VarikaInputBit kVarikaInputTable[] = {
    {0x8000, 0x0008}, // start
    {0x4000, 0x0001}, // service
    {0x2000, 0x0010}, // up
    {0x1000, 0x0040}, // down
    {0x0800, 0x0080}, // left
    {0x0400, 0x0020}, // right
    {0x0200, 0x8000}, // push 1
    {0x0100, 0x1000}, // push 2
    {0x0080, 0x0200}, // push 3
    {0x0040, 0x4000}, // push 4
    {0x0020, 0x2000}, // push 5
    {0x0010, 0x0800}, // push 6
    {0x0008, 0x0100}, // push 7
    {0x0004, 0x0400}, // push 8
};

// A game bit, not a raw one: it matches the table's service row and is tested on converted words.
constexpr u32 kVarikaServiceBit = 0x0001;

// Collects the game bit of every row whose raw bit is set: 0xC000, start and service, becomes
// 0x0009.
u32 convertVarikaInputWord(u32 raw) {
    u32 game = 0;
    for (const VarikaInputBit& bit : kVarikaInputTable)
        if (raw & bit.raw)
            game |= bit.game;
    return game;
}

} // namespace

// Settings get their defaults before the steps that can fail, so they hold usable values whatever
// happens next. Each port is tested before the call because calling an empty std::function throws.
sVarika::sVarika() : mPorts(varikaPorts()) {
    spInstance = this;
    mSystemSetting = defaultSystemSetting();
    mGameSetting = defaultGameSetting();
    if (mPorts.createLink)
        mpLink = mPorts.createLink();
    if (mpLink) {
        mUserSelectEnable = mpLink->userSelectEnable();
        mCoinCredit = mpLink->coinCredit();
        mScreenVertical = mpLink->screenVertical();
        mResolution = mpLink->resolution();
    }
    // Remembered so that the destructor stops the store only if it was started here.
    mSaveStoreStarted = mPorts.startSaveStore && mPorts.startSaveStore();
    if (!mSaveStoreStarted)
        PORT_LOG_WARNING(kVarikaLog,
                         "the save-data store did not start; the operator settings keep their defaults");
    if (mPorts.createIo)
        mpIo = mPorts.createIo();
    // A failed open is only logged and the object is kept. readIo() goes on polling it, and a poll
    // error then ends the game through exitOnIoError().
    if (mpIo && mpIo->open() != kQelIOOk)
        PORT_LOG_WARNING(kVarikaLog, "the I/O board did not open; its polls report the failure");
}

// The service goes first because it was created with the I/O object and the settings. The settings
// file is closed out before the store stops.
sVarika::~sVarika() {
    mpService.reset();
    mpSettingsFile.reset();
    if (mpIo) {
        mpIo->release();
        mpIo = nullptr;
    }
    if (mSaveStoreStarted && mPorts.stopSaveStore)
        mPorts.stopSaveStore();
    mpLink.reset();
    mPlayerName[0].release();
    mPlayerName[1].release();
    // The constructor overwrites spInstance unconditionally, so an older object must not clear the
    // pointer of a newer one.
    if (spInstance == this)
        spInstance = nullptr;
}

// The entries hold addresses of this object's members and are valid only while it lives. The base
// class adds its own properties first.
void sVarika::registerProperties(DvPropertyList* list) {
    using PT = PropertyType;
    cSystem::registerProperties(list);
    list->append(DvProperty(this, "mCenterInformation", PT::S32, 0, &mCenterInformation));
    list->append(DvProperty(this, "mCenterInformationOption", PT::S32, 0, &mCenterInformationOption));
    list->append(DvProperty(this, "mConstInformation", PT::S32, 0, &mConstInformation));
    list->append(DvProperty(this, "mConstInformationOption", PT::S32, 0, &mConstInformationOption));
    list->append(DvProperty(this, "mPlayerInformation[0]", PT::S32, 0, &mPlayerInformation[0]));
    list->append(DvProperty(this, "mPlayerAskInformation[0]", PT::S32, 0, &mPlayerAskInformation[0]));
    list->append(DvProperty(this, "mPlayerCursor[0]", PT::S32, 0, &mPlayerCursor[0]));
    list->append(DvProperty(this, "mPlayerTime[0]", PT::S32, 0, &mPlayerTime[0]));
    list->append(DvProperty(this, "mPlayerWinCount[0]", PT::U32, 0, &mPlayerWinCount[0]));
    list->append(DvProperty(this, "mPlayerLoseCount[0]", PT::U32, 0, &mPlayerLoseCount[0]));
    list->append(DvProperty(this, "mPlayerPointOld[0]", PT::U32, 0, &mPlayerPointOld[0]));
    list->append(DvProperty(this, "mPlayerPoint[0]", PT::U32, 0, &mPlayerPoint[0]));
    list->append(DvProperty(this, "mPlayerName[0]", PT::String, 0, &mPlayerName[0]));
}

// Each station takes two words when there are two stations, so player 1 reads word 2 there and
// word 1 on a single station. Any other player number reads as nothing pressed.
s32 sVarika::getInputWord(s32 player) const {
    if (player == 0)
        return static_cast<s32>(mGameWords[0]);
    if (player == 1)
        return static_cast<s32>(mGameWords[mStationCount == 2 ? 2 : 1]);
    return 0;
}

// Player 1 has a separate pool only when the coin chute setting is non-zero; otherwise both
// players share pool 0.
s32 sVarika::poolIndexOf(s32 player) const {
    return mSystemSetting.words[SystemSetting::kCoinChutes] != 0 && player == 1 ? 1 : 0;
}

CreditPool& sVarika::playerPool(s32 player) {
    return mCreditPools[poolIndexOf(player)];
}

// Unlike getInputWord(), this treats every player other than 0 as player 1.
s32 sVarika::gameWordIndexOf(s32 player) const {
    if (player == 0)
        return 0;
    return mStationCount == 2 ? 2 : 1;
}

s32 sVarika::playSlotOf(s32 player) const {
    return gameWordIndexOf(player);
}

void sVarika::requestExit() {
    if (mPorts.requestExit)
        mPorts.requestExit();
}

// Each start phase returns early, so the board is not polled until the service layer has been
// created. A phase that is not finished is simply tried again at the next call.
void sVarika::update() {
    switch (mStartPhase) {
    case kPhaseWaitArea:
        if (!mAreaReady)
            return;
        createUnits();
        mStartPhase = kPhaseLoadSettings;
        return;
    case kPhaseLoadSettings:
        if (loadSettings())
            mStartPhase = kPhaseCreateService;
        return;
    case kPhaseCreateService:
        createServiceLayer();
        mStartPhase = kPhaseRunning;
        return;
    default:
        break;
    }
    // Input is read first so that the link and the play states work with this update's words and
    // credits. Credits used during the play states reach the link at the next update.
    readIo();
    publishCredits();
    runPlayStates();
    if ((mTestSwitch[0] || mTestSwitch[1]) && mServiceReady && !gTestModeRequested) {
        gTestModeRequested = 1;
        requestExit();
    }
}

void sVarika::createUnits() {
    // uSide belongs to the game shell: it is made by its class name, when the program has it.
    // Phase 0 runs once, so each missing class is logged once.
    const char* names[2] = {"uVarika", "uSide"};
    for (int i = 0; i < 2; ++i) {
        DvDTI* dti = DvDTI::findByName(names[i], &DvDTI::rootRecord);
        DvObject* object = dti && dti->isCreatable() ? dti->newInstance() : nullptr;
        // The cast to cUnit below relies on this check; an object of another class is deleted and
        // treated as missing.
        if (object && !object->isKindOf(&cUnit::sDTI)) {
            delete object;
            object = nullptr;
        }
        if (!object) {
            PORT_LOG_WARNING(kVarikaLog, "no unit class \"%s\" registered; it is not shown", names[i]);
            continue;
        }
        cUnit* unit = static_cast<cUnit*>(object);
        // Ownership passes on only when the unit is accepted.
        if (!mPorts.addUnit || !mPorts.addUnit(unit))
            delete unit;
    }
}

void sVarika::readIo() {
    if (!mpIo || mIoErrorReported)
        return;
    mpIo->update();
    mPollResult = mpIo->poll();
    if (mPollResult == kQelIOPollError) {
        exitOnIoError(1);
        return;
    }
    // Without a ready poll, the words, coin counts and pools keep their values from the last good
    // one.
    if (mPollResult != kQelIOPollReady)
        return;
    // Any count other than 2 is handled as one station.
    mStationCount = mpIo->getPlayerCount() == 2 ? 2 : 1;
    if (mStationCount == 1) {
        readPlayerIo(0);
        // One station has one coin mechanism: one shared pool.
        mSystemSetting.words[SystemSetting::kCoinChutes] = 0;
    } else {
        readPlayerIo(0);
        readPlayerIo(1);
    }
    mIoSeenReady = 1;
    for (s32 i = 0; i < 4; ++i) {
        // Saved before the new word is stored, because updateCredits() finds a service press by
        // comparing the two.
        mPreviousGameWords[i] = mGameWords[i];
        mRawWords[i] = mpIo->getInputWord(i);
        mGameWords[i] = convertVarikaInputWord(mRawWords[i]);
    }
    updateCredits();
}

// The test switch is taken before the input info is requested, so it still works when that request
// fails. On a failed read the earlier values stay.
void sVarika::readPlayerIo(s32 station) {
    PlayerSwitchRecord record{};
    if (mpIo->getSwitchRecord(station, record) != kQelIOOk)
        return;
    mTestSwitch[station] = mpIo->isTestSwitchOn(station) ? 1 : 0;
    if (mpIo->getPlayerInputInfo(station, mInputInfo[station]) != kQelIOOk)
        return;
    // The reported slot count is limited before it drives any index: 6 is read as 4, and a
    // negative count as none.
    s32 slots = std::clamp(mInputInfo[station][2], 0, 4);
    for (s32 slot = 0; slot < slots; ++slot) {
        s32 condition = mpIo->getCoinCondition(station, slot);
        mCoinConditions[station][slot] = condition;
        // Condition 0 gives a valid count, 1 and 2 end the game as a slot fault, and any other
        // value leaves the last count as it was.
        if (condition == 0) {
            mCoinCounts[station][slot] = mpIo->getCoinCount(station, slot);
            mCoinsSeen = 1;
        } else if (condition == 1 || condition == 2) {
            exitOnIoError(0);
            return;
        }
    }
}

// Pools count coins, and credits are derived from them at the end of each pass. The cap is in
// coins too, and mCoinsPerCredit must not be zero because it is a divisor.
void sVarika::updateCredits() {
    if (mFreePlay)
        return;
    const s32 perCredit = mCoinsPerCredit;
    const s32 cap = kCreditCap * perCredit;
    for (s32 player = 0; player < 2; ++player) {
        CreditPool& pool = playerPool(player);
        // With two stations each player has slot 0 of their own station; with one station the
        // player number selects the slot on station 0.
        const s32 node = mStationCount == 2 ? player : 0;
        const s32 slot = mStationCount == 2 ? 0 : player;
        const s32 word = gameWordIndexOf(player);
        bool added = false;

        // True only in the update where the button goes down, so holding it adds a single coin.
        bool servicePressed =
            (mGameWords[word] & kVarikaServiceBit) && !(mPreviousGameWords[word] & kVarikaServiceBit);
        if (servicePressed && pool.serviceCoins < cap && pool.credits < kCreditCap &&
            pool.serviceCoins / perCredit < kCreditCap) {
            if (pool.coins + pool.serviceCoins + 1 > cap) {
                pool.serviceCoins = static_cast<u16>(cap - pool.coins);
            } else {
                pool.serviceCoins = static_cast<u16>(pool.serviceCoins + 1);
                added = true;
            }
        }

        if (pool.decrementState == 0) {
            // Only what still fits under the cap comes off the board's counter; the rest stays
            // there until credits are used.
            s32 count = mCoinCounts[node][slot];
            s32 room = cap - pool.coins - pool.serviceCoins;
            s32 take = std::min(count, room);
            // This only starts the removal. The coins join the pool in a later pass, once
            // queryDecrease() succeeds, and decrementState holds back further requests until then.
            // With a cap of 30, 5 coins, 1 service coin and 40 on the counter, 24 are requested.
            if (take > 0 && mpIo->decreaseCoins(node, slot, take) == kQelIOOk) {
                pool.pendingDecrement = static_cast<u16>(take);
                pool.decrementState = 1;
            }
        } else if (mpIo->queryDecrease(node, slot) == kQelIOOk) {
            s32 taken = pool.pendingDecrement;
            pool.pendingDecrement = 0;
            pool.decrementState = 0;
            // The cap is applied again because a service press may have used some of the room
            // since the request. The lower bound of 0 keeps the unsigned field from wrapping.
            s32 coins = std::min(pool.coins + taken, cap - pool.serviceCoins);
            if (coins > pool.coins)
                added = true;
            pool.coins = static_cast<u16>(std::max(coins, 0));
        }

        // The integer division counts full sets only: 7 coins at 3 per set and 2 credits per set
        // give 4 credits, with one coin left over.
        pool.credits = static_cast<u16>((pool.coins + pool.serviceCoins) / perCredit * mCreditsPerUnit);
        if (added)
            pool.changed = 1;
    }
}

void sVarika::publishCredits() {
    s32 coins = 0;
    s32 credits = 0;
    if (mFreePlay) {
        credits = 1;
    } else {
        for (const CreditPool& pool : mCreditPools) {
            coins += pool.coins + pool.serviceCoins;
            credits += pool.credits;
        }
    }
    if (mpLink) {
        // The link wants the coins short of a full credit: 7 coins in one pool at 3 per credit are
        // sent as 1.
        mpLink->setCoinsAndCredits(coins % mCoinsPerCredit, credits);
        mShellCountdown = mpLink->readShellStatus();
    }

    // A return to the shell is considered only while nobody is playing and no money is held.
    // mCoinsSeen is needed because counts of zero mean nothing before the first valid read.
    if (!mCoinsSeen || !mServiceReady || mPlayState != kPlayWaitJoin || varikaHostFlags().gameInProgress)
        return;
    // A pending removal also blocks the exit, since those coins are in neither the pool nor, for
    // certain, the board's counter.
    for (const CreditPool& pool : mCreditPools)
        if (pool.coins || pool.serviceCoins || pool.credits || pool.pendingDecrement || pool.decrementState)
            return;
    for (const auto& station : mCoinCounts)
        for (s32 count : station)
            if (count > 0)
                return;
    if (mpLink && mpLink->checkUserSelectExit(mRawWords[0], mRawWords[1], mRawWords[2], mRawWords[3]) != 0)
        requestExit();
}

// The first fault wins: the latch ignores later ones and also stops readIo() from polling. The
// link is told before the exit is requested.
void sVarika::exitOnIoError(s32 index) {
    if (mIoErrorReported)
        return;
    mIoErrorReported = 1;
    // With -1 the link uses the totals it last stored; free play and coin-only mode replace them.
    s32 coins = -1;
    s32 credits = -1;
    if (mFreePlay) {
        coins = 0;
        credits = 0;
    } else if (mCoinOnly) {
        coins = 0;
        for (const CreditPool& pool : mCreditPools)
            coins += pool.coins + pool.serviceCoins;
        credits = 0;
    }
    PORT_LOG_ERROR(kVarikaLog, "%s: the game ends with I/O error %d",
                   index == 0 ? "a coin slot reports a fault" : "the I/O board or its bus failed", index);
    if (mpLink)
        mpLink->reportIoError(index, coins, credits);
    requestExit();
}

// Service coins are spent before inserted ones. At 3 coins per credit, with 2 service coins, 4
// coins and 2 credits, using 1 credit takes both service coins and 1 coin, leaving 3 coins and 1
// credit.
void sVarika::consumeCredits(s32 player, s32 count) {
    if (mFreePlay || count <= 0)
        return;
    CreditPool& pool = playerPool(player);
    // The game can ask for more than the pool holds; what is not there is not taken.
    count = std::min<s32>(count, pool.credits);
    if (count <= 0)
        return;
    s32 needed = count * mCoinsPerCredit;
    s32 fromService = std::min<s32>(needed, pool.serviceCoins);
    pool.serviceCoins = static_cast<u16>(pool.serviceCoins - fromService);
    needed -= fromService;
    pool.coins = static_cast<u16>(pool.coins - std::min<s32>(needed, pool.coins));
    pool.credits = static_cast<u16>(pool.credits - count);
}

// Later calls do nothing, so start-up code may call this more than once.
void registerVarikaSystemClass() {
    static bool registered = false;
    if (registered)
        return;
    registered = true;
    registerClass<sVarika>("sVarika", &cSystem::sDTI);
}
