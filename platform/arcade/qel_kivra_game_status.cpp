#include "platform/arcade/qel_kivra_game_status.h"

#include "platform/arcade/qel_kivra_messages.h"
#include "platform/arcade/qel_kivra_network_status.h"
#include "platform/arcade/qel_kivra_providers.h"
#include "port/sys/code_page.h"
#include "port/sys/log.h"

#include <cstdio>
#include <cstring>

void QelKivraPlayerCard::initCard(VKT::CCard& record) {
    record.setPlayerName("NO NAME");
}

void QelKivraPlayerCard::reset() {
    cardRecord.reset();
    detailRecord.reset();
    accepted = 0;
}

void QelKivraPlayerCard::takeCard(VKT::CCardController& controller, const char* replyText) {
    cardRecord = replyText ? controller.parseCard(replyText) : nullptr;
    if (!cardRecord) {
        cardRecord = VKT::newCard();
        if (cardRecord)
            initCard(*cardRecord);
    }
}

void QelKivraPlayerCard::storeDetail(VKT::CCardDetailController& controller, const char* replyText) {
    detailRecord = replyText ? controller.parseCardDetail(replyText) : nullptr;
    if (!detailRecord)
        detailRecord = VKT::newCardDetail();
    if (!detailRecord)
        return;
    const VKT::CCardDetail& d = *detailRecord;
    if (detailIndex == 0) {
        mainScores[0] = d.unsignedScores[0];
        mainScores[1] = d.unsignedScores[1];
        mainScores[2] = static_cast<u32>(d.score);
    } else if (detailIndex >= 1 && detailIndex <= 4) {
        u16* entry = subScores[detailIndex - 1];
        entry[0] = static_cast<u16>(d.score);
        for (int i = 0; i < 6; ++i)
            entry[1 + i] = static_cast<u16>(d.unsignedScores[i]);
        entry[7] = static_cast<u16>(d.bigScore);
    }
}

void QelKivraPlayerCard::prepareDetail(s32 k) {
    detailIndex = k;
    if (!detailRecord)
        detailRecord = VKT::newCardDetail();
    if (!detailRecord)
        return;
    VKT::CCardDetail& d = *detailRecord;
    d.parameterColumns[0] = k == 0 ? 100 : static_cast<u32>(k - 1);
    d.parameterColumns[1] = 0;
    d.parameterColumns[2] = 0;
    if (k == 0) {
        d.unsignedScores[0] = mainScores[0];
        d.unsignedScores[1] = mainScores[1];
        d.score = static_cast<s32>(mainScores[2]);
    } else if (k >= 1 && k <= 4) {
        const u16* entry = subScores[k - 1];
        d.score = entry[0];
        for (int i = 0; i < 6; ++i)
            d.unsignedScores[i] = entry[1 + i];
        d.bigScore = entry[7];
    }
}

void QelKivraPlayerCard::formatCardText(char* buffer, u32 size) const {
    if (!buffer || size == 0)
        return;
    const u32 wins = detailRecord ? detailRecord->unsignedScores[0] : 0;
    const u32 losses = detailRecord ? detailRecord->unsignedScores[1] : 0;
    const s32 points = detailRecord ? detailRecord->score : 0;
    const float rate =
        wins + losses == 0 ? 0.0f : static_cast<float>(wins) / static_cast<float>(wins + losses) * 100.0f;
    char utf8[256];
    std::snprintf(utf8, sizeof(utf8), "%4d勝 %4d敗 勝率 %2.1f%%\n%d POINT", static_cast<s32>(wins),
                  static_cast<s32>(losses), static_cast<double>(rate), points);
    std::string text;
    port::convertText(port::CodePage::Utf8, port::CodePage::System, utf8, text);
    std::snprintf(buffer, size, "%s", text.c_str());
}

class QelKivraPlayerController::QelKivraCommandList_PlayerBegin final
    : public QelKivraCommandManager::CommandList {
public:
    explicit QelKivraCommandList_PlayerBegin(QelKivraPlayerController& flow) : mFlow(flow) {}
    void attach(QelKivraCommand& command) override;
    std::unique_ptr<QelKivraCommand> next(s32 type, bool failed, QelKivraCommand& finished) override;

private:
    QelKivraPlayerController& mFlow;
};

class QelKivraPlayerController::QelKivraCommandList_PlayerContinue final
    : public QelKivraCommandManager::CommandList {
public:
    explicit QelKivraCommandList_PlayerContinue(QelKivraPlayerController& flow) : mFlow(flow) {}
    void attach(QelKivraCommand& command) override {
        command.attach(mFlow.player, mFlow.card, &mFlow.info, &mFlow.owner);
    }
    std::unique_ptr<QelKivraCommand> next(s32, bool, QelKivraCommand&) override { return nullptr; }

private:
    QelKivraPlayerController& mFlow;
};

class QelKivraPlayerController::QelKivraCommandList_PlayerEnd final
    : public QelKivraCommandManager::CommandList {
public:
    explicit QelKivraCommandList_PlayerEnd(QelKivraPlayerController& flow) : mFlow(flow) {}
    void attach(QelKivraCommand& command) override {
        command.attach(mFlow.player, mFlow.card, &mFlow.info, &mFlow.owner);
    }
    std::unique_ptr<QelKivraCommand> next(s32 type, bool failed, QelKivraCommand& finished) override;

private:
    QelKivraPlayerController& mFlow;
};

class QelKivraPlayerController::QelKivraCommandList_UpdateSession final
    : public QelKivraCommandManager::CommandList {
public:
    explicit QelKivraCommandList_UpdateSession(QelKivraPlayerController& flow) : mFlow(flow) {}
    void attach(QelKivraCommand& command) override {
        command.attach(mFlow.player, mFlow.card, &mFlow.info, &mFlow.owner);
    }
    std::unique_ptr<QelKivraCommand> next(s32 type, bool, QelKivraCommand&) override {
        if (type == kCmdStartSession)
            mFlow.sessionStart = mFlow.owner.now();
        return nullptr;
    }

private:
    QelKivraPlayerController& mFlow;
};

QelKivraPlayerController::QelKivraPlayerController(QelKivra& manager, s32 index,
                                                   QelKivraPlayerCard* playerCard)
    : player(index), owner(manager), card(playerCard),
      mBegin(std::make_unique<QelKivraCommandList_PlayerBegin>(*this)),
      mContinue(std::make_unique<QelKivraCommandList_PlayerContinue>(*this)),
      mEnd(std::make_unique<QelKivraCommandList_PlayerEnd>(*this)),
      mSession(std::make_unique<QelKivraCommandList_UpdateSession>(*this)) {}

QelKivraPlayerController::~QelKivraPlayerController() = default;

std::unique_ptr<QelKivraCommand> QelKivraPlayerController::retry() const {
    if (timerStart == static_cast<u32>(-1) || owner.now() - timerStart < timerLength)
        return std::make_unique<QelKivraCommand_WAIT_VARIKA>();
    return std::make_unique<QelKivraCommand_MSG_NOCARD>();
}

void QelKivraPlayerController::QelKivraCommandList_PlayerBegin::attach(QelKivraCommand& command) {
    QelKivraPlayerController& f = mFlow;
    command.attach(f.player, f.card, &f.info, &f.owner);
    const s32 type = command.getType();
    if ((type == kCmdWaitVarika || type == kCmdMsgNoCard || type == kCmdMsgNoCardOffline) && f.card)
        f.card->reset();
    if (type == kCmdBegin) {
        CardReaderSlots::instance().release(f.player);
        CardReaderSlots::instance().unclaim(f.player);
        if (f.card)
            f.card->accepted = 1;
    }
}

std::unique_ptr<QelKivraCommand>
QelKivraPlayerController::QelKivraCommandList_PlayerBegin::next(s32 type, bool failed,
                                                                QelKivraCommand& finished) {
    QelKivraPlayerController& f = mFlow;
    switch (type) {
    case kCmdWaitVarika:
        if (f.timerStart == static_cast<u32>(-1)) {
            f.timerStart = f.owner.now();
            f.timerLength = kCardWindowMs;
        }
        if (failed)
            return std::make_unique<QelKivraCommand_MSG_NOCARD>();
        return std::make_unique<QelKivraCommand_READ_VARIKA>();
    case kCmdReadVarika:
        if (failed)
            return std::make_unique<QelKivraCommand_MSG_NOCARD>();
        return std::make_unique<QelKivraCommand_REISSUE_TEST>();
    case kCmdReissueTest:
        if (failed)
            return std::make_unique<QelKivraCommand_SELECT>();
        return std::make_unique<QelKivraCommand_ASK_REISSUE>();
    case kCmdInsert:
        return std::make_unique<QelKivraCommand_SELECT>();
    case kCmdReissue:
        return std::make_unique<QelKivraCommand_MSG_FINISH_REISSUE>(failed);
    case kCmdSelect: {
        const s32 code = static_cast<QelKivraCommand_SELECT&>(finished).resultCode;
        if (code == 0) {
            if (f.card)
                f.card->detailIndex = 0;
            return std::make_unique<QelKivraCommand_SELECT_DETAIL>();
        }
        if (code == 20)
            return std::make_unique<QelKivraCommand_MSG_REISSUED_CARD>();
        if (code == 23)
            return std::make_unique<QelKivraCommand_ASK_INSERT>();
        if (code == kQelKivraOffline)
            return std::make_unique<QelKivraCommand_MSG_NOCARD_OFFLINE>();
        return std::make_unique<QelKivraCommand_MSG_DISABLE_CARD>();
    }
    case kCmdSelectDetail:
        // A detail that could not be read (failed or refused) is a lost connection for the card.
        if (failed || static_cast<QelKivraCommand_SELECT_DETAIL&>(finished).resultCode != 0)
            return std::make_unique<QelKivraCommand_MSG_NOCARD_OFFLINE>();
        if (f.card && f.card->detailIndex + 1 < 5) {
            ++f.card->detailIndex;
            return std::make_unique<QelKivraCommand_SELECT_DETAIL>();
        }
        return std::make_unique<QelKivraCommand_ASK_USE>();
    case kCmdStartSession:
        if (failed || !static_cast<QelKivraCommand_START_SESSION&>(finished).sessionValid)
            return std::make_unique<QelKivraCommand_MSG_ERROR_SESSION>();
        f.sessionStart = f.owner.now();
        return std::make_unique<QelKivraCommand_BEGIN>();
    case kCmdAskUse:
        if (finished.getCursor() == 1)
            return f.retry();
        return std::make_unique<QelKivraCommand_START_SESSION>();
    case kCmdAskInsert:
        if (finished.getCursor() == 1)
            return f.retry();
        return std::make_unique<QelKivraCommand_INSERT>();
    case kCmdAskReissue:
        if (finished.getCursor() == 1)
            return std::make_unique<QelKivraCommand_ASK_INSERT>();
        return std::make_unique<QelKivraCommand_REISSUE>();
    case kCmdMsgFinishReissue:
        if (!static_cast<QelKivraCommand_MSG_FINISH_REISSUE&>(finished).reissueFailed)
            return std::make_unique<QelKivraCommand_SELECT>();
        return f.retry();
    case kCmdMsgErrorSession:
    case kCmdMsgDisableCard:
    case kCmdMsgReissuedCard:
        return f.retry();
    case kCmdMsgNoCard:
    case kCmdMsgNoCardOffline:
        return std::make_unique<QelKivraCommand_BEGIN>();
    default:
        return nullptr;
    }
}

std::unique_ptr<QelKivraCommand>
QelKivraPlayerController::QelKivraCommandList_PlayerEnd::next(s32 type, bool failed, QelKivraCommand&) {
    QelKivraPlayerController& f = mFlow;
    switch (type) {
    case kCmdUpdateDetail:
        if (!failed && f.card && f.card->detailIndex < 4) {
            f.card->prepareDetail(f.card->detailIndex + 1);
            return std::make_unique<QelKivraCommand_UPDATE_DETAIL>();
        }
        f.saved = failed ? 0 : 1;
        return std::make_unique<QelKivraCommand_END>();
    case kCmdEnd:
        if (f.card && f.card->inUse())
            return std::make_unique<QelKivraCommand_DESTROY_SESSION>(0);
        return nullptr;
    case kCmdDestroySession:
        if (f.card)
            f.card->reset();
        return std::make_unique<QelKivraCommand_MSG_SAVED>();
    default:
        return nullptr;
    }
}

void QelKivraPlayerController::begin() {
    if (state != kIdle)
        return;
    // Every step of the sequences works on the card object.
    if (!card)
        return;
    if (card) {
        card->reset();
        card->active = 1;
    }
    state = kBeginRequested;
}

void QelKivraPlayerController::reportContinue() {
    if (!card) {
        PORT_LOG_WARNING("kivra", "player %d has no card object: continue refused", player);
        return;
    }
    if (state != kPlaying)
        return;
    state = kContinuing;
    mainSlot.start(std::make_unique<QelKivraCommand_CONTINUE>(), *mContinue);
}

void QelKivraPlayerController::end() {
    if (!card) {
        PORT_LOG_WARNING("kivra", "player %d has no card object: end refused", player);
        return;
    }
    sessionStart = 0;
    if (card && card->inUse()) {
        if (state != kPlaying)
            return;
        state = kEnding;
        CardReaderSlots::instance().unclaim(player);
        card->prepareDetail(0);
        mainSlot.start(std::make_unique<QelKivraCommand_UPDATE_DETAIL>(), *mEnd);
    } else {
        state = kEnding;
        CardReaderSlots::instance().unclaim(player);
        mainSlot.start(std::make_unique<QelKivraCommand_END>(), *mEnd);
    }
    if (card)
        card->active = 0;
}

void QelKivraPlayerController::reset() {
    mainSlot.clear();
    CardReaderSlots::instance().release(player);
}

void QelKivraPlayerController::abort() {
    if (state == kBeginning || state == kContinuing || state == kEnding)
        mainSlot.abort();
}

s32 QelKivraPlayerController::message(QelKivraMessage& message) {
    return sessionSlot.offer(message) || mainSlot.offer(message) ? 1 : 0;
}

void QelKivraPlayerController::update(bool gameActive) {
    const u32 now = owner.now();
    sessionSlot.step(*mSession);
    switch (state) {
    case kBeginRequested:
        if (gameActive) {
            state = kBeginning;
            timerStart = static_cast<u32>(-1);
            if (owner.getOnlineState() == kOnlineReady)
                mainSlot.start(std::make_unique<QelKivraCommand_WAIT_VARIKA>(), *mBegin);
            else
                mainSlot.start(std::make_unique<QelKivraCommand_BEGIN>(), *mBegin);
        }
        break;
    case kBeginning:
        if (mainSlot.step(*mBegin))
            state = kPlaying;
        break;
    case kPlaying:
        if (sessionStart != 0 && !sessionSlot.current() && now - sessionStart >= kSessionRenewMs)
            sessionSlot.start(std::make_unique<QelKivraCommand_START_SESSION>(), *mSession);
        break;
    case kContinuing:
        if (mainSlot.step(*mContinue))
            state = kPlaying;
        break;
    case kEnding:
        if (mainSlot.step(*mEnd))
            state = kIdle;
        break;
    default:
        break;
    }
    timerNow = now;
    if (timerStart != static_cast<u32>(-1) && now - timerStart >= timerLength)
        mainSlot.timeout();
}

s32 QelKivraPlayerController::timeLeft() const {
    if (timerStart == static_cast<u32>(-1))
        return -1;
    const s64 rest = static_cast<s64>(timerLength) - static_cast<s64>(timerNow - timerStart);
    return rest < 0 ? 0 : static_cast<s32>(rest);
}

const char* QelKivraPlayerController::getEventCardId() const {
    return card && card->cardRecord ? info.getCardId() : nullptr;
}

void QelKivraPlayerController::fillInfo() {
    owner.networkStatus().fillInfo(info);
}

s32 QelKivraPlayerController::prompt(QelKivraPlayerCard** cardOut, s32* cursor, s32* timeLeftOut) const {
    const s32 left = timeLeft();
    const QelKivraCommand* c = mainSlot.current();
    if (!c)
        return 0;
    auto withTime = [&](s32 code) {
        if (timeLeftOut)
            *timeLeftOut = left;
        return code;
    };
    switch (c->getType()) {
    case kCmdWaitVarika:
        return withTime(c->elapsed < 50 ? 0 : 1);
    case kCmdReadVarika:
        return withTime(2);
    case kCmdReissueTest:
    case kCmdReissue:
    case kCmdSelect:
    case kCmdSelectDetail:
        return withTime(3);
    case kCmdUpdateDetail:
        return 14;
    case kCmdAskUse:
    case kCmdAskInsert:
    case kCmdAskReissue:
        if (cardOut)
            *cardOut = card;
        if (cursor)
            *cursor = c->getCursor();
        return withTime(c->getType() == kCmdAskUse ? 4 : c->getType() == kCmdAskInsert ? 5 : 6);
    case kCmdMsgFinishReissue:
        return withTime(static_cast<const QelKivraCommand_MSG_FINISH_REISSUE*>(c)->reissueFailed ? 8 : 7);
    case kCmdMsgErrorSession:
        return withTime(9);
    case kCmdMsgNoCard:
        return 10;
    case kCmdMsgNoCardOffline:
        return withTime(11);
    case kCmdMsgDisableCard:
        return withTime(12);
    case kCmdMsgReissuedCard:
        return withTime(13);
    case kCmdMsgSaved:
        return saved == 1 ? 15 : 16;
    default:
        return 0;
    }
}

void QelKivraCommandList_Game::attach(QelKivraCommand& command) {
    command.attach(0, nullptr, nullptr, &mStatus.owner);
}

std::unique_ptr<QelKivraCommand> QelKivraCommandList_Game::next(s32 type, bool, QelKivraCommand&) {
    QelKivraGameStatus& g = mStatus;
    switch (type) {
    case kCmdGameStatus:
        if (g.state != QelKivraGameStatus::kEnding && g.owner.eventMode())
            return std::make_unique<QelKivraCommand_WAIT_PLAYERSETTING>();
        return nullptr;
    case kCmdWaitPlayerSetting: {
        char* ids[2] = {g.eventCardId1, g.eventCardId2};
        for (s32 i = 0; i < 2; ++i) {
            std::memset(ids[i], 0, 17);
            if (const char* id = g.players[i]->getEventCardId())
                std::memcpy(ids[i], id, 16);
        }
        return std::make_unique<QelKivraCommand_BEGIN_EVENTMODE>(g.eventCardId1, g.eventCardId2);
    }
    case kCmdEndEventMode:
        return std::make_unique<QelKivraCommand_GAMESTATUS>(1);
    default:
        return nullptr;
    }
}

QelKivraGameStatus::QelKivraGameStatus(QelKivra& manager, IQelIO* ioObject, QelKivraPlayerCard* cards[2])
    : QelKivraOnlineStatusListener(manager), io(ioObject), owner(manager) {
    for (s32 i = 0; i < 2; ++i)
        players[i] = std::make_unique<QelKivraPlayerController>(manager, i, cards ? cards[i] : nullptr);
}

void QelKivraGameStatus::onNetworkError(u32) {
    for (auto& player : players)
        player->abort();
    commandSlot.abort();
    if (state == kStarting)
        state = kRunning;
    else if (state == kEnding)
        state = kNoGame;
}

void QelKivraGameStatus::onFirstReady() {
    for (auto& player : players)
        player->fillInfo();
}

void QelKivraGameStatus::reset() {
    commandSlot.clear();
    for (auto& player : players)
        player->reset();
}

void QelKivraGameStatus::beginPlayer(s32 player) {
    if (!players[player]->card) {
        PORT_LOG_WARNING("kivra", "player %d has no card object: begin refused", player);
        return;
    }
    if (state == kNoGame) {
        state = kStarting;
        commandSlot.start(std::make_unique<QelKivraCommand_GAMESTATUS>(0), mSequence);
    }
    players[player]->begin();
}

void QelKivraGameStatus::stepPlayers(bool beginAllowed) {
    for (auto& player : players)
        player->update(beginAllowed);
}

void QelKivraGameStatus::update() {
    CardReaderSlots::instance().update(io);
    if (hold)
        return;
    switch (state) {
    case kStarting:
        if (commandSlot.step(mSequence)) {
            CardReaderSlots::instance().clearRequester();
            state = kRunning;
            stepPlayers(false);
            return;
        }
        stepPlayers(commandSlot.current() && commandSlot.current()->getType() == kCmdWaitPlayerSetting);
        return;
    case kRunning:
        if (players[0]->state == QelKivraPlayerController::kIdle &&
            players[1]->state == QelKivraPlayerController::kIdle && !owner.gameInProgress()) {
            state = kEnding;
            if (!owner.eventMode()) {
                commandSlot.start(std::make_unique<QelKivraCommand_GAMESTATUS>(1), mSequence);
            } else if (eventResultSide == -1) {
                commandSlot.start(std::make_unique<QelKivraCommand_END_EVENTMODE>(nullptr), mSequence);
            } else if (eventResultSide == 0 || eventResultSide == 1) {
                commandSlot.start(std::make_unique<QelKivraCommand_END_EVENTMODE>(
                                      eventResultSide == 0 ? eventCardId1 : eventCardId2),
                                  mSequence);
            }
        }
        stepPlayers(true);
        return;
    case kEnding:
        if (commandSlot.step(mSequence)) {
            state = kNoGame;
            stepPlayers(false);
            return;
        }
        stepPlayers(false);
        return;
    default:
        stepPlayers(false);
        return;
    }
}

s32 QelKivraGameStatus::onMessage(QelKivraMessage& message) {
    if (commandSlot.offer(message))
        return 1;
    for (auto& player : players) {
        if (player->sessionSlot.offer(message) || player->mainSlot.offer(message))
            return 1;
    }
    return 0;
}
