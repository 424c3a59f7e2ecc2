/*
 * Puts the game's requests to the kivra client through a gate that lets one wait at a time, and
 * brings the answers back as messages. The callback works the gate and fills a queue under
 * mQueueLock; poll empties that queue on the main thread and offers each message to the manager,
 * the network status and the game status in turn. The gate's state is the awaited event number,
 * with 0 for free. The calls further down mostly check a player index and pass on to the two
 * status objects that the constructor makes.
 */
#include "platform/arcade/qel_kivra.h"

#include "platform/arcade/kivra_functions.h"
#include "platform/arcade/qel_kivra_game_status.h"
#include "platform/arcade/qel_kivra_messages.h"
#include "platform/arcade/qel_kivra_network_status.h"
#include "platform/arcade/qel_kivra_providers.h"
#include "port/sys/clock.h"
#include "port/sys/log.h"

// The callback gets no object pointer and finds the manager here. While this is null, events are
// dropped.
std::atomic<QelKivra*> serviceManager{nullptr};

QelKivraOnlineStatusListener::QelKivraOnlineStatusListener(QelKivra& owner) {
    owner.addStatusObject(this);
}

s32 kivraEventCallback(u32 userData, s32 event, s32 value) {
    if (QelKivra* manager = serviceManager.load())
        manager->queueEvent(userData, event, value);
    return 1;
}

// False only for a late reply that was dropped; an event that makes no message still works the
// gate and gives true. The message is built before the lock is taken, which keeps the locked part
// short.
bool QelKivra::queueEvent(u32 userData, s32 event, s32 value) {
    std::unique_ptr<QelKivraMessage> message = makeServiceMessage(userData, event, value);
    // Under the lock: the gate and the late replies change together, so a request given up on
    // the main thread and its reply arriving here cannot both count.
    port::ScopedLock lock(mQueueLock);
    // Each entry counts the replies still owed to given-up requests of one event. With a count of
    // 2, the next two events of that number are dropped and the third is taken as a real answer.
    for (auto it = mLateReplies.begin(); it != mLateReplies.end(); ++it) {
        if (it->first != event)
            continue;
        if (--it->second == 0)
            mLateReplies.erase(it);
        // It must not open the gate of the request that followed its own either.
        PORT_LOG_WARNING("kivra", "late reply %d of a request given up; dropped", event);
        return false;
    }
    if (event == 4 || event == 21 || event == 28) {
        // A network error, a disconnect or a new connection: no reply of an earlier request will
        // come any more, and the next one of its kind is a new request's own.
        mLateReplies.clear();
    }
    if (event == 4) {
        mAwaitedEvent = 0;
    } else {
        // Only the awaited event opens the gate: a reply that came before its request was armed
        // must not leave the next one shut out.
        s32 expected = event;
        // On a mismatch the exchange writes the value it found into its first argument, so a copy
        // is passed and event keeps its number for later use.
        mAwaitedEvent.compare_exchange_strong(expected, 0);
    }
    if (!message)
        return true;
    // The oldest message goes, so the newest events survive when poll falls behind. The gate was
    // worked above, so a dropped message cannot keep it shut.
    if (mQueue.size() >= kQueueBound) {
        PORT_LOG_WARNING("kivra", "message queue full (%zu): message %d dropped", mQueue.size(),
                         mQueue.front()->getType());
        mQueue.pop_front();
    }
    mQueue.push_back(std::move(message));
    return true;
}

void QelKivra::replyTimedOut(s32 event) {
    if (giveUpReply(event))
        PORT_LOG_WARNING("kivra", "no reply %d in %u ms: the request failed", event, kReplyTimeoutMs);
}

// True only when this call ended the wait: the gate is then free and one late reply is on record.
// Event 0 is refused because 0 stands for a free gate; exchanging 0 for 0 would succeed and record
// a reply that nobody owes.
bool QelKivra::giveUpReply(s32 event) {
    if (event == 0)
        return false;
    port::ScopedLock lock(mQueueLock);
    // Only while the gate still waits for it: a reply already here is no late one.
    s32 expected = event;
    if (!mAwaitedEvent.compare_exchange_strong(expected, 0))
        return false;
    for (auto& [awaited, count] : mLateReplies) {
        if (awaited == event) {
            ++count;
            return true;
        }
    }
    mLateReplies.emplace_back(event, 1);
    return true;
}

void QelKivra::start() {
    mAwaitedEvent = 0;
    mGameStatus->reset();
    CardReaderSlots::instance().setTestReaderMode();
    mStarted = 1;
}

// The listeners are told directly and not through the queue, so they have seen the error before
// the restart begins.
void QelKivra::reconnect() {
    for (QelKivraOnlineStatusListener* object : mStatusObjects)
        object->onNetworkError(0);
    mNetworkStatus->restart();
}

size_t QelKivra::pendingMessages() {
    port::ScopedLock lock(mQueueLock);
    return mQueue.size();
}

QelKivra::QelKivra(IQelIO* io, QelKivraPlayerCard* cards[2], QelKivraSettingsProvider* settings)
    : mSettings(settings), mNow(port::millisecondTime()) {
    // Has to be set before kivraCreate, since the callback reaches the manager only through this
    // pointer.
    serviceManager = this;
    mNetworkStatus = std::make_unique<QelKivraNewtorkStatus>(*this);
    mGameStatus = std::make_unique<QelKivraGameStatus>(*this, io, cards);
    // Holds plain pointers, so both status objects must exist by now. The order is the order of
    // offer: the manager sees each message first.
    mReceivers = {this, mNetworkStatus.get(), mGameStatus.get()};
    if (kivraCreate(&kivraEventCallback) == -1) {
        // The status objects learn of it at the first poll (event 4 also clears the gate).
        queueEvent(0, 4, 0);
    }
    // A null version is skipped because a std::string cannot be assigned from a null pointer.
    if (const char* version = kivraClientVersion())
        mClientVersion = version;
}

QelKivra::~QelKivra() {
    // Cleared first, so an event that looks for the manager during the teardown finds none and is
    // dropped.
    serviceManager = nullptr;
    mGameStatus.reset();
    mNetworkStatus.reset();
    kivraDestroy();
    port::ScopedLock lock(mQueueLock);
    mQueue.clear();
}

void QelKivra::poll() {
    // One time serves the whole poll, and requests sent before the next poll are stamped with it
    // too.
    mNow = port::millisecondTime();
    std::deque<std::unique_ptr<QelKivraMessage>> pending;
    {
        port::ScopedLock lock(mQueueLock);
        // The swap takes the whole queue in one short lock and the handlers run without it.
        // Messages that arrive meanwhile wait for the next poll.
        pending.swap(mQueue);
    }
    for (std::unique_ptr<QelKivraMessage>& message : pending) {
        bool taken = false;
        for (QelKivraMessageReciever* receiver : mReceivers) {
            // The first receiver to return non-zero keeps the message from those after it.
            if (receiver->onMessage(*message)) {
                taken = true;
                break;
            }
        }
        // Kept, it would be offered to the next command that waits for its type.
        if (!taken)
            PORT_LOG_DEBUG("kivra", "message %d has no taker; dropped", message->getType());
    }
    pending.clear();

    // Comes after the messages, so the listeners act on this poll's replies in the same call.
    for (QelKivraOnlineStatusListener* object : mStatusObjects)
        object->update();

    // After the commands, which fail on their own time-out first: a request sent without one
    // shuts no one out for ever either.
    const s32 awaited = mAwaitedEvent.load();
    // awaited is only a snapshot. giveUpReply checks it again under the lock, so a reply that
    // slipped in since the load wins and nothing is logged.
    if (awaited != 0 && mNow - mGateArmedAt > kGateReleaseMs && giveUpReply(awaited))
        PORT_LOG_WARNING("kivra", "no event %d for %u ms: the request gate opens", awaited, kGateReleaseMs);
    // The latch keeps onFirstReady to the first poll that finds the network ready; while it is
    // set, losing and regaining the network does not repeat the call.
    if (mOnlineLatch == 0 && mNetworkStatus->isReady()) {
        for (QelKivraOnlineStatusListener* object : mStatusObjects)
            object->onFirstReady();
        mOnlineLatch = 1;
    }
}

s32 QelKivra::onMessage(QelKivraMessage& message) {
    switch (message.getType()) {
    // Returning 1 ends the round here, so the other two receivers do not get event 4 as a message;
    // the listeners hear of it through onNetworkError.
    case 4:
        for (QelKivraOnlineStatusListener* object : mStatusObjects)
            object->onNetworkError(static_cast<u32>(message.code));
        mAwaitedEvent = 0;
        return 1;
    case 5:
        return 1;
    case 6:
        for (QelKivraOnlineStatusListener* object : mStatusObjects)
            object->onConnected();
        return 1;
    default:
        return 0;
    }
}

// Gives 2 without calling send while another request waits, else send's own result. A result of 1
// means the request is out and the gate stays shut until its event, a network error or a time-out.
// For example, selectCard waits for event 7, and an insertCard before that event gets 2 and has to
// be tried again.
template <typename Send> s32 QelKivra::gate(s32 event, Send send) {
    s32 idle = 0;
    // Armed before the send, so a reply that comes at once finds it.
    if (!mAwaitedEvent.compare_exchange_strong(idle, event))
        return 2;
    mGateArmedAt = mNow;
    const s32 result = send();
    if (result != 1) {
        s32 armed = event;
        // Frees the gate only if it still holds this event; a network error may have cleared it
        // during the send.
        mAwaitedEvent.compare_exchange_strong(armed, 0);
    }
    return result;
}

// Each request from here on names the event that ends its wait. The number must match the
// library's answer, or the gate stays shut until kGateReleaseMs has passed.
s32 QelKivra::requestServiceVersion() {
    return gate(14, [] { return kivraRequestServiceVersion(); });
}

s32 QelKivra::reportGameStatus(s32 kind, const char* text) {
    // Capturing by reference is enough, because gate calls send before it returns and does not
    // keep it.
    return gate(30, [&] { return kivraGameStatus(kind, text); });
}

s32 QelKivra::requestGlobalAddress() {
    return gate(17, [] { return kivraRequestGlobalAddress(); });
}

s32 QelKivra::requestAdapterInfo() {
    return gate(20, [] { return kivraRequestAdapterInfo(); });
}

s32 QelKivra::requestLocalNetworkInfo() {
    return gate(16, [] { return kivraRequestLocalNetworkInfo(); });
}

s32 QelKivra::reportIncome(const char* cardId, s32 player, s32 kind, const char* text) {
    return gate(38, [&] { return kivraIncome(cardId, player, kind, text); });
}

s32 QelKivra::selectCard(const char* cardId, u32 value, const char* requestText) {
    return gate(7, [&] { return kivraCardSelect(cardId, value, requestText); });
}

s32 QelKivra::insertCard(const char* cardId, s32 count, u32 value, const void* data, s32 length, s32 flag) {
    return gate(8, [&] { return kivraCardInsert(cardId, count, value, data, length, flag); });
}

s32 QelKivra::updateCard(const char* cardId, u32 value, const void* data, s32 length, s32 flag) {
    return gate(9, [&] { return kivraCardUpdate(cardId, value, data, length, flag); });
}

s32 QelKivra::testCardReissue(const char* cardId) {
    return gate(12, [&] { return kivraCardReissueTest(cardId); });
}

s32 QelKivra::reissueCard(const char* cardId, s32 count) {
    return gate(13, [&] { return kivraCardReissue(cardId, count); });
}

s32 QelKivra::uploadConfig(s32 id, const void* data, s32 length) {
    return gate(37, [&] { return kivraUploadConfig(id, data, length); });
}

s32 QelKivra::requestRowEventList() {
    return gate(42, [] { return kivraRequestRowEventList(); });
}

s32 QelKivra::setIncomeMode(s32 mode) {
    return gate(39, [&] { return kivraSetIncomeMode(mode); });
}

s32 QelKivra::sendDisconnect() {
    return gate(21, [] { return kivraDisconnect(); });
}

s32 QelKivra::sendConnect() {
    return gate(28, [] { return kivraConnect(); });
}

// The first condition that holds decides, so maintenance and closing time count only once the
// start sequence is over and the network is ready. Only -1 from minutesToClose gives kOnlineReady.
QelKivraOnlineState QelKivra::getOnlineState() const {
    const QelKivraNewtorkStatus& n = *mNetworkStatus;
    if (n.sequenceOver == 0)
        return kOnlineStarting;
    if (!n.isReady())
        return kOnlineNotReady;
    if (n.maintenanceCountdown == 0)
        return kOnlineMaintenance;
    return n.minutesToClose() == -1 ? kOnlineReady : kOnlineClosed;
}

s32 QelKivra::getServiceNotice(s32* minutes) const {
    return mNetworkStatus->serviceNotice(minutes);
}

s32 QelKivra::getNoticeId() const {
    return mNetworkStatus->noticeId;
}

u32 QelKivra::getNoticeTime() const {
    return mNetworkStatus->noticeTime;
}

// The player calls ignore an index other than 0 or 1, because the index is then used on players
// directly.
void QelKivra::beginPlayer(s32 player) {
    if (player == 0 || player == 1)
        mGameStatus->beginPlayer(player);
}

void QelKivra::continuePlayer(s32 player) {
    if (player == 0 || player == 1)
        mGameStatus->players[player]->reportContinue();
}

void QelKivra::endPlayer(s32 player) {
    if (player == 0 || player == 1)
        mGameStatus->players[player]->end();
}

void QelKivra::setPlayerButtons(s32 player, u32 bits) {
    if (player == 0 || player == 1)
        mGameStatus->players[player]->input(bits);
}

// A bad index gives 0 and leaves the three outputs untouched, so callers should test the result
// before reading them.
s32 QelKivra::getPlayerPrompt(s32 player, QelKivraPlayerCard** card, s32* cursor, s32* timeLeft) const {
    if (player != 0 && player != 1)
        return 0;
    return mGameStatus->players[player]->prompt(card, cursor, timeLeft);
}

// Pausing sets a flag and does not count: one resume ends several pauses.
void QelKivra::pauseCardFlow() {
    mGameStatus->hold = 1;
}

void QelKivra::resumeCardFlow() {
    mGameStatus->hold = 0;
}

bool QelKivra::isPlayerSettled(s32 player) const {
    if (player != 0 && player != 1)
        return false;
    return mGameStatus->players[player]->isSettled();
}

// Looks only for kEnding and does not ask isSettled, so a player in any other state counts as
// settled here.
bool QelKivra::allPlayersSettled() const {
    return mGameStatus->players[0]->state != QelKivraPlayerController::kEnding &&
           mGameStatus->players[1]->state != QelKivraPlayerController::kEnding;
}

bool QelKivra::isIdle() const {
    return mGameStatus->state == QelKivraGameStatus::kNoGame;
}

// Without a notifier the cue is lost; it is not kept for one set later.
void QelKivra::notify(s32 cue) {
    if (mNotifier)
        mNotifier->notify(cue);
}

void QelKivra::setEventResultSide(s32 side) {
    mGameStatus->eventResultSide = side;
}

void QelKivra::setOpenHours(s32 startHour, s32 startMinute, s32 endHour, s32 endMinute, s32 warning) {
    mNetworkStatus->setOpenHours(startHour, startMinute, endHour, endMinute, warning);
}

// Points 4 bytes into the array that getCertificateInfo returns from its start. The network status
// owns it, so the pointer must not outlive the manager.
const u8* QelKivra::getShopInfo() const {
    return mNetworkStatus->shopInfo + 4;
}

// Valid only until the address text changes or the manager goes; copy it to keep it.
const char* QelKivra::getGlobalAddressText() const {
    return mNetworkStatus->globalAddressText.c_str();
}

const u8* QelKivra::getLocalNetworkInfo() const {
    return mNetworkStatus->localNetwork;
}

const u8* QelKivra::getCertificateInfo() const {
    return mNetworkStatus->shopInfo;
}

const std::string& QelKivra::getServiceVersion() const {
    return mNetworkStatus->serverVersion;
}

const std::string& QelKivra::getGlobalAddress() const {
    return mNetworkStatus->globalAddressText;
}

s32 QelKivra::getGlobalAddressValue() const {
    return static_cast<s32>(mNetworkStatus->globalAddressValue);
}

const u8* QelKivra::getAdapterInfo() const {
    return mNetworkStatus->adapterRecord;
}

// Rests on the same flag as isCertificateReceived, so the two always agree.
bool QelKivra::isCertified() const {
    return mNetworkStatus->certificateReceived != 0;
}

bool QelKivra::isCertificateReceived() const {
    return mNetworkStatus->certificateReceived != 0;
}
