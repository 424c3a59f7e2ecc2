#pragma once

// The steps of the card and online-service layer: each command sends one request through the
// manager's gate and waits for its reply, waits for a local condition, asks the player a
// two-way question or shows a message for a time. A slot runs one command; when it finishes, the
// sequence that owns the slot picks the next. Game thread only.

#include "port/sys/types.h"

#include <memory>
#include <optional>
#include <string>

class QelKivra;
class QelKivraMessage;
class QelKivraPlayerCard;
class QelKivraSettingsProvider;

namespace VKT {
class CInfo;
class CController;
} // namespace VKT

// Button bits of onInput.
inline constexpr u32 kQelKivraUp = 0x01;
inline constexpr u32 kQelKivraDown = 0x02;
inline constexpr u32 kQelKivraLeft = 0x04;
inline constexpr u32 kQelKivraRight = 0x08;
inline constexpr u32 kQelKivraDecide = 0x10;
inline constexpr u32 kQelKivraCancel = 0x20;

// The select and detail result when the command could not run for lack of a connection.
inline constexpr s32 kQelKivraOffline = 99999;

class QelKivraCommand {
public:
    enum State : s32 { kRunning = 0, kDone = 1, kFailed = 2 };

    virtual ~QelKivraCommand();
    virtual s32 onMessage(QelKivraMessage& message) = 0;
    // 1 when the command has sent its request or ended; anything else: call again next step.
    virtual s32 execute() = 0;
    virtual void onInput(u32) {}
    virtual void onTimer() {}
    virtual void onAbort() { state = kFailed; }
    virtual s32 getCursor() const { return 0; }
    virtual s32 getType() const = 0;

    void attach(s32 player, QelKivraPlayerCard* card, VKT::CInfo* info, QelKivra* owner);

    s32 sent = 0;
    // Set when the request went out: the time and the event the gate then awaited.
    s32 awaitingReply = 0;
    u32 requestTime = 0;
    s32 requestEvent = 0;
    u32 startTime = 0;
    u32 elapsed = 0;
    QelKivra* owner = nullptr;
    QelKivraPlayerCard* cardObject = nullptr;
    VKT::CInfo* info = nullptr;
    s32 player = 0;
    s32 state = kRunning;

protected:
    // The connection allows the command (online 1 or 4, or 0 with `allowStartup`); else it fails.
    bool checkOnline(bool allowStartup);
    // The outcome of a gate call: 1 sent; 2 try again; anything else fails the command.
    s32 requested(s32 result);
    // The info's card id, or null when it holds none.
    const char* cardId() const;

    // Built once, on the first execute that passes the online check, with its controller.
    std::optional<std::string> mRequestText;
    std::unique_ptr<VKT::CController> mController;
};

// Runs one command at a time for a command list.
class QelKivraCommandManager {
public:
    // A command sequence: gives a command its context when it becomes current, and picks the next.
    class CommandList {
    public:
        virtual ~CommandList() = default;
        virtual void attach(QelKivraCommand& command) = 0;
        // The next command after `finished`, or null.
        virtual std::unique_ptr<QelKivraCommand> next(s32 type, bool failed, QelKivraCommand& finished) = 0;
    };

    // Drops the held command and holds `command`, attached through `list`.
    void start(std::unique_ptr<QelKivraCommand> command, CommandList& list);
    // Runs the current command; true when no command is current afterwards.
    bool step(CommandList& list);
    // The held command's answer to `message` once it has been sent; 0 otherwise.
    s32 offer(QelKivraMessage& message);
    void input(u32 bits);
    // The held command's timer.
    void timeout();
    void abort();
    s32 cursor() const;
    QelKivraCommand* current() const { return mCurrent.get(); }
    void clear() { mCurrent.reset(); }

private:
    std::unique_ptr<QelKivraCommand> mCurrent;
};

// Command kinds: each kind is named by its class, QelKivraCommand_<KIND> (ASK_INSERT is 30).
enum QelKivraCommandType : s32 {
    kCmdWaitVarika = 1,
    kCmdWaitCert = 2,
    kCmdWaitPlayerSetting = 3,
    kCmdWaitGetRanking = 4,
    kCmdUpdateConfig = 5,
    kCmdServiceVersion = 6,
    kCmdGetNwInfo = 7,
    kCmdGetNetworkConfig = 8,
    kCmdGetGlobalAddress = 9,
    kCmdSetIncomeMode = 10,
    kCmdBegin = 11,
    kCmdContinue = 12,
    kCmdEnd = 13,
    kCmdBeginEventMode = 14,
    kCmdEndEventMode = 15,
    kCmdGameStatus = 16,
    kCmdInsert = 18,
    kCmdReadVarika = 19,
    kCmdReissueTest = 20,
    kCmdReissue = 21,
    kCmdSelect = 22,
    kCmdSelectDetail = 23,
    kCmdUpdateDetail = 24,
    kCmdDisconnect = 25,
    kCmdReconnect = 26,
    kCmdStartSession = 27,
    kCmdDestroySession = 28,
    kCmdAskUse = 29,
    kCmdAskInsert = 30,
    kCmdAskReissue = 31,
    kCmdMsgFinishReissue = 32,
    kCmdMsgErrorSession = 33,
    kCmdMsgNoCard = 34,
    kCmdMsgNoCardOffline = 35,
    kCmdMsgDisableCard = 36,
    kCmdMsgReissuedCard = 37,
    kCmdMsgSaved = 38,
    kCmdCurrentEventDataList = 39,
    kCmdWaitEvent = 40,
};

// A command that finishes on one reply message.
class QelKivraReplyCommand : public QelKivraCommand {
public:
    explicit QelKivraReplyCommand(s32 replyType) : mReplyType(replyType) {}
    s32 onMessage(QelKivraMessage& message) override;

protected:
    // The reply has come; done unless the command says otherwise.
    virtual void onReply(QelKivraMessage&) { state = kDone; }

private:
    s32 mReplyType;
};

class QelKivraCommand_WAIT_VARIKA final : public QelKivraCommand {
public:
    s32 onMessage(QelKivraMessage&) override { return 0; }
    s32 execute() override;
    void onInput(u32 bits) override;
    s32 getType() const override { return kCmdWaitVarika; }
};

class QelKivraCommand_WAIT_CERT final : public QelKivraCommand {
public:
    s32 onMessage(QelKivraMessage&) override { return 0; }
    s32 execute() override;
    s32 getType() const override { return kCmdWaitCert; }
};

class QelKivraCommand_WAIT_PLAYERSETTING final : public QelKivraCommand {
public:
    s32 onMessage(QelKivraMessage&) override { return 0; }
    s32 execute() override;
    s32 getType() const override { return kCmdWaitPlayerSetting; }
};

class QelKivraCommand_WAIT_GETRANKING final : public QelKivraCommand {
public:
    s32 onMessage(QelKivraMessage&) override { return 0; }
    s32 execute() override;
    s32 getType() const override { return kCmdWaitGetRanking; }
};

class QelKivraCommand_UPDATE_CONFIG final : public QelKivraReplyCommand {
public:
    QelKivraCommand_UPDATE_CONFIG(s32 uploadId, const QelKivraSettingsProvider* provider);
    s32 execute() override;
    s32 getType() const override { return kCmdUpdateConfig; }

private:
    s32 mUploadId;
    std::unique_ptr<u8[]> mData;
    u32 mSize = 0;
};

class QelKivraCommand_SERVICE_VER_REQUEST final : public QelKivraReplyCommand {
public:
    QelKivraCommand_SERVICE_VER_REQUEST();
    s32 execute() override;
    s32 getType() const override { return kCmdServiceVersion; }
    std::string versionText;

protected:
    void onReply(QelKivraMessage& message) override;
};

class QelKivraCommand_GET_NWINFO final : public QelKivraReplyCommand {
public:
    QelKivraCommand_GET_NWINFO();
    s32 execute() override;
    s32 getType() const override { return kCmdGetNwInfo; }
    u8 record[72] = {};

protected:
    void onReply(QelKivraMessage& message) override;
};

class QelKivraCommand_GET_NETWORK_CONFIG final : public QelKivraReplyCommand {
public:
    QelKivraCommand_GET_NETWORK_CONFIG();
    s32 execute() override;
    s32 getType() const override { return kCmdGetNetworkConfig; }
    u8 record[228] = {};

protected:
    void onReply(QelKivraMessage& message) override;
};

class QelKivraCommand_GET_GLOBAL_IP_ADDR final : public QelKivraReplyCommand {
public:
    QelKivraCommand_GET_GLOBAL_IP_ADDR();
    s32 execute() override;
    s32 getType() const override { return kCmdGetGlobalAddress; }
    std::string addressText;
    u32 addressValue = 0;

protected:
    void onReply(QelKivraMessage& message) override;
};

class QelKivraCommand_SET_INCOME_MODE final : public QelKivraReplyCommand {
public:
    QelKivraCommand_SET_INCOME_MODE();
    s32 execute() override;
    s32 getType() const override { return kCmdSetIncomeMode; }
};

// The income reports: an abort before the request went out changes nothing.
class QelKivraIncomeCommand : public QelKivraReplyCommand {
public:
    QelKivraIncomeCommand();
    void onAbort() override {
        if (sent)
            state = kFailed;
    }

protected:
    s32 report(const char* cardId, s32 count, s32 kind, const char* text);
    // The card id of a card in use, else null.
    const char* cardInUse() const;
};

class QelKivraCommand_BEGIN final : public QelKivraIncomeCommand {
public:
    s32 execute() override;
    s32 getType() const override { return kCmdBegin; }
};

class QelKivraCommand_CONTINUE final : public QelKivraIncomeCommand {
public:
    s32 execute() override;
    s32 getType() const override { return kCmdContinue; }
};

class QelKivraCommand_END final : public QelKivraIncomeCommand {
public:
    s32 execute() override;
    s32 getType() const override { return kCmdEnd; }
};

class QelKivraCommand_BEGIN_EVENTMODE final : public QelKivraIncomeCommand {
public:
    // Either id may be null or empty.
    QelKivraCommand_BEGIN_EVENTMODE(const char* firstCardId, const char* secondCardId);
    s32 execute() override;
    s32 getType() const override { return kCmdBeginEventMode; }

private:
    std::string mFirst, mSecond;
};

class QelKivraCommand_END_EVENTMODE final : public QelKivraIncomeCommand {
public:
    explicit QelKivraCommand_END_EVENTMODE(const char* cardId);
    s32 execute() override;
    s32 getType() const override { return kCmdEndEventMode; }

private:
    std::string mCardId;
};

class QelKivraCommand_GAMESTATUS final : public QelKivraReplyCommand {
public:
    explicit QelKivraCommand_GAMESTATUS(s32 kind);
    s32 execute() override;
    s32 getType() const override { return kCmdGameStatus; }

private:
    s32 mKind;
};

class QelKivraCommand_INSERT final : public QelKivraReplyCommand {
public:
    QelKivraCommand_INSERT();
    s32 execute() override;
    s32 getType() const override { return kCmdInsert; }

protected:
    void onReply(QelKivraMessage& message) override;
};

class QelKivraCommand_READ_VARIKA final : public QelKivraCommand {
public:
    s32 onMessage(QelKivraMessage&) override { return 0; }
    s32 execute() override;
    void onInput(u32 bits) override;
    void onTimer() override { state = kFailed; }
    s32 getType() const override { return kCmdReadVarika; }
};

class QelKivraCommand_REISSUE_TEST final : public QelKivraReplyCommand {
public:
    QelKivraCommand_REISSUE_TEST();
    s32 execute() override;
    s32 getType() const override { return kCmdReissueTest; }

protected:
    void onReply(QelKivraMessage& message) override;
};

class QelKivraCommand_REISSUE final : public QelKivraReplyCommand {
public:
    QelKivraCommand_REISSUE();
    s32 execute() override;
    s32 getType() const override { return kCmdReissue; }

protected:
    void onReply(QelKivraMessage& message) override;
};

class QelKivraCommand_SELECT final : public QelKivraReplyCommand {
public:
    QelKivraCommand_SELECT();
    s32 execute() override;
    s32 getType() const override { return kCmdSelect; }
    s32 resultCode = 0;

protected:
    void onReply(QelKivraMessage& message) override;
};

class QelKivraCommand_SELECT_DETAIL final : public QelKivraReplyCommand {
public:
    QelKivraCommand_SELECT_DETAIL();
    s32 execute() override;
    s32 getType() const override { return kCmdSelectDetail; }
    s32 resultCode = 0;

protected:
    void onReply(QelKivraMessage& message) override;
};

class QelKivraCommand_UPDATE_DETAIL final : public QelKivraReplyCommand {
public:
    QelKivraCommand_UPDATE_DETAIL();
    s32 execute() override;
    s32 getType() const override { return kCmdUpdateDetail; }
};

// The reconnect of the test mode: no online check, as the point is to recover from being offline.
class QelKivraCommand_DISCONNECT final : public QelKivraReplyCommand {
public:
    QelKivraCommand_DISCONNECT();
    s32 execute() override;
    s32 getType() const override { return kCmdDisconnect; }
};

class QelKivraCommand_RECONNECT final : public QelKivraReplyCommand {
public:
    QelKivraCommand_RECONNECT();
    s32 execute() override;
    s32 getType() const override { return kCmdReconnect; }
};

class QelKivraCommand_START_SESSION final : public QelKivraReplyCommand {
public:
    QelKivraCommand_START_SESSION();
    s32 execute() override;
    s32 getType() const override { return kCmdStartSession; }
    bool sessionValid = false;
    s32 resultCode = 0;

protected:
    void onReply(QelKivraMessage& message) override;
};

class QelKivraCommand_DESTROY_SESSION final : public QelKivraReplyCommand {
public:
    explicit QelKivraCommand_DESTROY_SESSION(s32 all);
    s32 execute() override;
    s32 getType() const override { return kCmdDestroySession; }

private:
    s32 mAll;
};

// A two-way question; choice 0 is yes, 1 no.
class QelKivraCommand_ASK_BASE : public QelKivraCommand {
public:
    QelKivraCommand_ASK_BASE(s32 cursor, s32 type) : mCursor(cursor), mType(type) {}
    s32 onMessage(QelKivraMessage&) override { return 0; }
    s32 execute() override;
    void onInput(u32 bits) override;
    void onTimer() override;
    s32 getCursor() const override { return mCursor; }
    s32 getType() const override { return mType; }

private:
    s32 mCursor;
    s32 mType;
    s32 mVertical = 0;
    s32 mChoices = 2;
};

class QelKivraCommand_ASK_USE final : public QelKivraCommand_ASK_BASE {
public:
    QelKivraCommand_ASK_USE() : QelKivraCommand_ASK_BASE(0, kCmdAskUse) {}
};
class QelKivraCommand_ASK_INSERT final : public QelKivraCommand_ASK_BASE {
public:
    QelKivraCommand_ASK_INSERT() : QelKivraCommand_ASK_BASE(1, kCmdAskInsert) {}
};
class QelKivraCommand_ASK_REISSUE final : public QelKivraCommand_ASK_BASE {
public:
    QelKivraCommand_ASK_REISSUE() : QelKivraCommand_ASK_BASE(1, kCmdAskReissue) {}
};

// A message shown for `durationMs` (0: 10 000 ms); decide ends it after its first 100 ms.
class QelKivraCommand_MSG : public QelKivraCommand {
public:
    QelKivraCommand_MSG(s32 type, u32 durationMs) : mType(type), mDuration(durationMs ? durationMs : 10000) {}
    s32 onMessage(QelKivraMessage&) override { return 0; }
    s32 execute() override;
    void onInput(u32 bits) override;
    s32 getType() const override { return mType; }

private:
    s32 mType;
    u32 mDuration;
};

// The base of the reissue's closing notice; it adds nothing of its own.
class QelKivraCommand_MSG_WITH_ERROR_CHECK : public QelKivraCommand_MSG {
public:
    using QelKivraCommand_MSG::QelKivraCommand_MSG;
};

class QelKivraCommand_MSG_FINISH_REISSUE final : public QelKivraCommand_MSG_WITH_ERROR_CHECK {
public:
    explicit QelKivraCommand_MSG_FINISH_REISSUE(bool failed)
        : QelKivraCommand_MSG_WITH_ERROR_CHECK(kCmdMsgFinishReissue, 10000), reissueFailed(failed) {}
    bool reissueFailed;
};

class QelKivraCommand_MSG_ERROR_SESSION final : public QelKivraCommand_MSG {
public:
    QelKivraCommand_MSG_ERROR_SESSION() : QelKivraCommand_MSG(kCmdMsgErrorSession, 10000) {}
};
class QelKivraCommand_MSG_NOCARD final : public QelKivraCommand_MSG {
public:
    QelKivraCommand_MSG_NOCARD() : QelKivraCommand_MSG(kCmdMsgNoCard, 1500) {}
};
class QelKivraCommand_MSG_NOCARD_OFFLINE final : public QelKivraCommand_MSG {
public:
    QelKivraCommand_MSG_NOCARD_OFFLINE() : QelKivraCommand_MSG(kCmdMsgNoCardOffline, 10000) {}
};
class QelKivraCommand_MSG_DISABLE_CARD final : public QelKivraCommand_MSG {
public:
    QelKivraCommand_MSG_DISABLE_CARD() : QelKivraCommand_MSG(kCmdMsgDisableCard, 10000) {}
};
class QelKivraCommand_MSG_REISSUED_CARD final : public QelKivraCommand_MSG {
public:
    QelKivraCommand_MSG_REISSUED_CARD() : QelKivraCommand_MSG(kCmdMsgReissuedCard, 10000) {}
};
class QelKivraCommand_MSG_SAVED final : public QelKivraCommand_MSG {
public:
    QelKivraCommand_MSG_SAVED() : QelKivraCommand_MSG(kCmdMsgSaved, 5000) {}
};

class QelKivraCommand_CURRENT_EVENTDATA_LIST final : public QelKivraReplyCommand {
public:
    QelKivraCommand_CURRENT_EVENTDATA_LIST();
    s32 execute() override;
    s32 getType() const override { return kCmdCurrentEventDataList; }

protected:
    void onReply(QelKivraMessage& message) override;
};

class QelKivraCommand_WAIT_EVENT final : public QelKivraCommand {
public:
    s32 onMessage(QelKivraMessage&) override { return 0; }
    s32 execute() override;
    s32 getType() const override { return kCmdWaitEvent; }
};
