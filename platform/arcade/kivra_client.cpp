/*
 * Links a caller to a network service over a pipe: commands go out as framed messages, and the
 * service's messages come back as events to one callback. send() frames a command and pushes it on
 * the transport's send queue, while the dispatch thread takes messages off the receive queue,
 * decodes each into mReplies, calls the callback and then wipes that reply. Most reply data
 * therefore has to be read or copied inside the callback. Decoding and the handling of a lost link
 * both change mReplies under the transport's receive lock. start() opens the pipe before it
 * creates the dispatch thread, and stop() joins that thread before it closes the pipe.
 */
#include "platform/arcade/kivra_client.h"

#include "platform/arcade/kivra_error_text.h"
#include "port/sys/clock.h"
#include "port/sys/log.h"
#include "port/sys/process.h"
#include "port/sys/thread.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace {

constexpr char kEmptyStatusText[] = "----";

// A copy of `size` bytes with a terminating 0 byte.
std::vector<u8> ownedCopy(const u8* bytes, u64 size) {
    // Even a size of 0 gives a one-byte vector, so an empty list that was received still has a
    // readable pointer, unlike a vector emptied by clear().
    std::vector<u8> copy(static_cast<size_t>(size) + 1, 0);
    if (size > 0)
        std::memcpy(copy.data(), bytes, static_cast<size_t>(size));
    return copy;
}

// At most `capacity` - 1 characters of the text at `bytes`, stopping at the payload's end.
void copyBoundedText(char* out, u32 capacity, const u8* bytes, u64 available) {
    std::memset(out, 0, capacity);
    // The bound is tested before the byte is read, so text without a 0 byte is not read past its
    // end. With a capacity of 16 and 20 characters, n stops at 15 and the last byte keeps the 0
    // from the memset.
    u64 n = 0;
    while (n + 1 < capacity && n < available && bytes[n] != 0)
        ++n;
    std::memcpy(out, bytes, static_cast<size_t>(n));
}

// Tests a numeric range with both ends included, so it depends on the order of the command
// constants: a command numbered between these two is treated as carrying a card id.
bool isCardCommand(u32 command) {
    return command >= LCOMMAND_CARD_SELECT_REQUEST && command <= LCOMMAND_CARD_PLAYED_LIST_REQUEST;
}

} // namespace

KivraClient::KivraClient(KivraEventCallback callback) : mCallback(callback) {
    for (std::string& text : mReplies.statusTexts)
        text = kEmptyStatusText;
}

// Covers a client destroyed without stop(): no end message is sent, but the order is the same,
// with the dispatch thread joined before the transport is closed. After stop(), mDispatch is
// already empty and the join is skipped.
KivraClient::~KivraClient() {
    mStopDispatch = 1;
    if (mDispatch)
        mDispatch->join();
    mTransport.close();
}

// Runs the callback on the calling thread, which may be the dispatch thread, the thread that
// reports a lost link or the caller of start(), stop() or send(). The first argument is the
// authenticated flag at this moment, so state has to be updated before the report.
void KivraClient::report(s32 event) {
    if (mCallback)
        mCallback(mReplies.authenticated.load(), event, 0);
}

// Slot and kind are different numbers: kinds 0 and 1 share slot 0, and kinds 2, 3 and 4 use slots
// 1, 2 and 3. statusText() maps them the same way, so the two have to change together.
void KivraClient::setStatus(s32 slot, s32 kind, u32 code) {
    std::string& text = mReplies.statusTexts[slot];
    if (kind == 4) {
        char buffer[KivraReplies::kStatusTextSize];
        text = kivraSystemErrorText(code, buffer, sizeof(buffer));
        return;
    }
    text = kivraConstantErrorText(kind, code);
    // Cuts constant texts to the length that fits a buffer of kStatusTextSize with its ending 0.
    // The system text above needs no cut, as its buffer already has that size.
    if (text.size() > KivraReplies::kStatusTextSize - 1)
        text.resize(KivraReplies::kStatusTextSize - 1);
}

void KivraClient::clearStatus(s32 slot) {
    mReplies.statusTexts[slot] = kEmptyStatusText;
}

s32 KivraClient::start() {
    // Lets each start log one loss of the pipe again, since onLinkLost() logs just the first one
    // after this.
    mLossLogged.store(false);
    if (!mTransport.open(PipeTransport::kClient, 1, kKivraPipeName, &KivraClient::onLinkLost, this)) {
        // No service on the pipe: the system's own word for it.
        mReplies.systemStatusCode = ENOENT;
        setStatus(3, 4, ENOENT);
        report(CCOMMAND_ERROR);
        // No resetReply() follows a report made from here, so the code and its text are cleared by
        // hand once the callback has seen them.
        mReplies.systemStatusCode = 0;
        clearStatus(3);
        return 0;
    }
    // A previous stop() leaves this at 1, which would end the new thread's loop before its first
    // message.
    mStopDispatch = 0;
    mDispatch = port::createSuspendedThread(&KivraClient::dispatchMain, this, 0, "KivraDispatch");
    if (!mDispatch) {
        mTransport.close();
        mReplies.systemStatusCode = EAGAIN;
        setStatus(3, 4, EAGAIN);
        report(CCOMMAND_ERROR);
        mReplies.systemStatusCode = 0;
        clearStatus(3);
        return 0;
    }
    mDispatch->setPriority(port::ThreadPriority::BelowNormal);
    mDispatch->resume();

    u8 record[300] = {};
    writeU32(record, port::ownProcessId());
    std::string path = port::ownProgramPath();
    // The path fills at most bytes 4 to 263 of the zeroed record, so byte 264 stays 0 and ends
    // even a path of 260 characters. The version text starts right after it, at 265.
    std::memcpy(record + 4, path.c_str(), std::min<size_t>(path.size(), 260));
    std::memcpy(record + 265, kKivraClientVersion, sizeof(kKivraClientVersion));
    if (send(LCOMMAND_CLIENT_START, record, sizeof(record)) == 0)
        return 0;
    return send(LCOMMAND_CONNECT_REQUEST, nullptr, 0) != 0 ? 1 : 0;
}

// Joins the dispatch thread, so it must not be called from a callback running on that thread. The
// end message is a best effort: the wait for an empty send queue gives up after 200 sleeps of 1
// ms. The result is 1 in either case.
s32 KivraClient::stop() {
    if (mTransport.isConnected(0)) {
        port::ScopedLock lock(mSendLock);
        std::vector<u8> frame = makeServiceFrame(LCOMMAND_CLIENT_END, nullptr, 0);
        // Taken after mSendLock, the same order as in send(); taking them the other way round
        // could deadlock the two.
        port::ScopedLock sendLock(mTransport.sendLock());
        mTransport.push(mTransport.sendQueue(), frame.data(), static_cast<u32>(frame.size()));
    } else {
        report(CCOMMAND_ERROR);
    }
    // The writer gets a moment to put the last frame on the pipe.
    for (int i = 0; i < 200 && mTransport.isConnected(0) && mTransport.sendQueue().count() > 0; ++i)
        port::sleepMs(1);
    // The dispatch thread reads the transport's ends: it stops before close frees them.
    mStopDispatch = 1;
    if (mDispatch) {
        mDispatch->join();
        mDispatch.reset();
    }
    mTransport.close();
    return 1;
}

// Gives 1 when the frame was queued, 2 when the queue did not take it and -1 without a connection.
// A 1 does not mean that the service has received the frame.
s32 KivraClient::sendFrame(const std::vector<u8>& frame) {
    if (!mTransport.isConnected(0))
        return -1;
    port::ScopedLock lock(mTransport.sendLock());
    return mTransport.push(mTransport.sendQueue(), frame.data(), static_cast<u32>(frame.size())) ? 1 : 2;
}

// Passes on sendFrame()'s results and adds 0 for a command whose length is rejected or too long
// for the pipe. Results 0 and -1 also raise CCOMMAND_ERROR, but 2 does not, so callers have to
// check for it.
s32 KivraClient::send(u32 command, const void* payload, u32 payloadSize) {
    if (!mTransport.isConnected(0)) {
        report(CCOMMAND_ERROR);
        return -1;
    }
    const u8* record = static_cast<const u8*>(payload);
    s32 result = 0;
    {
        port::ScopedLock lock(mSendLock);
        const s64 length = localCommandPayloadLength(command, record, payloadSize);
        // The pipe takes a message whole or not at all: a longer one would end the writer.
        const u32 bound = mTransport.maxMessageBytes(0);
        // The negative length is ruled out before the cast, which would turn it into a huge
        // number. The sum is made in 64 bits so that adding the header cannot wrap.
        if (length >= 0 && static_cast<u64>(length) + kServiceFrameHeader <= bound) {
            if (isCardCommand(command)) {
                // The two takeover requests hold the id to remember in their second id field, one
                // id length into the record; the other card commands have it at the start.
                const u32 at = command == LCOMMAND_CARD_TAKEOVER_REQUEST ||
                                       command == LCOMMAND_CARD_FORCE_TAKEOVER_REQUEST
                                   ? kCardIdLength
                                   : 0;
                port::ScopedLock idLock(mCardIdLock);
                std::memcpy(mLastCardId, record + at, kCardIdLength);
            }
            result = sendFrame(makeServiceFrame(command, record, static_cast<u32>(length)));
        } else if (length >= 0) {
            PORT_LOG_WARNING("kivra", "command %u of %lld bytes is longer than the pipe takes", command,
                             static_cast<long long>(length));
        }
    }
    // Reported after the block has released mSendLock, so the callback does not run with that lock
    // held.
    if (result == 0)
        report(CCOMMAND_ERROR);
    return result;
}

// Allows one card command at a time: cardBusy goes from 0 to 1 here and back to 0 when a card
// reply is decoded or the connection is forgotten. A refused command gives 2, the same value
// send() gives for a frame the queue did not take.
s32 KivraClient::sendCardCommand(u32 command, const void* payload, u32 payloadSize) {
    const u32 now = port::millisecondTime();
    u32 expected = 0;
    if (!mReplies.cardBusy.compare_exchange_strong(expected, 1)) {
        // A reply that never came holds the guard only so long.
        if (now - mCardBusySince.load() <= kCardBusyReleaseMs)
            return 2;
        PORT_LOG_WARNING("kivra", "no card reply for %u ms: the card guard is released", kCardBusyReleaseMs);
    }
    // The guard and its time are set before sending, because the reply may be decoded on the
    // dispatch thread before send() returns. Setting the guard afterwards would leave it held with
    // no reply to come.
    mCardBusySince = now;
    s32 result = send(command, payload, payloadSize);
    // Nothing went out: nothing will answer.
    if (result != 1)
        mReplies.cardBusy = 0;
    return result;
}

// Codes are reset once their event has been reported, so for most events this is useful inside the
// callback and gives 0 later.
u32 KivraClient::statusCode(s32 kind) const {
    switch (kind) {
    case 0:
    case 1:
        return mReplies.networkStatusCode.load();
    case 2:
        return mReplies.cardResult;
    case 3:
        return mReplies.rankingCode;
    case 4:
        return mReplies.systemStatusCode;
    default:
        return 0;
    }
}

// The pointer leads into the stored string and holds until that slot's text changes; copy the text
// to keep it beyond the callback.
const char* KivraClient::statusText(s32 kind) const {
    switch (kind) {
    case 0:
    case 1:
        return mReplies.statusTexts[0].c_str();
    case 2:
        return mReplies.statusTexts[1].c_str();
    case 3:
        return mReplies.statusTexts[2].c_str();
    case 4:
        return mReplies.statusTexts[3].c_str();
    default:
        return "";
    }
}

// Returns a buffer of the client that the next call overwrites. The lock covers the copying, not
// the caller's later reading.
const char* KivraClient::lastCardId() {
    port::ScopedLock lock(mCardIdLock);
    std::memcpy(mLastCardIdCopy, mLastCardId, kCardIdLength);
    mLastCardIdCopy[kCardIdLength] = 0;
    return mLastCardIdCopy;
}

// Also frees the card guard: a reply lost with the connection would otherwise block card commands
// until kCardBusyReleaseMs had passed.
void KivraClient::forgetConnection() {
    mReplies.authenticated = 0;
    mReplies.shopWord = 0;
    mReplies.cardBusy = 0;
}

// Stores one message's fields in mReplies and gives the event to report, or CCOMMAND_NONE for a
// message to drop without a report. The size is compared with the header first, so the subtraction
// after it cannot wrap.
s32 KivraClient::decodeMessage(const u8* message, u32 size) {
    if (!message || size < kServiceFrameHeader || readU32(message + 4) != size - kServiceFrameHeader)
        return CCOMMAND_NONE;
    const u32 type = readU32(message);
    const u8* p = message + kServiceFrameHeader;
    const u32 length = size - kServiceFrameHeader;
    if (!isServiceMessage(type)) {
        PORT_LOG_WARNING("kivra", "message type %u is not one of the service's", type);
        return CCOMMAND_ERROR;
    }
    // The reads below use fixed offsets and lengths taken from the message without checking them
    // again, so a new message type needs its rule in this check as well.
    if (!serviceMessageFits(type, p, length)) {
        PORT_LOG_WARNING("kivra", "message %u of %u bytes does not hold its fields; dropped", type, length);
        return CCOMMAND_NONE;
    }
    KivraReplies& r = mReplies;
    if (isCardReply(type)) {
        // Freed before the event is reported, so the callback can already send the next card
        // command.
        r.cardBusy = 0;
        r.cardResult = readU32(p);
        r.cardValue1 = readU32(p + 4);
        r.cardValue2 = readU32(p + 8);
        r.cardDataLength = readU32(p + 12);
        r.cardData = ownedCopy(p + 16, r.cardDataLength);
        setStatus(1, 2, r.cardResult);
        return eventOfServiceMessage(type);
    }
    switch (type) {
    case SCOMMAND_NW_ERROR:
    case SCOMMAND_CERT_ERROR: {
        // Done before the report, so the callback is told that the client is no longer
        // authenticated.
        forgetConnection();
        const u32 code = readU32(p);
        r.networkStatusCode = code;
        // Outlives the reset after the event, unlike the code itself; a recovery notice, a
        // disconnect, another error code or a lost link sets it back to 0.
        r.inMaintenance = code == kKivraMaintenanceTime ? 1 : 0;
        setStatus(0, type == SCOMMAND_NW_ERROR ? 0 : 1, code);
        break;
    }
    case SCOMMAND_NWRECOVER_NOTICE:
        r.inMaintenance = 0;
        break;
    case SCOMMAND_SOON_MAINTENANCE_NOTICE:
        for (u32 i = 0; i < 5; ++i)
            r.maintenanceNotice[i] = readU32(p + 4 * i);
        break;
    case SCOMMAND_LINKLOCAL_MODE_NOTICE:
    case SCOMMAND_DISCONNECT_REPLY:
        forgetConnection();
        r.inMaintenance = 0;
        break;
    case SCOMMAND_CERT_INIT_NOTICE: {
        {
            // Held for the copies because other threads may read the certificate data;
            // resetReply() takes the same lock to clear it.
            port::ScopedLock hold(r.certificateLock);
            std::memcpy(r.certificateInfo, p, kCertificateInfoSize);
            r.newsBlock = ownedCopy(p + kCertificateInfoSize, kNewsBlockSize);
            r.certificateText = ownedCopy(p + 1156, readU32(p + 1152));
        }
        // The payload's first word is read twice: here as a number and above as the start of
        // certificateInfo.
        r.shopWord = readU32(p);
        r.newsValid = 1;
        r.authenticated = 1;
        break;
    }
    case SCOMMAND_CERT_REGULAR_NOTICE: {
        {
            port::ScopedLock hold(r.certificateLock);
            std::memcpy(r.certificateInfo, p, kCertificateInfoSize);
        }
        r.shopWord = readU32(p);
        r.authenticated = 1;
        break;
    }
    case SCOMMAND_EFFECTIVE_EVENT_NOTICE:
    case SCOMMAND_INEFFECTIVE_EVENT_NOTICE: {
        const u32 n = readU32(p);
        r.eventList = ownedCopy(p + 4, n);
        // Whole records are counted and a partial one at the end is ignored. An empty list gives
        // 0, which differs from the -1 that resetReply() leaves for no list.
        r.eventCount = static_cast<s32>(n / kEventRecordSize);
        break;
    }
    case SCOMMAND_RANKING_DATA_REPLY:
        r.rankingCode = readU32(p);
        r.rankingLength = readU32(p + 4);
        r.rankingData.clear();
        if (r.rankingLength != 0)
            r.rankingData = ownedCopy(p + 8, r.rankingLength);
        setStatus(2, 3, r.rankingCode);
        break;
    case SCOMMAND_LOCALNW_INFO_NOTICE: {
        const u32 n = readU32(p + 4);
        r.localNetworkList = ownedCopy(p + 8, n);
        r.localNetworkCount = static_cast<s32>(n / kLocalNetworkRecordSize);
        break;
    }
    case SCOMMAND_GLOBALADDR_REPLY:
        r.globalAddressValid = readU32(p);
        r.globalAddressValue = readU32(p + 4);
        copyBoundedText(r.globalAddressText, sizeof(r.globalAddressText), p + 8, length - 8);
        break;
    case SCOMMAND_ECHO_REPLY:
        std::memcpy(r.echoReply, p, kEchoReplySize);
        break;
    case SCOMMAND_ADAPTER_INFO_REPLY:
        std::memcpy(r.adapterInfo, p, kAdapterInfoSize);
        break;
    case SCOMMAND_SERVICE_VERSION_REPLY:
        std::memset(r.serviceVersion, 0, sizeof(r.serviceVersion));
        std::memcpy(r.serviceVersion, p, 32);
        r.serviceVersionValue = readU32(p + 32);
        break;
    case SCOMMAND_HTTPACCESS_START:
        r.httpStartValue = readU32(p);
        break;
    case SCOMMAND_HTTPACCESS_REPLY:
        // The layout is 1028 bytes of text, then words at 1028, 1032, 1036 and 1040, the last
        // being the length of the body at 1044. The reply code is the second of these words.
        r.httpReplyCode = static_cast<s32>(readU32(p + 1032));
        copyBoundedText(r.httpReplyText, sizeof(r.httpReplyText), p, 1028);
        r.httpValueA = readU32(p + 1028);
        r.httpValueB = readU32(p + 1036);
        r.httpBodyLength = readU32(p + 1040);
        r.httpBody.clear();
        if (r.httpBodyLength != 0)
            r.httpBody = ownedCopy(p + 1044, r.httpBodyLength);
        break;
    case SCOMMAND_UPLOAD_CONFIG_REPLY:
        r.uploadResult = readU32(p);
        break;
    case SCOMMAND_INCOME_STATUS_REPLY:
        r.incomeStatus[0] = readU32(p);
        r.incomeStatus[1] = readU32(p + 4);
        break;
    case SCOMMAND_ROW_EVENTDATA_LIST_REPLY: {
        const u32 n = readU32(p);
        r.rowEventList = ownedCopy(p + 4, n);
        const u8* first = p + 4;
        // A list also counts as empty when three words of its first record are all zero. Testing n
        // < 24 first keeps those reads inside the list, as the last of them ends at byte 24.
        const bool empty =
            n < 24 || (readU32(first + 4) == 0 && readU32(first + 16) == 0 && readU32(first + 20) == 0);
        r.rowEventCount = empty ? 0 : static_cast<s32>(n / kRowEventRecordSize);
        break;
    }
    case SCOMMAND_SHOPPING_REPLY:
        r.shoppingResult = readU32(p);
        break;
    case SCOMMAND_FREE_TICKET_REPLY:
        r.freeTickets.clear();
        r.freeTicketCount = -1;
        // A zero first word leaves the count at -1, so the callback can tell it from a reply that
        // lists 0 tickets. The product below is made in 64 bits so that a large count cannot wrap.
        if (readU32(p) != 0) {
            const u32 count = readU32(p + 4);
            r.freeTickets = ownedCopy(p + 8, static_cast<u64>(count) * kFreeTicketRecordSize);
            r.freeTicketCount = static_cast<s32>(count);
        }
        break;
    default:
        break;
    }
    return eventOfServiceMessage(type);
}

// Clears what the event brought once the callback has returned. A new reply field needs its line
// here too, or its old value stays visible after the event.
void KivraClient::resetReply(s32 event) {
    KivraReplies& r = mReplies;
    switch (event) {
    case CCOMMAND_CERT_INIT: {
        port::ScopedLock hold(r.certificateLock);
        std::memset(r.certificateInfo, 0, sizeof(r.certificateInfo));
        r.newsBlock.clear();
        r.certificateText.clear();
        // Last: a reader polling the flag sees the rest cleared with it.
        r.newsValid = -1;
        break;
    }
    // The regular notice brings no news or certificate text, so those and newsValid are left
    // alone.
    case CCOMMAND_CERT_REGULAR: {
        port::ScopedLock hold(r.certificateLock);
        std::memset(r.certificateInfo, 0, sizeof(r.certificateInfo));
        break;
    }
    case CCOMMAND_NW_ERROR:
    case CCOMMAND_CERT_ERROR:
        r.networkStatusCode = 0;
        clearStatus(0);
        break;
    case CCOMMAND_CARD_SELECT:
    case CCOMMAND_CARD_INSERT:
    case CCOMMAND_CARD_UPDATE:
    case CCOMMAND_CARD_TAKEOVER:
    case CCOMMAND_CARD_DECREASE:
    case CCOMMAND_CARD_REISSUE_TEST:
    case CCOMMAND_CARD_REISSUE:
    case CCOMMAND_CARD_BUYS_ITEM:
    case CCOMMAND_CARD_PLAYED_LIST:
        r.cardData.clear();
        // cardBusy is left out on purpose: decoding has already freed it, and the callback may
        // have sent a new card command that holds it now.
        r.cardResult = r.cardValue1 = r.cardValue2 = r.cardDataLength = 0;
        clearStatus(1);
        break;
    case CCOMMAND_SERVICE_VERSION:
        std::memset(r.serviceVersion, 0, sizeof(r.serviceVersion));
        break;
    case CCOMMAND_RANKING_DATA:
        r.rankingData.clear();
        r.rankingCode = r.rankingLength = 0;
        clearStatus(2);
        break;
    case CCOMMAND_LOCALNW_INFO_NOTICE:
        r.localNetworkList.clear();
        r.localNetworkCount = -1;
        break;
    case CCOMMAND_GLOBALADDR:
        r.globalAddressValid = r.globalAddressValue = 0;
        std::memset(r.globalAddressText, 0, sizeof(r.globalAddressText));
        break;
    case CCOMMAND_ECHO:
        std::memset(r.echoReply, 0, sizeof(r.echoReply));
        break;
    case CCOMMAND_SOON_MAINTENANCE:
        std::memset(r.maintenanceNotice, 0, sizeof(r.maintenanceNotice));
        break;
    case CCOMMAND_ADAPTER_INFO:
        std::memset(r.adapterInfo, 0, sizeof(r.adapterInfo));
        break;
    case CCOMMAND_EFFECTIVE_EVENT:
    case CCOMMAND_INEFFECTIVE_EVENT:
        r.eventList.clear();
        r.eventCount = -1;
        break;
    case CCOMMAND_HTTPACCESS_START:
        r.httpStartValue = 0;
        break;
    case CCOMMAND_HTTPACCESS:
        r.httpBody.clear();
        r.httpReplyCode = -1;
        std::memset(r.httpReplyText, 0, sizeof(r.httpReplyText));
        r.httpValueA = r.httpValueB = r.httpBodyLength = 0;
        break;
    case CCOMMAND_UPLOAD_CONFIG:
        r.uploadResult = 0;
        break;
    case CCOMMAND_INCOME_STATUS:
        r.incomeStatus[0] = r.incomeStatus[1] = 0;
        break;
    case CCOMMAND_ROW_EVENTDATA_LIST:
        r.rowEventList.clear();
        r.rowEventCount = 0;
        break;
    case CCOMMAND_SHOPPING:
        r.shoppingResult = 0;
        break;
    case CCOMMAND_FREE_TICKET:
        r.freeTickets.clear();
        r.freeTicketCount = -1;
        break;
    case CCOMMAND_NWRECOVER:
    case CCOMMAND_DISCONNECT:
    case CCOMMAND_LINKLOCAL_MODE:
    case CCOMMAND_LINKUP:
    case CCOMMAND_CLIENT_START:
    case CCOMMAND_CLIENT_END:
    case CCOMMAND_LOCALNW_INFO:
    case CCOMMAND_CONNECT:
    case CCOMMAND_GAME_STATUS:
    case CCOMMAND_DHCP_RENEW_START:
    case CCOMMAND_DHCP_COMPLETE:
    case CCOMMAND_SET_INCOME_MODE:
    case CCOMMAND_DESTROY_MY_SERVICE:
    case CCOMMAND_GAMESTATUS_RESET:
    case CCOMMAND_ERROR:
        r.systemStatusCode = 0;
        clearStatus(3);
        break;
    default:
        break;
    }
}

// Handles at most one message, holding the receive lock from the peek to the removal, so the bytes
// stay in place during the callback and the message removed is the one that was read. A slow
// callback keeps others waiting for that lock.
void KivraClient::dispatchOne() {
    port::ScopedLock lock(mTransport.receiveLock());
    u32 size = 0;
    const u8* message = mTransport.receiveQueue().peekBack(&size);
    if (!message)
        return;
    if (mTransport.isConnected(0)) {
        const s32 event = decodeMessage(message, size);
        if (event != CCOMMAND_NONE) {
            report(event);
            // Both events are reported before the reset, so the second callback still finds the
            // news that came with the certificate.
            if (event == CCOMMAND_CERT_INIT)
                report(CCOMMAND_NEWSDOWN);
            resetReply(event);
        }
    }
    // Reached for dropped messages too, and without a connection the message is removed undecoded;
    // otherwise it would stay at the end of the queue and be read again.
    mTransport.receiveQueue().takeBack();
}

u32 KivraClient::dispatchMain(void* param) {
    KivraClient& self = *static_cast<KivraClient*>(param);
    while (!self.mStopDispatch) {
        self.dispatchOne();
        // The lock is free during this pause, which lets other threads have the queue; it also
        // limits dispatching to one message per millisecond at best.
        port::sleepMs(1);
    }
    return 0;
}

void KivraClient::onLinkLost(u32, u32 lastError, void* user) {
    KivraClient& self = *static_cast<KivraClient*>(user);
    // A close of our own leaves no error; a service that went does.
    if (lastError != 0 && !self.mLossLogged.exchange(true))
        PORT_LOG_WARNING("kivra", "the network service's pipe was lost (error %u): the service is offline",
                         lastError);
    // The dispatch thread reads the status texts under this lock.
    port::ScopedLock lock(self.mTransport.receiveLock());
    self.forgetConnection();
    self.mReplies.inMaintenance = 0;
    // No resetReply() follows the report below, so this code and its text stay readable after the
    // callback until a later network or certificate error replaces and clears them.
    self.mReplies.networkStatusCode = kKivraNotInitialised;
    self.setStatus(0, 0, kKivraNotInitialised);
    self.report(CCOMMAND_NW_ERROR);
}
