#pragma once

// The server-data library: the card server's session, card and card-detail records, and the
// controllers that build XML request texts for them and parse the replies. Request and reply
// texts are UTF-8; record texts are in the system code page.

#include "platform/arcade/vkt_xml.h"
#include "port/sys/types.h"

#include <memory>
#include <optional>
#include <string>

namespace VKT {

// Copies at most `size` - 1 characters of `text` into a cleared field; none leaves it empty.
void setField(char* field, size_t size, const char* text);

class CModel : public CObject {
public:
    void init() override { mId[0] = 0; }
    virtual void setId(const char* id) { setField(mId, sizeof(mId), id); }
    virtual const char* getId() const { return mId; }

private:
    char mId[17] = {};
};

class CAppModel : public CModel {
public:
    void init() override {}
};

class CInfo : public CModel {
public:
    void init() override;
    void setId(const char* id) override { setCardId(id); }
    const char* getId() const override { return mCardId; }

    void setCardId(const char* text) { setField(mCardId, sizeof(mCardId), text); }
    void setShopName(const char* text) { setField(mShopName, sizeof(mShopName), text); }
    void setPrefectureName(const char* text) { setField(mPrefectureName, sizeof(mPrefectureName), text); }
    void setShopAddress(const char* text) { setField(mShopAddress, sizeof(mShopAddress), text); }
    void setLocalAddress(const char* text) { setField(mLocalAddress, sizeof(mLocalAddress), text); }
    void setMacAddress(const char* text) { setField(mMacAddress, sizeof(mMacAddress), text); }
    void setShopId(s32 id) { mShopId = id; }
    void setGameId(s32 id) { mGameId = id; }
    const char* getCardId() const { return mCardId; }
    const char* getShopName() const { return mShopName; }
    const char* getPrefectureName() const { return mPrefectureName; }
    const char* getShopAddress() const { return mShopAddress; }
    const char* getLocalAddress() const { return mLocalAddress; }
    const char* getMacAddress() const { return mMacAddress; }
    s32 getShopId() const { return mShopId; }
    s32 getGameId() const { return mGameId; }

private:
    char mCardId[17] = {};
    s32 mShopId = 0;
    char mShopName[31] = {};
    char mPrefectureName[33] = {};
    char mShopAddress[33] = {};
    char mLocalAddress[33] = {};
    char mMacAddress[65] = {};
    s32 mGameId = 0;
};

class CSession : public CModel {
public:
    void init() override { *this = CSession(); }
    const char* getId() const override { return cardId; }
    // The card id, the MAC address and the session id are there and expires is not 0.
    bool isValid() const { return cardId[0] && macAddress[0] && sessionId[0] && expires != 0; }

    char cardId[17] = {};
    char macAddress[65] = {};
    char sessionId[33] = {};
    u32 expires = 0;
    u32 playerId = 0;
};

class CCard : public CModel {
public:
    void init() override { *this = CCard(); }
    void setId(const char* id) override { setField(cardId, sizeof(cardId), id); }
    const char* getId() const override { return cardId; }
    void setPlayerName(const char* text) { setField(playerName, sizeof(playerName), text); }
    const char* getPlayerName() const { return playerName; }

    char cardId[17] = {};
    char playerName[33] = {};
    s32 score = 0;
    char achieveStatus[1025] = {};
    u32 freeColumns[3] = {};
};

class CCardDetail : public CModel {
public:
    void init() override { *this = CCardDetail(); }
    void setId(const char* id) override { setField(cardId, sizeof(cardId), id); }
    const char* getId() const override { return cardId; }

    char cardId[17] = {};
    u32 parameterColumns[3] = {};
    s32 score = 0;
    u32 unsignedScores[6] = {};
    s64 bigScore = 0;
    s32 lastShopId = 0;
    u32 freeColumns[3] = {};
};

class CController : public CObject {
public:
    CController();
    ~CController() override;

    void init() override;
    virtual void release();
    virtual void setCardId(const char* id) { setField(mCardId, sizeof(mCardId), id); }
    virtual const char* getCardId() const { return mCardId; }
    virtual void setModel(const CInfo* model) { mModel = model; }
    virtual const CInfo* getModel() const { return mModel; }
    // The session of a reply text; null only when there is no document.
    virtual std::unique_ptr<CSession> parseReply(const std::string& utf8);
    virtual void setXml(std::unique_ptr<CXml> xml) { mXml = std::move(xml); }
    virtual CXml* getXml() const { return mXml.get(); }

    // A request whose data element the controller's first data builder makes; none without a
    // document or when the request cannot be built.
    std::optional<std::string> makeRequest();

protected:
    virtual XmlNode* buildInfo();
    virtual XmlNode* buildData();
    // The UTF-8 request text around `data`; none when it cannot be built.
    virtual std::optional<std::string> buildRequest(XmlNode* data);
    virtual XmlNode* buildData1() { return buildData(); }
    virtual XmlNode* buildData2() { return buildData(); }
    virtual XmlNode* buildData3() { return buildData(); }
    virtual XmlNode* buildData4() { return buildData(); }

    // Loads a reply and selects `path`; null when the text does not load or has no such element.
    XmlNode* loadReply(const std::string& utf8, const char* path);
    std::string childText(const char* name, XmlNode* node);
    // A data element with these children in order; null when one cannot be made.
    XmlNode* dataWith(std::initializer_list<std::pair<const char*, std::string>> children);

    std::unique_ptr<CXml> mXml;
    char mCardId[17] = {};
    const CInfo* mModel = nullptr;
};

class CAppController : public CController {
public:
    void init() override {}
    void release() override {}
};

class CSessionController : public CAppController {
public:
    std::unique_ptr<CSession> parseReply(const std::string& utf8) override;
    std::optional<std::string> makeSessionRequest(u32 playerId);
};

class CCardController : public CAppController {
public:
    void init() override { mLastCard = nullptr; }
    std::optional<std::string> makeCardRequest(const CCard* card);
    std::unique_ptr<CCard> parseCard(const std::string& utf8);

private:
    const CCard* mLastCard = nullptr;
};

class CCardDetailController : public CAppController {
public:
    void init() override;
    std::optional<std::string> makePcolRequest(u32 pcol1, u32 pcol2, u32 pcol3);
    std::optional<std::string> makeDetailRequest(const CCardDetail* detail);
    std::unique_ptr<CCardDetail> parseCardDetail(const std::string& utf8);

protected:
    XmlNode* buildData1() override;
    XmlNode* buildData3() override;

private:
    const CCardDetail* mLastDetail = nullptr;
    u32 mPcols[3] = {};
};

std::unique_ptr<CSessionController> newSessionController(const char* cardId, const CInfo* model);
std::unique_ptr<CCardController> newCardController(const char* cardId, const CInfo* model);
std::unique_ptr<CCardDetailController> newCardDetailController(const char* cardId, const CInfo* model);
std::unique_ptr<CInfo> newInfo();
std::unique_ptr<CSession> newSession();
std::unique_ptr<CCard> newCard();
std::unique_ptr<CCardDetail> newCardDetail();

} // namespace VKT
