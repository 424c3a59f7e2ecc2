// Frames of the network-service pipe: command payload lengths and the decoding of messages,
// on a client that is not connected.

#include "platform/arcade/kivra_client.h"
#include "platform/arcade/kivra_protocol.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

std::vector<u8> frameOfWords(u32 type, std::vector<u32> words, u32 extraBytes = 0) {
    std::vector<u8> payload(words.size() * 4 + extraBytes, 0);
    for (size_t i = 0; i < words.size(); ++i)
        writeU32(payload.data() + 4 * i, words[i]);
    return makeServiceFrame(type, payload.data(), static_cast<u32>(payload.size()));
}

TEST(KivraProtocol, CommandPayloadLengthsFollowTheirLengthFields) {
    // A game status without text: length 0 and three bytes of 0.
    std::vector<u8> gameStatus(7, 0);
    EXPECT_EQ(localCommandPayloadLength(LCOMMAND_GAME_START_REQUEST, gameStatus.data(), 7), 7);

    // A card select with a 5-character text: text length 6, 24 + 6 + 3 bytes.
    std::vector<u8> select(33, 0);
    writeU32(select.data() + 20, 6);
    EXPECT_EQ(localCommandPayloadLength(LCOMMAND_CARD_SELECT_REQUEST, select.data(), 33), 33);
    // The same length field with a record one byte short is refused, not read past.
    EXPECT_EQ(localCommandPayloadLength(LCOMMAND_CARD_SELECT_REQUEST, select.data(), 32), -2);
    writeU32(select.data() + 20, 0xFFFFFFF0u);
    EXPECT_EQ(localCommandPayloadLength(LCOMMAND_CARD_SELECT_REQUEST, select.data(), 33), -2);

    struct Case {
        u32 command;
        u32 recordSize;
        s64 expected;
    };
    std::vector<u8> record(4200, 0);
    const Case cases[] = {
        {LCOMMAND_CLIENT_START, 300, 300},
        {LCOMMAND_CONNECT_REQUEST, 0, 0},
        {LCOMMAND_CLIENT_END, 0, 0},
        {LCOMMAND_CARD_BUYS_ITEM_REQUEST, 1059, 1059},
        {LCOMMAND_CARD_TAKEOVER_REQUEST, 36, 36},
        {LCOMMAND_HTTPACCESS_GET_REQUEST, 2132, 2132},
        {LCOMMAND_HTTPACCESS_POST_REQUEST, 3163, 3163}, // body length 0: 3161 + 2
        {LCOMMAND_HTTPACCESS_POST_EX_REQUEST, 4191, 4191},
        {LCOMMAND_FREE_TICKET_REQUEST, 4, 4},
        {LCOMMAND_CLIENT_START, 299, -2}, // short record
        {0, 0, -1},
        {41, 4, -1},
        {254, 0, -1},
        {256, 0, -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(localCommandPayloadLength(c.command, record.data(), c.recordSize), c.expected) << c.command;
    EXPECT_EQ(localCommandPayloadLength(LCOMMAND_ECHO_REQUEST, nullptr, 0), -2);
}

class KivraDecodeTest : public ::testing::Test {
protected:
    s32 decode(const std::vector<u8>& frame) {
        return mClient.decodeMessage(frame.data(), static_cast<u32>(frame.size()));
    }
    KivraClient mClient{nullptr};
};

TEST_F(KivraDecodeTest, MalformedAndShortMessagesDropWithoutEvent) {
    // A length field of 100 with 99 payload bytes.
    std::vector<u8> lying = makeServiceFrame(SCOMMAND_SHOPPING_REPLY, std::vector<u8>(99, 1).data(), 99);
    writeU32(lying.data() + 4, 100);
    EXPECT_EQ(decode(lying), CCOMMAND_NONE);
    EXPECT_EQ(decode(std::vector<u8>{1, 2, 3}), CCOMMAND_NONE);

    struct Case {
        const char* what;
        std::vector<u8> frame;
    };
    const Case cases[] = {
        {"257 without its code", frameOfWords(SCOMMAND_NW_ERROR, {}, 3)},
        {"260 short", frameOfWords(SCOMMAND_SOON_MAINTENANCE_NOTICE, {1, 0, 0, 0})},
        {"263 text past the end",
         [] {
             std::vector<u8> p(1156 + 10, 0);
             writeU32(p.data() + 1152, 11);
             return makeServiceFrame(SCOMMAND_CERT_INIT_NOTICE, p.data(), static_cast<u32>(p.size()));
         }()},
        {"263 without its length", frameOfWords(SCOMMAND_CERT_INIT_NOTICE, {}, 1150)},
        {"264 short", frameOfWords(SCOMMAND_CERT_REGULAR_NOTICE, {}, 119)},
        {"265 list past the end", frameOfWords(SCOMMAND_EFFECTIVE_EVENT_NOTICE, {2057}, 2056)},
        {"266 without its length", frameOfWords(SCOMMAND_INEFFECTIVE_EVENT_NOTICE, {}, 3)},
        {"273 data past the end", frameOfWords(SCOMMAND_CARD_SELECT_REPLY, {1, 0, 0, 5}, 4)},
        {"279 short reply", frameOfWords(SCOMMAND_CARD_REISSUE_TEST_REPLY, {1, 0, 0})},
        {"282 data past the end", frameOfWords(SCOMMAND_RANKING_DATA_REPLY, {1, 0xFFFFFFFFu})},
        {"284 list past the end", frameOfWords(SCOMMAND_LOCALNW_INFO_NOTICE, {0, 72}, 71)},
        {"285 short", frameOfWords(SCOMMAND_GLOBALADDR_REPLY, {1})},
        {"286 short", frameOfWords(SCOMMAND_ECHO_REPLY, {}, 83)},
        {"287 short", frameOfWords(SCOMMAND_ADAPTER_INFO_REPLY, {}, 231)},
        {"288 short", frameOfWords(SCOMMAND_SERVICE_VERSION_REPLY, {}, 35)},
        {"290 body past the end",
         [] {
             std::vector<u8> p(1044 + 3, 0);
             writeU32(p.data() + 1040, 4);
             return makeServiceFrame(SCOMMAND_HTTPACCESS_REPLY, p.data(), static_cast<u32>(p.size()));
         }()},
        {"292 short", frameOfWords(SCOMMAND_INCOME_STATUS_REPLY, {1})},
        {"296 list past the end", frameOfWords(SCOMMAND_ROW_EVENTDATA_LIST_REPLY, {30}, 29)},
        {"298 tickets past the end", frameOfWords(SCOMMAND_FREE_TICKET_REPLY, {1, 2, 0, 5})},
        {"298 count that overflows", frameOfWords(SCOMMAND_FREE_TICKET_REPLY, {1, 0x20000000u})},
    };
    for (const Case& c : cases)
        EXPECT_EQ(decode(c.frame), CCOMMAND_NONE) << c.what;
    // Nothing was taken in.
    EXPECT_EQ(mClient.replies().eventCount, -1);
    EXPECT_EQ(mClient.replies().cardResult, 0u);
    EXPECT_EQ(mClient.replies().newsValid.load(), -1);
}

TEST_F(KivraDecodeTest, TypesGiveTheirEventsAndUnknownTypesAnError) {
    struct Case {
        u32 type;
        s32 event;
    };
    const Case cases[] = {
        {299, CCOMMAND_ERROR},
        {510, CCOMMAND_ERROR},
        {256, CCOMMAND_ERROR},
        {SCOMMAND_CLIENT_END, CCOMMAND_CLIENT_END},
        {SCOMMAND_NWRECOVER_NOTICE, CCOMMAND_NWRECOVER},
        {SCOMMAND_CONNECT_REPLY, CCOMMAND_CONNECT},
        {SCOMMAND_GAME_STATUS_REPLY, CCOMMAND_GAME_STATUS},
        {SCOMMAND_LOCALNW_INFO_REPLY, CCOMMAND_LOCALNW_INFO},
    };
    for (const Case& c : cases)
        EXPECT_EQ(decode(frameOfWords(c.type, {})), c.event) << c.type;
}

TEST_F(KivraDecodeTest, RepliesAreTakenInAndResetAfterTheirEvent) {
    // A free-ticket reply with result 0 leaves no list; with a list the first ticket counts.
    EXPECT_EQ(decode(frameOfWords(SCOMMAND_FREE_TICKET_REPLY, {0, 3})), CCOMMAND_FREE_TICKET);
    EXPECT_EQ(mClient.replies().freeTicketCount, -1);
    EXPECT_EQ(decode(frameOfWords(SCOMMAND_FREE_TICKET_REPLY, {1, 2, 0, 7, 0, 9})), CCOMMAND_FREE_TICKET);
    EXPECT_EQ(mClient.replies().freeTicketCount, 2);
    EXPECT_EQ(readU32(mClient.replies().freeTickets.data() + 4), 7u);
    mClient.resetReply(CCOMMAND_FREE_TICKET);
    EXPECT_EQ(mClient.replies().freeTicketCount, -1);

    // The global address text is read within its field and the payload, terminated or not.
    std::vector<u8> address(8 + 40, 'A');
    writeU32(address.data(), 1);
    EXPECT_EQ(decode(makeServiceFrame(SCOMMAND_GLOBALADDR_REPLY, address.data(), 48)), CCOMMAND_GLOBALADDR);
    EXPECT_EQ(std::string(mClient.replies().globalAddressText), std::string(31, 'A'));
    std::vector<u8> shortAddress(8 + 3, 'B');
    writeU32(shortAddress.data(), 1);
    EXPECT_EQ(decode(makeServiceFrame(SCOMMAND_GLOBALADDR_REPLY, shortAddress.data(), 11)),
              CCOMMAND_GLOBALADDR);
    EXPECT_EQ(std::string(mClient.replies().globalAddressText), "BBB");

    // A card reply clears card busy, keeps its data and names its result.
    mClient.replies().cardBusy = 1;
    std::vector<u8> card = frameOfWords(SCOMMAND_CARD_SELECT_REPLY, {23, 4, 5, 3}, 3);
    std::memcpy(card.data() + 8 + 16, "xyz", 3);
    EXPECT_EQ(decode(card), CCOMMAND_CARD_SELECT);
    EXPECT_EQ(mClient.replies().cardBusy.load(), 0u);
    EXPECT_EQ(mClient.replies().cardResult, 23u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(mClient.replies().cardData.data())), "xyz");
    EXPECT_NE(std::string(mClient.statusText(2)), "----");
    mClient.resetReply(CCOMMAND_CARD_SELECT);
    EXPECT_EQ(mClient.replies().cardResult, 0u);
    EXPECT_EQ(std::string(mClient.statusText(2)), "----");

    // A row-event list whose first record is empty counts as none.
    std::vector<u8> rows(4 + 2112, 0);
    writeU32(rows.data(), 2112);
    EXPECT_EQ(decode(makeServiceFrame(SCOMMAND_ROW_EVENTDATA_LIST_REPLY, rows.data(), 2116)),
              CCOMMAND_ROW_EVENTDATA_LIST);
    EXPECT_EQ(mClient.replies().rowEventCount, 0);
    writeU32(rows.data() + 4 + 16, 1);
    decode(makeServiceFrame(SCOMMAND_ROW_EVENTDATA_LIST_REPLY, rows.data(), 2116));
    EXPECT_EQ(mClient.replies().rowEventCount, 1);
}

} // namespace
