// Feeds arbitrary answers to the development card reader, which asks a local service over a pipe:
// a service of the target's own answers each request with the input's next message (a length
// byte, then that many bytes) and hangs up when the input is used up. The reader reads a card,
// waits for one and verifies it, on both slots, as the I/O board library drives it.
#include "fuzz/seed_writer.h"
#include "platform/arcade/card_reader.h"
#include "port/ipc/pipe.h"
#include "port/sys/log.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

std::string gFolder;
std::unique_ptr<port::PipeServer> gServer;

void discardLog(port::LogLevel, const char*, const char*, void*) {}

// Answers each request with the next message of `data` until it is used up.
void serve(const std::uint8_t* data, std::size_t size) {
    std::unique_ptr<port::PipeEnd> end = gServer->accept(2000);
    if (!end)
        return;
    size_t at = 0;
    u8 request[64];
    while (at < size) {
        const port::PipeResult got = end->read(request, sizeof request, 2000);
        if (got.status != port::PipeStatus::Ok && got.status != port::PipeStatus::MoreData)
            return;
        const size_t length = std::min<size_t>(data[at], size - at - 1);
        if (length > 0 &&
            end->write(data + at + 1, static_cast<u32>(length), 2000).status != port::PipeStatus::Ok)
            return;
        at += 1 + length;
    }
}

void runUntilIdle(RFIDReader& reader, s32 slot, CardSlotState& state) {
    for (u32 i = 0; i < 200 && state.request != kCardRequestIdle; ++i)
        reader.update(slot, state);
}

std::vector<u8> message(std::vector<u8> bytes) {
    bytes.insert(bytes.begin(), static_cast<u8>(bytes.size()));
    return bytes;
}

void writeSeeds(fuzzing::SeedWriter& seeds) {
    const std::vector<u8> card = {kCardPipeAccepted, 1, 2, 3, 4, 5, 6, 7, 8};
    std::vector<u8> accepted(kCardPipeVerifyAnswerSize, 0x44);
    accepted[0] = kCardPipeAccepted;
    std::vector<u8> all;
    for (const std::vector<u8>& m : {card, card, accepted, card, accepted}) {
        const std::vector<u8> framed = message(m);
        all.insert(all.end(), framed.begin(), framed.end());
    }
    seeds.write("read_wait_verify", all);
    seeds.write("no_card", message({kCardPipeNoCard, 0, 0, 0, 0, 0, 0, 0, 0}));
    seeds.write("reader_error", message({kCardPipeReaderError, 0, 0, 0, 0, 0, 0, 0, 0}));
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzzing::writeSeedsWhenAsked(&writeSeeds);
    char pattern[] = "/tmp/card-pipe-fuzz-XXXXXX";
    const char* folder = mkdtemp(pattern);
    if (!folder)
        std::abort();
    gFolder = folder;
    setenv("PLATFORM_RUNTIME_DIR", folder, 1);
    std::atexit([] {
        gServer.reset();
        std::error_code ignored;
        std::filesystem::remove_all(gFolder, ignored);
    });
    port::setLogSink(&discardLog, nullptr);
    gServer = port::createPipeServer(kCardReaderPipeName, port::PipeMode::Message, 4);
    if (!gServer)
        std::abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 1024)
        return 0;
    std::thread service(serve, data, size);
    {
        RFIDReaderSW reader(500);
        CardSlotState slots[2] = {};
        reader.startRead(slots[0], 1000);
        runUntilIdle(reader, 0, slots[0]);
        reader.startWait(slots[1], 1000);
        runUntilIdle(reader, 1, slots[1]);
        for (s32 slot = 0; slot < 2; ++slot) {
            reader.startVerify(slots[slot], slots[slot].cardId, 1000);
            runUntilIdle(reader, slot, slots[slot]);
            u8 out[16];
            cardSlotGetId(slots[slot], out);
            cardSlotGetData(slots[slot], out);
        }
    }
    service.join();
    return 0;
}
