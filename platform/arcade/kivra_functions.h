#pragma once

// The network-service client's functions: the one client of the process, its commands and the
// reply state it holds while an event callback runs. Command functions give -1 without a client
// or connection, 0 for refused arguments, else KivraClient::send's result (1 queued, 2 busy).
// Reading functions give -1 or null without a client; a pointer function gives the client's
// empty area (zero bytes) when its reply is not there. Any thread; Texts in the system code page.

#include "platform/arcade/kivra_client.h"
#include "port/sys/types.h"

// Lifetime and connection.
s32 kivraCreate(KivraEventCallback callback);
void kivraDestroy();
s32 kivraConnect();
s32 kivraDisconnect();
const char* kivraClientVersion();
s32 kivraRequestServiceVersion();
const char* kivraServiceVersion();
s32 kivraDhcpRenew();
s32 kivraDestroyMyService();

// Game and income. Kinds: 0 start, 1 end, 2 end with continue (3: income point).
s32 kivraGameStatus(s32 kind, const char* text);
s32 kivraGameStatusPlain(s32 kind);
s32 kivraGamestatusReset();
s32 kivraSetIncomeMode(s32 mode);
s32 kivraIncomeMode();
s32 kivraIncome(const char* cardId, s32 count, s32 kind, const char* text);
const u32* kivraIncomeStatus();
s32 kivraShopping(const char* cardId, u32 value, const char* text);
s32 kivraShoppingResult();
s32 kivraRequestFreeTickets();
s32 kivraFreeTickets();

// Network information.
s32 kivraRequestGlobalAddress();
s32 kivraGlobalAddressValid();
const char* kivraGlobalAddressText();
s32 kivraGlobalAddress();
s32 kivraRequestLocalNetworkInfo();
const void* kivraLocalNetworkInfo(); // {s32 count, const u8* list} of 72-byte records
s32 kivraRequestAdapterInfo();
s32 kivraAdapterInfoValid();
const u8* kivraAdapterInfoText();
s32 kivraEcho(const char* text);
s32 kivraEchoResult();
const char* kivraEchoText();
s32 kivraMaintenanceInfo();
const char* kivraMaintenanceInfoText();
s32 kivraInMaintenance();
s32 kivraAuthenticated();

// Certificate notices and event lists.
const char* kivraCertificateText();
u8* kivraCertificateInfo(u8 out[120]);
s32 kivraNewsValid();
const u8* kivraNewsBlock();
s32 kivraEventCount();
const u8* kivraEventData();
s32 kivraRequestRowEventList();
s32 kivraRowEventCount();
const u8* kivraRowEventData();

// Rankings and uploads.
s32 kivraRequestRanking(u32 selector, const char* text);
s32 kivraRequestRankingEx(u32 selector, const char* text);
s32 kivraRankingReady();
const void* kivraRankingData(); // {u32 length, const u8* data}
s32 kivraUploadConfig(s32 uploadId, const void* data, s32 length);
s32 kivraUploadConfigResult();

// Cards: ids are texts of exactly 16 characters.
s32 kivraCardSelect(const char* cardId, u32 value, const char* text);
s32 kivraCardInsert(const char* cardId, s32 count, u32 value, const void* data, s32 length, s32 flag);
s32 kivraCardUpdate(const char* cardId, u32 value, const void* data, s32 length, s32 flag);
s32 kivraCardBuyItem(const char* cardId, s32 itemNumber, s32 purchaseNumber);
s32 kivraCardBuyItemText(const char* cardId, const char* itemText, s32 purchaseNumber);
s32 kivraCardTakeover(const char* cardId, s32 value, const char* otherCardId);
s32 kivraCardForceTakeover(const char* cardId, s32 value, const char* otherCardId);
s32 kivraCardDecrease(const char* cardId, s32 value);
s32 kivraCardReissueTest(const char* cardId);
s32 kivraCardReissue(const char* cardId, s32 count);
s32 kivraCardPlayedList(const char* cardId);
s32 kivraCardReplyOk();
const void* kivraCardReplyData(); // {u32 value1, u32 value2, u32 length, const u8* data}
s32 kivraCardReplyValue1();
s32 kivraCardReplyValue2();
const char* kivraLastCardId();

// HTTP access through the service.
struct KivraHttpTarget {
    const char* url = nullptr; // required, at most 1024 characters
    u16 urlNumber = 0;
    s32 accessLimit = 0;
    u32 accessValue = 0;
    u32 accessFlag = 0; // 0 or 1
    const char* secondHost = nullptr;
    u16 secondHostNumber = 0;
    const char* firstName = nullptr;
    const char* secondName = nullptr;
};
s32 kivraHttpGet(const KivraHttpTarget& target);
s32 kivraHttpGetEx(const KivraHttpTarget& target, const char* extraText);
s32 kivraHttpPost(const KivraHttpTarget& target, const char* postText, const void* body, s32 length);
s32 kivraHttpPostEx(const KivraHttpTarget& target, const char* extraText, const char* postText,
                    const void* body, s32 length);
const u32* kivraHttpStartInfo();
s32 kivraHttpResult();
const char* kivraHttpResultText();

// Status slots: -1 and "----" without a client.
s32 kivraNetworkStatusCode();
const char* kivraNetworkStatusText();
s32 kivraNetworkStatusTextLength();
s32 kivraCertStatusCode();
const char* kivraCertStatusText();
s32 kivraCardStatusCode();
const char* kivraCardStatusText();
s32 kivraRankingStatusCode();
const char* kivraRankingStatusText();
s32 kivraSystemStatusCode();
const char* kivraSystemStatusText();

// The text of a status code of a kind (0-4); kind 4 writes into `buffer`. Null without client.
const char* kivraErrorText(s32 kind, u32 code, char* buffer, u32 bufferSize);
