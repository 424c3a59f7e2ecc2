#include "platform/arcade/kivra_functions.h"

#include "platform/arcade/kivra_error_text.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

std::atomic<KivraClient*> gClient{nullptr};

KivraClient* client() {
    return gClient.load();
}

size_t textLength(const char* text, size_t limit) {
    return text ? strnlen(text, limit + 1) : 0;
}

bool isCardId(const char* id) {
    return id && textLength(id, kCardIdLength) == kCardIdLength;
}

// A request record of `fixed` bytes, then the text (with its terminator, when given) and 3 bytes
// of 0; the text's length goes into the u32 at `lengthAt`.
std::vector<u8> recordWithText(u32 fixed, u32 lengthAt, const char* text) {
    const u32 n = text ? static_cast<u32>(std::strlen(text) + 1) : 0;
    std::vector<u8> record(static_cast<size_t>(fixed) + n + 3, 0);
    writeU32(record.data() + lengthAt, n);
    if (n > 0)
        std::memcpy(record.data() + fixed, text, n);
    return record;
}

std::vector<u8> recordWithData(u32 fixed, u32 lengthAt, const void* data, u32 n, u32 padding = 3) {
    std::vector<u8> record(static_cast<size_t>(fixed) + n + padding, 0);
    writeU32(record.data() + lengthAt, n);
    if (n > 0)
        std::memcpy(record.data() + fixed, data, n);
    return record;
}

s32 sendRecord(u32 command, const std::vector<u8>& record) {
    KivraClient* c = client();
    return c ? c->send(command, record.data(), static_cast<u32>(record.size())) : -1;
}

s32 sendCard(u32 command, const std::vector<u8>& record) {
    KivraClient* c = client();
    return c ? c->sendCardCommand(command, record.data(), static_cast<u32>(record.size())) : -1;
}

s32 sendPlain(u32 command) {
    KivraClient* c = client();
    return c ? c->send(command, nullptr, 0) : -1;
}

const u8* emptyArea() {
    return client()->replies().emptyArea;
}

const char* emptyText() {
    return reinterpret_cast<const char*>(emptyArea());
}

template <typename T> const u8* heldOr(const std::vector<T>& buffer) {
    return buffer.empty() ? emptyArea() : reinterpret_cast<const u8*>(buffer.data());
}

// Card-id records: the id at 0, a u32 at 16.
std::vector<u8> cardRecord(const char* cardId, u32 size, u32 valueAt16) {
    std::vector<u8> record(size, 0);
    std::memcpy(record.data(), cardId, kCardIdLength);
    writeU32(record.data() + 16, valueAt16);
    return record;
}

s32 buyItem(const char* cardId, const char* itemText, s32 purchaseNumber) {
    if (!client())
        return -1;
    if (!isCardId(cardId) || !itemText || purchaseNumber < 0 ||
        textLength(itemText, kItemTextSize) > kItemTextSize)
        return 0;
    std::vector<u8> record(32 + kItemTextSize + 3, 0);
    std::memcpy(record.data(), cardId, kCardIdLength);
    writeU32(record.data() + 16, static_cast<u32>(purchaseNumber));
    writeU32(record.data() + 28, kItemTextSize);
    std::memcpy(record.data() + 32, itemText, std::strlen(itemText));
    return sendCard(LCOMMAND_CARD_BUYS_ITEM_REQUEST, record);
}

s32 takeover(u32 command, const char* cardId, s32 value, const char* otherCardId) {
    if (!client())
        return -1;
    if (!isCardId(cardId) || !isCardId(otherCardId) || value <= 0)
        return 0;
    std::vector<u8> record(36, 0);
    std::memcpy(record.data(), otherCardId, kCardIdLength);
    std::memcpy(record.data() + 16, cardId, kCardIdLength);
    writeU32(record.data() + 32, static_cast<u32>(value));
    return sendCard(command, record);
}

s32 cardWithData(u32 command, const char* cardId, s32 count, u32 value, const void* data, s32 length,
                 s32 flag) {
    if (!client())
        return -1;
    if (!isCardId(cardId) || length < 0 || (length > 0 && !data) || (flag != 0 && flag != 1))
        return 0;
    std::vector<u8> record = recordWithData(32, 28, data, static_cast<u32>(length));
    std::memcpy(record.data(), cardId, kCardIdLength);
    writeU32(record.data() + 16, static_cast<u32>(count));
    writeU32(record.data() + 20, static_cast<u32>(flag));
    writeU32(record.data() + 24, value);
    return sendCard(command, record);
}

bool fitsText(const char* text, size_t limit) {
    return !text || textLength(text, limit) <= limit;
}

// The fields the two HTTP records share; false when an argument is refused.
bool fillHttpRecord(const KivraHttpTarget& t, u8* record, u32 secondNameAt, u32 numbersAt, u32 valuesAt) {
    if (!t.url || textLength(t.url, 1024) > 1024 || t.accessFlag > 1 || !fitsText(t.secondHost, 1024) ||
        !fitsText(t.firstName, 32) || !fitsText(t.secondName, 32))
        return false;
    std::memcpy(record, t.url, std::strlen(t.url));
    if (t.secondHost)
        std::memcpy(record + 1025, t.secondHost, std::strlen(t.secondHost));
    if (t.firstName) {
        std::memcpy(record + 2050, t.firstName, std::strlen(t.firstName));
        if (t.secondName)
            std::memcpy(record + secondNameAt, t.secondName, std::strlen(t.secondName));
    }
    writeU16(record + numbersAt, t.urlNumber);
    if (t.secondHost)
        writeU16(record + numbersAt + 2, t.secondHostNumber);
    writeU32(record + valuesAt, t.accessValue);
    writeU32(record + valuesAt + 4, static_cast<u32>(t.accessLimit < 0 ? -1 : t.accessLimit));
    writeU32(record + valuesAt + 8, t.accessFlag);
    return true;
}

bool fillHttpExRecord(const KivraHttpTarget& t, const char* extraText, u8* record) {
    if (!fitsText(extraText, 1024) || !fillHttpRecord(t, record, 2083, 3142, 3148))
        return false;
    if (extraText)
        std::memcpy(record + 2116, extraText, std::strlen(extraText));
    return true;
}

s32 httpPost(u32 command, u32 recordSize, const KivraHttpTarget& target, const char* extraText,
             const char* postText, const void* body, s32 length) {
    if (!client())
        return -1;
    if (!postText || textLength(postText, 1024) > 1024 || !body || length <= 0)
        return 0;
    std::vector<u8> record =
        recordWithData(recordSize + 4 + 1025, recordSize, body, static_cast<u32>(length), 2);
    const bool filled = command == LCOMMAND_HTTPACCESS_POST_REQUEST
                            ? fillHttpRecord(target, record.data(), 2083, 2116, 2120)
                            : fillHttpExRecord(target, extraText, record.data());
    if (!filled)
        return 0;
    std::memcpy(record.data() + recordSize + 4, postText, std::strlen(postText));
    return sendRecord(command, record);
}

} // namespace

s32 kivraCreate(KivraEventCallback callback) {
    if (!callback)
        return -1;
    KivraClient* created = new (std::nothrow) KivraClient(callback);
    if (!created)
        return -1;
    gClient = created;
    if (created->start() != 1) {
        gClient = nullptr;
        delete created;
        return -1;
    }
    return 1;
}

void kivraDestroy() {
    KivraClient* c = gClient.load();
    if (!c)
        return;
    c->stop();
    gClient = nullptr;
    delete c;
}

s32 kivraConnect() {
    return sendPlain(LCOMMAND_CONNECT_REQUEST);
}

s32 kivraDisconnect() {
    return sendPlain(LCOMMAND_DISCONNECT_REQUEST);
}

const char* kivraClientVersion() {
    return client() ? KivraClient::version() : nullptr;
}

s32 kivraRequestServiceVersion() {
    return sendPlain(LCOMMAND_SERVICE_VERSION_REQUEST);
}

const char* kivraServiceVersion() {
    return client() ? client()->replies().serviceVersion : nullptr;
}

s32 kivraDhcpRenew() {
    return sendPlain(LCOMMAND_DHCP_RENEW_REQUEST);
}

s32 kivraDestroyMyService() {
    return sendPlain(LCOMMAND_DESTROY_MY_SERVICE);
}

s32 kivraGameStatus(s32 kind, const char* text) {
    if (!client())
        return -1;
    if (kind < 0 || kind > 2)
        return 0;
    return sendRecord(LCOMMAND_GAME_START_REQUEST + static_cast<u32>(kind), recordWithText(4, 0, text));
}

s32 kivraGameStatusPlain(s32 kind) {
    return kivraGameStatus(kind, nullptr);
}

s32 kivraGamestatusReset() {
    return sendPlain(LCOMMAND_GAMESTATUS_RESET_REQUEST);
}

s32 kivraSetIncomeMode(s32 mode) {
    KivraClient* c = client();
    if (!c)
        return -1;
    if (mode < 0 || mode > 1)
        return 0;
    c->replies().incomeMode = static_cast<u32>(mode);
    std::vector<u8> record(4, 0);
    writeU32(record.data(), static_cast<u32>(mode));
    return sendRecord(LCOMMAND_SET_INCOME_MODE_REQUEST, record);
}

s32 kivraIncomeMode() {
    return client() ? static_cast<s32>(client()->replies().incomeMode.load()) : -1;
}

s32 kivraIncome(const char* cardId, s32 count, s32 kind, const char* text) {
    KivraClient* c = client();
    if (!c)
        return -1;
    if ((cardId && !isCardId(cardId)) || count < 0 || count > 7 || kind < 0 || kind > 3 ||
        c->replies().incomeMode == 0)
        return 0;
    static constexpr u32 kCommands[] = {LCOMMAND_INCOME_START_REQUEST, LCOMMAND_INCOME_END_REQUEST,
                                        LCOMMAND_INCOME_CONTINUE_REQUEST, LCOMMAND_INCOME_POINT_REQUEST};
    std::vector<u8> record = recordWithText(24, 20, text);
    if (cardId)
        std::memcpy(record.data(), cardId, kCardIdLength);
    writeU32(record.data() + 16, static_cast<u32>(count));
    return sendRecord(kCommands[kind], record);
}

const u32* kivraIncomeStatus() {
    return client() ? client()->replies().incomeStatus : nullptr;
}

s32 kivraShopping(const char* cardId, u32 value, const char* text) {
    if (!client())
        return -1;
    if (!isCardId(cardId))
        return 0;
    std::vector<u8> record = recordWithText(24, 20, text);
    std::memcpy(record.data(), cardId, kCardIdLength);
    writeU32(record.data() + 16, value);
    return sendRecord(LCOMMAND_SHOPPING_REQUEST, record);
}

s32 kivraShoppingResult() {
    return client() ? static_cast<s32>(client()->replies().shoppingResult) : -1;
}

s32 kivraRequestFreeTickets() {
    std::vector<u8> record(4, 0);
    writeU32(record.data(), 0xFFFFFFFFu);
    return sendRecord(LCOMMAND_FREE_TICKET_REQUEST, record);
}

s32 kivraFreeTickets() {
    KivraClient* c = client();
    if (!c || c->replies().freeTicketCount <= 0 || c->replies().freeTickets.size() < kFreeTicketRecordSize)
        return -1;
    return static_cast<s32>(readU32(c->replies().freeTickets.data() + 4));
}

s32 kivraRequestGlobalAddress() {
    return sendPlain(LCOMMAND_GLOBALADDR_REQUEST);
}

s32 kivraGlobalAddressValid() {
    return client() ? static_cast<s32>(client()->replies().globalAddressValid) : -1;
}

const char* kivraGlobalAddressText() {
    KivraClient* c = client();
    if (!c)
        return nullptr;
    return c->replies().globalAddressValid ? c->replies().globalAddressText : emptyText();
}

s32 kivraGlobalAddress() {
    KivraClient* c = client();
    if (!c || !c->replies().globalAddressValid)
        return -1;
    return static_cast<s32>(c->replies().globalAddressValue);
}

s32 kivraRequestLocalNetworkInfo() {
    return sendPlain(LCOMMAND_LOCALNW_INFO_REQUEST);
}

const void* kivraLocalNetworkInfo() {
    KivraClient* c = client();
    if (!c)
        return nullptr;
    KivraReplies& r = c->replies();
    if (r.localNetworkCount < 0)
        return emptyArea();
    r.localNetworkPair = {r.localNetworkCount, heldOr(r.localNetworkList)};
    return &r.localNetworkPair;
}

s32 kivraRequestAdapterInfo() {
    return sendPlain(LCOMMAND_ADAPTER_INFO_REQUEST);
}

s32 kivraAdapterInfoValid() {
    return client() ? static_cast<s32>(readU32(client()->replies().adapterInfo)) : -1;
}

const u8* kivraAdapterInfoText() {
    KivraClient* c = client();
    if (!c)
        return nullptr;
    return readU32(c->replies().adapterInfo) ? c->replies().adapterInfo + 4 : emptyArea();
}

s32 kivraEcho(const char* text) {
    if (!client())
        return -1;
    if (!text)
        return 0;
    std::vector<u8> record(17, 0);
    std::memcpy(record.data(), text, textLength(text, 16) > 16 ? 16 : std::strlen(text));
    return sendRecord(LCOMMAND_ECHO_REQUEST, record);
}

s32 kivraEchoResult() {
    return client() ? static_cast<s32>(readU32(client()->replies().echoReply)) : -1;
}

const char* kivraEchoText() {
    KivraClient* c = client();
    if (!c)
        return nullptr;
    return readU32(c->replies().echoReply) ? reinterpret_cast<const char*>(c->replies().echoReply + 4)
                                           : emptyText();
}

s32 kivraMaintenanceInfo() {
    return client() ? static_cast<s32>(client()->replies().maintenanceNotice[0]) : -1;
}

const char* kivraMaintenanceInfoText() {
    KivraClient* c = client();
    if (!c)
        return nullptr;
    const u32* notice = c->replies().maintenanceNotice;
    return notice[0] ? reinterpret_cast<const char*>(notice + 1) : emptyText();
}

s32 kivraInMaintenance() {
    return client() ? static_cast<s32>(client()->replies().inMaintenance.load()) : 0;
}

s32 kivraAuthenticated() {
    return client() ? static_cast<s32>(client()->replies().authenticated.load()) : 0;
}

// The certificate's text and news are copied out for the calling thread: the dispatch thread
// clears its own after each event, so a pointer into them could dangle at any moment. A copy
// stays valid until the same thread asks again.
const char* kivraCertificateText() {
    KivraClient* c = client();
    if (!c)
        return nullptr;
    thread_local std::vector<u8> copy;
    {
        port::ScopedLock hold(c->replies().certificateLock);
        copy = c->replies().certificateText;
    }
    return copy.empty() ? emptyText() : reinterpret_cast<const char*>(copy.data());
}

u8* kivraCertificateInfo(u8 out[120]) {
    KivraClient* c = client();
    if (c) {
        port::ScopedLock hold(c->replies().certificateLock);
        std::memcpy(out, c->replies().certificateInfo, kCertificateInfoSize);
    } else {
        std::memset(out, 0, kCertificateInfoSize);
    }
    return out;
}

s32 kivraNewsValid() {
    return client() ? client()->replies().newsValid.load() : -1;
}

const u8* kivraNewsBlock() {
    KivraClient* c = client();
    if (!c)
        return nullptr;
    thread_local std::vector<u8> copy;
    {
        port::ScopedLock hold(c->replies().certificateLock);
        copy = c->replies().newsBlock;
    }
    return heldOr(copy);
}

s32 kivraEventCount() {
    return client() ? client()->replies().eventCount : -1;
}

const u8* kivraEventData() {
    return client() ? heldOr(client()->replies().eventList) : nullptr;
}

s32 kivraRequestRowEventList() {
    return sendPlain(LCOMMAND_ROW_EVENTDATA_LIST_REQUEST);
}

s32 kivraRowEventCount() {
    return client() ? client()->replies().rowEventCount : -1;
}

const u8* kivraRowEventData() {
    return client() ? heldOr(client()->replies().rowEventList) : nullptr;
}

static s32 requestRanking(u32 selector, u32 shopWord, const char* text) {
    std::vector<u8> record = recordWithText(12, 8, text);
    writeU32(record.data(), selector);
    writeU32(record.data() + 4, shopWord);
    return sendRecord(LCOMMAND_RANKING_DATA_REQUEST, record);
}

s32 kivraRequestRanking(u32 selector, const char* text) {
    return requestRanking(selector, 0, text);
}

s32 kivraRequestRankingEx(u32 selector, const char* text) {
    return requestRanking(selector, client() ? client()->replies().shopWord.load() : 0, text);
}

s32 kivraRankingReady() {
    return client() ? (client()->replies().rankingCode == kKivraSuccess ? 1 : 0) : -1;
}

const void* kivraRankingData() {
    KivraClient* c = client();
    if (!c)
        return nullptr;
    KivraReplies& r = c->replies();
    if (r.rankingCode == 0)
        return emptyArea();
    r.rankingPair = {r.rankingLength, heldOr(r.rankingData)};
    return &r.rankingPair;
}

s32 kivraUploadConfig(s32 uploadId, const void* data, s32 length) {
    if (!client())
        return -1;
    if (uploadId < 0 || (uploadId >= 2 && uploadId <= 99) || !data || length <= 0)
        return 0;
    std::vector<u8> record = recordWithData(8, 4, data, static_cast<u32>(length));
    writeU32(record.data(), static_cast<u32>(uploadId));
    return sendRecord(LCOMMAND_UPLOAD_CONFIG_REQUEST, record);
}

s32 kivraUploadConfigResult() {
    return client() ? static_cast<s32>(client()->replies().uploadResult) : -1;
}

s32 kivraCardSelect(const char* cardId, u32 value, const char* text) {
    if (!client())
        return -1;
    if (!isCardId(cardId))
        return 0;
    std::vector<u8> record = recordWithText(24, 20, text);
    std::memcpy(record.data(), cardId, kCardIdLength);
    writeU32(record.data() + 16, value);
    return sendCard(LCOMMAND_CARD_SELECT_REQUEST, record);
}

s32 kivraCardInsert(const char* cardId, s32 count, u32 value, const void* data, s32 length, s32 flag) {
    if (client() && count <= 0)
        return 0;
    return cardWithData(LCOMMAND_CARD_INSERT_REQUEST, cardId, count, value, data, length, flag);
}

s32 kivraCardUpdate(const char* cardId, u32 value, const void* data, s32 length, s32 flag) {
    return cardWithData(LCOMMAND_CARD_UPDATE_REQUEST, cardId, 0, value, data, length, flag);
}

s32 kivraCardBuyItem(const char* cardId, s32 itemNumber, s32 purchaseNumber) {
    if (client() && itemNumber < 1)
        return 0;
    char text[16];
    std::snprintf(text, sizeof(text), "%d", itemNumber);
    return buyItem(cardId, text, purchaseNumber);
}

s32 kivraCardBuyItemText(const char* cardId, const char* itemText, s32 purchaseNumber) {
    return buyItem(cardId, itemText, purchaseNumber);
}

s32 kivraCardTakeover(const char* cardId, s32 value, const char* otherCardId) {
    return takeover(LCOMMAND_CARD_TAKEOVER_REQUEST, cardId, value, otherCardId);
}

s32 kivraCardForceTakeover(const char* cardId, s32 value, const char* otherCardId) {
    return takeover(LCOMMAND_CARD_FORCE_TAKEOVER_REQUEST, cardId, value, otherCardId);
}

s32 kivraCardDecrease(const char* cardId, s32 value) {
    if (!client())
        return -1;
    if (!isCardId(cardId) || value < 0)
        return 0;
    return sendCard(LCOMMAND_CARD_DECREASE_REQUEST, cardRecord(cardId, 20, static_cast<u32>(value)));
}

s32 kivraCardReissueTest(const char* cardId) {
    if (!client())
        return -1;
    if (!isCardId(cardId))
        return 0;
    return sendCard(LCOMMAND_CARD_REISSUE_TEST_REQUEST, cardRecord(cardId, 20, 0));
}

s32 kivraCardReissue(const char* cardId, s32 count) {
    if (!client())
        return -1;
    if (!isCardId(cardId) || count <= 0)
        return 0;
    return sendCard(LCOMMAND_CARD_REISSUE_REQUEST, cardRecord(cardId, 20, static_cast<u32>(count)));
}

s32 kivraCardPlayedList(const char* cardId) {
    if (!client())
        return -1;
    if (!isCardId(cardId))
        return 0;
    std::vector<u8> record(cardId, cardId + kCardIdLength);
    return sendCard(LCOMMAND_CARD_PLAYED_LIST_REQUEST, record);
}

s32 kivraCardReplyOk() {
    return client() ? (client()->replies().cardResult == kKivraSuccess ? 1 : 0) : -1;
}

const void* kivraCardReplyData() {
    KivraClient* c = client();
    if (!c)
        return nullptr;
    KivraReplies& r = c->replies();
    if (r.cardResult == 0)
        return emptyArea();
    r.cardRecord = {r.cardValue1, r.cardValue2, r.cardDataLength, heldOr(r.cardData)};
    return &r.cardRecord;
}

s32 kivraCardReplyValue1() {
    KivraClient* c = client();
    return c && c->replies().cardResult != 0 ? static_cast<s32>(c->replies().cardValue1) : -1;
}

s32 kivraCardReplyValue2() {
    KivraClient* c = client();
    return c && c->replies().cardResult != 0 ? static_cast<s32>(c->replies().cardValue2) : -1;
}

const char* kivraLastCardId() {
    return client() ? client()->lastCardId() : nullptr;
}

s32 kivraHttpGet(const KivraHttpTarget& target) {
    if (!client())
        return -1;
    std::vector<u8> record(kHttpAccessRecordSize, 0);
    if (!fillHttpRecord(target, record.data(), 2083, 2116, 2120))
        return 0;
    return sendRecord(LCOMMAND_HTTPACCESS_GET_REQUEST, record);
}

s32 kivraHttpGetEx(const KivraHttpTarget& target, const char* extraText) {
    if (!client())
        return -1;
    std::vector<u8> record(kHttpAccessExRecordSize, 0);
    if (!fillHttpExRecord(target, extraText, record.data()))
        return 0;
    return sendRecord(LCOMMAND_HTTPACCESS_GET_EX_REQUEST, record);
}

s32 kivraHttpPost(const KivraHttpTarget& target, const char* postText, const void* body, s32 length) {
    return httpPost(LCOMMAND_HTTPACCESS_POST_REQUEST, kHttpAccessRecordSize, target, nullptr, postText, body,
                    length);
}

s32 kivraHttpPostEx(const KivraHttpTarget& target, const char* extraText, const char* postText,
                    const void* body, s32 length) {
    return httpPost(LCOMMAND_HTTPACCESS_POST_EX_REQUEST, kHttpAccessExRecordSize, target, extraText, postText,
                    body, length);
}

const u32* kivraHttpStartInfo() {
    return client() ? &client()->replies().httpStartValue : nullptr;
}

s32 kivraHttpResult() {
    return client() ? client()->replies().httpReplyCode : -1;
}

const char* kivraHttpResultText() {
    KivraClient* c = client();
    if (!c)
        return nullptr;
    return c->replies().httpReplyCode != -1 ? c->replies().httpReplyText : emptyText();
}

namespace {

s32 codeOf(s32 kind) {
    return client() ? static_cast<s32>(client()->statusCode(kind)) : -1;
}

const char* textOf(s32 kind) {
    return client() ? client()->statusText(kind) : "----";
}

} // namespace

s32 kivraNetworkStatusCode() {
    return codeOf(0);
}
const char* kivraNetworkStatusText() {
    return textOf(0);
}
s32 kivraNetworkStatusTextLength() {
    return static_cast<s32>(std::strlen(textOf(0)));
}
s32 kivraCertStatusCode() {
    return codeOf(1);
}
const char* kivraCertStatusText() {
    return textOf(1);
}
s32 kivraCardStatusCode() {
    return codeOf(2);
}
const char* kivraCardStatusText() {
    return textOf(2);
}
s32 kivraRankingStatusCode() {
    return codeOf(3);
}
const char* kivraRankingStatusText() {
    return textOf(3);
}
s32 kivraSystemStatusCode() {
    return codeOf(4);
}
const char* kivraSystemStatusText() {
    return textOf(4);
}

const char* kivraErrorText(s32 kind, u32 code, char* buffer, u32 bufferSize) {
    if (!client())
        return nullptr;
    if (kind == 4)
        return kivraSystemErrorText(code, buffer, bufferSize);
    return kivraConstantErrorText(kind, code);
}
