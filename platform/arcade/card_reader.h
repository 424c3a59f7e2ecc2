#pragma once

// Card readers of the two seats. The I/O board library keeps one CardSlotState per slot and
// drives a reader through it: a start operation begins a request, the reader's update advances it
// once per frame, and the caller polls the slot for its request and result.

#include "port/sys/sync.h"
#include "port/sys/types.h"

#include <memory>

class JvsMaster;

namespace port {
class PipeEnd;
}

enum CardRequest : s32 {
    kCardRequestIdle = 0,
    kCardRequestRead = 1,
    kCardRequestVerify = 2,
    kCardRequestWait = 3,
};

enum CardResult : s32 {
    kCardResultDone = 0,
    kCardResultNoReader = 1, // no reader, or its link failed
    kCardResultRefused = 2,  // reader error, or the card's data refused
    kCardResultTimedOut = 3, // timed out, or the id did not match
    kCardResultCancelled = 4,
};

// Results of the start, cancel and fetch operations.
inline constexpr s32 kCardOk = 0;
inline constexpr s32 kCardBusy = 3;    // a request runs
inline constexpr s32 kCardNothing = 4; // nothing to give, or nothing to cancel

// One card slot. Fields are 32-bit unless noted.
struct CardSlotState {
    s32 readDone; // 1 once a read or wait ended (any result)
    s32 dataDone; // 1 once the card's data is there
    s32 timedOut; // 1 after a read or wait ran out of time
    s32 counter;  // hardware: updates since the start; pipe reader: frames before it asks
    u8 idToVerify[8];
    u8 cardId[8]; // the last card read; cardId, idsHeld and spare are copied out together
    s32 idsHeld;  // 1 when cardId is valid
    u8 spare[4];  // never set
    u8 cardData[16];
    u32 startTime; // ms, multimedia timer
    u32 timeLimit; // ms
    s32 request;   // CardRequest
    s32 result;    // CardResult
};
static_assert(sizeof(CardSlotState) == 72);

// The slot operations of the I/O board library, on one slot. Each gives kCardOk, or kCardBusy
// while a request runs.
// `out` receives {card id, ids held, spare}; kCardNothing before any read or wait has ended.
s32 cardSlotGetId(const CardSlotState& slot, u8 out[16]);
// `out` receives the card's data; kCardNothing while there is none.
s32 cardSlotGetData(const CardSlotState& slot, u8 out[16]);
// Marks the slot timed out.
s32 cardSlotFlagTimeout(CardSlotState& slot);

class RFIDReader {
public:
    virtual ~RFIDReader() = default;

    // Game thread, once per library update for each slot that has a reader.
    virtual void update(s32 slot, CardSlotState& state) = 0;
    // Game thread. Each start gives kCardBusy (and changes nothing) while a request runs, else
    // kCardOk; the request's outcome then shows in the slot.
    virtual s32 startRead(CardSlotState& state, u32 timeLimitMs) = 0;
    virtual s32 startVerify(CardSlotState& state, const u8 id[8], u32 timeLimitMs) = 0;
    virtual s32 startWait(CardSlotState& state, u32 timeLimitMs) = 0;
    // kCardNothing when no request runs, else ends it with kCardResultCancelled and gives kCardOk.
    virtual s32 cancel(CardSlotState& state) = 0;
    // JVS link thread: one command's reply, from its report byte, `remaining` bytes to the end
    // of the frame. Gives the bytes used, or -1 when the reply cannot be this command's. Keeps
    // what the reply says only with `commit`, once the link has seen the whole reply fit.
    virtual s32 handleReply(u8 address, const u8* command, u32 commandLength, const u8* reply, u32 remaining,
                            bool commit) = 0;

protected:
    // Shared by both kinds.
    static s32 cancelRequest(CardSlotState& state);
};

// The hardware readers, one JVS device a slot: slot i is the device at address (device count - i).
class RFIDReaderHW final : public RFIDReader {
public:
    // `link` must outlive the reader.
    explicit RFIDReaderHW(JvsMaster& link);

    void update(s32 slot, CardSlotState& state) override;
    s32 startRead(CardSlotState& state, u32 timeLimitMs) override;
    s32 startVerify(CardSlotState& state, const u8 id[8], u32 timeLimitMs) override;
    s32 startWait(CardSlotState& state, u32 timeLimitMs) override;
    s32 cancel(CardSlotState& state) override { return cancelRequest(state); }
    s32 handleReply(u8 address, const u8* command, u32 commandLength, const u8* reply, u32 remaining,
                    bool commit) override;

    // The output byte last queued for a slot (0x80 idle, 0xC0 reading).
    u8 lastOutput(s32 slot);

private:
    // What the link thread last read off each slot's device.
    struct Device {
        u8 switches; // bit 0x10 card present, bit 0x20 reader error
        u8 card[24]; // bytes 8-15 the card id, 8-23 the card's data
        u8 output;   // last output byte queued
    };
    bool linkUp();
    s32 begin(CardSlotState& state, s32 request, u32 timeLimitMs);

    JvsMaster& mLink;
    port::CriticalSection mLock; // guards mDevices between the link thread and the game thread
    Device mDevices[2] = {};
};

// The development reader: a local service answers over the pipe kCardReaderPipeName.
inline constexpr const char kCardReaderPipeName[] = "ED1A8B17-4606-47f2-AE0C-CF29207A7F7E";

// Pipe messages of the development reader.
inline constexpr u8 kCardPipeReadRequest = 0x00;   // {0x00, slot, 0, 0, 0, 0}
inline constexpr u8 kCardPipeVerifyRequest = 0x01; // {0x01, slot, id[8]}
inline constexpr u32 kCardPipeReadRequestSize = 6;
inline constexpr u32 kCardPipeReadAnswerSize = 9; // {status, id[8]}: 0 no card, 255 error
inline constexpr u32 kCardPipeVerifyRequestSize = 10;
inline constexpr u32 kCardPipeVerifyAnswerSize = 21; // {status, data[16], 4 unused}: 1 accepted
inline constexpr u8 kCardPipeNoCard = 0x00;
inline constexpr u8 kCardPipeReaderError = 0xFF;
inline constexpr u8 kCardPipeAccepted = 0x01;

class RFIDReaderSW final : public RFIDReader {
public:
    // Connects to the service's pipe now; without it every request ends with kCardResultNoReader.
    // Each write and each wait for an answer takes at most `answerTimeoutMs`.
    explicit RFIDReaderSW(u32 answerTimeoutMs = 100);
    ~RFIDReaderSW() override;

    void update(s32 slot, CardSlotState& state) override;
    s32 startRead(CardSlotState& state, u32 timeLimitMs) override;
    s32 startVerify(CardSlotState& state, const u8 id[8], u32 timeLimitMs) override;
    s32 startWait(CardSlotState& state, u32 timeLimitMs) override;
    s32 cancel(CardSlotState& state) override { return cancelRequest(state); }
    s32 handleReply(u8, const u8*, u32, const u8*, u32, bool) override { return 1; }

    bool connected() const { return mPipe != nullptr; }

private:
    s32 begin(CardSlotState& state, s32 request, u32 timeLimitMs);
    void verify(s32 slot, CardSlotState& state);
    // Sends a request and takes its answer of exactly `answerSize` bytes.
    bool ask(const u8* request, u32 requestSize, u8* answer, u32 answerSize);

    std::unique_ptr<port::PipeEnd> mPipe;
    u32 mAnswerTimeoutMs;
};
