/*
 * Runs the card and online procedures as chains of small commands, with one command current in
 * each command manager. Each step calls the current command's execute until it returns 1, and once
 * its state is no longer running, the list is asked which command follows success or failure.
 * Commands that need the service send through the owner's request gate, which refuses with 2 while
 * another request is pending, so they try again on a later step. Replies come back through offer,
 * while button input, timer and abort calls go straight to the current command. Handlers only
 * change the command's state, and the next step acts on it.
 */
#include "platform/arcade/qel_kivra_commands.h"

#include "platform/arcade/kivra_protocol.h"
#include "platform/arcade/qel_kivra.h"
#include "platform/arcade/qel_kivra_game_status.h"
#include "platform/arcade/qel_kivra_messages.h"
#include "platform/arcade/qel_kivra_network_status.h"
#include "platform/arcade/qel_kivra_providers.h"
#include "platform/arcade/vkt_server_data.h"
#include "port/sys/log.h"

#include <cstring>

QelKivraCommand::~QelKivraCommand() {
    // Deleted while its reply is still owed (a network error, a reconnect): the reply that may
    // come is nobody's, and the gate must not wait for it.
    if (awaitingReply && owner)
        owner->giveUpReply(requestEvent);
}

// The pointers are stored as given, so the card, the record and the manager must outlive the
// command. It has to run before the first step, because execute, elapsed and the reply timeout all
// work from these fields.
void QelKivraCommand::attach(s32 playerIndex, QelKivraPlayerCard* card, VKT::CInfo* record,
                             QelKivra* manager) {
    player = playerIndex;
    cardObject = card;
    info = record;
    owner = manager;
    startTime = manager ? manager->now() : 0;
}

// A missing owner counts as not ready and fails the command, so a caller that gets true may use
// owner without a check. Ready and closed both pass; the starting state passes only for commands
// that are allowed to run during start-up. On false the state is already failed, and the caller
// just returns 1.
bool QelKivraCommand::checkOnline(bool allowStartup) {
    const QelKivraOnlineState online = owner ? owner->getOnlineState() : kOnlineNotReady;
    if (online == kOnlineReady || online == kOnlineClosed || (allowStartup && online == kOnlineStarting))
        return true;
    state = kFailed;
    return false;
}

// Turns the gate's result into execute's return value. With 1 the request is out and the command
// stays running until its reply or the timeout; with 2 the gate was busy and execute runs again on
// the next step.
s32 QelKivraCommand::requested(s32 result) {
    if (result == 1) {
        awaitingReply = 1;
        requestTime = owner->now();
        // The event is kept so that a later timeout or deletion names the reply this command was
        // owed, even if the gate has moved on to another request by then.
        requestEvent = owner->awaitedEvent();
        return 1;
    }
    if (result == 2)
        return 2;
    // The client cannot send it (no connection, refused): no reply will come.
    PORT_LOG_INFO("kivra", "command %d: its request cannot be sent (%d)", getType(), result);
    // Returning 1 with the failed state lets the same step move on at once, instead of waiting 30
    // seconds for a reply.
    state = kFailed;
    return 1;
}

// An empty id is given as null, so callers have one value to test for no card.
const char* QelKivraCommand::cardId() const {
    return info && info->getCardId()[0] ? info->getCardId() : nullptr;
}

// Assigning mCurrent destroys the previous command, whose destructor gives up any reply it still
// awaits. A null command leaves nothing current, which is how a sequence ends.
void QelKivraCommandManager::start(std::unique_ptr<QelKivraCommand> command,
                                   QelKivraCommandManager::CommandList& list) {
    mCurrent = std::move(command);
    if (mCurrent)
        list.attach(*mCurrent);
}

// Returns true when no command is left, also when there was none to begin with. A following
// command is only attached here; its first execute comes with the next step, so a chain advances
// by at most one command per call.
bool QelKivraCommandManager::step(QelKivraCommandManager::CommandList& list) {
    if (mCurrent) {
        QelKivraCommand& c = *mCurrent;
        c.elapsed = c.owner ? c.owner->now() - c.startTime : 0;
        // An execute result of 1 means it must not be called again, and any other value means try
        // again next step. Commands that wait or ask therefore return 2 for as long as they run.
        if (!c.sent && c.execute() == 1)
            c.sent = 1;
        // The test is strictly greater: a request made at 1000 still waits at 31000 and fails on
        // the first step after that. Time spent waiting for the gate does not count, since
        // requestTime is set only when the request goes out.
        if (c.state == QelKivraCommand::kRunning && c.awaitingReply && c.owner &&
            c.owner->now() - c.requestTime > QelKivra::kReplyTimeoutMs) {
            c.state = QelKivraCommand::kFailed;
            // Cleared so that the destructor, which runs when the next command replaces this one,
            // does not give up the same reply a second time.
            c.awaitingReply = 0;
            c.owner->replyTimedOut(c.requestEvent);
        }
        if (c.state == QelKivraCommand::kRunning)
            return false;
        // The finished command is still alive during this call, so the list can read its results
        // before start replaces it.
        std::unique_ptr<QelKivraCommand> next =
            list.next(c.getType(), c.state == QelKivraCommand::kFailed, c);
        start(std::move(next), list);
    }
    return !mCurrent;
}

s32 QelKivraCommandManager::offer(QelKivraMessage& message) {
    // An unsent command gets no messages. Four commands here share reply type 7, so one still held
    // back by the gate would otherwise take the answer to somebody else's request as its own.
    return mCurrent && mCurrent->sent ? mCurrent->onMessage(message) : 0;
}

void QelKivraCommandManager::input(u32 bits) {
    if (mCurrent)
        mCurrent->onInput(bits);
}

void QelKivraCommandManager::timeout() {
    if (mCurrent)
        mCurrent->onTimer();
}

void QelKivraCommandManager::abort() {
    if (mCurrent)
        mCurrent->onAbort();
}

s32 QelKivraCommandManager::cursor() const {
    return mCurrent ? mCurrent->getCursor() : 0;
}

s32 QelKivraReplyCommand::onMessage(QelKivraMessage& message) {
    if (message.getType() != mReplyType)
        return 0;
    // Cleared before onReply so that neither the timeout nor the destructor treats the answered
    // request as still owed.
    awaitingReply = 0;
    onReply(message);
    return 1;
}

// Finishes once the player's reader slot has left idle. The first pass that finds it idle asks for
// a read and returns 2, and later passes look at the slot again. READ_VARIKA then waits for the
// slot to return to idle.
s32 QelKivraCommand_WAIT_VARIKA::execute() {
    if (!checkOnline(false))
        return 1;
    CardReaderSlots& tracker = CardReaderSlots::instance();
    const s32 slot = tracker.getState(player);
    if (slot == CardReaderSlots::kIdle) {
        tracker.request(player);
        return 2;
    }
    if (slot == CardReaderSlots::kRestart)
        return 2;
    state = kDone;
    return 1;
}

void QelKivraCommand_WAIT_VARIKA::onInput(u32 bits) {
    if (bits & kQelKivraCancel)
        state = kFailed;
}

s32 QelKivraCommand_WAIT_CERT::execute() {
    if (!checkOnline(true))
        return 1;
    // This wait has no time limit of its own; it ends when the certificate arrives or the online
    // check fails.
    if (!owner->networkStatus().certificateReceived)
        return 2;
    state = kDone;
    return 1;
}

s32 QelKivraCommand_WAIT_PLAYERSETTING::execute() {
    if (!checkOnline(false))
        return 1;
    // Both players must be settled, whichever player this command belongs to.
    if (!owner->isPlayerSettled(0) || !owner->isPlayerSettled(1))
        return 2;
    state = kDone;
    return 1;
}

s32 QelKivraCommand_WAIT_GETRANKING::execute() {
    if (!checkOnline(true))
        return 1;
    QelKivraRankingHolder* holder = owner->rankingHolder();
    // With no holder installed there is nothing to wait for, and the command is done on its first
    // pass.
    if (holder && !holder->hasReceived())
        return 2;
    state = kDone;
    return 1;
}

// The data is read once, here, so every retry at the gate sends the same bytes. A null mData means
// no provider or a failed allocation; testing it first keeps fill from being called through a null
// provider. The failed state set here makes execute return without sending.
QelKivraCommand_UPDATE_CONFIG::QelKivraCommand_UPDATE_CONFIG(s32 uploadId,
                                                             const QelKivraSettingsProvider* provider)
    : QelKivraReplyCommand(37), mUploadId(uploadId) {
    if (provider) {
        mSize = provider->getSize(uploadId);
        mData.reset(new (std::nothrow) u8[mSize ? mSize : 1]);
    }
    if (!mData || provider->fill(uploadId, mData.get(), mSize) == 0)
        state = kFailed;
}

s32 QelKivraCommand_UPDATE_CONFIG::execute() {
    if (state != kRunning || !checkOnline(true))
        return 1;
    return requested(owner->uploadConfig(mUploadId, mData.get(), static_cast<s32>(mSize)));
}

QelKivraCommand_DISCONNECT::QelKivraCommand_DISCONNECT() : QelKivraReplyCommand(21) {}

// There is no online check, unlike most requests here: it would fail the command whenever the
// connection is not up. RECONNECT leaves it out too, as it could not otherwise bring a lost
// connection back.
s32 QelKivraCommand_DISCONNECT::execute() {
    return requested(owner->sendDisconnect());
}

QelKivraCommand_RECONNECT::QelKivraCommand_RECONNECT() : QelKivraReplyCommand(28) {}

s32 QelKivraCommand_RECONNECT::execute() {
    return requested(owner->sendConnect());
}

QelKivraCommand_SERVICE_VER_REQUEST::QelKivraCommand_SERVICE_VER_REQUEST() : QelKivraReplyCommand(14) {}

s32 QelKivraCommand_SERVICE_VER_REQUEST::execute() {
    if (!checkOnline(true))
        return 1;
    return requested(owner->requestServiceVersion());
}

void QelKivraCommand_SERVICE_VER_REQUEST::onReply(QelKivraMessage& message) {
    versionText = message.text;
    state = kDone;
}

QelKivraCommand_GET_NWINFO::QelKivraCommand_GET_NWINFO() : QelKivraReplyCommand(16) {}

s32 QelKivraCommand_GET_NWINFO::execute() {
    if (!checkOnline(true))
        return 1;
    return requested(owner->requestLocalNetworkInfo());
}

void QelKivraCommand_GET_NWINFO::onReply(QelKivraMessage& message) {
    // The copy is bounded by both sizes: a longer reply is cut, and a shorter one leaves the rest
    // of record as it was.
    std::memcpy(record, message.bytes.data(), std::min<size_t>(sizeof(record), message.bytes.size()));
    state = kDone;
}

QelKivraCommand_GET_NETWORK_CONFIG::QelKivraCommand_GET_NETWORK_CONFIG() : QelKivraReplyCommand(20) {}

s32 QelKivraCommand_GET_NETWORK_CONFIG::execute() {
    if (!checkOnline(true))
        return 1;
    return requested(owner->requestAdapterInfo());
}

void QelKivraCommand_GET_NETWORK_CONFIG::onReply(QelKivraMessage& message) {
    std::memcpy(record, message.bytes.data(), std::min<size_t>(sizeof(record), message.bytes.size()));
    // The bytes are stored even when the flag reports failure, so record means something only if
    // the command ended as done.
    state = message.flag ? kDone : kFailed;
}

QelKivraCommand_GET_GLOBAL_IP_ADDR::QelKivraCommand_GET_GLOBAL_IP_ADDR() : QelKivraReplyCommand(17) {}

s32 QelKivraCommand_GET_GLOBAL_IP_ADDR::execute() {
    if (!checkOnline(true))
        return 1;
    return requested(owner->requestGlobalAddress());
}

void QelKivraCommand_GET_GLOBAL_IP_ADDR::onReply(QelKivraMessage& message) {
    addressText = message.text;
    addressValue = message.value1;
    state = message.flag ? kDone : kFailed;
}

QelKivraCommand_SET_INCOME_MODE::QelKivraCommand_SET_INCOME_MODE() : QelKivraReplyCommand(39) {}

s32 QelKivraCommand_SET_INCOME_MODE::execute() {
    if (!checkOnline(true))
        return 1;
    return requested(owner->setIncomeMode(1));
}

QelKivraIncomeCommand::QelKivraIncomeCommand() : QelKivraReplyCommand(38) {}

// The second argument goes to the gate as the player: BEGIN, CONTINUE and END pass their player
// index, and the event-mode commands pass 7. The kind is 0 at a begin, 1 at an end and 2 at a
// continue.
s32 QelKivraIncomeCommand::report(const char* id, s32 count, s32 kind, const char* text) {
    return requested(owner->reportIncome(id, count, kind, text));
}

const char* QelKivraIncomeCommand::cardInUse() const {
    return cardObject && cardObject->inUse() ? cardId() : nullptr;
}

s32 QelKivraCommand_BEGIN::execute() {
    // In event mode the player's own begin and end send nothing and succeed at once, while
    // CONTINUE has no such test.
    if (owner->eventMode()) {
        state = kDone;
        return 1;
    }
    return report(cardInUse(), player, 0, "");
}

s32 QelKivraCommand_CONTINUE::execute() {
    return report(cardInUse(), player, 2, "");
}

s32 QelKivraCommand_END::execute() {
    if (owner->eventMode()) {
        state = kDone;
        return 1;
    }
    return report(cardInUse(), player, 1, "");
}

QelKivraCommand_BEGIN_EVENTMODE::QelKivraCommand_BEGIN_EVENTMODE(const char* first, const char* second)
    : mFirst(first ? first : ""), mSecond(second ? second : "") {}

s32 QelKivraCommand_BEGIN_EVENTMODE::execute() {
    // A second id of "12" gives the text "EVENT:12"; a null one was stored as empty and gives just
    // "EVENT:".
    const std::string text = "EVENT:" + mSecond;
    return report(mFirst.empty() ? nullptr : mFirst.c_str(), 7, 0, text.c_str());
}

QelKivraCommand_END_EVENTMODE::QelKivraCommand_END_EVENTMODE(const char* id) : mCardId(id ? id : "") {}

s32 QelKivraCommand_END_EVENTMODE::execute() {
    if (mCardId.empty())
        return report(nullptr, 7, 1, "EVENT:EVEN");
    return report(mCardId.c_str(), 7, 1, "EVENT:");
}

QelKivraCommand_GAMESTATUS::QelKivraCommand_GAMESTATUS(s32 kind) : QelKivraReplyCommand(30), mKind(kind) {}

s32 QelKivraCommand_GAMESTATUS::execute() {
    return requested(owner->reportGameStatus(mKind, nullptr));
}

namespace {

// The request text of a command, built on its first pass; false (the command failed) when it
// cannot be built.
template <typename Build>
bool buildOnce(std::optional<std::string>& text, QelKivraCommand& command, Build build) {
    // The text is kept across passes, so a request refused by a busy gate is sent again unchanged,
    // without creating the controller or a new card record each time.
    if (!text)
        text = build();
    if (!text) {
        PORT_LOG_WARNING("kivra", "command %d: its request cannot be built", command.getType());
        command.state = QelKivraCommand::kFailed;
        return false;
    }
    return true;
}

} // namespace

QelKivraCommand_INSERT::QelKivraCommand_INSERT() : QelKivraReplyCommand(8) {}

s32 QelKivraCommand_INSERT::execute() {
    if (!checkOnline(false))
        return 1;
    if (!buildOnce(mRequestText, *this, [this]() -> std::optional<std::string> {
            auto controller = VKT::newCardController(cardId(), info);
            if (!controller || !cardObject)
                return std::nullopt;
            // The new record replaces whatever card the object held, already on the pass that
            // builds the request and before the service has accepted the insert.
            cardObject->cardRecord = VKT::newCard();
            if (!cardObject->cardRecord)
                return std::nullopt;
            cardObject->initCard(*cardObject->cardRecord);
            std::optional<std::string> text = controller->makeCardRequest(cardObject->cardRecord.get());
            mController = std::move(controller);
            return text;
        }))
        return 1;
    return requested(
        owner->insertCard(cardId(), 1, 515, mRequestText->data(), static_cast<s32>(mRequestText->size()), 0));
}

void QelKivraCommand_INSERT::onReply(QelKivraMessage& message) {
    state = message.flag ? kDone : kFailed;
}

s32 QelKivraCommand_READ_VARIKA::execute() {
    if (!checkOnline(false) || state != kRunning)
        return 1;
    // The slot is idle again when the read is over, and only then is the id looked at. The state
    // test above matters because a cancel also frees the slot, and this code must not go on to
    // judge that as a read.
    CardReaderSlots& tracker = CardReaderSlots::instance();
    if (tracker.getState(player) != CardReaderSlots::kIdle)
        return 2;
    const char* id = tracker.getCardId(player);
    if (id && info) {
        info->setCardId(id);
        state = kDone;
        owner->notify(2);
    } else {
        state = kFailed;
    }
    return 1;
}

void QelKivraCommand_READ_VARIKA::onInput(u32 bits) {
    // Cancel is ignored during the first second. After that it frees the reader slot and clears
    // the id, so that no half-finished read leaves a card on the record.
    if (elapsed > 1000 && (bits & kQelKivraCancel)) {
        CardReaderSlots::instance().release(player);
        if (info)
            info->setCardId(nullptr);
        state = kFailed;
    }
}

QelKivraCommand_REISSUE_TEST::QelKivraCommand_REISSUE_TEST() : QelKivraReplyCommand(12) {}

s32 QelKivraCommand_REISSUE_TEST::execute() {
    if (!checkOnline(false))
        return 1;
    return requested(owner->testCardReissue(cardId()));
}

void QelKivraCommand_REISSUE_TEST::onReply(QelKivraMessage& message) {
    state = message.flag ? kDone : kFailed;
}

QelKivraCommand_REISSUE::QelKivraCommand_REISSUE() : QelKivraReplyCommand(13) {}

s32 QelKivraCommand_REISSUE::execute() {
    if (!checkOnline(false))
        return 1;
    return requested(owner->reissueCard(cardId(), 1));
}

void QelKivraCommand_REISSUE::onReply(QelKivraMessage& message) {
    // Here a code of 0 is success, the reverse of the flag that REISSUE_TEST looks at.
    state = message.code != 0 ? kFailed : kDone;
}

QelKivraCommand_SELECT::QelKivraCommand_SELECT() : QelKivraReplyCommand(7) {}

s32 QelKivraCommand_SELECT::execute() {
    if (!checkOnline(false)) {
        // checkOnline has already failed the command; the code records the reason, since no reply
        // will supply one.
        resultCode = kQelKivraOffline;
        return 1;
    }
    if (!buildOnce(mRequestText, *this, [this]() -> std::optional<std::string> {
            auto controller = VKT::newCardController(cardId(), info);
            if (!controller)
                return std::nullopt;
            std::optional<std::string> text = controller->makeRequest();
            mController = std::move(controller);
            return text;
        }))
        return 1;
    return requested(owner->selectCard(cardId(), 259, mRequestText->c_str()));
}

void QelKivraCommand_SELECT::onReply(QelKivraMessage& message) {
    resultCode = message.code;
    if (cardObject && mController) {
        const char* text =
            message.bytes.empty() ? nullptr : reinterpret_cast<const char*>(message.bytes.data());
        // The message bytes carry a length and need not end in a zero, so they are copied into a
        // string that does. An empty reply is passed on as null, not as an empty text.
        std::string terminated = text ? std::string(text, message.bytes.size()) : std::string();
        cardObject->takeCard(static_cast<VKT::CCardController&>(*mController),
                             text ? terminated.c_str() : nullptr);
    }
    // Any reply counts as done, even one with an error code; whoever needs the outcome must read
    // resultCode.
    state = kDone;
}

QelKivraCommand_SELECT_DETAIL::QelKivraCommand_SELECT_DETAIL() : QelKivraReplyCommand(7) {}

s32 QelKivraCommand_SELECT_DETAIL::execute() {
    if (!checkOnline(false)) {
        resultCode = kQelKivraOffline;
        return 1;
    }
    if (!buildOnce(mRequestText, *this, [this]() -> std::optional<std::string> {
            auto controller = VKT::newCardDetailController(cardId(), info);
            if (!controller || !cardObject)
                return std::nullopt;
            std::optional<std::string> text = controller->makePcolRequest(cardObject->detailNumber(), 0, 0);
            mController = std::move(controller);
            return text;
        }))
        return 1;
    return requested(owner->selectCard(cardId(), 260, mRequestText->c_str()));
}

void QelKivraCommand_SELECT_DETAIL::onReply(QelKivraMessage& message) {
    resultCode = message.code;
    if (cardObject && mController) {
        std::string text(reinterpret_cast<const char*>(message.bytes.data()), message.bytes.size());
        cardObject->storeDetail(static_cast<VKT::CCardDetailController&>(*mController),
                                message.bytes.empty() ? nullptr : text.c_str());
    }
    state = kDone;
}

QelKivraCommand_UPDATE_DETAIL::QelKivraCommand_UPDATE_DETAIL() : QelKivraReplyCommand(9) {}

s32 QelKivraCommand_UPDATE_DETAIL::execute() {
    if (!checkOnline(false))
        return 1;
    if (!buildOnce(mRequestText, *this, [this]() -> std::optional<std::string> {
            auto controller = VKT::newCardDetailController(cardId(), info);
            // Without a stored detail record there is nothing to send, and the command fails
            // before it reaches the gate.
            if (!controller || !cardObject || !cardObject->detailRecord)
                return std::nullopt;
            std::optional<std::string> text = controller->makeDetailRequest(cardObject->detailRecord.get());
            mController = std::move(controller);
            return text;
        }))
        return 1;
    return requested(
        owner->updateCard(cardId(), 772, mRequestText->data(), static_cast<s32>(mRequestText->size()), 0));
}

QelKivraCommand_START_SESSION::QelKivraCommand_START_SESSION() : QelKivraReplyCommand(7) {}

s32 QelKivraCommand_START_SESSION::execute() {
    if (!checkOnline(false))
        return 1;
    if (!buildOnce(mRequestText, *this, [this]() -> std::optional<std::string> {
            auto controller = VKT::newSessionController(cardId(), info);
            if (!controller)
                return std::nullopt;
            // Sessions are numbered from 1: player 0 asks for 1 and player 1 for 2.
            // DESTROY_SESSION uses the free value 0 when mAll is 1.
            std::optional<std::string> text = controller->makeSessionRequest(static_cast<u32>(player + 1));
            mController = std::move(controller);
            return text;
        }))
        return 1;
    return requested(owner->selectCard(cardId(), 401, mRequestText->c_str()));
}

void QelKivraCommand_START_SESSION::onReply(QelKivraMessage& message) {
    resultCode = message.code;
    std::string text(reinterpret_cast<const char*>(message.bytes.data()), message.bytes.size());
    std::unique_ptr<VKT::CSession> session = mController ? mController->parseReply(text) : nullptr;
    // Stays false when there is no controller, when the reply cannot be parsed or when the session
    // is invalid. The command is done in each case, so success has to be read from sessionValid.
    sessionValid = session && session->isValid();
    state = kDone;
}

QelKivraCommand_DESTROY_SESSION::QelKivraCommand_DESTROY_SESSION(s32 all)
    : QelKivraReplyCommand(7), mAll(all) {}

s32 QelKivraCommand_DESTROY_SESSION::execute() {
    // Destroying all sessions is also allowed during start-up; destroying one player's is not.
    if (!checkOnline(mAll == 1))
        return 1;
    if (!buildOnce(mRequestText, *this, [this]() -> std::optional<std::string> {
            auto controller = VKT::newSessionController(cardId(), info);
            if (!controller)
                return std::nullopt;
            std::optional<std::string> text =
                controller->makeSessionRequest(mAll == 1 ? 0 : static_cast<u32>(player + 1));
            mController = std::move(controller);
            return text;
        }))
        return 1;
    return requested(owner->selectCard(cardId(), 402, mRequestText->c_str()));
}

s32 QelKivraCommand_ASK_BASE::execute() {
    if (!checkOnline(false))
        return 1;
    // A question is never sent and takes no messages.
    return 2;
}

// Decide wins over a direction pressed in the same call. The cursor wraps at both ends: with 3
// choices, forward from 2 gives 0 and back from 0 gives 2. The cue is 1 for a decision and 0 for a
// move, and other input makes none.
void QelKivraCommand_ASK_BASE::onInput(u32 bits) {
    s32 cue = -1;
    if (bits & kQelKivraDecide) {
        state = kDone;
        cue = 1;
    } else if (bits & (mVertical ? kQelKivraDown : kQelKivraRight)) {
        mCursor = mCursor + 1 >= mChoices ? 0 : mCursor + 1;
        cue = 0;
    } else if (bits & (mVertical ? kQelKivraUp : kQelKivraLeft)) {
        mCursor = mCursor == 0 ? mChoices - 1 : mCursor - 1;
        cue = 0;
    }
    if (cue >= 0 && owner)
        owner->notify(cue);
}

void QelKivraCommand_ASK_BASE::onTimer() {
    // After 10 seconds the question ends as done, not failed, so the choice under the cursor
    // stands as the answer.
    if (elapsed > 10000)
        state = kDone;
}

s32 QelKivraCommand_MSG::execute() {
    // There is no online check, so a message stays up for its whole duration even if the
    // connection drops. Returning 2 keeps this test running on every step.
    if (elapsed > mDuration)
        state = kDone;
    return 2;
}

void QelKivraCommand_MSG::onInput(u32 bits) {
    // Decide is ignored for the first 100 ms, so the press that ended the previous command does
    // not also close this message.
    if (elapsed > 100 && (bits & kQelKivraDecide))
        state = kDone;
}

QelKivraCommand_CURRENT_EVENTDATA_LIST::QelKivraCommand_CURRENT_EVENTDATA_LIST() : QelKivraReplyCommand(42) {}

s32 QelKivraCommand_CURRENT_EVENTDATA_LIST::execute() {
    if (!checkOnline(true))
        return 1;
    return requested(owner->requestRowEventList());
}

void QelKivraCommand_CURRENT_EVENTDATA_LIST::onReply(QelKivraMessage& message) {
    // Without a holder the rows are dropped, and the command still succeeds.
    if (QelKivraEventListHolder* holder = owner->eventListHolder()) {
        for (size_t i = 0; i < message.recordCount(kRowEventRecordSize); ++i)
            holder->addEventData(message.bytes.data() + i * kRowEventRecordSize);
    }
    state = kDone;
}

s32 QelKivraCommand_WAIT_EVENT::execute() {
    if (!checkOnline(true))
        return 1;
    QelKivraEventListHolder* holder = owner->eventListHolder();
    // Waiting stops after 10 seconds or at once when no holder is installed. Either way the
    // command is done, so the commands after it cannot assume that the events are ready.
    if (elapsed < 10000 && holder && !holder->isReady())
        return 2;
    state = kDone;
    return 1;
}
