/*
 * Turns a client event number into a message that owns its data. makeServiceMessage picks the
 * class from the number, calls the client's accessor functions for that event and stores the
 * results in the message's common fields. The helpers before it do the copying and settle null
 * sources, negative counts and malformed numbers, so a receiver such as
 * QelKivraNewtorkStatus::onMessage can work from the fields alone.
 */
#include "platform/arcade/qel_kivra_messages.h"

#include "platform/arcade/kivra_functions.h"
#include "port/sys/clock.h"
#include "port/sys/log.h"

#include <charconv>
#include <cstring>
#include <limits>

namespace {

// A missing source reads as zeros, so a reply always carries the size it claims.
std::vector<u8> copyOf(const void* bytes, size_t size) {
    if (!bytes)
        return std::vector<u8>(size, 0);
    const u8* first = static_cast<const u8*>(bytes);
    return std::vector<u8>(first, first + size);
}

// `count` records of `size` bytes; false when the size would overflow.
bool copyRecords(QelKivraMessage& m, const u8* list, s32 count, size_t size) {
    // A negative count becomes 0 first, as the cast to size_t would otherwise turn it into a huge
    // number.
    m.count = count > 0 ? count : 0;
    // Dividing the limit avoids the multiplication that could itself overflow. Three records of
    // 2056 bytes pass and give 6168 bytes.
    if (static_cast<size_t>(m.count) > std::numeric_limits<size_t>::max() / size)
        return false;
    m.bytes = copyOf(list, static_cast<size_t>(m.count) * size);
    return true;
}

const u8* cardData() {
    const void* record = kivraCardReplyData();
    if (!record)
        return nullptr;
    // The struct leaves the place of `data` to the compiler: after three u32 values a 64-bit build
    // puts the pointer at offset 16, not 12.
    struct Record {
        u32 value1, value2, length;
        const u8* data;
    };
    return static_cast<const Record*>(record)->data;
}

// The minutes of a maintenance notice: digits only, and few enough that the delay in ms fits 32
// bits. Anything else announces no delay.
bool maintenanceMinutes(const char* text, s32& minutes) {
    // 35790 minutes are 2147400000 ms. That leaves room for the 60000 ms that
    // QelKivraNewtorkStatus adds later: the sum, 2147460000, still fits an s32, while 35791
    // minutes plus the margin would not.
    constexpr s32 kMostMinutes = 35790;
    if (!text || !text[0])
        return false;
    const char* end = text + strnlen(text, 16);
    const auto [at, ec] = std::from_chars(text, end, minutes);
    // from_chars accepts a leading minus and stops quietly at the first non-digit, so "-5" needs
    // the sign test and "12a" the test against `end`. A refused text may already have changed
    // `minutes`; use it only after a true result.
    if (ec != std::errc() || at != end || minutes < 0 || minutes > kMostMinutes) {
        PORT_LOG_WARNING("kivra", "maintenance minutes \"%.16s\" unusable: no delay", text);
        return false;
    }
    return true;
}

// Returns the base pointer type, so both arms of the conditional for events 22 and 29 have the
// same type.
template <typename T> std::unique_ptr<QelKivraMessage> make() {
    return std::make_unique<T>();
}

} // namespace

// Only the event number decides; the other two arguments are ignored. Fields that a case does not
// set keep their defaults from QelKivraMessage, such as a delay of -1 or a length of 0.
std::unique_ptr<QelKivraMessage> makeServiceMessage(u32, s32 event, s32) {
    std::unique_ptr<QelKivraMessage> m;
    switch (event) {
    case 1: {
        m = make<QelKivraMessage_CERT>();
        const char* text = kivraCertificateText();
        // A std::string must not be assigned a null pointer, so a missing text becomes an empty
        // one.
        m->text = text ? text : "";
        u8 info[120];
        // The source is the pointer the call returns, not `info` itself; a null result gives 120
        // zeros.
        m->bytes = copyOf(kivraCertificateInfo(info), 120);
        break;
    }
    case 2: {
        m = make<QelKivraMessage_TENPOINFO>();
        u8 info[120];
        m->bytes = copyOf(kivraCertificateInfo(info), 120);
        break;
    }
    case 3:
        m = make<QelKivraMessage_NEWSDOWN>();
        // Without valid news the block is still 1032 bytes long, all zeros.
        m->bytes = kivraNewsValid() > 0 ? copyOf(kivraNewsBlock(), 1032) : std::vector<u8>(1032, 0);
        break;
    case 4:
        m = make<QelKivraMessage_NETWORKERROR>();
        m->code = kivraNetworkStatusCode();
        break;
    case 5:
        m = make<QelKivraMessage_CERTERROR>();
        break;
    case 6:
        m = make<QelKivraMessage_NETWORKONLINE>();
        break;
    case 7: {
        m = make<QelKivraMessage_GETCARDINFO>();
        if (kivraCardReplyOk() == 1) {
            m->value1 = static_cast<u32>(kivraCardReplyValue1());
            m->value2 = static_cast<u32>(kivraCardReplyValue2());
            const void* record = kivraCardReplyData();
            // Index 2 is the `length` of the record that cardData reads, after the two values.
            m->length = static_cast<const u32*>(record)[2];
            m->bytes = copyOf(cardData(), m->length);
            m->code = 0;
        } else {
            m->code = kivraCardStatusCode();
        }
        break;
    }
    case 8:
        m = make<QelKivraMessage_INSERTCARDINFO>();
        m->flag = kivraCardReplyOk() == 1;
        break;
    case 9:
        m = make<QelKivraMessage_UPDATECARDINFO>();
        // Here and for event 13, code 0 stands for success; events 8 and 12 report success as flag
        // 1 instead.
        m->code = kivraCardReplyOk() == 1 ? 0 : kivraCardStatusCode();
        break;
    case 12:
        m = make<QelKivraMessage_REISSUECARDTESTINFO>();
        m->flag = kivraCardReplyOk() == 1;
        break;
    case 13:
        m = make<QelKivraMessage_REISSUECARDINFO>();
        m->code = kivraCardReplyOk() == 1 ? 0 : kivraCardStatusCode();
        break;
    case 14: {
        m = make<QelKivraMessage_SERVERVERSION>();
        const char* version = kivraServiceVersion();
        m->text = version ? version : "";
        break;
    }
    case 15:
        m = make<QelKivraMessage_RANKINGDATA>();
        // When no ranking is ready the message is still made, with length 0 and no bytes.
        if (kivraRankingReady() == 1) {
            const void* pair = kivraRankingData();
            struct Pair {
                u32 length;
                const u8* data;
            };
            m->length = static_cast<const Pair*>(pair)->length;
            m->bytes = copyOf(static_cast<const Pair*>(pair)->data, m->length);
        }
        break;
    case 16: {
        m = make<QelKivraMessage_NWINFO>();
        struct Pair {
            s32 count;
            const u8* list;
        };
        const Pair* pair = static_cast<const Pair*>(kivraLocalNetworkInfo());
        // The count is only tested for being positive: just the first 72 bytes of the list are
        // copied. Otherwise `bytes` stays empty.
        if (pair && pair->count > 0 && pair->list)
            m->bytes = copyOf(pair->list, 72);
        break;
    }
    case 17:
        m = make<QelKivraMessage_GET_IPADDR>();
        m->flag = kivraGlobalAddressValid() == 1;
        if (m->flag) {
            m->text = kivraGlobalAddressText();
            m->value1 = static_cast<u32>(kivraGlobalAddress());
        }
        break;
    case 19: {
        m = make<QelKivraMessage_MAINTENANCE_INFO>();
        const char* minutes = kivraMaintenanceInfoText();
        s32 count = 0;
        if (kivraMaintenanceInfo() == 1 && maintenanceMinutes(minutes, count)) {
            // "10" gives 600000 ms. The receiver counts this delay from `time`, so both are set
            // together or not at all.
            m->delay = count * 60000;
            m->time = port::millisecondTime();
        }
        break;
    }
    case 20: {
        m = make<QelKivraMessage_NETWORK_CONFIG>();
        m->flag = kivraAdapterInfoValid() == 1;
        m->bytes = copyOf(kivraAdapterInfoText(), 228);
        break;
    }
    case 21:
        m = make<QelKivraMessage_NETWORK_DISABLE>();
        break;
    case 22:
    case 29:
        m = event == 22 ? make<QelKivraMessage_EVENTNOTICE>()
                        : make<QelKivraMessage_EVENTNOTICE_INEFFECTIVE>();
        // The message is dropped when the records' total size cannot be expressed.
        if (!copyRecords(*m, kivraEventData(), kivraEventCount(), 2056))
            return nullptr;
        break;
    case 28:
        m = make<QelKivraMessage_NETWORK_ABLE>();
        break;
    case 30:
        m = make<QelKivraMessage_GAMESTATUS>();
        break;
    case 37:
        m = make<QelKivraMessage_UPLOADCONFIG>();
        break;
    case 38:
        m = make<QelKivraMessage_INCOME_RESULT>();
        break;
    case 39:
        m = make<QelKivraMessage_INCOME_MODE>();
        break;
    case 42:
        m = make<QelKivraMessage_CURRENT_EVENTDATA_LIST>();
        if (!copyRecords(*m, kivraRowEventData(), kivraRowEventCount(), 2112))
            return nullptr;
        break;
    default:
        return nullptr;
    }
    return m;
}
