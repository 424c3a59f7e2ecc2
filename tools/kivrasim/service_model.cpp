/*
 * Builds the service's answers to the client's frames from a shop record and a card table held in
 * memory. The way in is answer: it checks the frame's length field, picks a branch by command and
 * returns the frames to send, in order, or none for a frame that is malformed, too short or of an
 * unhandled command. Card selects, inserts and updates go on to cardCommand, which reads the
 * request's XML and replies with a result code, plus XML for a select that returns data. Nothing
 * here takes a lock: the caller must keep answer and edits of the cards apart.
 */
#include "tools/kivrasim/service_model.h"

#include "platform/arcade/kivra_protocol.h"
#include "port/xml/xml_document.h"

#include <cstring>

namespace kivrasim {
namespace {

// Copies at most field - 1 bytes and writes no terminator, so the payload must come in zero-filled
// and large enough. In a field of 19 bytes, a text of 30 is cut to 18 and the zero after it ends
// the string.
void putText(Frame& payload, u32 at, const std::string& text, u32 field) {
    std::memcpy(payload.data() + at, text.data(), std::min<size_t>(text.size(), field - 1));
}

Frame frameOf(u32 type, const Frame& payload) {
    return makeServiceFrame(type, payload.data(), static_cast<u32>(payload.size()));
}

// The text element's value under the request's data element; "" when missing.
std::string requestField(port::XmlDocument& request, const std::string& name) {
    return request.textOf(request.selectNode("/root/data/" + name)).value_or("");
}

std::string element(const std::string& name, const std::string& value) {
    return "<" + name + ">" + value + "</" + name + ">";
}

// The card result "the parameters are wrong".
constexpr u32 kParameterError = 7;

// The request values the service takes with each card command: an insert's registration, an
// update's detail, and a select's card, detail, session start and session end.
bool knownRequestValue(u32 command, u32 value) {
    if (command == LCOMMAND_CARD_INSERT_REQUEST)
        return value == 515;
    if (command == LCOMMAND_CARD_UPDATE_REQUEST)
        return value == 772;
    return value == 259 || value == 260 || value == 401 || value == 402;
}

// Used both to read an update and to write a detail reply, so a name added here goes both ways.
// pcol1 must stay in the list: an update takes its record number from it.
const char* const kDetailFields[] = {"pcol1",     "pcol2",     "pcol3",     "score_i1",  "score_ui1",
                                     "score_ui2", "score_ui3", "score_ui4", "score_ui5", "score_ui6",
                                     "score_bi1", "fcol1",     "fcol2",     "fcol3"};

} // namespace

// Each word takes 4 bytes: {1, 0} gives a payload of 8 bytes, and {} a frame that is only a
// header.
Frame ServiceModel::notice(u32 type, const std::vector<u32>& words) const {
    Frame payload(words.size() * 4);
    for (size_t i = 0; i < words.size(); ++i)
        writeU32(payload.data() + 4 * i, words[i]);
    return frameOf(type, payload);
}

Frame ServiceModel::certificateNotice() const {
    const std::string text = "card_id=" + shop.cardId;
    // The text is sent with its terminating zero, and the length word at 1152 counts it. A
    // shop.cardId of 16 characters gives 8 + 16 + 1 = 25 there and a payload of 1181 bytes.
    Frame payload(1156 + text.size() + 1, 0);
    writeU32(payload.data(), shop.id);
    putText(payload, 4, shop.name, 97);
    putText(payload, 101, shop.prefecture, 19);
    putText(payload, 120, "news of the day", kNewsBlockSize);
    writeU32(payload.data() + 1152, static_cast<u32>(text.size() + 1));
    std::memcpy(payload.data() + 1156, text.c_str(), text.size() + 1);
    return frameOf(SCOMMAND_CERT_INIT_NOTICE, payload);
}

// Bytes 4 to 11 stay zero. The length at 12 leaves out the zero byte that follows the text, unlike
// the certificate notice; an empty xml still makes a payload of 17 bytes, with length 0.
Frame ServiceModel::cardReply(u32 type, u32 result, const std::string& xml) const {
    Frame payload(16 + xml.size() + 1, 0);
    writeU32(payload.data(), result);
    writeU32(payload.data() + 12, static_cast<u32>(xml.size()));
    std::memcpy(payload.data() + 16, xml.data(), xml.size());
    return frameOf(type, payload);
}

std::string ServiceModel::detailXml(const std::string& id, Card& card, u32 number) const {
    std::string xml =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><root><card_detail>" + element("card_id", id);
    auto stored = card.details.find(number);
    // A number with no stored record reads as a fresh one: pcol1 is the number and the other
    // fields are 0. A stored record holds every name of the list, so a field its update left out
    // comes back empty, not as 0.
    for (const char* field : kDetailFields) {
        std::string value = std::string(field) == "pcol1" ? std::to_string(number) : "0";
        if (stored != card.details.end() && stored->second.count(field))
            value = stored->second.at(field);
        xml += element(field, value);
    }
    xml += element("last_play_tenpo_id", std::to_string(shop.id));
    return xml + "</card_detail></root>";
}

// The caller must have checked that the payload holds the fixed part, 24 bytes for a select and 32
// for the others. The request value is judged first, then whether the card exists, then its state.
Frame ServiceModel::cardCommand(u32 command, const u8* payload, u32 length) {
    const std::string id(reinterpret_cast<const char*>(payload), kCardIdLength);
    const u32 value = readU32(payload + (command == LCOMMAND_CARD_SELECT_REQUEST ? 16 : 24));
    // The request text: a select's text, an insert's or update's data.
    const u32 textAt = command == LCOMMAND_CARD_SELECT_REQUEST ? 24 : 32;
    // The length word sits just before the text, at 20 for a select and at 28 otherwise.
    const u32 textLength = readU32(payload + textAt - 4);
    std::string text;
    // The sum is made in 64 bits, since a length near the top of u32 would wrap and pass. A text
    // that runs past the payload is left empty.
    if (textAt + static_cast<u64>(textLength) <= length)
        text.assign(reinterpret_cast<const char*>(payload + textAt), textLength);
    while (!text.empty() && text.back() == 0)
        text.pop_back();
    auto request = port::createXmlDocument();
    request->load(text);

    auto found = cards.find(id);
    const u32 replyType = command == LCOMMAND_CARD_SELECT_REQUEST   ? SCOMMAND_CARD_SELECT_REPLY
                          : command == LCOMMAND_CARD_INSERT_REQUEST ? SCOMMAND_CARD_INSERT_REPLY
                                                                    : SCOMMAND_CARD_UPDATE_REPLY;
    // A request value the service does not know is a parameter error, so that a client sending
    // the wrong one hears of it instead of an empty success.
    if (!knownRequestValue(command, value))
        return cardReply(replyType, kParameterError, "");
    if (command == LCOMMAND_CARD_INSERT_REQUEST) {
        // Inserting an id already in the table keeps its details and only sets the state back to
        // Known.
        Card& card = cards[id];
        card.state = CardState::Known;
        return cardReply(replyType, 1, "");
    }
    // 402 ends sessions and needs no card.
    if (command == LCOMMAND_CARD_SELECT_REQUEST && value == 402)
        return cardReply(replyType, 1, "");
    if (found == cards.end())
        return cardReply(replyType, 23, "");
    Card& card = found->second;
    // Updates are answered before the state checks below, so the card's state does not affect
    // them.
    if (command == LCOMMAND_CARD_UPDATE_REQUEST) {
        std::map<std::string, std::string> fields;
        for (const char* field : kDetailFields)
            fields[field] = requestField(*request, field);
        u32 number = 0;
        // std::stoul throws when pcol1 is missing or does not start with a number, and then there
        // is no key to store the record under.
        try {
            number = static_cast<u32>(std::stoul(fields["pcol1"]));
        } catch (...) {
            return cardReply(replyType, 7, "");
        }
        card.details[number] = fields;
        return cardReply(replyType, 1, "");
    }
    if (card.state == CardState::Unknown)
        return cardReply(replyType, 23, "");
    if (card.state == CardState::Reissued)
        return cardReply(replyType, 20, "");
    if (card.state == CardState::Disabled)
        return cardReply(replyType, 24, "");
    std::string xml;
    if (value == 259) {
        xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><root><card>" + element("card_id", id) +
              element("player_name", card.playerName) + element("score_i1", "0") +
              element("achieve_status", "") + element("fcol1", "0") + element("fcol2", "0") +
              element("fcol3", "0") + "</card></root>";
    } else if (value == 260) {
        // Stays the record number when the request has no usable pcol1.
        u32 number = 100;
        try {
            number = static_cast<u32>(std::stoul(requestField(*request, "pcol1")));
        } catch (...) {
        }
        xml = detailXml(id, card, number);
    } else if (value == 401) {
        // The session id follows from the card id alone, so repeated requests get the same one.
        xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><root><session>" + element("card_id", id) +
              element("mac_addr", shop.mac) + element("session_id", "S" + id) + element("expires", "3600") +
              element("player_id", requestField(*request, "player_id")) + "</session></root>";
    }
    return cardReply(replyType, 1, xml);
}

std::vector<Frame> ServiceModel::answer(const u8* frame, u32 size) {
    // The size is tested first, so that the length field can be read and the subtraction cannot
    // wrap.
    if (size < kServiceFrameHeader || readU32(frame + 4) != size - kServiceFrameHeader)
        return {};
    const u32 command = readU32(frame);
    const u8* payload = frame + kServiceFrameHeader;
    const u32 length = size - kServiceFrameHeader;
    switch (command) {
    case LCOMMAND_CLIENT_START:
        return {notice(SCOMMAND_CLIENT_START_REPLY, {})};
    case LCOMMAND_CONNECT_REQUEST:
        return {notice(SCOMMAND_CONNECT_REPLY, {}), notice(SCOMMAND_NWRECOVER_NOTICE, {}),
                certificateNotice()};
    case LCOMMAND_DISCONNECT_REQUEST:
        return {notice(SCOMMAND_DISCONNECT_REPLY, {})};
    case LCOMMAND_SERVICE_VERSION_REQUEST: {
        Frame reply(36, 0);
        putText(reply, 0, "kivrasim 1.0", 32);
        writeU32(reply.data() + 32, 100);
        return {frameOf(SCOMMAND_SERVICE_VERSION_REPLY, reply)};
    }
    case LCOMMAND_GLOBALADDR_REQUEST: {
        Frame reply(8 + 32, 0);
        writeU32(reply.data(), 1);
        writeU32(reply.data() + 4, 0xCB007105);
        putText(reply, 8, shop.globalAddress, 32);
        return {frameOf(SCOMMAND_GLOBALADDR_REPLY, reply)};
    }
    case LCOMMAND_ADAPTER_INFO_REQUEST: {
        // Text i starts at 8 + 32 * i. The last starts at 168 and may use the rest of the record.
        Frame reply(kAdapterInfoSize, 0);
        writeU32(reply.data(), 1);
        // Name, address, mask, gateway and the two name servers of the adapter, 32 bytes each.
        const char* const texts[6] = {
            "sim0", shop.localAddress.c_str(), "255.255.255.0", "192.168.0.1", "192.168.0.2", "192.168.0.3"};
        // The record follows the valid word; its texts start 4 bytes in.
        for (u32 i = 0; i < 6; ++i)
            putText(reply, 8 + 32 * i, texts[i], i == 5 ? kAdapterInfoSize - 168 : 32);
        return {frameOf(SCOMMAND_ADAPTER_INFO_REPLY, reply)};
    }
    case LCOMMAND_LOCALNW_INFO_REQUEST: {
        Frame reply(8 + kLocalNetworkRecordSize, 0);
        writeU32(reply.data() + 4, kLocalNetworkRecordSize);
        putText(reply, 8, shop.mac, 16);
        putText(reply, 8 + 16, shop.localAddress, 48);
        writeU32(reply.data() + 8 + 64, shop.gameId);
        return {frameOf(SCOMMAND_LOCALNW_INFO_NOTICE, reply)};
    }
    case LCOMMAND_SET_INCOME_MODE_REQUEST:
        return {notice(SCOMMAND_SET_INCOME_MODE_REPLY, {})};
    case LCOMMAND_UPLOAD_CONFIG_REQUEST:
        return {notice(SCOMMAND_UPLOAD_CONFIG_REPLY, {1})};
    case LCOMMAND_GAME_START_REQUEST:
    case LCOMMAND_GAME_END_REQUEST:
    case LCOMMAND_GAME_END_CONTINUE:
        return {notice(SCOMMAND_GAME_STATUS_REPLY, {})};
    case LCOMMAND_INCOME_START_REQUEST:
    case LCOMMAND_INCOME_END_REQUEST:
    case LCOMMAND_INCOME_CONTINUE_REQUEST:
    case LCOMMAND_INCOME_POINT_REQUEST:
        return {notice(SCOMMAND_INCOME_STATUS_REPLY, {1, 0})};
    case LCOMMAND_CARD_SELECT_REQUEST:
        // cardCommand reads its fixed fields unchecked, the last of them ending at byte 24 here
        // and at 32 for an insert or update.
        if (length < 24)
            return {};
        return {cardCommand(command, payload, length)};
    case LCOMMAND_CARD_INSERT_REQUEST:
    case LCOMMAND_CARD_UPDATE_REQUEST:
        if (length < 32)
            return {};
        return {cardCommand(command, payload, length)};
    case LCOMMAND_CARD_REISSUE_TEST_REQUEST: {
        if (length < 20)
            return {};
        auto found = cards.find(std::string(reinterpret_cast<const char*>(payload), kCardIdLength));
        const bool reserved = found != cards.end() && found->second.reissueReserved;
        return {cardReply(SCOMMAND_CARD_REISSUE_TEST_REPLY, reserved ? 1 : 27, "")};
    }
    case LCOMMAND_CARD_REISSUE_REQUEST: {
        if (length < 20)
            return {};
        auto found = cards.find(std::string(reinterpret_cast<const char*>(payload), kCardIdLength));
        // A reissue uses up the reservation, so a later reissue test of the card gets 27. A card
        // not in the table is answered with 1 too, and no entry is made.
        if (found != cards.end()) {
            found->second.reissueReserved = false;
            found->second.state = CardState::Known;
        }
        return {cardReply(SCOMMAND_CARD_REISSUE_REPLY, 1, "")};
    }
    case LCOMMAND_CLIENT_END:
        return {notice(SCOMMAND_CLIENT_END, {})};
    default:
        return {};
    }
}

} // namespace kivrasim
