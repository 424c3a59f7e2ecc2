#pragma once

// The card and online-service manager: turns the client's events into queued service messages,
// hands them to its receivers once per frame, steps the network status and the game status, and
// lets at most one client request await its reply at a time (the request gate).
//
// Threads: the game's main thread calls every operation; the client's dispatch thread calls
// kivraEventCallback. All times are port::millisecondTime() milliseconds, taken once per poll.

#include "platform/arcade/qel_kivra_online_state.h"
#include "port/sys/sync.h"
#include "port/sys/types.h"

#include <atomic>
#include <deque>
#include <memory>
#include <string>
#include <vector>

class IQelIO;
class QelKivra;
class QelKivraMessage;
class QelKivraNewtorkStatus;
class QelKivraGameStatus;
class QelKivraNotifier;
class QelKivraPlayerCard;
class QelKivraSettingsProvider;

class QelKivraMessageReciever {
public:
    virtual ~QelKivraMessageReciever() = default;
    // 1 when taken, 0 when not.
    virtual s32 onMessage(QelKivraMessage& message) = 0;
};

// Told about connection changes and stepped every poll; adds itself to the manager.
class QelKivraOnlineStatusListener {
public:
    explicit QelKivraOnlineStatusListener(QelKivra& owner);
    virtual ~QelKivraOnlineStatusListener() = default;
    virtual void onConnected() {}
    virtual void onNetworkError(u32) {}
    virtual void onFirstReady() {}
    virtual void update() {}
};

// An installed ranking receiver (the game installs none).
class QelKivraRankingHolder {
public:
    virtual ~QelKivraRankingHolder() = default;
    virtual bool hasReceived() const = 0;
};

// An installed event-list receiver (the game installs none).
class QelKivraEventListHolder {
public:
    virtual ~QelKivraEventListHolder() = default;
    virtual bool isReady() const = 0;
    virtual void addEvent(const u8* record2056) = 0;
    virtual void removeEvent(const u8* record2056) = 0;
    virtual void addEventData(const u8* row2112) = 0;
};

class QelKivra : public QelKivraMessageReciever {
public:
    // A gate armed this long without its reply opens again.
    static constexpr u32 kGateReleaseMs = 30000;
    // A command whose reply has not come this long after its request fails.
    static constexpr u32 kReplyTimeoutMs = 30000;
    // Messages held for the next poll at most; past it the oldest goes.
    static constexpr size_t kQueueBound = 256;

    // Creates the network status, the game status and the client. `cards` are the two players'
    // card objects; all must outlive the manager.
    QelKivra(IQelIO* io, QelKivraPlayerCard* cards[2], QelKivraSettingsProvider* settings);
    ~QelKivra() override;
    QelKivra(const QelKivra&) = delete;
    QelKivra& operator=(const QelKivra&) = delete;

    // The per-frame step: delivery of the queued messages, then every status object's update.
    void poll();

    // The test mode's start: the gate open, the game status reset and the card readers in their
    // reader test. The game never calls it.
    void start();
    bool started() const { return mStarted != 0; }
    // Drops the connection and runs the start-up sequence again: every status object sees a
    // network error (0) first, then the network status disconnects, reconnects and refetches.
    void reconnect();
    s32 onMessage(QelKivraMessage& message) override;

    QelKivraOnlineState getOnlineState() const;
    s32 getServiceNotice(s32* minutes) const;
    s32 getNoticeId() const;
    u32 getNoticeTime() const;

    void beginPlayer(s32 player);
    void continuePlayer(s32 player);
    void endPlayer(s32 player);
    void setPlayerButtons(s32 player, u32 bits);
    // The prompt code; `card`, `cursor` and `timeLeft` (ms, -1 none) as the prompt gives them.
    s32 getPlayerPrompt(s32 player, QelKivraPlayerCard** card, s32* cursor, s32* timeLeft) const;
    void pauseCardFlow();
    void resumeCardFlow();
    bool isPlayerSettled(s32 player) const;
    bool allPlayersSettled() const;
    bool isIdle() const;
    // 0 cursor moved, 1 decided, 2 card read.
    void notify(s32 cue);
    void setEventResultSide(s32 side);
    void setOpenHours(s32 startHour, s32 startMinute, s32 endHour, s32 endMinute, s32 warning);
    const u8* getShopInfo() const;
    const char* getGlobalAddressText() const;
    const u8* getLocalNetworkInfo() const;
    // What the network screens show: views into the network status.
    const u8* getCertificateInfo() const; // 120 bytes
    const std::string& getServiceVersion() const;
    const std::string& getGlobalAddress() const;
    s32 getGlobalAddressValue() const;
    const u8* getAdapterInfo() const; // 228 bytes
    bool isCertified() const;
    const std::string& getClientVersion() const { return mClientVersion; }
    bool isCertificateReceived() const;

    void setNotifier(QelKivraNotifier* notifier) { mNotifier = notifier; }
    void setEventMode(s32 mode) { mEventMode = mode; }
    s32 eventMode() const { return mEventMode; }
    // The game-in-progress byte of the board's host flags, read at a game's end; null reads 0.
    void setGameInProgressFlag(const volatile u8* flag) { mGameInProgress = flag; }
    bool gameInProgress() const { return mGameInProgress && *mGameInProgress != 0; }
    void setRankingHolder(QelKivraRankingHolder* holder) { mRankingHolder = holder; }
    void setEventListHolder(QelKivraEventListHolder* holder) { mEventListHolder = holder; }
    QelKivraRankingHolder* rankingHolder() const { return mRankingHolder; }
    QelKivraEventListHolder* eventListHolder() const { return mEventListHolder; }
    QelKivraSettingsProvider* settingsProvider() const { return mSettings; }
    QelKivraNewtorkStatus& networkStatus() { return *mNetworkStatus; }
    const QelKivraNewtorkStatus& networkStatus() const { return *mNetworkStatus; }
    QelKivraGameStatus& gameStatus() { return *mGameStatus; }
    const QelKivraGameStatus& gameStatus() const { return *mGameStatus; }
    u32 now() const { return mNow; }

    // The request gate: 2 at once while a request awaits its reply; else the client's result,
    // and a result of 1 leaves the gate waiting for the event named.
    s32 requestServiceVersion();
    s32 reportGameStatus(s32 kind, const char* text);
    s32 requestGlobalAddress();
    s32 requestAdapterInfo();
    s32 requestLocalNetworkInfo();
    s32 reportIncome(const char* cardId, s32 player, s32 kind, const char* text);
    s32 selectCard(const char* cardId, u32 value, const char* requestText);
    s32 insertCard(const char* cardId, s32 count, u32 value, const void* data, s32 length, s32 flag);
    s32 updateCard(const char* cardId, u32 value, const void* data, s32 length, s32 flag);
    s32 testCardReissue(const char* cardId);
    s32 reissueCard(const char* cardId, s32 count);
    s32 uploadConfig(s32 id, const void* data, s32 length);
    s32 requestRowEventList();
    s32 setIncomeMode(s32 mode);
    s32 sendDisconnect();
    s32 sendConnect();
    // The event the gate waits for; 0 none.
    s32 awaitedEvent() const { return mAwaitedEvent.load(); }

    void addStatusObject(QelKivraOnlineStatusListener* object) { mStatusObjects.push_back(object); }
    // Messages queued for the next poll.
    size_t pendingMessages();

    // Dispatch thread: queues the message of a client event and opens the gate it answers.
    // False when the event is the late reply of a request given up on: it is dropped.
    bool queueEvent(u32 userData, s32 event, s32 value);
    // A command gave up waiting for `event` (its time ran out, or it was deleted): while the gate
    // still waits for it, the gate opens and the reply, should it still come, is dropped. True
    // when it did.
    void replyTimedOut(s32 event);
    bool giveUpReply(s32 event);

private:
    template <typename Send> s32 gate(s32 event, Send send);

    // Guards the message queue between the dispatch thread and the poll.
    port::CriticalSection mQueueLock;
    std::deque<std::unique_ptr<QelKivraMessage>> mQueue;
    std::vector<QelKivraOnlineStatusListener*> mStatusObjects;
    std::unique_ptr<QelKivraNewtorkStatus> mNetworkStatus;
    std::unique_ptr<QelKivraGameStatus> mGameStatus;
    std::vector<QelKivraMessageReciever*> mReceivers;
    QelKivraNotifier* mNotifier = nullptr;
    QelKivraRankingHolder* mRankingHolder = nullptr;
    QelKivraEventListHolder* mEventListHolder = nullptr;
    s32 mOnlineLatch = 0;
    QelKivraSettingsProvider* mSettings;
    std::string mClientVersion;
    s32 mEventMode = 0;
    u32 mNow = 0;
    const volatile u8* mGameInProgress = nullptr;
    std::atomic<s32> mAwaitedEvent{0};
    u32 mGateArmedAt = 0;
    s32 mStarted = 0;
    // Replies still owed to requests given up on, by event (guarded by mQueueLock, as are the
    // gate's changes on the dispatch thread).
    std::vector<std::pair<s32, s32>> mLateReplies;

    friend s32 kivraEventCallback(u32, s32, s32);
};

// The manager of the process while one exists.
extern std::atomic<QelKivra*> serviceManager;

// The client's event callback (dispatch thread).
s32 kivraEventCallback(u32 userData, s32 event, s32 value);
