// The simulator's answers to card commands, as the client lays them out.

#include "tools/kivrasim/service_model.h"

#include "platform/arcade/kivra_protocol.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

using kivrasim::CardState;
using kivrasim::Frame;
using kivrasim::ServiceModel;

// Both ids are 16 characters because the helpers below copy exactly 16 bytes of id with no
// terminator; a shorter literal would be read past its end. Tests register kKnown in the model
// where a case needs it, and kStranger is never registered.
const char kKnown[] = "1111222233334444";
const char kStranger[] = "9999888877776666";

// A select: card id, value at 16, text length at 20, the text from 24.
Frame select(const char* id, u32 value, const std::string& text) {
    // The one byte past the text is its terminating zero, already set by the fill, and the length
    // at 20 counts it. An empty text therefore goes out as length 1 in a payload of 25 bytes.
    Frame payload(24 + text.size() + 1, 0);
    std::memcpy(payload.data(), id, 16);
    writeU32(payload.data() + 16, value);
    writeU32(payload.data() + 20, static_cast<u32>(text.size() + 1));
    std::memcpy(payload.data() + 24, text.data(), text.size());
    return makeServiceFrame(LCOMMAND_CARD_SELECT_REQUEST, payload.data(), static_cast<u32>(payload.size()));
}

// An insert or an update: card id, count at 16, flag at 20, value at 24, length at 28, data from 32.
Frame withData(u32 command, const char* id, u32 value, const std::string& data) {
    // Unlike a select, the data has no terminator and its length is exact: empty data gives length
    // 0 and a payload of 32 bytes. The flag at 20 is not written and stays zero from the fill.
    Frame payload(32 + data.size(), 0);
    std::memcpy(payload.data(), id, 16);
    writeU32(payload.data() + 16, command == LCOMMAND_CARD_INSERT_REQUEST ? 1 : 0);
    writeU32(payload.data() + 24, value);
    writeU32(payload.data() + 28, static_cast<u32>(data.size()));
    std::memcpy(payload.data() + 32, data.data(), data.size());
    return makeServiceFrame(command, payload.data(), static_cast<u32>(payload.size()));
}

struct Reply {
    u32 type = 0;
    u32 result = 0;
    std::string xml;
};

// Sends one frame and unpacks its single answer: the result is the first word of the payload, the
// text length is at 12 and the text starts at 16.
Reply ask(ServiceModel& model, const Frame& frame) {
    const std::vector<Frame> answers = model.answer(frame.data(), static_cast<u32>(frame.size()));
    EXPECT_EQ(answers.size(), 1u);
    Reply reply;
    // EXPECT_EQ records a failure but does not return, so this check keeps the reads below inside
    // the answer. The default Reply it hands back has result 0, which no case here expects, so the
    // caller's own check fails too.
    if (answers.size() != 1 || answers[0].size() < kServiceFrameHeader + 16)
        return reply;
    const u8* payload = answers[0].data() + kServiceFrameHeader;
    reply.type = readU32(answers[0].data());
    reply.result = readU32(payload);
    reply.xml.assign(reinterpret_cast<const char*>(payload + 16), readU32(payload + 12));
    return reply;
}

const std::string kDetailRequest = "<?xml version=\"1.0\"?><root><data><pcol1>2</pcol1></data></root>";
const std::string kSessionRequest =
    "<?xml version=\"1.0\"?><root><data><player_id>1</player_id></data></root>";

// Each case picks one path through a select. An unknown card gives 23 for value 259 but 1 for 402,
// so ending the sessions does not depend on the card. The values 258, 0 and 515 give 7 even though
// the card is known.
TEST(KivrasimServiceModel, ASelectAnswersOnlyTheValuesTheServiceKnows) {
    struct Case {
        const char* name;
        const char* id;
        u32 value;
        std::string text;
        u32 result;
        const char* inXml; // null: the reply carries no text
    } const cases[] = {
        {"the card", kKnown, 259, "", 1, "<player_name>PLAYER</player_name>"},
        {"a detail", kKnown, 260, kDetailRequest, 1, "<pcol1>2</pcol1>"},
        {"a session", kKnown, 401, kSessionRequest, 1, "<player_id>1</player_id>"},
        {"the sessions' end", kKnown, 402, kSessionRequest, 1, nullptr},
        {"the sessions' end of a card it does not know", kStranger, 402, kSessionRequest, 1, nullptr},
        {"a card it does not know", kStranger, 259, "", 23, nullptr},
        {"value 258", kKnown, 258, "", 7, nullptr},
        {"value 0", kKnown, 0, "", 7, nullptr},
        {"an insert's value", kKnown, 515, "", 7, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ServiceModel model;
        // A default card is Known and has no stored details, so the "a detail" case also shows
        // that asking for detail 2 succeeds when nothing is kept under that number.
        model.cards[kKnown] = {};
        const Reply reply = ask(model, select(c.id, c.value, c.text));
        EXPECT_EQ(reply.type, SCOMMAND_CARD_SELECT_REPLY);
        EXPECT_EQ(reply.result, c.result);
        if (c.inXml)
            EXPECT_NE(reply.xml.find(c.inXml), std::string::npos) << reply.xml;
        else
            EXPECT_EQ(reply.xml, "");
    }
}

// The two commands start from opposite states. An insert begins with no card, and `stored` means
// it is now registered; an update begins with a registered card, and `stored` means detail 3 is
// now kept. A refused value (result 7) must leave the model as it was.
TEST(KivrasimServiceModel, AnInsertAndAnUpdateTakeOnlyTheirOwnValues) {
    // The pcol1 of 3 becomes the key in the card's details, and score_i1 is kept under it as the
    // text "42", not as a number.
    const std::string detail = "<?xml version=\"1.0\"?><root><data><pcol1>3</pcol1><score_i1>42</score_i1>"
                               "</data></root>";
    struct Case {
        u32 command, value;
        u32 result;
        bool stored; // the card registered, or the detail kept
    } const cases[] = {
        {LCOMMAND_CARD_INSERT_REQUEST, 515, 1, true},  {LCOMMAND_CARD_INSERT_REQUEST, 514, 7, false},
        {LCOMMAND_CARD_INSERT_REQUEST, 259, 7, false}, {LCOMMAND_CARD_UPDATE_REQUEST, 772, 1, true},
        {LCOMMAND_CARD_UPDATE_REQUEST, 771, 7, false}, {LCOMMAND_CARD_UPDATE_REQUEST, 260, 7, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << std::hex << c.command << std::dec << " with " << c.value);
        ServiceModel model;
        const bool insert = c.command == LCOMMAND_CARD_INSERT_REQUEST;
        if (!insert)
            model.cards[kKnown] = {};
        const Reply reply = ask(model, withData(c.command, kKnown, c.value, insert ? "" : detail));
        EXPECT_EQ(reply.type, insert ? SCOMMAND_CARD_INSERT_REPLY : SCOMMAND_CARD_UPDATE_REPLY);
        EXPECT_EQ(reply.result, c.result);
        // The insert branch asks with count() because operator[] would add the missing card and
        // spoil the check. The update branch can use operator[], since the card was registered
        // before the request.
        if (insert) {
            EXPECT_EQ(model.cards.count(kKnown), c.stored ? 1u : 0u);
        } else {
            const auto& details = model.cards[kKnown].details;
            EXPECT_EQ(details.count(3), c.stored ? 1u : 0u);
            if (c.stored) {
                EXPECT_EQ(details.at(3).at("score_i1"), "42");
            }
        }
    }
}

// The card is in the table in every case, so the result comes from its state alone. Unknown gives
// the same 23 as a card that is not in the table.
TEST(KivrasimServiceModel, ACardTheServiceRefusesAnswersWithItsReason) {
    struct Case {
        CardState state;
        u32 result;
    } const cases[] = {{CardState::Known, 1},
                       {CardState::Unknown, 23},
                       {CardState::Reissued, 20},
                       {CardState::Disabled, 24}};
    for (const Case& c : cases) {
        ServiceModel model;
        model.cards[kKnown].state = c.state;
        EXPECT_EQ(ask(model, select(kKnown, 259, "")).result, c.result) << static_cast<int>(c.state);
    }
}

} // namespace
