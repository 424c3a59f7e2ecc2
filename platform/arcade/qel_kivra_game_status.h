#pragma once

// The game status: reports a game's start and end and runs one card flow per player, from the
// card wait through the look-up and the session to the write-back at the end.

#include "platform/arcade/qel_kivra.h"
#include "platform/arcade/qel_kivra_commands.h"
#include "platform/arcade/vkt_server_data.h"

#include <memory>

// A player's card as the layer knows it: the card record, the detail record and the scores kept
// between the begin and the end of a play. The platform system makes one per player.
class QelKivraPlayerCard {
public:
    virtual void initCard(VKT::CCard& card);
    virtual ~QelKivraPlayerCard() = default;
    virtual void reset();
    // The card record parsed from the reply text (a new record named "NO NAME" without one).
    virtual void takeCard(VKT::CCardController& controller, const char* replyText);
    // The detail record parsed from the text; detail 0 fills the main scores, 1-4 the sub scores.
    virtual void storeDetail(VKT::CCardDetailController& controller, const char* replyText);
    // "wins losses rate / points" of the detail record held, in the system code page.
    virtual void formatCardText(char* buffer, u32 size) const;

    // Sets detail `k` (0-4) of the record up for writing back.
    void prepareDetail(s32 k);
    // The detail number a select of the current detail asks for: 100 for 0, else index - 1.
    u32 detailNumber() const { return detailIndex == 0 ? 100 : static_cast<u32>(detailIndex - 1); }
    bool inUse() const { return accepted == 1 && cardRecord && detailRecord; }

    std::unique_ptr<VKT::CCard> cardRecord;
    std::unique_ptr<VKT::CCardDetail> detailRecord;
    s32 accepted = 0;
    s32 active = 0;
    s32 detailIndex = 0;
    u32 mainScores[3] = {};
    u16 subScores[4][8] = {};
};

class QelKivraGameStatus;

class QelKivraPlayerController {
public:
    enum State : s32 {
        kIdle = 0,
        kBeginRequested = 1,
        kBeginning = 2,
        kPlaying = 3,
        kContinuing = 4,
        kEnding = 5
    };
    static constexpr u32 kCardWindowMs = 60000;
    static constexpr u32 kSessionRenewMs = 840000;

    QelKivraPlayerController(QelKivra& owner, s32 player, QelKivraPlayerCard* card);

    void begin();
    void reportContinue();
    void end();
    // One poll: the session renewal, then the begin, continue or end sequence; a begin waits
    // while `gameActive` is false.
    void update(bool gameActive);
    // Idle or playing: no sequence of the player runs.
    bool isSettled() const { return state == kIdle || state == kPlaying; }
    // Milliseconds left of the card window; -1 while no window runs.
    s32 timeLeft() const;
    // The card id of the player's card, or null when the player holds none.
    const char* getEventCardId() const;
    // Fills the info record from the network status (shop, addresses, game id).
    void fillInfo();
    void abort();
    // Empties the main slot and releases the player's card slot (the test mode's start).
    void reset();
    s32 message(QelKivraMessage& message);
    s32 prompt(QelKivraPlayerCard** card, s32* cursor, s32* timeLeftOut) const;
    void input(u32 bits) { mainSlot.input(bits); }

    u32 timerStart = static_cast<u32>(-1);
    u32 timerNow = 0;
    u32 timerLength = kCardWindowMs;
    s32 saved = 0;
    s32 state = kIdle;
    s32 player;
    QelKivra& owner;
    VKT::CInfo info;
    QelKivraCommandManager mainSlot;
    QelKivraCommandManager sessionSlot;
    u32 sessionStart = 0;
    QelKivraPlayerCard* card;

    // Retry: a new card wait while the window lasts, else the no-card message.
    std::unique_ptr<QelKivraCommand> retry() const;

private:
    class QelKivraCommandList_PlayerBegin;
    class QelKivraCommandList_PlayerContinue;
    class QelKivraCommandList_PlayerEnd;
    class QelKivraCommandList_UpdateSession;
    std::unique_ptr<QelKivraCommandList_PlayerBegin> mBegin;
    std::unique_ptr<QelKivraCommandList_PlayerContinue> mContinue;
    std::unique_ptr<QelKivraCommandList_PlayerEnd> mEnd;
    std::unique_ptr<QelKivraCommandList_UpdateSession> mSession;

public:
    ~QelKivraPlayerController();
};

class QelKivraCommandList_Game final : public QelKivraCommandManager::CommandList {
public:
    explicit QelKivraCommandList_Game(QelKivraGameStatus& status) : mStatus(status) {}
    void attach(QelKivraCommand& command) override;
    std::unique_ptr<QelKivraCommand> next(s32 type, bool failed, QelKivraCommand& finished) override;

private:
    QelKivraGameStatus& mStatus;
};

class QelKivraGameStatus final : public QelKivraOnlineStatusListener, public QelKivraMessageReciever {
public:
    enum State : s32 { kNoGame = 0, kStarting = 1, kRunning = 2, kEnding = 3 };

    QelKivraGameStatus(QelKivra& owner, IQelIO* io, QelKivraPlayerCard* cards[2]);

    void onNetworkError(u32 code) override;
    void onFirstReady() override;
    void update() override;
    s32 onMessage(QelKivraMessage& message) override;

    void beginPlayer(s32 player);
    // Empties the game's slot and resets both players.
    void reset();

    s32 state = kNoGame;
    std::unique_ptr<QelKivraPlayerController> players[2];
    IQelIO* io;
    s32 hold = 0;
    QelKivra& owner;
    QelKivraCommandManager commandSlot;
    char eventCardId1[17] = {};
    char eventCardId2[17] = {};
    s32 eventResultSide = 0;

private:
    void stepPlayers(bool beginAllowed);
    QelKivraCommandList_Game mSequence{*this};
};
