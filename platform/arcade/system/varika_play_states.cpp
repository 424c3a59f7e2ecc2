// The platform system's second half: the settings load, the service layer, the play states, the
// card points and the overlay fields.
#include "platform/arcade/system/varika_ports.h"
#include "platform/arcade/system/varika_system.h"
#include "platform/savedata/save_store.h"

#include <algorithm>
#include <cmath>

namespace {

// The values of mLoadStep. Each of the two records has a request step and a wait step, the system
// record first, and loadSettings() moves through them over several calls.
enum VarikaLoadStep : s32 {
    kVarikaLoadSystemRequest = 0,
    kVarikaLoadSystemWait = 1,
    kVarikaLoadGameRequest = 2,
    kVarikaLoadGameWait = 3,
    kVarikaLoadDone = 4,
};

// The service buttons of a player's newly pressed game bits.
u32 varikaServiceButtons(u32 pressed) {
    // Translates the game's bit layout into the service's own: 0x8010, for instance, becomes 16 +
    // 1 = 17. Game bits without a service button are dropped.
    u32 buttons = 0;
    if (pressed & 0x0010)
        buttons |= 1; // up
    if (pressed & 0x0040)
        buttons |= 2; // down
    if (pressed & 0x0080)
        buttons |= 4; // left
    if (pressed & 0x0020)
        buttons |= 8; // right
    if (pressed & 0x8000)
        buttons |= 16; // push 1
    if (pressed & 0x0008)
        buttons |= 32; // start
    return buttons;
}

// Copies the record out of a finished load; false (record untouched) for any other result.
bool takeVarikaRecord(const SaveFile& file, s32* words, u32 wordCount) {
    // loadSettings() ignores the result of this function, so a record that failed to load does not
    // stop the sequence.
    if (file.lastResult() != kSaveDone)
        return false;
    return file.data() && decodeRecord(file.data(), file.size(), words, wordCount);
}

} // namespace

// Meant to be called repeatedly until it returns true. It never blocks: a call issues a request,
// polls a running one or finishes.
bool sVarika::loadSettings() {
    switch (mLoadStep) {
    case kVarikaLoadSystemRequest:
    case kVarikaLoadGameRequest: {
        // Without a save store there is nothing to read, so both records are skipped and the
        // volumes below come from the settings as they stand.
        if (!mSaveStoreStarted) {
            mLoadStep = kVarikaLoadDone;
            break;
        }
        // One SaveFile serves both records in turn. It is created on the first request and
        // released once the loading is over.
        if (!mpSettingsFile)
            mpSettingsFile = std::make_unique<SaveFile>();
        // Both request steps share this code; the flag picks the directory, the check function and
        // the step that follows.
        bool system = mLoadStep == kVarikaLoadSystemRequest;
        SaveStatus status = system ? mpSettingsFile->requestLoad(kSystemSettingDirectory, kSettingsExtension,
                                                                 acceptSystemSetting, nullptr, false)
                                   : mpSettingsFile->requestLoad(kGameSettingDirectory, kSettingsExtension,
                                                                 acceptGameSetting, nullptr, false);
        // A refused request keeps the defaults and goes on to the next record.
        if (status != kSaveDone)
            mLoadStep = system ? kVarikaLoadGameRequest : kVarikaLoadDone;
        else
            mLoadStep = system ? kVarikaLoadSystemWait : kVarikaLoadGameWait;
        return false;
    }
    case kVarikaLoadSystemWait:
        // The result and the data are looked at only after the file is idle again. Until then the
        // step stays the same and the next call polls once more.
        if (mpSettingsFile->busyState() != SaveFile::kIdle)
            return false;
        takeVarikaRecord(*mpSettingsFile, mSystemSetting.words, SystemSetting::kWordCount);
        mLoadStep = kVarikaLoadGameRequest;
        return false;
    case kVarikaLoadGameWait:
        // The same wait for the second record, but this one leaves the switch to apply the
        // settings instead of returning false.
        if (mpSettingsFile->busyState() != SaveFile::kIdle)
            return false;
        takeVarikaRecord(*mpSettingsFile, mGameSetting.words, GameSetting::kWordCount);
        mLoadStep = kVarikaLoadDone;
        break;
    default:
        return true;
    }
    mpSettingsFile.reset();
    // The volumes are stored as whole percentages: a word of 80 becomes 0.8. The master volume
    // fills the first two arguments of the port.
    const s32* words = mSystemSetting.words;
    mStreamVolume = static_cast<f32>(words[SystemSetting::kMasterVolume]) * 0.01f;
    if (mPorts.applyVolumes)
        mPorts.applyVolumes(mStreamVolume, mStreamVolume,
                            static_cast<f32>(words[SystemSetting::kBgmVolume]) * 0.01f,
                            static_cast<f32>(words[SystemSetting::kSeVolume]) * 0.01f);
    return true;
}

void sVarika::createServiceLayer() {
    // Reset before the service is created, so these fields are in their starting state even if no
    // service comes of it; runPlayStates() then returns at once.
    mServiceReady = 0;
    mPlayState = kPlayWaitService;
    if (mPorts.createService)
        mpService = mPorts.createService(mpIo, mSystemSetting, mGameSetting);
    if (!mpService)
        return;
    if (mpService->noService())
        mServiceFlags |= kFlagNoService;
    if (mGameSetting.words[GameSetting::kEventMode])
        mpService->setEventMode(mGameSetting.words[GameSetting::kEventMode]);
    const s32* words = mSystemSetting.words;
    if (words[SystemSetting::kOpenHoursOn])
        mpService->setOpenHours(words[SystemSetting::kOpenHour], words[SystemSetting::kOpenMinute],
                                words[SystemSetting::kCloseHour], words[SystemSetting::kCloseMinute],
                                words[SystemSetting::kCloseWarning]);
    // Hands over the address of the host's flag, not its current value.
    mpService->setGameInProgressFlag(&varikaHostFlags().gameInProgress);
}

s32 sVarika::incrementCapped(s32 n) {
    // A negative count is treated as nothing counted yet, so the first increment gives 1. Other
    // values grow by one up to the cap.
    if (n < 0)
        return 1;
    return std::min<s32>(n + 1, static_cast<s32>(kCounterCap));
}

// Returns the new total of `own` after a game. Mode 0 is a win and mode 1 a loss. The size of the
// change depends on the gap between the two players, and each side must be worked out from the
// points held before the game.
s32 sVarika::adjustPoints(s32 own, s32 opponent, s32 mode) {
    s32 a = std::max(own, 0);
    s32 b = std::max(opponent, 0);
    // Three percent of the gap, rounded up and at least 1: totals of 1510 and 1000 differ by 510,
    // giving 15.3 and so c = 16.
    f32 product = static_cast<f32>(std::abs(static_cast<s64>(a) - b)) * 0.03f;
    s32 c = std::max(static_cast<s32>(std::ceil(product)), 1);
    s32 win;
    s32 loss;
    // With c = 16 the stronger player wins 64 - 16 = 48 or loses 80, while the weaker one wins 80
    // or loses 48. The limits keep a win within 1 to 128 and a loss within -128 to -1. Equal
    // totals take the other branch with c = 1: 65 for a win, -63 for a loss.
    if (a > b) {
        win = std::max(64 - c, 1);
        loss = c + 64 >= 128 ? -128 : -64 - c;
    } else {
        win = std::min(c + 64, 128);
        loss = 64 - c > 1 ? c - 64 : -1;
    }
    s32 delta = 0;
    if (mode == 0)
        delta = win;
    else if (mode == 1)
        delta = loss;
    else if (mode == 2)
        delta = win - loss;
    // Softens losses for totals under 500. The cast drops the fraction: at 450 points -63 becomes
    // -31, and at 30 points it becomes -3. A loss that would shrink to 0 still costs 1.
    if (delta < 0 && a < 500) {
        f32 scale = a >= 400   ? 0.5f
                    : a >= 300 ? 0.4f
                    : a >= 200 ? 0.3f
                    : a >= 100 ? 0.2f
                    : a >= 50  ? 0.1f
                               : 0.05f;
        delta = static_cast<s32>(static_cast<f32>(delta) * scale);
        if (delta == 0)
            delta = -1;
    }
    // The total stays within 0 to 999999, so a player at 0 cannot go lower.
    return static_cast<s32>(std::clamp<s64>(static_cast<s64>(a) + delta, 0, 999999));
}

// Turns a service notice into the id of the notice line, which is the number of its first text
// cell in the overlay layout; 0 shows nothing.
s32 sVarika::cardMessageFor(s32 notice, s32 value) {
    switch (notice) {
    case 2:
        return 9;
    case 3:
        // Below 5 the text says "in a few minutes"; from 5 on the message shows the number itself.
        return value < 5 ? 10 : 13;
    case 4:
        return 14;
    case 5:
        return 15;
    case 6:
        return 17;
    default:
        return 0;
    }
}

// Turns a card prompt into the message id of the player's panel. It also changes state: it copies
// card data and runs the result timer. It therefore has to be called once per player and frame, as
// collectOverlay() does.
s32 sVarika::playerMessageFor(s32 prompt, VarikaCard* card, s32 player) {
    player &= 1;
    switch (prompt) {
    case 1:
        return 18;
    case 2:
        return 21;
    case 3:
        return 22;
    case 7:
        return 23;
    case 8:
        return 24;
    case 9:
        return 25;
    case 10:
        return 26;
    case 11:
        return 27;
    case 12:
        return 28;
    case 13:
        return 29;
    case 14:
        return 30;
    case 15:
        // Releases the timer that endPlay() set. While prompt 15 or 16 stands, the saving message
        // is returned and the timer does not move; it starts once a later prompt reaches the code
        // below the switch.
        mResultPending[player] = 1;
        return 31;
    case 16:
        mResultPending[player] = 1;
        return 32;
    case 4:
        // Takes over the card's name, record and points for the question panel. The question
        // itself is chosen in collectOverlay(), which maps prompt 4 to 33.
        if (card) {
            setPlayerName(player, card->playerName());
            mPlayerWinCount[player] = static_cast<u32>(card->wins());
            mPlayerLoseCount[player] = static_cast<u32>(card->losses());
            mPlayerPoint[player] = static_cast<u32>(card->points());
        }
        break;
    default:
        break;
    }
    // Shows message 61 for as many calls as the timer holds: a timer of 3 returns it at 3, 2 and
    // 1, and the last of these clears the pending mark. If the timer is already 0, the mark is
    // cleared and nothing is shown.
    if (mResultPending[player]) {
        s32 was = mResultTimer[player];
        if (was < 2) {
            mResultTimer[player] = 0;
            mResultPending[player] = 0;
        } else {
            mResultTimer[player] = was - 1;
        }
        return was > 0 ? 61 : 0;
    }
    // Outside a result display, a player in play with a loaded card gets the name and points line.
    return card && card->holdsData() && mInPlay[player] ? 62 : 0;
}

void sVarika::setPlayerName(s32 player, const char* text) {
    // A null or empty text releases the name instead of storing an empty one.
    if (text && *text)
        mPlayerName[player & 1].assign(text);
    else
        mPlayerName[player & 1].release();
}

void sVarika::startPlay(s32 player) {
    if (mpLink)
        mpLink->notifyPlayStart(playSlotOf(player));
    ++mPlaysStarted[player];
    if (!noService())
        mpService->beginPlayer(player);
    mInPlay[player] = 1;
    // stepPlaying() decrements this before testing it, so 0 lets the join be accepted on the first
    // check after the service reports the player settled.
    mAcceptCountdown[player] = 0;
    mResultTimer[player] = 0;
    mResultPending[player] = 0;
}

// Ends one player's part and leaves mPlayState to the caller. It needs mpService to be set,
// because the card is read even when noService() is true.
void sVarika::endPlay(s32 player) {
    mInPlay[player] = 0;
    varikaHostLink().linkState[player] = board::kLinkNotPlaying;
    // The card is asked before endPlayer() is called, so the result display depends on the card as
    // it was during play. The timer set here waits for the saving prompt in playerMessageFor().
    if (mpService->card(player).holdsData()) {
        mResultTimer[player] = kResultFrames;
        mResultOwner = player;
    }
    if (!noService())
        mpService->endPlayer(player);
    if (mpLink)
        mpLink->notifyPlayEnd(playSlotOf(player));
    ++mPlaysEnded[player];
}

void sVarika::endBothPlays() {
    for (s32 player = 0; player < 2; ++player) {
        mInPlay[player] = 0;
        varikaHostLink().linkState[player] = board::kLinkNotPlaying;
        // Player 2 takes the result owner when both cards hold data.
        if (mpService->card(player).holdsData()) {
            mResultTimer[player] = kResultFrames;
            mResultOwner = player;
        }
    }
    // Both cards have been looked at by now, so ending the first player cannot affect what was
    // recorded for the second.
    if (!noService()) {
        mpService->endPlayer(0);
        mpService->endPlayer(1);
    }
    for (s32 player = 0; player < 2; ++player) {
        if (mpLink)
            mpLink->notifyPlayEnd(playSlotOf(player));
        ++mPlaysEnded[player];
    }
    // Unlike endPlay(), this sets the next state itself.
    mPlayState = kPlaySettling;
}

bool sVarika::stepJoin() {
    for (s32 player = 0; player < 2; ++player) {
        // Only the first joined player found is started here. A second one who joined in the same
        // frame is picked up by stepPlaying().
        if (varikaHostLink().linkState[player] != board::kLinkJoined)
            continue;
        // Entering the state after play told the link that it is idle, so the matching leave has
        // to go out before the next play is reported.
        if (mPlayState == kPlayAfterPlay && mpLink)
            mpLink->notifyIdleLeave();
        startPlay(player);
        // The card flow stays paused until the game sets flowRequest to 1, which stepPlaying()
        // answers with resumeCardFlow().
        if (!noService())
            mpService->pauseCardFlow();
        // Drops the last result, so that collectOverlay() stops showing message 61 for it.
        mResultOwner = -1;
        mPlayState = kPlayPlaying;
        return true;
    }
    return false;
}

void sVarika::stepPlaying() {
    // A reference into the host flags: the values written here are the answer the game sees.
    u8& flowRequest = varikaHostFlags().flowRequest;
    // A request of 1 is handled once and becomes 2, and the rest of this function already runs in
    // the same call. With 0 or anything above 3 the players are not touched.
    if (flowRequest == 1) {
        if (!noService())
            mpService->resumeCardFlow();
        flowRequest = 2;
    }
    if (flowRequest == 0 || flowRequest > 3)
        return;
    // Lets the other player in while a play is already under way.
    for (s32 player = 0; player < 2; ++player)
        if (varikaHostLink().linkState[player] == board::kLinkJoined && !mInPlay[player])
            startPlay(player);
    for (s32 player = 0; player < 2; ++player) {
        if (!mInPlay[player] || varikaHostLink().linkState[player] != board::kLinkJoined)
            continue;
        // The countdown moves only while the service reports the player settled, because the &&
        // skips the decrement otherwise. Without a service the join is accepted at once.
        if (noService() || (mpService->isPlayerSettled(player) && --mAcceptCountdown[player] <= 0)) {
            varikaHostLink().linkState[player] = board::kLinkJoinAccepted;
            // Without card data there is no name to show, so one left from an earlier card is
            // released.
            if (!mpService->card(player).holdsData())
                setPlayerName(player, nullptr);
        }
    }
    for (s32 player = 0; player < 2; ++player) {
        if (!mInPlay[player] || varikaHostLink().linkState[player] != board::kLinkPlaying)
            continue;
        u8 character = varikaHostLink().character[player];
        VarikaCard& card = mpService->card(player);
        // The character comes from the game program: an index outside the card's table counts nothing.
        if (character != 0 && character <= card.useCountEntries()) {
            // Characters count from 1 and the table from 0, so character 5 uses entry 4.
            u16& count = card.useCounts()[character - 1];
            count = std::min<u16>(static_cast<u16>(count + 1), kUseCountCap);
        }
        // Leaving the playing state is what makes a play count once: the next call no longer finds
        // kLinkPlaying.
        varikaHostLink().linkState[player] = board::kLinkPlayReported;
    }
    bool anyInPlay = false;
    for (s32 player = 0; player < 2; ++player) {
        if (!mInPlay[player])
            continue;
        anyInPlay = true;
        // Waits until the play of everyone still in play has been reported; otherwise the results
        // could start before a use count was taken.
        if (varikaHostLink().linkState[player] != board::kLinkPlayReported)
            return;
    }
    // Request 3 is taken only with somebody in play, and it is cleared here so that it does not
    // carry over into the next round.
    if (anyInPlay && flowRequest == 3) {
        flowRequest = 0;
        mPlayState = kPlayResults;
    }
}

void sVarika::stepResults() {
    const bool eventMode = mGameSetting.words[GameSetting::kEventMode] != 0;
    u8* states = varikaHostLink().linkState;
    // Writes the new points to the card and keeps both the old and the new total for the overlay's
    // points panel. The old total is raised to at least 0, as in adjustPoints().
    auto adjust = [this](s32 player, s32 oldOwn, s32 oldOther, s32 mode) {
        s32 points = adjustPoints(oldOwn, oldOther, mode);
        mpService->card(player).setPoints(points);
        mPlayerPointOld[player] = static_cast<u32>(std::max(oldOwn, 0));
        mPlayerPoint[player] = static_cast<u32>(points);
    };
    auto decided = [&](s32 winner) {
        s32 loser = 1 - winner;
        VarikaCard& winCard = mpService->card(winner);
        VarikaCard& loseCard = mpService->card(loser);
        winCard.setWins(incrementCapped(winCard.wins()));
        loseCard.setLosses(incrementCapped(loseCard.losses()));
        // Both old totals are read before either card is written, because each side's change
        // depends on what the other held. A winner at 1000 against a loser at 1510 goes to 1080,
        // and the loser goes to 1430.
        s32 winOld = winCard.points();
        s32 loseOld = loseCard.points();
        adjust(winner, winOld, loseOld, 0);
        adjust(loser, loseOld, winOld, 1);
        if (!eventMode) {
            // The winner stays in play for the next challenger.
            endPlay(loser);
            mPlayState = kPlaySettling;
            return;
        }
        // In event mode nobody stays on: the winning side is passed to the service, both
        // characters are cleared and both plays end.
        mpService->setEventResultSide(winner);
        varikaHostLink().character[0] = 0;
        varikaHostLink().character[1] = 0;
        endBothPlays();
    };

    if (mInPlay[0] && mInPlay[1]) {
        // All rounds done ends both plays without touching points, wins or losses.
        if (states[0] == board::kLinkAllRoundsDone) {
            if (eventMode)
                mpService->setEventResultSide(-1);
            endBothPlays();
        } else if (states[0] == board::kLinkBothGameOver) {
            s32 old0 = mpService->card(0).points();
            s32 old1 = mpService->card(1).points();
            adjust(0, old0, old1, 2);
            adjust(1, old1, old0, 2);
            if (eventMode)
                mpService->setEventResultSide(-1);
            endBothPlays();
        } else if (states[1] == board::kLinkGameOver) {
            // Player 2's game over means that player 1 won, hence index 0. If no case matches, the
            // state is kept and checked again on the next frame.
            decided(0);
        } else if (states[0] == board::kLinkGameOver) {
            decided(1);
        }
        return;
    }

    // At most one player is in play here. The index falls back to 1, so it has to be tested before
    // use.
    s32 player = mInPlay[0] ? 0 : 1;
    if (!mInPlay[player]) {
        // Nobody in play any more: settle.
        mPlayState = kPlaySettling;
    } else if (states[player] == board::kLinkAllRoundsDone || states[player] == board::kLinkGameOver) {
        endPlay(player);
        mPlayState = kPlaySettling;
    }
    // Runs after the checks above, so a new player overrides a change to settling and leads
    // straight back to playing. This is also how a challenger meets a winner who stayed in.
    for (s32 other = 0; other < 2; ++other) {
        if (states[other] == board::kLinkJoined && !mInPlay[other]) {
            startPlay(other);
            mPlayState = kPlayPlaying;
        }
    }
}

// One frame of the platform: buttons, service, play state, overlay. The service is polled before
// the switch, so the states work with its results from this frame.
void sVarika::runPlayStates() {
    if (!mpService)
        return;
    for (s32 player = 0; player < 2; ++player) {
        s32 word = gameWordIndexOf(player);
        // Keeps the bits that are down now and were up a frame ago, so a held button is sent once.
        u32 pressed = mGameWords[word] & ~mPreviousGameWords[word];
        mpService->setPlayerButtons(player, varikaServiceButtons(pressed));
    }
    mpService->poll();

    switch (mPlayState) {
    case kPlayWaitService:
        // Any answer other than "starting" ends the wait, so play also opens when the service is
        // not online. The host's link states and flags are cleared first, to begin from a known
        // state.
        if (mpService->getOnlineState() != kOnlineStarting) {
            mServiceReady = 1;
            varikaHostLink().linkState[0] = board::kLinkNotPlaying;
            varikaHostLink().linkState[1] = board::kLinkNotPlaying;
            varikaHostFlags().gameInProgress = 0;
            varikaHostFlags().flowRequest = 0;
            varikaHostFlags().playOver = 0;
            varikaHostFlags().platformBusy = 0;
            mPlayState = kPlayWaitJoin;
        }
        break;
    case kPlayWaitJoin:
        stepJoin();
        break;
    case kPlayPlaying:
        stepPlaying();
        break;
    case kPlayResults:
        stepResults();
        break;
    case kPlaySettling:
        // Raised on each frame of settling and dropped below. If everything has settled already,
        // both happen within the same call.
        varikaHostFlags().platformBusy = 1;
        if (noService() || mpService->allPlayersSettled()) {
            // A player still in play, such as a winner waiting for a challenger, goes back to the
            // results state; only with nobody left does the idle phase begin.
            if (mInPlay[0] || mInPlay[1]) {
                mPlayState = kPlayResults;
            } else {
                if (mpLink)
                    mpLink->notifyIdleEnter();
                mPlayState = kPlayAfterPlay;
            }
            varikaHostFlags().platformBusy = 0;
        }
        break;
    case kPlayAfterPlay:
        // While the game is still running a new join is accepted directly. Once it has stopped,
        // the service must become idle before joining opens again.
        if (varikaHostFlags().gameInProgress)
            stepJoin();
        else
            mPlayState = kPlayWaitIdle;
        break;
    case kPlayWaitIdle:
        if (mpService->isIdle()) {
            // Answers the notifyIdleEnter() sent when play ended; a join taken from the state
            // after play sends it in stepJoin() instead.
            if (mpLink)
                mpLink->notifyIdleLeave();
            mPlayState = kPlayWaitJoin;
        }
        break;
    default:
        break;
    }
    // Runs after the switch, so the overlay fields reflect the state changes of this frame.
    collectOverlay();
}

void sVarika::collectOverlay() {
    const QelKivraOnlineState online = mpService->getOnlineState();
    // While the service starts, kFlagNotOnline is left as it was; only a definite answer sets or
    // clears it.
    if (online == kOnlineStarting) {
        mServiceState = 0;
    } else if (online == kOnlineReady) {
        mServiceState = 1;
        mServiceFlags &= ~kFlagNotOnline;
    } else {
        mServiceState = 2;
        mServiceFlags |= kFlagNotOnline;
    }

    s32 value = 0;
    s32 notice = mpService->getServiceNotice(&value);
    s32 id = cardMessageFor(notice, value);
    mConstInformationOption = value;
    // A service notice is held back while a game is in progress. Its place may then go to the card
    // result line, if the game permits it and a result owner is set.
    if (id == 0 || varikaHostFlags().gameInProgress) {
        id = 0;
        if (varikaHostFlags().cardMessagePermission && mResultOwner >= 0) {
            // With the result in the shared notice line, the timers are cleared so that the player
            // panels do not show message 61 as well.
            for (s32 player = 0; player < 2; ++player) {
                mResultTimer[player] = 0;
                mResultPending[player] = 0;
            }
            id = 61;
        }
    }
    mConstInformation = id;

    for (s32 player = 0; player < 2; ++player) {
        s32 cursor = 0;
        s32 timeLeft = -1;
        s32 prompt = mpService->getPlayerPrompt(player, &cursor, &timeLeft);
        // Called even when a question is up, because it also copies the card data that the
        // question panel shows.
        mPlayerInformation[player] = playerMessageFor(prompt, &mpService->card(player), player);
        // Prompts 4, 5 and 6 are the ones that ask for an answer. A non-zero id here takes
        // precedence over the message above in the layout's run().
        mPlayerAskInformation[player] = prompt == 4 ? 33 : prompt == 5 ? 34 : prompt == 6 ? 36 : 0;
        mPlayerCursor[player] = cursor;
        // Milliseconds become whole seconds, rounded down: 2999 gives 2 and 500 gives 0. A
        // negative time becomes -1, which hides the timer.
        mPlayerTime[player] = timeLeft < 0 ? -1 : timeLeft / 1000;
    }

    s32 noticeId = mpService->getNoticeId();
    // A network notice is displayed for a limited time from when it was raised and takes
    // precedence over the starting message. Its id becomes the error code shown in hex.
    if (noticeId != 0 && mpService->now() - mpService->getNoticeTime() < kNetworkNoticeMs) {
        mCenterInformation = 5;
        mCenterInformationOption = noticeId;
        mLastNoticeId = noticeId;
    } else if (online == 0) {
        mCenterInformation = 4;
    } else {
        mCenterInformation = 0;
    }
    // The flag follows the notice itself, not its display, so it stays set after the message has
    // timed out.
    if (noticeId != 0)
        mServiceFlags |= kFlagNetworkNotice;
    else
        mServiceFlags &= ~kFlagNetworkNotice;
}
