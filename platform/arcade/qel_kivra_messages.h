#pragma once

// The service messages of the card and online-service layer: each holds a copy of what its client
// event carried, made while the client's callback runs (the client drops its reply data after).

#include "port/sys/types.h"

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

class QelKivraMessage {
public:
    explicit QelKivraMessage(s32 type) : mType(type) {}
    virtual ~QelKivraMessage() = default;
    // The ClientEvent it was made for.
    virtual s32 getType() const { return mType; }

    // What the message copied; which fields a type fills is given at makeServiceMessage.
    std::string text;      // certificate, version, global address texts
    std::vector<u8> bytes; // certificate info, news, reply data, records
    s32 code = 0;          // error or result code
    u32 value1 = 0, value2 = 0;
    u32 length = 0;
    s32 flag = 0;   // positive or valid flag
    s32 delay = -1; // maintenance: ms until it starts, -1 none
    u32 time = 0;   // maintenance: when the notice came
    s32 count = 0;  // records in `bytes`

    // Whole records of `size` bytes held: `count`, never more than `bytes` carries.
    size_t recordCount(size_t size) const {
        return std::min(static_cast<size_t>(count > 0 ? count : 0), bytes.size() / size);
    }

private:
    s32 mType;
};

#define QEL_KIVRA_MESSAGE(name, type)                                                                        \
    class name final : public QelKivraMessage {                                                              \
    public:                                                                                                  \
        name() : QelKivraMessage(type) {}                                                                    \
    }
QEL_KIVRA_MESSAGE(QelKivraMessage_CERT, 1);
QEL_KIVRA_MESSAGE(QelKivraMessage_TENPOINFO, 2);
QEL_KIVRA_MESSAGE(QelKivraMessage_NEWSDOWN, 3);
QEL_KIVRA_MESSAGE(QelKivraMessage_NETWORKERROR, 4);
QEL_KIVRA_MESSAGE(QelKivraMessage_CERTERROR, 5);
QEL_KIVRA_MESSAGE(QelKivraMessage_NETWORKONLINE, 6);
QEL_KIVRA_MESSAGE(QelKivraMessage_GETCARDINFO, 7);
QEL_KIVRA_MESSAGE(QelKivraMessage_INSERTCARDINFO, 8);
QEL_KIVRA_MESSAGE(QelKivraMessage_UPDATECARDINFO, 9);
QEL_KIVRA_MESSAGE(QelKivraMessage_REISSUECARDTESTINFO, 12);
QEL_KIVRA_MESSAGE(QelKivraMessage_REISSUECARDINFO, 13);
QEL_KIVRA_MESSAGE(QelKivraMessage_SERVERVERSION, 14);
QEL_KIVRA_MESSAGE(QelKivraMessage_RANKINGDATA, 15);
QEL_KIVRA_MESSAGE(QelKivraMessage_NWINFO, 16);
QEL_KIVRA_MESSAGE(QelKivraMessage_GET_IPADDR, 17);
QEL_KIVRA_MESSAGE(QelKivraMessage_MAINTENANCE_INFO, 19);
QEL_KIVRA_MESSAGE(QelKivraMessage_NETWORK_CONFIG, 20);
QEL_KIVRA_MESSAGE(QelKivraMessage_NETWORK_DISABLE, 21);
QEL_KIVRA_MESSAGE(QelKivraMessage_EVENTNOTICE, 22);
QEL_KIVRA_MESSAGE(QelKivraMessage_NETWORK_ABLE, 28);
QEL_KIVRA_MESSAGE(QelKivraMessage_EVENTNOTICE_INEFFECTIVE, 29);
QEL_KIVRA_MESSAGE(QelKivraMessage_GAMESTATUS, 30);
QEL_KIVRA_MESSAGE(QelKivraMessage_UPLOADCONFIG, 37);
QEL_KIVRA_MESSAGE(QelKivraMessage_INCOME_RESULT, 38);
QEL_KIVRA_MESSAGE(QelKivraMessage_INCOME_MODE, 39);
QEL_KIVRA_MESSAGE(QelKivraMessage_CURRENT_EVENTDATA_LIST, 42);
#undef QEL_KIVRA_MESSAGE

// The message for a client event, its data copied out of the client; null for an event the
// layer does not use, or when a copy cannot be made.
std::unique_ptr<QelKivraMessage> makeServiceMessage(u32 userData, s32 event, s32 value);
