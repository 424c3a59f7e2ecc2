// gamerun: runs `game` on the simulated cabinet. It writes the run folder's default data with the
// data tools, starts the platform shell, the I/O board, the JVS bus, the card-reader service and
// the network service, each awaited until it says "ready", then the game in the run folder. Lines
// on its standard input go to a simulator ("io coin 0 0", "shell get GameResult"); an interrupt,
// a termination or the game's own end stops the game, then every simulator by its process id. Its
// exit code is the game's.

#include "tools/common/text_fields.h"
#include "tools/gamerun/child_process.h"
#include "tools/gamerun/end_reason.h"
#include "tools/gamerun/peer_loss.h"
#include "tools/gamerun/soak.h"
#include "tools/testmode_files/default_files.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr const char* kUsage =
    "usage: gamerun [--run DIR] [--game PROGRAM] [--shell NAME=VALUE]... [--without PEER]...\n"
    "               [--data-only] [--soak MINUTES [--soak-seed N]] [--] [game arguments...]\n"
    "Writes the run folder DIR (default build/run/game): vqx7/ (board images, sound program,\n"
    "samples), the resource data, the test mode's texts and music, save/, a fresh rt/ and shots/\n"
    "(emptied as a game starts: it holds one run's pictures); starts shellsim, ioboard_sim,\n"
    "jvsbus, cardreader and kivrasim (their output in DIR/NAME.log), then the game in DIR with\n"
    "--shots shots --shot-every 5 and the arguments given (a later option of the game wins; the test\n"
    "mode entered from the game keeps its latest screen in shots/test-mode.png). When\n"
    "the game has ended the shell's commands, GameResult, IOErrorCoin and IOErrorCredit are shown.\n"
    "The game ends to hand the cabinet to the test mode; when the shell had the entry and then the\n"
    "leave and the game ended by itself with 0, gamerun starts it again, as the cabinet's shell\n"
    "does, and says \"the test mode was left: the game is started again (start N)\". Any other end\n"
    "ends the run.\n"
    "  --shell NAME=VALUE  a value of the shell's key before the game starts (defaults Resolution=0,\n"
    "                      CoinCredit=1, UserSelectEnable=0)\n"
    "  --without PEER      do not start cardreader or kivrasim\n"
    "  --data-only         write the run folder and end\n"
    "  --soak MINUTES      a scripted player for MINUTES of game time (headless, --fast): coins,\n"
    "                      starts, picks, fights, continues, the test mode; the game is started\n"
    "                      again after the test mode. Prints frames, coins, credits, plays, faults,\n"
    "                      bus errors and the game's memory; exit code 1 on a fault, a bus error,\n"
    "                      a coin without a credit or a game whose memory grew\n"
    "  --soak-seed N       the seed of the soak's random inputs (default 1)\n"
    "Lines on standard input: \"io LINE\" (the I/O board's control socket), \"shell LINE\",\n"
    "\"bus LINE\", \"card LINE\", \"kivra LINE\" (that simulator's input). Answers come back as\n"
    "\"NAME: LINE\", each a line of its own beside the game's output lines, which gamerun shows.\n"
    "A simulator that ends is named at once with how it ended and what the game does then.\n";

constexpr int kReadyWaitMs = 20000;
// How long the end waits for the game's last bytes to the shell to be read.
constexpr int kSettleWaitMs = 5000;
// The board answers a control line at once; one that does not must not hold up the run.
constexpr int kBoardAnswerWaitMs = 5000;

int gWakePipe[2] = {-1, -1};
volatile sig_atomic_t gStopSignal = 0;

void onSignal(int signal) {
    if (signal == SIGINT || signal == SIGTERM || signal == SIGHUP)
        gStopSignal = signal;
    const char byte = 1;
    [[maybe_unused]] ssize_t ignored = write(gWakePipe[1], &byte, 1);
}

// Every line on gamerun's output, the game's among them, is written here whole, so no two mix.
void say(const std::string& line) {
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

long long nowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

int fail(const std::string& message) {
    std::fprintf(stderr, "gamerun: %s\n", message.c_str());
    return 1;
}

struct Options {
    fs::path run = "build/run/game";
    std::string game = GAMERUN_GAME_PROGRAM;
    std::map<std::string, std::string> shell{
        {"Resolution", "0"}, {"CoinCredit", "1"}, {"UserSelectEnable", "0"}};
    std::vector<std::string> without;
    std::vector<std::string> gameArguments;
    bool dataOnly = false;
    double soakMinutes = 0;
    u32 soakSeed = 1;
};

bool parseOptions(int argc, char** argv, Options& options, std::string& error) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (arg == "--") {
            options.gameArguments.assign(argv + i + 1, argv + argc);
            break;
        } else if (arg == "--run" && hasValue) {
            options.run = argv[++i];
        } else if (arg == "--game" && hasValue) {
            options.game = argv[++i];
        } else if (arg == "--shell" && hasValue) {
            const std::string value = argv[++i];
            const size_t equals = value.find('=');
            s64 number = 0;
            if (equals == std::string::npos || equals == 0 ||
                !tools::parseInteger(value.substr(equals + 1), INT32_MIN, UINT32_MAX, number)) {
                error = "--shell takes NAME=NUMBER, not \"" + value + "\"";
                return false;
            }
            options.shell[value.substr(0, equals)] = value.substr(equals + 1);
        } else if (arg == "--soak" && hasValue) {
            char* end = nullptr;
            options.soakMinutes = std::strtod(argv[++i], &end);
            if (end == argv[i] || *end != '\0' ||
                !(options.soakMinutes > 0 && options.soakMinutes <= 100000)) {
                error = std::string("--soak takes minutes of game time, not \"") + argv[i] + "\"";
                return false;
            }
        } else if (arg == "--soak-seed" && hasValue) {
            if (!tools::parseNumber(argv[++i], options.soakSeed)) {
                error = std::string("--soak-seed takes a number, not \"") + argv[i] + "\"";
                return false;
            }
        } else if (arg == "--data-only") {
            options.dataOnly = true;
        } else if (arg == "--without" && hasValue) {
            const std::string peer = argv[++i];
            if (peer != "cardreader" && peer != "kivrasim") {
                error = "--without takes cardreader or kivrasim, not \"" + peer + "\"";
                return false;
            }
            options.without.push_back(peer);
        } else {
            error = "unknown option \"" + arg + "\"";
            return false;
        }
    }
    if (options.game.empty()) {
        error = "the game program is not built in this tree (give --game PROGRAM)";
        return false;
    }
    return true;
}

// Runs one data tool to its end, its output kept in `log`; false, with `error` (and the tool's
// last words), unless it ends with 0.
bool runTool(const std::string& program, const std::vector<std::string>& arguments, std::FILE* log,
             std::string& error) {
    gamerun::ChildProcess tool;
    if (!tool.start(fs::path(program).filename(), program, arguments, "", {},
                    gamerun::ChildProcess::Streams::Piped, error))
        return false;
    std::vector<std::string> lines;
    while (tool.readLines(lines)) {
        pollfd fd{tool.outputFd(), POLLIN, 0};
        ::poll(&fd, 1, 1000);
    }
    for (const std::string& line : lines)
        std::fprintf(log, "%s\n", line.c_str());
    int code = 0;
    while (!tool.poll(code))
        usleep(5000);
    if (code != 0) {
        error = program + " ended with " + std::to_string(code) + (lines.empty() ? "" : ": " + lines.back());
        return false;
    }
    return true;
}

// The game area waits for its archive "arc\\game"; none of the game's data lives in it yet.
bool packGameArchive(const fs::path& run, std::FILE* log, std::string& error) {
    const fs::path list = run / "nativePC" / "arc" / "game.txt";
    std::error_code ec;
    fs::create_directories(list.parent_path(), ec);
    std::FILE* members = std::fopen(list.c_str(), "w");
    if (members == nullptr) {
        error = list.string() + ": " + std::strerror(errno);
        return false;
    }
    std::fprintf(members, "# The game area's archive: no members yet.\n");
    std::fclose(members);
    return runTool(GAMERUN_ARCTOOL, {"pack", (run / "nativePC" / "arc" / "game.arc").string(), list.string()},
                   log, error);
}

// The run folder: the board's images and the engine's data, the test mode's texts and music (test
// mode entered from the game runs in this folder), a save folder, a fresh runtime folder (the
// shared objects of an earlier run must not leak into this one) and the shots.
bool prepareRunFolder(const fs::path& run, std::string& error) {
    std::error_code ec;
    fs::remove_all(run / "rt", ec);
    for (const char* folder : {"vqx7", "resource", "save", "rt", "shots"}) {
        fs::create_directories(run / folder, ec);
        if (ec) {
            error = (run / folder).string() + ": " + ec.message();
            return false;
        }
    }
    const std::string vqx7 = (run / "vqx7").string();
    std::FILE* log = std::fopen((run / "data.log").c_str(), "w");
    if (log == nullptr) {
        error = (run / "data.log").string() + ": " + std::strerror(errno);
        return false;
    }
    const bool written = runTool(GAMERUN_MAKE_BOARD_SET, {"--out", run.string()}, log, error) &&
                         runTool(GAMERUN_SPRGGEN, {vqx7 + "/sprg.bin"}, log, error) &&
                         runTool(GAMERUN_SMPLGEN, {vqx7 + "/smpl.bin"}, log, error) &&
                         runTool(GAMERUN_MAKETEX, {"rundata", run.string()}, log, error) &&
                         runTool(GAMERUN_SHADERPACK, {GAMERUN_SHADER_TABLE, run.string()}, log, error) &&
                         packGameArchive(run, log, error) &&
                         tools::writeDefaultTestModeFiles(run.string(), error);
    std::fclose(log);
    return written;
}

// One control line to the I/O board's socket and its one-line answer.
std::string askBoard(const std::string& socketPath, const std::string& line) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (socketPath.size() >= sizeof address.sun_path)
        return "error the control socket's path is too long";
    std::memcpy(address.sun_path, socketPath.c_str(), socketPath.size() + 1);
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const timeval wait{kBoardAnswerWaitMs / 1000, 0};
    if (fd >= 0)
        setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    if (fd < 0 || connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        if (fd >= 0)
            close(fd);
        return std::string("error the board does not answer: ") + std::strerror(errno);
    }
    const std::string text = line + "\n";
    std::string answer;
    if (send(fd, text.data(), text.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(text.size())) {
        char c = 0;
        while (recv(fd, &c, 1, 0) == 1 && c != '\n')
            answer += c;
    }
    close(fd);
    return answer.empty() ? "error no answer" : answer;
}

// A simulator: its output goes to its log in the run folder; the lines that answer a relayed
// command (each simulator answers one line a command) are shown as well.
struct Peer {
    std::string target; // the first word of the lines meant for it
    std::unique_ptr<gamerun::ChildProcess> process;
    std::FILE* log = nullptr;
    u32 awaitedAnswers = 0;
    long long reactionDeadline = 0; // the game should have ended by then (0: nothing awaited)

    void take(const std::string& line) {
        if (log != nullptr) {
            std::fprintf(log, "%s\n", line.c_str());
            std::fflush(log);
        }
        if (awaitedAnswers > 0) {
            --awaitedAnswers;
            say(target + ": " + line);
        }
    }

    // Reaps a simulator that has ended and says so, with what the game does without it; then,
    // once, that the game did not end when it should have.
    void watch(bool gameRuns) {
        int code = 0;
        if (process->running()) {
            const pid_t pid = process->pid();
            if (!process->poll(code))
                return;
            std::vector<std::string> lines;
            while (process->readLines(lines)) {
            }
            for (const std::string& line : lines)
                take(line);
            const gamerun::PeerLoss loss = gamerun::peerLoss(process->name(), pid, process->ending());
            say(loss.message);
            if (loss.gameMustEnd && gameRuns)
                reactionDeadline = nowMs() + gamerun::kLossReactionMs;
        } else if (reactionDeadline != 0 && gameRuns && nowMs() >= reactionDeadline) {
            reactionDeadline = 0;
            say(gamerun::unansweredLoss(process->name()));
        }
    }
};

// "io coin 0 0": the simulator's word ("io") and the line for it ("coin 0 0"); false for a blank line.
bool splitRelayLine(const std::string& line, std::string& target, std::string& command) {
    const std::vector<std::string> fields = tools::splitFields(line);
    if (fields.empty())
        return false;
    target = fields[0];
    const std::string rest = line.substr(line.find(target) + target.size());
    const size_t start = rest.find_first_not_of(" \t");
    command = start == std::string::npos ? "" : rest.substr(start);
    return true;
}

// The simulators as the soak meets them: its lines relayed as a person's are, each awaited for
// its answer; one that ends is reaped and reported as in a run.
class RunCabinet : public gamerun::SoakCabinet {
public:
    RunCabinet(std::vector<Peer>& peers, const std::string& boardSocket)
        : mPeers(peers), mBoardSocket(boardSocket) {}

    std::string ask(const std::string& line) override {
        std::string target, command;
        if (!splitRelayLine(line, target, command))
            return "";
        if (target == "io")
            return mBoardSocket.empty() ? "error no board" : askBoard(mBoardSocket, command);
        for (Peer& peer : mPeers) {
            if (peer.target != target || !peer.process->writeLine(command))
                continue;
            std::vector<std::string> before;
            const std::string answer = peer.process->waitForLine("", kReadyWaitMs, before);
            for (const std::string& seen : before)
                peer.take(seen);
            peer.take(answer);
            return answer;
        }
        return "";
    }
    std::vector<int> outputs() override {
        std::vector<int> fds;
        for (const Peer& peer : mPeers)
            if (peer.process->outputFd() >= 0)
                fds.push_back(peer.process->outputFd());
        return fds;
    }
    std::vector<std::string> drain() override {
        std::vector<std::string> ended;
        for (Peer& peer : mPeers) {
            const bool wasRunning = peer.process->running();
            peer.watch(true);
            if (wasRunning && !peer.process->running())
                ended.push_back(peer.process->name());
            std::vector<std::string> lines;
            peer.process->readLines(lines);
            for (const std::string& line : lines)
                peer.take(line);
        }
        return ended;
    }

private:
    std::vector<Peer>& mPeers;
    std::string mBoardSocket;
};

void stopPeers(std::vector<Peer>& peers) {
    for (auto it = peers.rbegin(); it != peers.rend(); ++it) {
        it->process->stop(SIGTERM, gamerun::ChildProcess::kStopWaitMs);
        if (it->log != nullptr)
            std::fclose(it->log);
    }
}

int stoppedBeforeTheGame() {
    say("gamerun: stopped by signal " + std::to_string(gStopSignal) + " before the game started");
    return 128 + gStopSignal;
}

// Lines typed at gamerun, relayed to the board's control socket or a simulator.
struct ConsoleRelay {
    std::vector<Peer>& peers;
    const std::string& boardSocket;
    bool inputOpen = true;
    std::string pending;

    // Reads what standard input has and relays each whole line.
    void readInput() {
        char text[512];
        const ssize_t got = read(STDIN_FILENO, text, sizeof text);
        if (got == 0) {
            inputOpen = false; // the game runs on without a controller
            return;
        }
        if (got < 0)
            return;
        pending.append(text, static_cast<size_t>(got));
        for (std::string line; tools::takeLine(pending, line);) {
            std::string target, command;
            if (!splitRelayLine(line, target, command))
                continue;
            if (target == "io") {
                say("io: " +
                    (boardSocket.empty() ? std::string("error no board") : askBoard(boardSocket, command)));
                continue;
            }
            auto peer =
                std::find_if(peers.begin(), peers.end(), [&](const Peer& p) { return p.target == target; });
            if (peer == peers.end())
                say("gamerun: no simulator \"" + target + "\" (io, shell, bus, card, kivra)");
            else if (!peer->process->writeLine(command))
                say("gamerun: " + peer->process->name() + " takes no input");
            else
                ++peer->awaitedAnswers;
        }
    }
};

// One game from its start to its end: its output and the peers' shown, typed lines relayed, a stop
// signal passed on to it. False (and `error`) when it cannot be started.
bool runGame(const std::string& program, const std::vector<std::string>& arguments, const std::string& folder,
             const gamerun::Settings& settings, ConsoleRelay& relay, int& exitCode, int& endSignal,
             bool& stopSent, std::string& error) {
    // The game's output comes through here, so that an answer never lands inside one of its lines.
    gamerun::ChildProcess game;
    if (!game.start("game", program, arguments, folder, settings, gamerun::ChildProcess::Streams::Output,
                    error))
        return false;
    const auto showGameOutput = [&game] {
        std::vector<std::string> lines;
        game.readLines(lines);
        for (const std::string& line : lines)
            say(line);
    };
    say("gamerun: game started (pid " + std::to_string(game.pid()) + ")");
    std::vector<Peer>& peers = relay.peers;
    for (;;) {
        if (game.poll(exitCode))
            break;
        for (Peer& peer : peers)
            peer.watch(true);
        // To the game's group: the test mode it may be waiting for ends as well, and then the game.
        if (gStopSignal != 0 && !stopSent) {
            game.signal(SIGTERM);
            stopSent = true;
        }
        std::vector<pollfd> fds{{gWakePipe[0], POLLIN, 0}};
        const bool watchInput = relay.inputOpen;
        if (watchInput)
            fds.push_back({STDIN_FILENO, POLLIN, 0});
        if (game.outputFd() >= 0)
            fds.push_back({game.outputFd(), POLLIN, 0});
        for (const Peer& peer : peers)
            if (peer.process->outputFd() >= 0)
                fds.push_back({peer.process->outputFd(), POLLIN, 0});
        if (::poll(fds.data(), fds.size(), 500) < 0 && errno != EINTR)
            break;
        char drain[64];
        while (read(gWakePipe[0], drain, sizeof drain) > 0) {
        }
        showGameOutput();
        for (Peer& peer : peers) {
            std::vector<std::string> lines;
            peer.process->readLines(lines);
            for (const std::string& line : lines)
                peer.take(line);
        }
        if (watchInput && (fds[1].revents & (POLLIN | POLLHUP | POLLERR)) != 0)
            relay.readInput();
    }
    showGameOutput();
    for (Peer& peer : peers)
        peer.watch(false);
    endSignal = game.endSignal();
    say("gamerun: game ended with " + std::to_string(exitCode));
    return true;
}

// What the game left with the platform shell, for the person or the test that ran it: its result
// and every command byte the shell has had. Both stay empty without a running shell simulator.
void askShellAfterGame(std::vector<Peer>& peers, std::string& gameResult, std::string& commands) {
    for (Peer& peer : peers) {
        if (peer.target != "shell" || !peer.process->running())
            continue;
        std::vector<std::string> lines;
        peer.process->readLines(lines);
        for (const std::string& line : lines)
            peer.take(line);
        const auto ask = [&peer](const std::string& query, std::string& answer) {
            std::vector<std::string> before;
            if (!peer.process->writeLine(query))
                return false;
            answer = peer.process->waitForLine("", kReadyWaitMs, before);
            for (const std::string& line : before)
                peer.take(line);
            ++peer.awaitedAnswers;
            peer.take(answer.empty() ? "error no answer" : answer);
            return true;
        };
        // The game has gone, but its last bytes to the shell (the leave, say) may still be on
        // their way: the shell answers once it has read every connection to its end.
        if (!ask("settle " + std::to_string(kSettleWaitMs), commands))
            continue;
        std::string answer;
        if (!ask("get GameResult", gameResult) || !ask("get IOErrorCoin", answer))
            continue;
        ask("get IOErrorCredit", answer);
    }
}

} // namespace

int main(int argc, char** argv) {
    Options options;
    std::string error;
    // Anywhere before the game's arguments.
    for (int i = 1; i < argc && std::strcmp(argv[i], "--") != 0; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::fputs(kUsage, stdout);
            return 0;
        }
    }
    if (!parseOptions(argc, argv, options, error)) {
        std::fprintf(stderr, "gamerun: %s\n%s", error.c_str(), kUsage);
        return 2;
    }

    if (pipe2(gWakePipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return fail(std::string("no pipe: ") + std::strerror(errno));
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    // A closed terminal (SIGHUP) stops the run as an interrupt does.
    for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGCHLD})
        sigaction(signal, &action, nullptr);
    signal(SIGPIPE, SIG_IGN);

    std::error_code ec;
    fs::create_directories(options.run, ec);
    const fs::path run = fs::absolute(options.run, ec);
    if (!prepareRunFolder(run, error))
        return fail(error);
    if (gStopSignal != 0)
        return stoppedBeforeTheGame();
    if (options.dataOnly) {
        say("gamerun: the run folder " + run.string() + " is written");
        return 0;
    }
    // One run's pictures: an earlier run's frame numbers are not this one's.
    fs::remove_all(run / "shots", ec);
    fs::create_directories(run / "shots", ec);

    const std::string runtime = (run / "rt").string();
    const std::string serialLink = runtime + "/com2";
    gamerun::Settings settings{{"PLATFORM_RUNTIME_DIR", runtime},
                               {"SAVE_DATA_ROOT", (run / "save").string()},
                               {"SERIAL_PORT_COM2", serialLink}};

    // The simulators, in the order the game meets them.
    struct PeerStart {
        const char* target;
        const char* name;
        std::string program;
        std::vector<std::string> arguments;
    };
    const std::vector<PeerStart> starts{
        {"shell", "shellsim", GAMERUN_SHELLSIM, {}},
        {"io", "ioboard_sim", GAMERUN_IOBOARD_SIM, {"--nodes", "1"}},
        {"bus", "jvsbus", GAMERUN_JVSBUS, {"--link", serialLink, "--readers", "1"}},
        {"card", "cardreader", GAMERUN_CARDREADER, {}},
        {"kivra", "kivrasim", GAMERUN_KIVRASIM, {}},
    };
    std::vector<Peer> peers;
    std::string boardSocket;
    for (const PeerStart& start : starts) {
        if (std::find(options.without.begin(), options.without.end(), start.name) != options.without.end())
            continue;
        auto process = std::make_unique<gamerun::ChildProcess>();
        if (!process->start(start.name, start.program, start.arguments, run.string(), settings,
                            gamerun::ChildProcess::Streams::Piped, error))
            return fail(error);
        Peer peer{start.target, nullptr, std::fopen((run / (std::string(start.name) + ".log")).c_str(), "w")};
        std::vector<std::string> before;
        const std::string ready = process->waitForLine("ready", kReadyWaitMs, before, &gStopSignal);
        for (const std::string& line : before)
            peer.take(line);
        peer.take(ready);
        if (gStopSignal != 0)
            return stoppedBeforeTheGame();
        if (ready.empty())
            return fail(std::string(start.name) + " did not get ready (its output: " + start.name + ".log)");
        say("gamerun: " + std::string(start.name) + " ready (pid " + std::to_string(process->pid()) + ")");
        if (std::string(start.name) == "ioboard_sim") {
            const std::vector<std::string> fields = tools::splitFields(ready);
            if (fields.size() >= 3)
                boardSocket = fields[2];
        }
        if (std::string(start.name) == "shellsim") {
            for (const auto& [name, value] : options.shell) {
                process->writeLine("set " + name + " " + value);
                std::vector<std::string> seen;
                const std::string answer = process->waitForLine("", kReadyWaitMs, seen);
                if (answer.rfind("ok", 0) != 0)
                    return fail("shellsim refused " + name + "=" + value + ": " + answer);
            }
        }
        peer.process = std::move(process);
        peers.push_back(std::move(peer));
    }

    gamerun::Settings gameSettings = settings;
    if (!boardSocket.empty())
        gameSettings.emplace_back("IOBOARD_KEY_BRIDGE", boardSocket);
    if (std::string(GAMERUN_TEST_MODE_PROGRAM).size() > 0 && std::getenv("TEST_MODE_PROGRAM") == nullptr)
        gameSettings.emplace_back("TEST_MODE_PROGRAM", GAMERUN_TEST_MODE_PROGRAM);

    if (options.soakMinutes > 0) {
        RunCabinet cabinet(peers, boardSocket);
        const char* testMode = std::getenv("TEST_MODE_PROGRAM");
        const gamerun::SoakOptions soak{options.soakMinutes,
                                        options.soakSeed,
                                        options.game,
                                        options.gameArguments,
                                        run.string(),
                                        gameSettings,
                                        testMode != nullptr ? testMode : GAMERUN_TEST_MODE_PROGRAM,
                                        gWakePipe[0],
                                        &gStopSignal};
        const int code = gamerun::runSoak(soak, cabinet);
        stopPeers(peers);
        return code;
    }

    // Pictures every 5 s and at the end, unless the arguments given say otherwise.
    std::vector<std::string> gameArguments{"--shots", "shots", "--shot-every", "5"};
    gameArguments.insert(gameArguments.end(), options.gameArguments.begin(), options.gameArguments.end());
    if (gStopSignal != 0)
        return stoppedBeforeTheGame();
    // On the cabinet the shell starts the game again once it has left the test mode; every other
    // end ends the run.
    ConsoleRelay relay{peers, boardSocket, true, {}};
    size_t commandsBefore = 0;
    int exitCode = 0;
    int runCode = 0;
    for (u32 gameStart = 1;; ++gameStart) {
        bool stopSent = false;
        int endSignal = 0;
        if (!runGame(options.game, gameArguments, run.string(), gameSettings, relay, exitCode, endSignal,
                     stopSent, error))
            return fail(error);
        std::string gameResult;
        std::string commands;
        askShellAfterGame(peers, gameResult, commands);
        const bool testModeLeft = gamerun::endedAfterTestMode(commands, commandsBefore, stopSent, exitCode);
        say("gamerun: " + gamerun::gameEndReason(gameResult, stopSent, exitCode, testModeLeft, endSignal));
        runCode = gamerun::runExitCode(gameResult, stopSent, exitCode);
        if (gStopSignal != 0 || !testModeLeft)
            break;
        commandsBefore = gamerun::shellCommandCount(commands);
        say(gamerun::restartLine(gameStart + 1));
    }
    stopPeers(peers);
    return runCode;
}
