/*
 * Turns card server records into XML request texts and reply texts back into records. A request
 * starts as a data element from dataWith, which buildRequest places under a root, after an info
 * element if a model is set, and returns as UTF-8. A reply goes through loadReply, which loads it
 * into the controller's one document and selects the record's element; childText then feeds the
 * fields. Both directions share mXml, so the public builders and parsers test it first and the
 * helpers rely on that.
 */
#include "platform/arcade/vkt_server_data.h"

#include <cstring>
#include <new>

namespace VKT {
namespace {

constexpr char kNoCardId[] = "0000000000000000";

// Uses the non-throwing new, so a failed allocation of the object itself gives null, which the
// callers test for.
template <typename T> std::unique_ptr<T> make() {
    return std::unique_ptr<T>(new (std::nothrow) T());
}

// The constructor has already run CController::init, so the card id and model set here replace its
// defaults. The model is kept as a plain pointer and must outlive the requests built from it.
template <typename T> std::unique_ptr<T> newController(const char* cardId, const CInfo* model) {
    std::unique_ptr<T> controller = make<T>();
    if (!controller)
        return nullptr;
    controller->setCardId(cardId);
    controller->setModel(model);
    return controller;
}

} // namespace

// Clearing the whole field first means that the last byte is always the terminator: a 17-byte card
// id takes at most 16 characters. `size` must be at least 1, and `text` must not point into the
// field, since it would be erased before the copy.
void setField(char* field, size_t size, const char* text) {
    std::memset(field, 0, size);
    if (text)
        std::memcpy(field, text, strnlen(text, size - 1));
}

void CInfo::init() {
    *this = CInfo();
}

CController::CController() {
    // This is the full set-up of a controller. The derived classes override init without calling
    // this version, so a later init() on one of them leaves the document, card id and model as
    // they are.
    CController::init();
}

CController::~CController() = default;

void CController::init() {
    mXml = newXml();
    setField(mCardId, sizeof(mCardId), kNoCardId);
    mModel = nullptr;
}

void CController::release() {
    // Without a document the request builders give none and the parsers give null, until setXml or
    // CController::init supplies a new one. CAppController overrides this with an empty body, so
    // its subclasses keep their document.
    mXml.reset();
}

// Needs mXml, which the callers check. The element is returned unattached, and buildRequest puts
// it under the root. A null from here makes buildRequest return none, so callers pass the result
// on untested.
XmlNode* CController::dataWith(std::initializer_list<std::pair<const char*, std::string>> children) {
    XmlNode* data = mXml->createElement("data");
    if (!data)
        return nullptr;
    for (const auto& [name, value] : children) {
        if (!mXml->addTextElement(name, value.c_str(), data))
            return nullptr;
    }
    return data;
}

XmlNode* CController::buildInfo() {
    if (!mModel)
        return nullptr;
    XmlNode* info = mXml->createElement("info");
    // The card id sent is the model's, not the controller's own mCardId. Values are in the system
    // code page; CXml converts them as it stores them.
    const std::pair<const char*, std::string> children[] = {
        {"card_id", mModel->getCardId()},
        {"tenpo_id", intToText(mModel->getShopId())},
        {"tenpo_name", mModel->getShopName()},
        {"pref_name", mModel->getPrefectureName()},
        {"tenpo_ip_addr", mModel->getShopAddress()},
        {"local_ip_addr", mModel->getLocalAddress()},
        {"mac_addr", mModel->getMacAddress()},
        {"game_id", intToText(mModel->getGameId())},
    };
    for (const auto& [name, value] : children) {
        if (!info || !mXml->addTextElement(name, value.c_str(), info))
            return nullptr;
    }
    return info;
}

XmlNode* CController::buildData() {
    return dataWith({});
}

std::optional<std::string> CController::buildRequest(XmlNode* data) {
    if (!mXml || !data)
        return std::nullopt;
    mXml->clear();
    if (!mXml->addDeclaration("1.0", "UTF-8") || !mXml->createRoot())
        return std::nullopt;
    // The info element is optional: without a model the root holds just the data element, but a
    // model whose info cannot be built fails the whole request.
    if (mModel) {
        XmlNode* info = buildInfo();
        if (!info || !mXml->appendChild(mXml->getRoot(), info))
            return std::nullopt;
    }
    if (!mXml->appendChild(mXml->getRoot(), data))
        return std::nullopt;
    std::optional<std::string> text = mXml->getXmlText();
    if (!text)
        return std::nullopt;
    // getXmlText gives system code page text, so it is converted here to match the UTF-8 that the
    // declaration names.
    return systemToUtf8(*text);
}

std::optional<std::string> CController::makeRequest() {
    if (!mXml)
        return std::nullopt;
    // The virtual buildData1 decides the content: CCardDetailController sends its stored pcol
    // values, and a controller that does not override it sends an empty data element.
    return buildRequest(buildData1());
}

XmlNode* CController::loadReply(const std::string& utf8, const char* path) {
    // CXml::load expects system code page text, so the UTF-8 reply is converted before it is
    // loaded.
    std::optional<std::string> text = utf8ToSystem(utf8);
    if (!text || mXml->load(*text) != 0)
        return nullptr;
    return mXml->selectNode(path);
}

std::string CController::childText(const char* name, XmlNode* node) {
    // A missing child becomes an empty string, which setField stores as an empty field and the
    // number conversions read as 0.
    return mXml->getChildText(name, node).value_or("");
}

std::unique_ptr<CSession> CController::parseReply(const std::string& utf8) {
    if (!mXml)
        return nullptr;
    std::unique_ptr<CSession> session = make<CSession>();
    if (!session)
        return nullptr;
    XmlNode* node = loadReply(utf8, "/root/session");
    // A reply that does not load or has no session element still gives a session, with empty texts
    // and expires 0. Callers therefore have to ask isValid() and not just test for null.
    if (!node)
        return session;
    setField(session->cardId, sizeof(session->cardId), childText("card_id", node).c_str());
    setField(session->macAddress, sizeof(session->macAddress), childText("mac_addr", node).c_str());
    setField(session->sessionId, sizeof(session->sessionId), childText("session_id", node).c_str());
    session->expires = textToUint(childText("expires", node).c_str());
    return session;
}

std::unique_ptr<CSession> CSessionController::parseReply(const std::string& utf8) {
    std::unique_ptr<CSession> session = CController::parseReply(utf8);
    if (session) {
        // The base call has loaded the reply into mXml, so the session element can be selected
        // again for the one extra field.
        XmlNode* node = mXml->selectNode("/root/session");
        session->playerId = node ? textToUint(childText("player_id", node).c_str()) : 0;
    }
    return session;
}

std::optional<std::string> CSessionController::makeSessionRequest(u32 playerId) {
    if (!mXml)
        return std::nullopt;
    return buildRequest(dataWith({{"player_id", uintToText(playerId)}}));
}

std::optional<std::string> CCardController::makeCardRequest(const CCard* card) {
    if (!mXml || !card)
        return std::nullopt;
    mLastCard = card;
    // The data element does not carry the card's own id; a card_id is in the request only through
    // the model's info element.
    return buildRequest(dataWith({
        {"player_name", card->playerName},
        {"score_i1", intToText(card->score)},
        {"achieve_status", card->achieveStatus},
        {"fcol1", uintToText(card->freeColumns[0])},
        {"fcol2", uintToText(card->freeColumns[1])},
        {"fcol3", uintToText(card->freeColumns[2])},
    }));
}

std::unique_ptr<CCard> CCardController::parseCard(const std::string& utf8) {
    if (!mXml)
        return nullptr;
    std::unique_ptr<CCard> card = make<CCard>();
    if (!card)
        return nullptr;
    XmlNode* node = loadReply(utf8, "/root/card");
    // As with sessions, an unusable reply gives a default card, so a non-null result does not
    // prove that the server sent one.
    if (!node)
        return card;
    card->setId(childText("card_id", node).c_str());
    card->setPlayerName(childText("player_name", node).c_str());
    card->score = textToInt(childText("score_i1", node).c_str());
    setField(card->achieveStatus, sizeof(card->achieveStatus), childText("achieve_status", node).c_str());
    card->freeColumns[0] = textToUint(childText("fcol1", node).c_str());
    card->freeColumns[1] = textToUint(childText("fcol2", node).c_str());
    card->freeColumns[2] = textToUint(childText("fcol3", node).c_str());
    return card;
}

void CCardDetailController::init() {
    mLastDetail = nullptr;
    mPcols[0] = mPcols[1] = mPcols[2] = 0;
}

// Reads the values that the last makePcolRequest stored, or zeros before the first, so makeRequest
// on this controller repeats the last pcol request.
XmlNode* CCardDetailController::buildData1() {
    return dataWith({{"pcol1", uintToText(mPcols[0])},
                     {"pcol2", uintToText(mPcols[1])},
                     {"pcol3", uintToText(mPcols[2])}});
}

// Takes no argument because it overrides a virtual builder; makeDetailRequest must set mLastDetail
// first. The last shop id is not sent, although parseCardDetail reads it from replies.
XmlNode* CCardDetailController::buildData3() {
    const CCardDetail* d = mLastDetail;
    if (!d)
        return nullptr;
    return dataWith({
        {"pcol1", uintToText(d->parameterColumns[0])},
        {"pcol2", uintToText(d->parameterColumns[1])},
        {"pcol3", uintToText(d->parameterColumns[2])},
        {"score_i1", intToText(d->score)},
        {"score_ui1", uintToText(d->unsignedScores[0])},
        {"score_ui2", uintToText(d->unsignedScores[1])},
        {"score_ui3", uintToText(d->unsignedScores[2])},
        {"score_ui4", uintToText(d->unsignedScores[3])},
        {"score_ui5", uintToText(d->unsignedScores[4])},
        {"score_ui6", uintToText(d->unsignedScores[5])},
        {"score_bi1", int64ToText(d->bigScore)},
        {"fcol1", uintToText(d->freeColumns[0])},
        {"fcol2", uintToText(d->freeColumns[1])},
        {"fcol3", uintToText(d->freeColumns[2])},
    });
}

std::optional<std::string> CCardDetailController::makePcolRequest(u32 pcol1, u32 pcol2, u32 pcol3) {
    if (!mXml)
        return std::nullopt;
    mPcols[0] = pcol1;
    mPcols[1] = pcol2;
    mPcols[2] = pcol3;
    return buildRequest(buildData1());
}

std::optional<std::string> CCardDetailController::makeDetailRequest(const CCardDetail* detail) {
    if (!mXml || !detail)
        return std::nullopt;
    mLastDetail = detail;
    return buildRequest(buildData3());
}

std::unique_ptr<CCardDetail> CCardDetailController::parseCardDetail(const std::string& utf8) {
    if (!mXml)
        return nullptr;
    std::unique_ptr<CCardDetail> detail = make<CCardDetail>();
    if (!detail)
        return nullptr;
    XmlNode* node = loadReply(utf8, "/root/card_detail");
    if (!node)
        return detail;
    // The unsigned fields keep the low 32 bits of the number; score and bigScore have their own
    // conversions because they are signed, and bigScore needs 64 bits.
    auto number = [&](const char* name) { return textToUint(childText(name, node).c_str()); };
    detail->setId(childText("card_id", node).c_str());
    detail->parameterColumns[0] = number("pcol1");
    detail->parameterColumns[1] = number("pcol2");
    detail->parameterColumns[2] = number("pcol3");
    detail->score = textToInt(childText("score_i1", node).c_str());
    // The names count from 1 and the array from 0, so score_ui1 goes to unsignedScores[0] and
    // score_ui6 to unsignedScores[5].
    static const char* const kUnsigned[] = {"score_ui1", "score_ui2", "score_ui3",
                                            "score_ui4", "score_ui5", "score_ui6"};
    for (int i = 0; i < 6; ++i)
        detail->unsignedScores[i] = number(kUnsigned[i]);
    detail->bigScore = textToInt64(childText("score_bi1", node).c_str());
    detail->lastShopId = textToInt(childText("last_play_tenpo_id", node).c_str());
    detail->freeColumns[0] = number("fcol1");
    detail->freeColumns[1] = number("fcol2");
    detail->freeColumns[2] = number("fcol3");
    return detail;
}

std::unique_ptr<CSessionController> newSessionController(const char* cardId, const CInfo* model) {
    return newController<CSessionController>(cardId, model);
}

std::unique_ptr<CCardController> newCardController(const char* cardId, const CInfo* model) {
    return newController<CCardController>(cardId, model);
}

std::unique_ptr<CCardDetailController> newCardDetailController(const char* cardId, const CInfo* model) {
    return newController<CCardDetailController>(cardId, model);
}

std::unique_ptr<CInfo> newInfo() {
    return make<CInfo>();
}

// A new session is not valid until the caller fills its three texts and a non-zero expires.
std::unique_ptr<CSession> newSession() {
    return make<CSession>();
}

std::unique_ptr<CCard> newCard() {
    return make<CCard>();
}

std::unique_ptr<CCardDetail> newCardDetail() {
    return make<CCardDetail>();
}

} // namespace VKT
