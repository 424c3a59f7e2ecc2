// cardreader: the development card-reader service. It serves the reader pipe in the platform's
// runtime folder (PLATFORM_RUNTIME_DIR) and answers read and verify requests for two slots.
//
// Requests and answers are logged on standard output ("request ...", "answer ...").
// Commands, one a line on standard input, each answered "ok" or "error ...":
//   card SLOT HEX16         a card with this 8-byte id lies on the slot's reader
//   data SLOT HEX32         the 16 bytes a verify of that card gives
//   remove SLOT             no card on the slot's reader
//   fault-reader SLOT 0|1   the reader reports an error on reads
//   refuse SLOT 0|1         verifies of the slot are refused
//   mute N                  the next N requests get no answer
//   slow MS                 the next answer goes out MS milliseconds late
//   sync                    answers "ok" once every line before it is out
//   help                    prints "commands: ..." with these commands on one line
//   quit
// (--help lists them from the parser's table.)
// The program ends at "quit", at the end of standard input, or on SIGTERM, also while it holds
// an answer back.

#include "platform/arcade/card_reader.h"

#include "port/ipc/pipe.h"
#include "tools/common/control_commands.h"
#include "tools/common/input_lines.h"
#include "tools/common/text_fields.h"

#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>

namespace {

// The commands: the parser looks a verb up here and the help is written from it.
constexpr tools::ControlCommand kControlCommands[] = {
    {"card", "SLOT HEX16", "card 0 0123456789ABCDEF", "a card with this 8-byte id lies on the slot's reader"},
    {"data", "SLOT HEX32", "data 0 00112233445566778899AABBCCDDEEFF",
     "the 16 bytes a verify of that card gives"},
    {"remove", "SLOT", "remove 0", "no card on the slot's reader"},
    {"fault-reader", "SLOT 0|1", "fault-reader 1 0", "the reader reports an error on reads"},
    {"refuse", "SLOT 0|1", "refuse 1 0", "verifies of the slot are refused"},
    {"mute", "N", "mute 0", "the next N requests get no answer"},
    {"slow", "MS", "slow 0", "the next answer goes out MS milliseconds late"},
    {"sync", "", "sync", "answers ok once every line before it is out"},
    {"help", "", "help", "prints \"commands: ...\" with these commands on one line, then ok"},
    {"quit", "", "", "ok, and the service ends"},
};

std::string usageText() {
    return "usage: cardreader\n"
           "Serves the card-reader pipe in the runtime folder (PLATFORM_RUNTIME_DIR) and takes commands\n"
           "on standard input, one a line, each answered \"ok\" or \"error REASON\" (SLOT 0 or 1):\n" +
           tools::controlCommandsHelp(kControlCommands);
}

std::atomic<bool> gStop{false};
// Readable once the program is to end: wakes a held-back answer.
int gStopEvent = -1;
std::mutex gOutputLock;

// Any thread, and the signal handler: both steps are safe there.
void requestStop() {
    gStop = true;
    const u64 one = 1;
    [[maybe_unused]] ssize_t ignored = write(gStopEvent, &one, sizeof one);
}

void onSignal(int) {
    requestStop();
}

// Waits `ms`; false when the program is to end first.
bool holdBack(u32 ms) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        if (gStop)
            return false;
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now())
                .count();
        if (left <= 0)
            return true;
        pollfd stop{gStopEvent, POLLIN, 0};
        poll(&stop, 1, static_cast<int>(std::min<long long>(left, 60000)));
    }
}

void say(const std::string& line) {
    std::lock_guard<std::mutex> lock(gOutputLock);
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

std::string hexLine(const char* prefix, const u8* bytes, u32 size) {
    std::string line = prefix;
    char text[4];
    for (u32 i = 0; i < size; ++i) {
        std::snprintf(text, sizeof text, " %02X", bytes[i]);
        line += text;
    }
    return line;
}

struct Slot {
    bool present = false;
    bool readerError = false;
    bool refuse = false;
    std::array<u8, 8> id = {};
    std::array<u8, 16> data = {};
};

// Guarded by gStateLock: what the commands set and the pipe side reads.
std::mutex gStateLock;
Slot gSlots[2];
u32 gMute = 0;
u32 gDelayMs = 0;

std::string control(const std::string& line) {
    std::istringstream in(line);
    std::string verb, a, b;
    in >> verb >> a >> b;
    if (!tools::isControlVerb(kControlCommands, verb))
        return "error unknown command " + verb + " (help lists them)";
    std::lock_guard<std::mutex> lock(gStateLock);
    if (verb == "sync")
        return "ok";
    if (verb == "help") {
        say(tools::controlCommandsLine(kControlCommands));
        return "ok";
    }
    if (verb == "quit") {
        requestStop();
        return "ok";
    }
    if (verb == "mute" || verb == "slow") {
        u32 count = 0;
        if (!tools::parseNumber(a, count))
            return "error bad number";
        (verb == "mute" ? gMute : gDelayMs) = count;
        return "ok";
    }
    if (a != "0" && a != "1")
        return "error no slot " + a;
    Slot& slot = gSlots[a == "1"];
    if (verb == "card") {
        if (!tools::parseHex(b, slot.id.data(), slot.id.size()))
            return "error bad id";
        slot.present = true;
        return "ok";
    }
    if (verb == "data")
        return tools::parseHex(b, slot.data.data(), slot.data.size()) ? "ok" : "error bad data";
    if (verb == "remove") {
        slot.present = false;
        return "ok";
    }
    if (verb == "fault-reader" || verb == "refuse") {
        if (b != "0" && b != "1")
            return "error bad flag";
        (verb == "refuse" ? slot.refuse : slot.readerError) = b == "1";
        return "ok";
    }
    return "error unknown command " + verb;
}

// The answer to one request; its size is 0 when the request is not understood or muted.
u32 answer(const u8* request, u32 size, u8* out) {
    std::lock_guard<std::mutex> lock(gStateLock);
    if (gMute > 0) {
        --gMute;
        return 0;
    }
    if (size < 2 || request[1] > 1)
        return 0;
    const Slot& slot = gSlots[request[1]];
    if (request[0] == kCardPipeReadRequest && size == kCardPipeReadRequestSize) {
        std::memset(out, 0, kCardPipeReadAnswerSize);
        if (slot.readerError) {
            out[0] = kCardPipeReaderError;
        } else if (slot.present) {
            out[0] = 0x01;
            std::memcpy(out + 1, slot.id.data(), 8);
        }
        return kCardPipeReadAnswerSize;
    }
    if (request[0] == kCardPipeVerifyRequest && size == kCardPipeVerifyRequestSize) {
        std::memset(out, 0, kCardPipeVerifyAnswerSize);
        if (slot.present && !slot.refuse && std::memcmp(request + 2, slot.id.data(), 8) == 0) {
            out[0] = kCardPipeAccepted;
            std::memcpy(out + 1, slot.data.data(), 16);
        }
        return kCardPipeVerifyAnswerSize;
    }
    return 0;
}

void readCommands() {
    tools::readInputLines([](const std::string& line) { say(control(line)); });
    requestStop();
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
        std::fputs(usageText().c_str(), stdout);
        return 0;
    }
    if (argc > 1) {
        std::fprintf(stderr, "cardreader: unknown argument %s\n%s", argv[1], usageText().c_str());
        return 2;
    }
    gStopEvent = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (gStopEvent < 0) {
        std::fprintf(stderr, "cardreader: no event for the stop\n");
        return 1;
    }
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
    signal(SIGPIPE, SIG_IGN);

    std::unique_ptr<port::PipeServer> server =
        port::createPipeServer(kCardReaderPipeName, port::PipeMode::Message, 4);
    if (!server) {
        std::fprintf(stderr, "cardreader: cannot serve the reader pipe\n");
        return 1;
    }
    say("ready");
    std::thread commands(readCommands);
    commands.detach();

    std::unique_ptr<port::PipeEnd> client;
    while (!gStop) {
        if (!client) {
            client = server->accept(50);
            continue;
        }
        u8 request[64];
        port::PipeResult got = client->read(request, sizeof request, 50);
        if (got.status == port::PipeStatus::TimedOut)
            continue;
        if (got.status != port::PipeStatus::Ok) {
            client.reset();
            continue;
        }
        say(hexLine("request", request, got.bytes));
        u8 reply[kCardPipeVerifyAnswerSize];
        u32 size = answer(request, got.bytes, reply);
        if (size == 0) {
            say("answer none");
            continue;
        }
        u32 delay;
        {
            std::lock_guard<std::mutex> lock(gStateLock);
            delay = gDelayMs;
            gDelayMs = 0;
        }
        if (delay > 0 && !holdBack(delay))
            break;
        // Logged once written, so a test that saw the line knows the answer is in the pipe.
        if (client->write(reply, size, 1000).status != port::PipeStatus::Ok) {
            say("answer lost");
            client.reset();
            continue;
        }
        say(hexLine("answer", reply, size));
    }
    return 0;
}
