#include "platform/arcade/card_reader.h"

#include "port/ipc/pipe.h"
#include "port/sys/clock.h"
#include "port/sys/log.h"

#include <cstring>

RFIDReaderSW::RFIDReaderSW(u32 answerTimeoutMs) : mAnswerTimeoutMs(answerTimeoutMs) {
    mPipe = port::connectPipe(kCardReaderPipeName, port::PipeMode::Message, 0);
    if (!mPipe)
        PORT_LOG_WARNING("card", "no card-reader service on its pipe; card requests end with no reader");
}

RFIDReaderSW::~RFIDReaderSW() = default;

s32 RFIDReaderSW::begin(CardSlotState& state, s32 request, u32 timeLimitMs) {
    if (state.request != kCardRequestIdle)
        return kCardBusy;
    state.request = request;
    if (request == kCardRequestVerify)
        state.dataDone = 0;
    else
        state.readDone = 0;
    // A service answers after a short, varying delay, as the hardware would.
    state.counter = static_cast<s32>(port::millisecondTime() % 60) + 10;
    state.timeLimit = timeLimitMs;
    return kCardOk;
}

s32 RFIDReaderSW::startRead(CardSlotState& state, u32 timeLimitMs) {
    return begin(state, kCardRequestRead, timeLimitMs);
}

s32 RFIDReaderSW::startVerify(CardSlotState& state, const u8 id[8], u32 timeLimitMs) {
    if (state.request != kCardRequestIdle)
        return kCardBusy;
    std::memcpy(state.idToVerify, id, 8);
    return begin(state, kCardRequestVerify, timeLimitMs);
}

s32 RFIDReaderSW::startWait(CardSlotState& state, u32 timeLimitMs) {
    return begin(state, kCardRequestWait, timeLimitMs);
}

bool RFIDReaderSW::ask(const u8* request, u32 requestSize, u8* answer, u32 answerSize) {
    if (!mPipe)
        return false;
    // An answer that came after an earlier wait gave up belongs to no one: drop it first.
    u8 stale[64];
    for (;;) {
        port::PipeResult old = mPipe->read(stale, sizeof stale, 0);
        if (old.status != port::PipeStatus::Ok && old.status != port::PipeStatus::MoreData)
            break;
    }
    port::PipeResult put = mPipe->write(request, requestSize, mAnswerTimeoutMs);
    if (put.status != port::PipeStatus::Ok) {
        PORT_LOG_WARNING("card", "the card-reader service took no request");
        return false;
    }
    u8 buffer[64];
    port::PipeResult got = mPipe->read(buffer, sizeof buffer, mAnswerTimeoutMs);
    if (got.status != port::PipeStatus::Ok || got.bytes != answerSize) {
        PORT_LOG_WARNING("card", "the card-reader service gave no answer of %u bytes", answerSize);
        return false;
    }
    std::memcpy(answer, buffer, answerSize);
    return true;
}

void RFIDReaderSW::update(s32 slot, CardSlotState& state) {
    if (state.request == kCardRequestRead || state.request == kCardRequestWait) {
        if (state.counter > 0) {
            --state.counter;
            return;
        }
        const bool wait = state.request == kCardRequestWait;
        const u8 request[kCardPipeReadRequestSize] = {
            kCardPipeReadRequest, static_cast<u8>(slot), 0, 0, 0, 0};
        u8 answer[kCardPipeReadAnswerSize];
        bool verifyNow = false;
        if (!ask(request, sizeof request, answer, sizeof answer)) {
            state.result = kCardResultNoReader;
        } else if (answer[0] == kCardPipeReaderError) {
            state.result = kCardResultRefused;
        } else if (answer[0] == kCardPipeNoCard) {
            state.idsHeld = 0;
            state.result = kCardResultDone;
        } else {
            std::memcpy(state.cardId, answer + 1, 8);
            state.idsHeld = 1;
            state.result = kCardResultDone;
            if (wait) {
                std::memcpy(state.idToVerify, state.cardId, 8);
                verifyNow = true;
            }
        }
        state.request = kCardRequestIdle;
        state.readDone = 1;
        if (!verifyNow)
            return;
        state.request = kCardRequestVerify;
    }
    if (state.request == kCardRequestVerify) {
        if (state.counter-- > 0)
            return;
        u8 request[kCardPipeVerifyRequestSize] = {kCardPipeVerifyRequest, static_cast<u8>(slot)};
        std::memcpy(request + 2, state.idToVerify, 8);
        u8 answer[kCardPipeVerifyAnswerSize];
        if (!ask(request, sizeof request, answer, sizeof answer)) {
            state.result = kCardResultNoReader;
        } else if (answer[0] == kCardPipeAccepted) {
            std::memcpy(state.cardData, answer + 1, 16);
            state.result = kCardResultDone;
        } else {
            state.result = kCardResultRefused;
        }
        state.request = kCardRequestIdle;
        state.dataDone = 1;
    }
}
