// jvsbus: a JVS bus with card readers on a pseudo-terminal, for the JVS master to talk to.
//
//   jvsbus --link PATH [--readers N]
//
// PATH becomes a link to the terminal and PATH.lines the file of its modem lines; point the port
// at it with SERIAL_PORT_COM2=PATH. Either may be left over from an earlier run (a link to a
// pseudo-terminal, a line file); anything else found there is not replaced, and jvsbus ends.
// Frames are logged on standard output ("rx ...", "tx ..."). Commands, one a line on standard
// input, each answered "ok" or "error ...":
//   card PLACE HEX48        the 24 bytes the reader's card-data command gives
//   present PLACE 0|1       card on the reader (switch bit 0x10)
//   fault-reader PLACE 0|1  reader error (switch bit 0x20)
//   output PLACE            prints "output PLACE BYTE", the last output byte written
//   address PLACE           prints "address PLACE N", the address the master gave
//   node0 BYTE              the byte the device at address 0 reports
//   delay PLACE MS          the reader (0: the device at address 0) answers MS ms late
//   bad-sum N | status3 N | silence N   the next N replies: wrong sum, status 3, unsent
//   unplug                  every reader leaves the bus
//   sync                    answers "ok" once every line before it is out
//   help                    prints "commands: ..." with these commands on one line
//   quit
// (--help lists them from the parser's table.) The program ends at "quit", at the end of standard input, or
// on SIGTERM.

#include "tools/jvsbus/bus_model.h"

#include "port/serial/serial_lines.h"
#include "port/serial/serial_trace.h"
#include "tools/common/control_commands.h"
#include "tools/common/text_fields.h"

#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>

namespace {

volatile sig_atomic_t gStop = 0;

// A late device is still a device: a minute is far beyond any master's patience.
constexpr u32 kMaxDelayMs = 60000;
constexpr int kIdlePollMs = 50;

using Clock = std::chrono::steady_clock;

void onSignal(int) {
    gStop = 1;
}

void say(const std::string& line) {
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

using tools::parseHex;
using tools::parseNumber;

// The commands: the parser looks a verb up here and the help is written from it.
constexpr tools::ControlCommand kControlCommands[] = {
    {"card", "PLACE HEX48", "card 1 000102030405060708090A0B0C0D0E0F1011121314151617",
     "the 24 bytes the reader's card-data command gives"},
    {"present", "PLACE 0|1", "present 1 1", "card on the reader (switch bit 0x10)"},
    {"fault-reader", "PLACE 0|1", "fault-reader 1 0", "reader error (switch bit 0x20)"},
    {"output", "PLACE", "output 1", "prints \"output PLACE BYTE\", the last output byte written, then ok"},
    {"address", "PLACE", "address 1", "prints \"address PLACE N\", the address the master gave, then ok"},
    {"node0", "BYTE", "node0 5A", "the byte (hex) the device at address 0 reports"},
    {"delay", "PLACE MS", "delay 1 30", "the reader (0: the device at address 0) answers MS ms late"},
    {"bad-sum", "N", "bad-sum 0", "the next N replies carry a wrong sum"},
    {"status3", "N", "status3 0", "the next N replies report status 3"},
    {"silence", "N", "silence 0", "the next N replies are not sent"},
    {"unplug", "", "", "every reader leaves the bus"},
    {"sync", "", "sync", "answers ok once every line before it is out"},
    {"help", "", "help", "prints \"commands: ...\" with these commands on one line, then ok"},
    {"quit", "", "", "ok, and the bus ends"},
};

constexpr const char* kUsage = "usage: jvsbus --link PATH [--readers N (0-40)]\n";

// For --help: the usage, then a command a line with examples.
std::string usageText() {
    return std::string(kUsage) +
           "PATH becomes a link to the bus's pseudo-terminal (SERIAL_PORT_COM2=PATH). Reads one command a "
           "line\non standard input, each answered \"ok\" or \"error REASON\" (PLACE: the reader, 1 on):\n" +
           tools::controlCommandsHelp(kControlCommands);
}

// Runs one control line; gives the answer to print.
std::string control(BusModel& bus, const std::string& line, bool& quit) {
    std::istringstream in(line);
    std::string verb, a, b;
    in >> verb >> a >> b;
    if (!tools::isControlVerb(kControlCommands, verb))
        return "error unknown command " + verb + " (help lists them)";
    u32 number = 0, flag = 0;
    if (verb == "quit") {
        quit = true;
        return "ok";
    }
    if (verb == "sync")
        return "ok";
    if (verb == "help") {
        say(tools::controlCommandsLine(kControlCommands));
        return "ok";
    }
    if (verb == "unplug") {
        bus.unplug();
        return "ok";
    }
    if (verb == "bad-sum" || verb == "status3" || verb == "silence") {
        if (!parseNumber(a, number))
            return "error bad count";
        if (verb == "bad-sum")
            bus.injectBadSums(number);
        else if (verb == "status3")
            bus.injectBadSumStatus(number);
        else
            bus.injectSilence(number);
        return "ok";
    }
    if (verb == "delay") {
        u32 place = 0;
        if (!parseNumber(a, place) || !parseNumber(b, number) || number > kMaxDelayMs)
            return "error bad delay";
        if (place == 0) {
            bus.setNode0Delay(number);
            return "ok";
        }
        SimCardReader* reader = bus.reader(place);
        if (!reader)
            return "error no reader " + a;
        reader->replyDelayMs = number;
        return "ok";
    }
    if (verb == "node0") {
        if (!parseNumber(a, number, 16) || number > 0xFF)
            return "error bad byte";
        bus.setNode0Value(static_cast<u8>(number));
        return "ok";
    }
    if (verb == "card" || verb == "present" || verb == "fault-reader" || verb == "output" ||
        verb == "address") {
        SimCardReader* reader = parseNumber(a, number) ? bus.reader(number) : nullptr;
        if (!reader)
            return "error no reader " + a;
        if (verb == "card")
            return parseHex(b, reader->card.data(), reader->card.size()) ? "ok" : "error bad card data";
        if (verb == "output" || verb == "address") {
            char text[48];
            std::snprintf(text, sizeof text, "%s %u %02X", verb.c_str(), number,
                          verb == "output" ? reader->output : reader->address);
            say(text);
            return "ok";
        }
        if (!parseNumber(b, flag) || flag > 1)
            return "error bad flag";
        const u8 bit = verb == "present" ? 0x10 : 0x20;
        reader->switches = static_cast<u8>(flag ? reader->switches | bit : reader->switches & ~bit);
        return "ok";
    }
    return "error unknown command " + verb;
}

// Where a link points; "" when `path` is no link.
std::string linkTarget(const std::string& path) {
    char target[PATH_MAX];
    ssize_t length = readlink(path.c_str(), target, sizeof target);
    return length > 0 && static_cast<size_t>(length) < sizeof target
               ? std::string(target, static_cast<size_t>(length))
               : std::string();
}

// True when nothing is at `path`, or what is there this program made on an earlier run: a link to
// a pseudo-terminal, or (for the line file) a regular file with the line file's layout. Else
// `why` says what is there.
bool replaceable(const std::string& path, bool lineFile, std::string& why) {
    struct stat info {};
    if (lstat(path.c_str(), &info) != 0) {
        if (errno == ENOENT)
            return true;
        why = std::strerror(errno);
        return false;
    }
    if (!lineFile && S_ISLNK(info.st_mode) && std::string_view(linkTarget(path)).substr(0, 9) == "/dev/pts/")
        return true;
    if (lineFile && S_ISREG(info.st_mode) && port::SerialLineSideband::open(path))
        return true;
    why = lineFile ? "it is there and is not a line file" : "it is there and is not a link to a terminal";
    return false;
}

int openTerminal(std::string& slavePath, int& slaveFd) {
    int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0)
        return -1;
    const char* name = ptsname(master);
    if (!name)
        return -1;
    slavePath = name;
    // Held open so the terminal stays up while the master program comes and goes.
    slaveFd = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    termios mode{};
    if (slaveFd < 0 || tcgetattr(slaveFd, &mode) != 0)
        return -1;
    cfmakeraw(&mode);
    tcsetattr(slaveFd, TCSANOW, &mode);
    return master;
}

} // namespace

int main(int argc, char** argv) {
    std::string linkPath;
    u32 readers = 1;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--link" && i + 1 < argc) {
            linkPath = argv[++i];
        } else if (arg == "--readers" && i + 1 < argc && parseNumber(argv[i + 1], readers) && readers <= 40) {
            ++i;
        } else if (arg == "--help" || arg == "-h") {
            std::fputs(usageText().c_str(), stdout);
            return 0;
        } else {
            std::fputs(kUsage, stderr);
            return 2;
        }
    }
    if (linkPath.empty()) {
        std::fputs(kUsage, stderr);
        return 2;
    }

    std::string slavePath;
    int slaveFd = -1;
    int master = openTerminal(slavePath, slaveFd);
    if (master < 0) {
        std::fprintf(stderr, "jvsbus: cannot make a pseudo-terminal: %s\n", std::strerror(errno));
        return 1;
    }
    const std::string linesPath = linkPath + ".lines";
    for (const auto& [path, lineFile] : {std::pair{linkPath, false}, std::pair{linesPath, true}}) {
        std::string why;
        if (!replaceable(path, lineFile, why)) {
            std::fprintf(stderr, "jvsbus: will not replace %s: %s\n", path.c_str(), why.c_str());
            return 1;
        }
    }
    std::unique_ptr<port::SerialLineSideband> lines = port::SerialLineSideband::create(linesPath);
    if (!lines) {
        std::fprintf(stderr, "jvsbus: cannot make %s\n", linesPath.c_str());
        return 1;
    }
    // Only a link goes; whatever else turned up there since the check makes symlink fail.
    if (!linkTarget(linkPath).empty())
        unlink(linkPath.c_str());
    if (symlink(slavePath.c_str(), linkPath.c_str()) != 0) {
        std::fprintf(stderr, "jvsbus: cannot make %s: %s\n", linkPath.c_str(), std::strerror(errno));
        unlink(linesPath.c_str());
        return 1;
    }

    struct sigaction action {};
    action.sa_handler = onSignal;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
    signal(SIGPIPE, SIG_IGN);

    BusModel bus(readers);
    lines->setClearToSend(bus.sense());
    // The port learns what of its output the bus has not read yet.
    lines->startCountingTaken();
    say("ready " + slavePath);

    std::string pending;
    // Replies on their way out, by the time they are due; equal times keep their order.
    std::multimap<Clock::time_point, std::vector<u8>> outgoing;
    bool quit = false;
    while (!gStop && !quit) {
        for (auto due = outgoing.begin(); due != outgoing.end() && due->first <= Clock::now();) {
            port::serialTrace("bus", "write", due->second.data(), static_cast<s32>(due->second.size()),
                              "late=%lld",
                              static_cast<long long>(std::chrono::duration_cast<std::chrono::microseconds>(
                                                         Clock::now() - due->first)
                                                         .count()));
            if (write(master, due->second.data(), due->second.size()) < 0)
                say("error write: " + std::string(std::strerror(errno)));
            due = outgoing.erase(due);
        }
        int waitMs = kIdlePollMs;
        if (!outgoing.empty()) {
            auto untilDue =
                std::chrono::ceil<std::chrono::milliseconds>(outgoing.begin()->first - Clock::now());
            waitMs = static_cast<int>(std::clamp<long long>(untilDue.count(), 0, kIdlePollMs));
        }
        pollfd fds[2] = {{master, POLLIN, 0}, {STDIN_FILENO, POLLIN, 0}};
        const u64 pollFrom = port::serialTraceOn() ? port::serialTraceMicros() : 0;
        const u64 runqFrom = pollFrom ? port::serialTraceRunDelayMicros() : 0;
        int ready = poll(fds, 2, waitMs);
        if (pollFrom)
            port::serialTrace("bus", "poll", nullptr, 0, "wait=%d took=%llu ready=%d runq=%llu", waitMs,
                              static_cast<unsigned long long>(port::serialTraceMicros() - pollFrom), ready,
                              static_cast<unsigned long long>(port::serialTraceRunDelayMicros() - runqFrom));
        if (ready < 0 && errno != EINTR)
            break;
        if (ready <= 0)
            continue;
        if (fds[0].revents & POLLIN) {
            u8 bytes[1024];
            ssize_t got = read(master, bytes, sizeof bytes);
            port::serialTrace("bus", "read", bytes, static_cast<s32>(got), nullptr);
            if (got > 0) {
                lines->addTaken(static_cast<u32>(got));
                std::vector<std::string> log;
                std::vector<SimReply> replies = bus.receive(bytes, static_cast<u32>(got), log);
                // The lines change before the reply goes out, as a device's do.
                lines->setClearToSend(bus.sense());
                for (const std::string& line : log)
                    say(line);
                const Clock::time_point now = Clock::now();
                for (SimReply& reply : replies)
                    outgoing.emplace(now + std::chrono::milliseconds(reply.delayMs), std::move(reply.wire));
            }
        }
        if (fds[1].revents & (POLLIN | POLLHUP)) {
            char text[512];
            ssize_t got = read(STDIN_FILENO, text, sizeof text);
            if (got <= 0)
                break;
            pending.append(text, static_cast<size_t>(got));
            for (std::string line; tools::takeLine(pending, line);) {
                if (line.empty())
                    continue;
                say(control(bus, line, quit));
                lines->setClearToSend(bus.sense());
            }
        }
    }
    // Only what is still ours.
    if (linkTarget(linkPath) == slavePath)
        unlink(linkPath.c_str());
    unlink(linesPath.c_str());
    close(slaveFd);
    close(master);
    return 0;
}
