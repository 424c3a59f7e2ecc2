// ioboard_sim: the cabinet's I/O board for the driver port. Owns the register file in the
// platform runtime folder and answers control lines on standard input and on a control socket.

#include "port/iodriver/register_file.h"
#include "port/sys/clock.h"
#include "tools/common/text_fields.h"
#include "tools/ioboard_sim/board_model.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr const char* kUsage =
    "usage: ioboard_sim [--device N] [--nodes K] [--tick-ms MS] [--control PATH] [--keep-running]\n"
    "Runs the I/O board: makes the driver's register file for device N (default 1) in the platform\n"
    "runtime folder (PLATFORM_RUNTIME_DIR), prints \"ready <register file> <control socket>\" and\n"
    "answers one line for each control line read from standard input or the control socket.\n"
    "  --nodes K        nodes present at the start (0-2, default 2)\n"
    "  --tick-ms MS     the board refreshes its node status every MS ms (default 2), three times\n"
    "                   before it is ready; 0: only on the tick command\n"
    "  --control PATH   the control socket (default: ioboard-N.control beside the register file)\n"
    "  --keep-running   the end of standard input does not stop the board (SIGTERM does)\n";

int gWakePipe[2] = {-1, -1};

// A handler may call only async-signal-safe functions, and write() is one. The byte makes poll()
// in main report the pipe readable, which ends the loop. The pipe does not block, so when it is
// full the byte is lost without harm: one waiting byte is enough.
void onSignal(int) {
    char byte = 1;
    [[maybe_unused]] ssize_t ignored = write(gWakePipe[1], &byte, 1);
}

using tools::parseNumber;

int usageError(const std::string& message) {
    std::fprintf(stderr, "ioboard_sim: %s\n%s", message.c_str(), kUsage);
    return 2;
}

// Answers a control client has not taken yet. A client this far behind does not read them; it
// is dropped rather than let it hold up the board.
constexpr size_t kClientBacklogBytes = 64 * 1024;

struct Client {
    int fd;
    std::string pending; // input, not yet a whole line
    std::string output;  // answers the socket has not taken yet
};

// Runs every whole line in `pending` and appends the answers to `answers`; stops at "quit".
void runLines(IoBoardModel& board, std::string& pending, std::string& answers, bool& quit) {
    for (std::string line; !quit && tools::takeLine(pending, line);) {
        // The blank check below knows only spaces and tabs, so without this an empty line ending
        // in CR LF would be answered with "error empty command".
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.find_first_not_of(" \t") == std::string::npos)
            continue;
        answers += board.command(line, quit) + "\n";
    }
    // A line that never ends is not a command.
    if (pending.size() > 4096)
        pending.clear();
}

// Sends what the client's socket takes without waiting; false once the client has gone.
bool flush(Client& client) {
    while (!client.output.empty()) {
        // MSG_NOSIGNAL turns a write to a closed socket into an error instead of a SIGPIPE that
        // would end the board. What was taken is erased and the rest tried again; a full socket
        // leaves its rest in output for a later round.
        ssize_t n = send(client.fd, client.output.data(), client.output.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            client.output.erase(0, static_cast<size_t>(n));
        } else if (n < 0 && errno != EINTR) {
            return errno == EAGAIN || errno == EWOULDBLOCK;
        }
    }
    return true;
}

int listenOn(const std::string& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path)
        return -1;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    // bind() fails on a path that already exists, so a socket left by an earlier run has to go
    // first.
    unlink(path.c_str());
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(fd, 4) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

} // namespace

// Exit status: 0 for help and for each way out of the loop, 1 when the pipe, register file or
// socket cannot be made, 2 for bad arguments.
int main(int argc, char** argv) {
    u32 device = 1;
    u32 nodes = 2;
    u32 tickMs = 2;
    std::string controlPath;
    bool keepRunning = false;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        bool hasValue = i + 1 < argc;
        if (arg == "--help") {
            std::printf("%s%s", kUsage, IoBoardModel::help().c_str());
            return 0;
        }
        if (arg == "--keep-running") {
            keepRunning = true;
        } else if (arg == "--device" && hasValue) {
            if (!parseNumber(argv[++i], device))
                return usageError("bad device");
        } else if (arg == "--nodes" && hasValue) {
            if (!parseNumber(argv[++i], nodes) || nodes > IoBoardModel::kNodeCount)
                return usageError("bad node count");
        } else if (arg == "--tick-ms" && hasValue) {
            if (!parseNumber(argv[++i], tickMs) || tickMs > 60000)
                return usageError("bad tick interval");
        } else if (arg == "--control" && hasValue) {
            controlPath = argv[++i];
        } else {
            return usageError("bad argument " + arg);
        }
    }

    // Made before the handlers are installed, because a signal may come at once and onSignal()
    // writes to it.
    if (pipe2(gWakePipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return 1;
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);

    auto file = port::IoRegisterFile::create(device);
    if (!file) {
        std::fprintf(stderr, "ioboard_sim: cannot make the register file of device %u\n", device);
        return 1;
    }
    IoBoardModel board(*file, nodes);
    if (controlPath.empty()) {
        std::string folder = file->path().substr(0, file->path().rfind('/'));
        controlPath = folder + "/ioboard-" + std::to_string(device) + ".control";
    }
    int listenFd = listenOn(controlPath);
    if (listenFd < 0) {
        std::fprintf(stderr, "ioboard_sim: cannot listen on %s: %s\n", controlPath.c_str(),
                     std::strerror(errno));
        return 1;
    }
    // A board that refreshes by itself has been running a while before anyone opens it: its
    // nodes' status is fresh at the first read.
    if (tickMs > 0) {
        for (int i = 0; i < 3; ++i)
            board.tick();
    }
    // Printed after the socket listens, so whoever reads the line can connect right away; flushed
    // because standard output to a pipe is buffered.
    std::printf("ready %s %s\n", file->path().c_str(), controlPath.c_str());
    std::fflush(stdout);

    std::vector<Client> clients;
    std::string stdinPending;
    bool stdinOpen = true;
    bool quit = false;
    u32 nextTick = port::millisecondTime() + tickMs;
    while (!quit) {
        // The order is fixed: 0 the wake pipe, 1 the listener, 2 standard input while it is open,
        // then the clients from firstClient on. With input closed, slot 2 may be a client, which
        // is why its use below tests stdinOpen first.
        std::vector<pollfd> fds = {{gWakePipe[0], POLLIN, 0}, {listenFd, POLLIN, 0}};
        if (stdinOpen)
            fds.push_back({STDIN_FILENO, POLLIN, 0});
        size_t firstClient = fds.size();
        // POLLOUT is asked for only with answers waiting; an idle socket is nearly always writable
        // and would make poll() return at once every round.
        for (const Client& c : clients)
            fds.push_back({c.fd, static_cast<short>(c.output.empty() ? POLLIN : POLLIN | POLLOUT), 0});
        int timeout = -1;
        if (tickMs > 0) {
            // The difference is taken unsigned and read as signed, so it stays right when the
            // millisecond clock wraps: nextTick 5 with the clock at 0xFFFFFFFE leaves 7.
            s32 left = static_cast<s32>(nextTick - port::millisecondTime());
            timeout = left > 0 ? left : 0;
        }
        if (poll(fds.data(), fds.size(), timeout) < 0 && errno != EINTR)
            break;
        if (tickMs > 0 && static_cast<s32>(port::millisecondTime() - nextTick) >= 0) {
            board.tick();
            // Stepping from the due time, not from now, keeps the rate: with 2 ms, a tick due at
            // 100 and run at 101 is next due at 102. Run at 150, it would also be due at 102,
            // already past, so the next is set to 152.
            nextTick += tickMs;
            // After a long pause the board refreshes once and goes on from now.
            if (static_cast<s32>(port::millisecondTime() - nextTick) > 0)
                nextTick = port::millisecondTime() + tickMs;
        }
        if (fds[0].revents)
            break;
        char buffer[1024];
        // When the writer closes a pipe, poll() may report POLLHUP alone; read() then returns 0
        // and the end is seen.
        if (stdinOpen && (fds[2].revents & (POLLIN | POLLHUP | POLLERR))) {
            ssize_t got = read(STDIN_FILENO, buffer, sizeof buffer);
            if (got > 0) {
                stdinPending.append(buffer, static_cast<size_t>(got));
                // Standard output is the owner's: its answers go out whole, waiting if need be.
                std::string answers;
                runLines(board, stdinPending, answers, quit);
                if (std::fputs(answers.c_str(), stdout) < 0 || std::fflush(stdout) != 0)
                    break;
            } else if (got == 0 || errno != EINTR) {
                stdinOpen = false;
                if (!keepRunning)
                    break;
            }
        }
        // Goes from last to first so that erasing client i moves only clients already handled, and
        // each remaining index still matches its entry in fds.
        for (size_t i = clients.size(); i-- > 0 && !quit;) {
            Client& client = clients[i];
            const short events = fds[firstClient + i].revents;
            bool keep = true;
            if (events & (POLLIN | POLLHUP | POLLERR)) {
                ssize_t got = read(client.fd, buffer, sizeof buffer);
                if (got > 0) {
                    client.pending.append(buffer, static_cast<size_t>(got));
                    runLines(board, client.pending, client.output, quit);
                } else if (got == 0 || (errno != EAGAIN && errno != EINTR)) {
                    keep = false;
                }
            }
            // Sent in the same round, so the "ok" to quit is tried before the loop ends. The
            // backlog check comes after it and counts only what the socket did not take.
            if (keep && !client.output.empty())
                keep = flush(client);
            if (keep && client.output.size() > kClientBacklogBytes) {
                std::fprintf(stderr,
                             "ioboard_sim: a control client does not read its answers (%zu bytes "
                             "waiting); dropped\n",
                             client.output.size());
                keep = false;
            }
            if (!keep) {
                close(client.fd);
                clients.erase(clients.begin() + static_cast<std::ptrdiff_t>(i));
            }
        }
        // Accepted after the clients are served: a client added earlier would have no entry in fds
        // this round, and the loop above would index past its end.
        if (!quit && (fds[1].revents & POLLIN)) {
            int fd = accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
            if (fd >= 0)
                clients.push_back({fd, {}, {}});
        }
    }

    for (const Client& c : clients)
        close(c.fd);
    close(listenFd);
    // Removes the socket's name, which closing the descriptor leaves behind in the folder.
    unlink(controlPath.c_str());
    return 0;
}
