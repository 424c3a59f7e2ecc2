// kivrasim: the development network service. It serves the service pipe ("kivra_games") in the
// platform's runtime folder (PLATFORM_RUNTIME_DIR) and answers the client's commands from a shop,
// a machine and a card table of its own.
//
// Every frame is logged on standard output: "rx TYPE LENGTH HEX" for a command, "tx TYPE LENGTH"
// for a frame sent. Commands, one a line on standard input, each answered "ok" or "error ...":
//   card ID16 known|unknown|reissued|disabled|reserved   a card of the table and its state
//   withhold TYPE           the next command of TYPE gets no answer
//   delay MS                the next answer goes out MS milliseconds late
//   send 257|258 CODE       a network or authentication error
//   send 259|262|271        recovery, link-local mode, disconnect
//   send 260 FLAG [MINUTES] a maintenance notice (no minutes: an empty text)
//   send 265|266 COUNT      an event list of COUNT records
//   malformed               a frame whose length field says one byte more than it carries
//   unknown TYPE            an empty frame of a type outside the protocol
//   raw TYPE HEX            a frame of TYPE carrying the bytes HEX as they stand
//   close                   the pipe is closed for good
//   sync                    answers "ok" once every line before it is out
//   help                    prints "commands: ..." with these commands on one line
//   quit
// (--help lists them from the parser's table.)
// The program ends at "quit", at the end of standard input, or on SIGTERM.

#include "platform/arcade/kivra_protocol.h"
#include "platform/arcade/pipe_transport.h"
#include "port/sys/clock.h"
#include "tools/common/control_commands.h"
#include "tools/common/input_lines.h"
#include "tools/common/text_fields.h"
#include "tools/kivrasim/service_model.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <set>
#include <string>
#include <thread>

namespace {

// The commands: the parser looks a verb up here and the help is written from it; "send" has a line
// for each of its forms.
constexpr tools::ControlCommand kControlCommands[] = {
    {"card", "ID16 known|unknown|reissued|disabled|reserved", "card 0123456789ABCDEF known",
     "a card of the table and its state"},
    {"withhold", "TYPE", "withhold 1", "the next command of TYPE gets no answer"},
    {"delay", "MS", "delay 0", "the next answer goes out MS milliseconds late"},
    {"send", "257|258 CODE", "send 257 1", "a network or authentication error"},
    {"send", "259|262|271", "send 259", "recovery, link-local mode, disconnect"},
    {"send", "260 FLAG [MINUTES]", "send 260 1 5", "a maintenance notice (no minutes: an empty text)"},
    {"send", "265|266 COUNT", "send 265 2", "an event list of COUNT records"},
    {"malformed", "", "malformed", "a frame whose length field says one byte more than it carries"},
    {"unknown", "TYPE", "unknown 999", "an empty frame of a type outside the protocol"},
    {"raw", "TYPE HEX", "raw 999 00FF", "a frame of TYPE carrying the bytes HEX as they stand"},
    {"close", "", "", "the pipe is closed for good"},
    {"sync", "", "sync", "answers ok once every line before it is out"},
    {"help", "", "help", "prints \"commands: ...\" with these commands on one line, then ok"},
    {"quit", "", "", "ok, and the service ends"},
};

std::string usageText() {
    return "usage: kivrasim\n"
           "Serves the network-service pipe in the runtime folder (PLATFORM_RUNTIME_DIR) and takes commands\n"
           "on standard input, one a line, each answered \"ok\" or \"error REASON\":\n" +
           tools::controlCommandsHelp(kControlCommands);
}

std::atomic<bool> gStop{false};
std::mutex gOutputLock;

void onSignal(int) {
    gStop = true;
}

void say(const std::string& line) {
    std::lock_guard<std::mutex> lock(gOutputLock);
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

std::string hexOf(const u8* bytes, u32 size) {
    static const char kDigits[] = "0123456789ABCDEF";
    std::string text(size * 2, '0');
    for (u32 i = 0; i < size; ++i) {
        text[2 * i] = kDigits[bytes[i] >> 4];
        text[2 * i + 1] = kDigits[bytes[i] & 15];
    }
    return text;
}

class Service {
public:
    bool open() { return mTransport.open(PipeTransport::kServer, 1, kKivraPipeName, nullptr, nullptr) == 1; }

    // Main thread: takes one command and answers it.
    void step() {
        kivrasim::Frame command;
        {
            port::ScopedLock lock(mTransport.receiveLock());
            u32 size = 0;
            const u8* bytes = mTransport.receiveQueue().peekBack(&size);
            if (!bytes)
                return;
            command.assign(bytes, bytes + size);
            mTransport.receiveQueue().takeBack();
        }
        const u32 type = command.size() >= 4 ? readU32(command.data()) : 0;
        say("rx " + std::to_string(type) + " " +
            std::to_string(command.size() >= 8 ? command.size() - 8 : 0) + " " +
            hexOf(command.data() + std::min<size_t>(8, command.size()),
                  static_cast<u32>(command.size() >= 8 ? command.size() - 8 : 0)));
        std::vector<kivrasim::Frame> answers;
        u32 delayMs = 0;
        {
            std::lock_guard<std::mutex> lock(mStateLock);
            if (mWithheld.erase(type) > 0) {
                say("withheld " + std::to_string(type));
                return;
            }
            answers = mModel.answer(command.data(), static_cast<u32>(command.size()));
            delayMs = mDelayMs;
            mDelayMs = 0;
        }
        for (u32 waited = 0; waited < delayMs && !gStop; waited += 5)
            port::sleepMs(5);
        for (const kivrasim::Frame& frame : answers)
            send(frame);
    }

    void send(const kivrasim::Frame& frame) {
        // Wait for room rather than lose a frame.
        for (int i = 0; i < 5000 && !gStop; ++i) {
            {
                port::ScopedLock lock(mTransport.sendLock());
                if (mTransport.push(mTransport.sendQueue(), frame.data(), static_cast<u32>(frame.size()))) {
                    const u32 type = readU32(frame.data());
                    say("tx " + std::to_string(type) + " " + std::to_string(frame.size() - 8));
                    return;
                }
            }
            port::sleepMs(1);
        }
        say("tx lost");
    }

    std::string control(const std::string& line) {
        const std::vector<std::string> f = tools::splitFields(line);
        if (f.empty())
            return "error empty";
        const std::string& verb = f[0];
        u32 a = 0;
        if (!tools::isControlVerb(kControlCommands, verb))
            return "error unknown command " + verb + " (help lists them)";
        if (verb == "sync")
            return "ok";
        if (verb == "help") {
            say(tools::controlCommandsLine(kControlCommands));
            return "ok";
        }
        if (verb == "quit") {
            gStop = true;
            return "ok";
        }
        if (verb == "close") {
            mTransport.close();
            return "ok";
        }
        if (verb == "malformed") {
            kivrasim::Frame frame = mModel.notice(SCOMMAND_SHOPPING_REPLY, {1});
            writeU32(frame.data() + 4, 5);
            send(frame);
            return "ok";
        }
        if (verb == "raw" && (f.size() == 2 || f.size() == 3) && tools::parseNumber(f[1], a)) {
            const std::string hex = f.size() == 3 ? f[2] : "";
            std::vector<u8> payload(hex.size() / 2);
            if (hex.size() % 2 != 0 || !tools::parseHex(hex, payload.data(), payload.size()))
                return "error bad hex";
            send(makeServiceFrame(a, payload.data(), static_cast<u32>(payload.size())));
            return "ok";
        }
        if (verb == "unknown" && f.size() == 2 && tools::parseNumber(f[1], a)) {
            send(mModel.notice(a, {}));
            return "ok";
        }
        std::lock_guard<std::mutex> lock(mStateLock);
        if (verb == "card" && f.size() == 3 && f[1].size() == kCardIdLength) {
            kivrasim::Card& card = mModel.cards[f[1]];
            card.reissueReserved = f[2] == "reserved";
            if (f[2] == "known" || f[2] == "reserved")
                card.state = kivrasim::CardState::Known;
            else if (f[2] == "unknown")
                mModel.cards.erase(f[1]);
            else if (f[2] == "reissued")
                card.state = kivrasim::CardState::Reissued;
            else if (f[2] == "disabled")
                card.state = kivrasim::CardState::Disabled;
            else
                return "error bad state";
            return "ok";
        }
        if (verb == "withhold" && f.size() == 2 && tools::parseNumber(f[1], a)) {
            mWithheld.insert(a);
            return "ok";
        }
        if (verb == "delay" && f.size() == 2 && tools::parseNumber(f[1], a)) {
            mDelayMs = a;
            return "ok";
        }
        if (verb == "send" && f.size() >= 2 && tools::parseNumber(f[1], a))
            return sendNotice(a, f);
        return "error usage: " + verb + " (help lists its forms)";
    }

private:
    std::string sendNotice(u32 type, const std::vector<std::string>& f) {
        u32 value = 0, minutes = 0;
        switch (type) {
        case SCOMMAND_NW_ERROR:
        case SCOMMAND_CERT_ERROR:
            if (f.size() != 3 || !tools::parseDecimalOrHex(f[2], value))
                return "error bad code";
            send(mModel.notice(type, {value}));
            return "ok";
        case SCOMMAND_NWRECOVER_NOTICE:
        case SCOMMAND_LINKLOCAL_MODE_NOTICE:
        case SCOMMAND_DISCONNECT_REPLY:
            send(mModel.notice(type, {}));
            return "ok";
        case SCOMMAND_SOON_MAINTENANCE_NOTICE: {
            // Without MINUTES the notice carries no minutes text.
            if (f.size() < 3 || f.size() > 4 || !tools::parseNumber(f[2], value) ||
                (f.size() == 4 && !tools::parseNumber(f[3], minutes)))
                return "error bad notice";
            kivrasim::Frame frame = mModel.notice(type, {value, 0, 0, 0, 0});
            const std::string text = f.size() == 4 ? std::to_string(minutes) : "";
            std::memcpy(frame.data() + 12, text.data(), std::min<size_t>(text.size(), 15));
            send(frame);
            return "ok";
        }
        case SCOMMAND_EFFECTIVE_EVENT_NOTICE:
        case SCOMMAND_INEFFECTIVE_EVENT_NOTICE: {
            if (f.size() != 3 || !tools::parseNumber(f[2], value) || value > 64)
                return "error bad count";
            kivrasim::Frame payload(4 + value * kEventRecordSize, 0);
            writeU32(payload.data(), value * kEventRecordSize);
            send(makeServiceFrame(type, payload.data(), static_cast<u32>(payload.size())));
            return "ok";
        }
        default:
            return "error not a notice";
        }
    }

    PipeTransport mTransport;
    // Guards the model and the reply controls between the two threads.
    std::mutex mStateLock;
    kivrasim::ServiceModel mModel;
    std::set<u32> mWithheld;
    u32 mDelayMs = 0;
};

Service* gService = nullptr;

void readCommands() {
    tools::readInputLines([](const std::string& line) { say(gService->control(line)); });
    gStop = true;
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
        std::fputs(usageText().c_str(), stdout);
        return 0;
    }
    if (argc > 1) {
        std::fprintf(stderr, "kivrasim: unknown argument %s\n%s", argv[1], usageText().c_str());
        return 2;
    }
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
    signal(SIGPIPE, SIG_IGN);

    Service service;
    if (!service.open()) {
        std::fprintf(stderr, "kivrasim: cannot serve the service pipe\n");
        return 1;
    }
    gService = &service;
    say("ready");
    std::thread commands(readCommands);
    commands.detach();
    while (!gStop) {
        service.step();
        port::sleepMs(1);
    }
    // Leave the program with the input thread still blocked in its read.
    std::fflush(stdout);
    _exit(0);
}
