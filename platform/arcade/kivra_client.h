#pragma once

#include "platform/arcade/kivra_protocol.h"
#include "platform/arcade/pipe_transport.h"
#include "port/sys/sync.h"
#include "port/sys/types.h"

#include <atomic>
#include <memory>
#include <string>
#include <vector>

namespace port {
class Thread;
}

// Called on the client's dispatch thread: (authenticated flag, ClientEvent, 0). The reply state
// of the event is valid while it runs; its result is ignored.
using KivraEventCallback = s32 (*)(u32 authenticated, s32 event, s32 value);

// What the client keeps of the service's messages between decoding one and the reset after its
// event. Texts are in the system code page. Read by the kivra functions; written by the dispatch
// thread (and the link-loss handler for the flags).
struct KivraReplies {
    static constexpr u32 kEmptyAreaSize = 2168;
    static constexpr u32 kStatusTextSize = 1025;

    std::atomic<u32> shopWord{0};
    std::atomic<u32> cardBusy{0};
    std::atomic<u32> authenticated{0};
    std::atomic<u32> inMaintenance{0};
    std::atomic<u32> incomeMode{1};
    std::atomic<u32> networkStatusCode{0};
    u32 systemStatusCode = 0;

    u8 emptyArea[kEmptyAreaSize] = {};
    // Guards the certificate notice's info, news and text: the dispatch thread replaces and
    // clears them while a caller on any thread copies them out.
    mutable port::CriticalSection certificateLock;
    u8 certificateInfo[kCertificateInfoSize] = {};
    std::atomic<s32> newsValid{-1};
    std::vector<u8> newsBlock;       // kNewsBlockSize + terminator when held
    std::vector<u8> certificateText; // with a terminator; empty when none
    s32 eventCount = -1;
    std::vector<u8> eventList;
    s32 rowEventCount = 0;
    std::vector<u8> rowEventList;
    u32 rankingCode = 0;
    u32 rankingLength = 0;
    std::vector<u8> rankingData;
    u32 cardResult = 0;
    u32 cardValue1 = 0;
    u32 cardValue2 = 0;
    u32 cardDataLength = 0;
    std::vector<u8> cardData;
    u8 echoReply[kEchoReplySize] = {};
    u32 globalAddressValid = 0;
    u32 globalAddressValue = 0;
    char globalAddressText[32] = {};
    s32 localNetworkCount = -1;
    std::vector<u8> localNetworkList;
    u8 adapterInfo[kAdapterInfoSize] = {};
    u32 httpStartValue = 0;
    s32 httpReplyCode = -1;
    char httpReplyText[1024] = {};
    u32 httpValueA = 0;
    u32 httpValueB = 0;
    u32 httpBodyLength = 0;
    std::vector<u8> httpBody;
    u32 incomeStatus[2] = {};
    s32 freeTicketCount = -1;
    std::vector<u8> freeTickets;
    char serviceVersion[33] = {};
    u32 serviceVersionValue = 0;
    u32 maintenanceNotice[5] = {}; // flag, then 16 bytes of text
    u32 uploadResult = 0;
    u32 shoppingResult = 0;
    // Texts of status slots 0/1, 2, 3 and 4.
    std::string statusTexts[4];

    // The pairs and records the pointer functions hand out.
    struct CountAndList {
        s32 count;
        const u8* list;
    };
    struct LengthAndData {
        u32 length;
        const u8* data;
    };
    struct CardReplyRecord {
        u32 value1, value2, length;
        const u8* data;
    };
    CountAndList localNetworkPair{};
    LengthAndData rankingPair{};
    CardReplyRecord cardRecord{};
};

// The one connection of a program to the network-service process: encodes commands, runs the
// dispatch thread that decodes messages into reply state and reports events.
class KivraClient {
public:
    // Frames sent for a card command stay guarded this long without a reply at most.
    static constexpr u32 kCardBusyReleaseMs = 30000;

    explicit KivraClient(KivraEventCallback callback);
    ~KivraClient();
    KivraClient(const KivraClient&) = delete;
    KivraClient& operator=(const KivraClient&) = delete;

    // 1 when the pipe is open, the dispatch thread runs and the start commands are queued; else
    // 0, after reporting event 255 with the system error in status slot 4.
    s32 start();
    // Sends LCOMMAND_CLIENT_END when connected, closes the pipe, ends the dispatch thread; 1.
    s32 stop();

    // Any thread. `payload` is the command's record laid out as its payload (`payloadSize`
    // bytes, length fields filled in). 1 queued, 2 send queue full, 0 refused (a code outside
    // the table, a missing or short payload, a frame longer than the pipe takes), -1 not connected.
    s32 send(u32 command, const void* payload, u32 payloadSize);
    // The card commands: 2 without sending while another card command awaits its reply.
    s32 sendCardCommand(u32 command, const void* payload, u32 payloadSize);

    // Kind 0 or 1 the network code, 2 card, 3 ranking, 4 system; 0 and "" for any other kind.
    u32 statusCode(s32 kind) const;
    const char* statusText(s32 kind) const;
    static const char* version() { return kKivraClientVersion; }

    KivraReplies& replies() { return mReplies; }
    // The card id of the last card command, 16 characters and a terminator.
    const char* lastCardId();

    // Dispatch thread (public for decoding tests): the event a whole message gives, its state
    // taken in; 0 for a malformed one, which changes nothing.
    s32 decodeMessage(const u8* message, u32 size);
    // Discards the reply state of `event` after its callback.
    void resetReply(s32 event);

private:
    static u32 dispatchMain(void* param);
    static void onLinkLost(u32 direction, u32 lastError, void* user);
    void report(s32 event);
    void dispatchOne();
    void setStatus(s32 slot, s32 kind, u32 code);
    void clearStatus(s32 slot);
    void forgetConnection();
    s32 sendFrame(const std::vector<u8>& frame);

    PipeTransport mTransport;
    // The loss of the service's pipe is logged once a connection (both of its loops end).
    std::atomic<bool> mLossLogged{false};
    KivraEventCallback mCallback;
    std::unique_ptr<port::Thread> mDispatch;
    // One command at a time is assembled and queued.
    port::CriticalSection mSendLock;
    std::atomic<u32> mStopDispatch{0};
    std::atomic<u32> mCardBusySince{0};
    // Guards the last card id.
    port::CriticalSection mCardIdLock;
    char mLastCardId[kCardIdLength] = {};
    char mLastCardIdCopy[kCardIdLength + 1] = {};
    KivraReplies mReplies;
};
