// Request texts of the server-data controllers, read back with an XML document of the test's own,
// and the parsing of replies.

#include "platform/arcade/vkt_server_data.h"

#include "port/xml/xml_document.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace VKT;

const char kVktCardId[] = "0123456789ABCDEF";

// The XML declaration at the front is 38 characters long, a number the refusal test further down
// relies on to cut it off.
std::string reply(const std::string& element, const std::string& children) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><root><" + element + ">" + children + "</" + element +
           "></root>";
}

// The value goes in without escaping, so a test can place an entity reference such as "&n;" in it.
std::string el(const std::string& name, const std::string& value) {
    return "<" + name + ">" + value + "</" + name + ">";
}

// Requests are loaded into a real document and asked by path, so the tests depend on names, order
// and content but not on how the text is laid out. Loading another request replaces the one
// before, which lets a test read several in turn.
class VktRequestTest : public ::testing::Test {
protected:
    // Loads the request text into the test's own document.
    void read(const std::optional<std::string>& text) {
        ASSERT_TRUE(text.has_value());
        // The declaration must stand at the very start and occur once; a second one would mean
        // that a complete document had been pasted into another.
        EXPECT_EQ(text->rfind("<?xml", 0), 0u) << *text;
        EXPECT_EQ(text->find("<?xml", 1), std::string::npos) << *text;
        ASSERT_TRUE(mRead->load(*text)) << *text;
    }
    std::string at(const std::string& path) {
        // A missing element reads as "(none)", so a wrong path shows clearly in a failed
        // comparison.
        return mRead->textOf(mRead->selectNode(path)).value_or("(none)");
    }
    int children(const std::string& path) {
        int n = 0;
        // Positions in a path start at 1, so the count is the last position that still finds an
        // element, and 0 when the parent is missing or has no child elements.
        while (mRead->selectNode(path + "/*[" + std::to_string(n + 1) + "]"))
            ++n;
        return n;
    }
    // The element at `path` has the name.
    bool named(const std::string& path, const std::string& name) {
        return mRead->selectNode(path + "[self::" + name + "]") != nullptr;
    }
    std::unique_ptr<port::XmlDocument> mRead = port::createXmlDocument();
};

TEST_F(VktRequestTest, ASessionRequestCarriesTheInfoAndThePlayer) {
    CInfo info;
    info.setCardId(kVktCardId);
    info.setShopId(12);
    info.setGameId(7);
    info.setShopName("\x83\x65\x83\x58\x83\x67"); // "テスト" in the system code page
    info.setMacAddress("00:11:22:33:44:55");
    std::unique_ptr<CSessionController> controller = newSessionController(kVktCardId, &info);
    read(controller->makeSessionRequest(3));
    EXPECT_EQ(children("/root"), 2);
    // Five fields are set above, yet eight elements are expected: fields left unset are written
    // too, so the form of the request does not depend on what is known.
    EXPECT_EQ(children("/root/info"), 8);
    EXPECT_EQ(at("/root/info/tenpo_id"), "12");
    EXPECT_EQ(at("/root/info/game_id"), "7");
    EXPECT_EQ(at("/root/info/card_id"), kVktCardId);
    EXPECT_EQ(at("/root/info/tenpo_name"), "\xE3\x83\x86\xE3\x82\xB9\xE3\x83\x88"); // UTF-8 on the wire
    EXPECT_TRUE(named("/root/info/*[8]", "game_id"));
    EXPECT_EQ(children("/root/data"), 1);
    EXPECT_EQ(at("/root/data/player_id"), "3");

    // Without a model there is no info element.
    read(newSessionController(kVktCardId, nullptr)->makeSessionRequest(1));
    EXPECT_EQ(children("/root"), 1);
}

TEST_F(VktRequestTest, CardAndDetailRequestsHoldTheirFieldsInOrder) {
    std::unique_ptr<CCardController> cards = newCardController(kVktCardId, nullptr);
    read(cards->makeRequest());
    EXPECT_EQ(children("/root/data"), 0);

    CCard card;
    // The "<" has to be escaped in the request. Written as it is, it would break the document, and
    // the load in read() would fail.
    card.setPlayerName("a<b");
    card.score = -5;
    // The value is above 2147483647, so writing it as a signed number would give a negative text.
    // Columns count from 0 in the record and from 1 on the wire, so index 2 becomes fcol3.
    card.freeColumns[2] = 4000000000u;
    read(cards->makeCardRequest(&card));
    EXPECT_EQ(at("/root/data/player_name"), "a<b");
    EXPECT_EQ(at("/root/data/score_i1"), "-5");
    EXPECT_EQ(at("/root/data/fcol3"), "4000000000");
    EXPECT_TRUE(named("/root/data/*[1]", "player_name"));
    EXPECT_EQ(children("/root/data"), 6);

    std::unique_ptr<CCardDetailController> details = newCardDetailController(kVktCardId, nullptr);
    read(details->makePcolRequest(100, 0, 0));
    EXPECT_EQ(at("/root/data/pcol1"), "100");
    EXPECT_EQ(children("/root/data"), 3);
    // The controller's first data builder gives the last parameter columns.
    read(details->makeRequest());
    EXPECT_EQ(at("/root/data/pcol1"), "100");

    CCardDetail detail;
    detail.parameterColumns[0] = 2;
    // This is minus 2 to the power of 32, whose low 32 bits are all zero: a field handled as 32
    // bits would be sent as 0.
    detail.bigScore = -4294967296LL;
    detail.unsignedScores[5] = 6;
    read(details->makeDetailRequest(&detail));
    EXPECT_EQ(children("/root/data"), 14);
    EXPECT_EQ(at("/root/data/score_bi1"), "-4294967296");
    EXPECT_EQ(at("/root/data/score_ui6"), "6");
    EXPECT_TRUE(named("/root/data/*[14]", "fcol3"));
}

TEST(VktReplies, RecordsAreFilledCutAndReadAsNumbers) {
    std::unique_ptr<CCardDetailController> details = newCardDetailController(kVktCardId, nullptr);
    // The values test the edges of number reading. 4294967297 is 2 to the power of 32 plus 1 and
    // keeps its low 32 bits in a 32-bit column, giving 1, while the 64-bit score keeps 4294967296
    // whole. "12x" is read up to the first character that is no digit, and a missing element
    // leaves 0.
    std::unique_ptr<CCardDetail> detail = details->parseCardDetail(reply(
        "card_detail", el("card_id", kVktCardId) + el("score_bi1", "4294967296") + el("fcol1", "4294967297") +
                           el("score_i1", "-3") + el("last_play_tenpo_id", "-9") + el("score_ui6", "12x")));
    ASSERT_TRUE(detail);
    EXPECT_STREQ(detail->cardId, kVktCardId);
    EXPECT_EQ(detail->bigScore, 4294967296LL);
    EXPECT_EQ(detail->freeColumns[0], 1u);
    EXPECT_EQ(detail->score, -3);
    EXPECT_EQ(detail->lastShopId, -9);
    EXPECT_EQ(detail->unsignedScores[5], 12u);
    EXPECT_EQ(detail->parameterColumns[0], 0u); // missing

    std::unique_ptr<CCardController> cards = newCardController(kVktCardId, nullptr);
    // Both texts are longer than their fields: the card id has 19 characters and keeps 16, the
    // name has 40 and keeps 32.
    std::unique_ptr<CCard> card =
        cards->parseCard(reply("card", el("card_id", std::string(kVktCardId) + "XYZ") +
                                           el("player_name", std::string(40, 'n')) + el("score_i1", "77")));
    // Building a string from the field also shows that a name cut to full length still ends with a
    // zero; without it, the comparison would run on into the bytes behind.
    EXPECT_EQ(std::string(card->playerName), std::string(32, 'n'));
    EXPECT_STREQ(card->cardId, kVktCardId);
    EXPECT_EQ(card->score, 77);
    // UTF-8 on the wire, the system code page in the record.
    card = cards->parseCard(reply("card", el("player_name", "\xE3\x83\x86\xE3\x82\xB9\xE3\x83\x88")));
    EXPECT_STREQ(card->playerName, "\x83\x65\x83\x58\x83\x67");
}

TEST(VktReplies, SessionsAreValidOnlyWithTheirIdentifyingFields) {
    std::unique_ptr<CSessionController> sessions = newSessionController(kVktCardId, nullptr);
    // These three fields alone do not make a session valid. It also needs an expiry that is
    // present and not 0, as the last two replies show.
    const std::string full = el("card_id", kVktCardId) + el("mac_addr", "m") + el("session_id", "s");
    std::unique_ptr<CSession> session =
        sessions->parseReply(reply("session", full + el("expires", "60") + el("player_id", "2")));
    EXPECT_TRUE(session->isValid());
    EXPECT_EQ(session->playerId, 2u);
    EXPECT_FALSE(sessions->parseReply(reply("session", full))->isValid());
    EXPECT_FALSE(sessions->parseReply(reply("session", full + el("expires", "0")))->isValid());
}

TEST(VktReplies, ATextThatIsRefusedGivesAnEmptyRecord) {
    std::unique_ptr<CCardController> cards = newCardController(kVktCardId, nullptr);
    // A document type has to come before the root element and after any declaration, so the first
    // 38 characters of the reply are dropped. The card id is reachable only by expanding the
    // entity, so finding it in the record would mean that the document type had been processed.
    const std::string withDoctype = "<!DOCTYPE root [<!ENTITY n \"" + std::string(kVktCardId) + "\">]>" +
                                    reply("card", el("card_id", "&n;")).substr(38);
    // The status alone has 1048576 characters, so the text as a whole is larger than 1 MiB. The
    // card id stands before it and would be found if the reply were read in part.
    const std::string overLimit =
        reply("card", el("card_id", kVktCardId) + el("achieve_status", std::string(1 << 20, 'a')));
    const std::string notXml = "card_id=" + std::string(kVktCardId);
    // This one is well-formed XML, but its card id sits under a session and not under a card, so
    // it must not be picked up by name alone.
    const std::string wrongPath = "<root><session>" + el("card_id", kVktCardId) + "</session></root>";
    // Pointers spare a copy of the text of more than 1 MiB.
    for (const std::string* text : {&withDoctype, &overLimit, &notXml, &wrongPath}) {
        std::unique_ptr<CCard> card = cards->parseCard(*text);
        // A refused reply still gives a record, so callers tell it by the empty card id and not by
        // a null pointer.
        ASSERT_TRUE(card);
        EXPECT_STREQ(card->cardId, "") << text->substr(0, 60);
        EXPECT_STREQ(card->playerName, "");
    }
}

} // namespace
