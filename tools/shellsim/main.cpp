// shellsim: stands in for the cabinet's platform shell. It owns the shell's side of the link:
// the busy and exit-permitted events, the 128-byte shared block and its mutex, the shell pipe
// (every command byte is logged) and the volatile registry key. It is driven by line commands on
// standard input, one reply line each on standard output; "help" lists them, --help as well.

#include "port/ipc/named_event.h"
#include "port/ipc/named_mutex.h"
#include "port/ipc/pipe.h"
#include "port/ipc/registry_key.h"
#include "port/ipc/runtime_folder.h"
#include "port/ipc/shared_memory.h"
#include "tools/common/text_fields.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <deque>
#include <iostream>
#include <list>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

// The names the game opens; written here from the shell's side of the protocol.
const char kBusyEvent[] = "YueLoujq_488EJY85-608A-81l3-MVR0-Z5Z5SIH770PP";
const char kExitPermittedEvent[] = "QelEvent_84FADEF4-1F43-4c66-B219-883B1C0D6F90";
const char kBlock[] = "BybAAC_l671n544373q63n9v72a1x7xdj041452";
const char kBlockMutex[] = "QelMTX_a864b357682e48f8b37c9d1acd833041";
const char kPipe[] = "QelPipe9EA63591-AF42-4ce9-8CE1-F61D24A2C40C";
const char kKey[] = "SOFTWARE\\ORVIK\\Tolvarnet";
constexpr size_t kBlockBytes = 128;
// An hour: longer than any test waits, and "quit" ends it early anyway.
constexpr s64 kLongestWaitMs = 3600000;
// How long the acceptor waits at a time before it lets a settle look at the backlog.
constexpr u32 kAcceptTickMs = 50;

// The commands as the parser looks them up and the help lists them: a command is in both or in
// neither.
enum class Verb {
    Present,
    Countdown,
    Block,
    ExitPermitted,
    Events,
    Set,
    Get,
    Unset,
    Commands,
    WaitCommands,
    Settle,
    Clients,
    Help,
    Quit
};
struct CommandInfo {
    Verb verb;
    const char* name;
    const char* arguments; // "" for none
    const char* example;   // a line it accepts on a fresh shell
    const char* what;
};
constexpr CommandInfo kCommands[] = {
    {Verb::Present, "present", "0|1", "present 1", "shell presence, byte 0 of the block"},
    {Verb::Countdown, "countdown", "MS", "countdown 30000",
     "the shell countdown, bytes 4-7 of the block (-1: off)"},
    {Verb::Block, "block", "", "block", "-> block present P busy B countdown C"},
    {Verb::ExitPermitted, "exit-permitted", "0|1", "exit-permitted 0",
     "set or reset the exit-permitted event"},
    {Verb::Events, "events", "", "events", "-> events busy B exit-permitted E"},
    {Verb::Set, "set", "NAME VALUE", "set CoinCredit 1",
     "write a registry value (32-bit, signed or unsigned)"},
    {Verb::Get, "get", "NAME", "get GameResult", "-> value NAME N (signed) | value NAME absent"},
    {Verb::Unset, "unset", "NAME", "unset CoinCredit", "remove a registry value"},
    {Verb::Commands, "commands", "", "commands", "-> commands B... (every byte received so far)"},
    {Verb::WaitCommands, "wait-commands", "N MS", "wait-commands 0 0",
     "as commands, once N bytes arrived or MS passed (at most an hour)"},
    {Verb::Settle, "settle", "MS", "settle 0",
     "as commands, once every client has gone and its bytes are in, or MS passed"},
    {Verb::Clients, "clients", "", "clients", "-> clients N (connections accepted so far)"},
    {Verb::Help, "help", "", "help", "-> ok and this list on one line"},
    {Verb::Quit, "quit", "", "", "-> bye, and the shell ends"},
};

std::string syntaxOf(const CommandInfo& c) {
    return std::string(c.name) + (*c.arguments ? " " : "") + c.arguments;
}

// For the usage: a command a line.
std::string helpText() {
    std::string text = "commands (one reply line each: a value, \"ok\" or \"error REASON\"):\n";
    for (const CommandInfo& c : kCommands) {
        std::string syntax = syntaxOf(c);
        syntax.resize(std::max<size_t>(syntax.size() + 1, 23), ' ');
        text += "  " + syntax + c.what + "\n";
    }
    text += "e.g.";
    for (const CommandInfo& c : kCommands)
        if (*c.example)
            text += std::string(" \"") + c.example + "\"";
    return text + "\n";
}

// The answer to "help": one line, as every answer is.
std::string helpLine() {
    std::string text = "ok commands:";
    const char* separator = " ";
    for (const CommandInfo& c : kCommands) {
        text += separator + syntaxOf(c);
        separator = "; ";
    }
    return text + " | answers: ok, a value, error REASON";
}

const char* commandName(unsigned byte) {
    if (byte <= 2)
        return "play start";
    if (byte >= 8 && byte <= 10)
        return "play end";
    if (byte == 14)
        return "test mode leave";
    if (byte >= 12 && byte < 253)
        return "test mode enter";
    if (byte == 253)
        return "idle enter";
    if (byte == 254)
        return "idle leave";
    return "unknown";
}

// Lines from standard input, handed from its reader thread to the main thread.
class InputLines {
public:
    void push(const std::string& line) {
        std::lock_guard<std::mutex> lock(mMutex);
        mLines.push_back(line);
        mChanged.notify_one();
    }
    void end() {
        std::lock_guard<std::mutex> lock(mMutex);
        mEnded = true;
        mChanged.notify_one();
    }
    // Waits for the next line; false once the input has ended and every line was taken.
    bool pop(std::string& line) {
        std::unique_lock<std::mutex> lock(mMutex);
        mChanged.wait(lock, [&] { return !mLines.empty() || mEnded; });
        if (mLines.empty())
            return false;
        line = std::move(mLines.front());
        mLines.pop_front();
        return true;
    }

private:
    // Guards the lines and the end flag.
    std::mutex mMutex;
    std::condition_variable mChanged;
    std::deque<std::string> mLines;
    bool mEnded = false;
};

class Shell {
public:
    bool start(bool withPipe, s32 countdownMs, FILE* log) {
        mLog = log;
        mBusy = port::NamedEvent::createOrOpen(kBusyEvent, true, false);
        mExitPermitted = port::NamedEvent::createOrOpen(kExitPermittedEvent, true, false);
        mBlock = port::SharedMemory::createOrOpen(kBlock, kBlockBytes);
        mBlockMutex = port::NamedMutex::createOrOpen(kBlockMutex);
        mKey = port::RegistryKey::createOrOpen(kKey);
        if (!mBusy || !mExitPermitted || !mBlock || !mBlockMutex || !mKey)
            return false;
        setPresent(true);
        setCountdown(countdownMs);
        if (withPipe) {
            mServer = port::createPipeServer(kPipe, port::PipeMode::Byte, 4);
            if (!mServer)
                return false;
            mAcceptor = std::thread([this] { acceptClients(); });
            mReaper = std::thread([this] { reapClients(); });
        }
        return true;
    }

    void stop() {
        {
            std::lock_guard<std::mutex> lock(mMutex);
            mStopping = true;
            mGone.notify_all();
        }
        if (mServer)
            mServer->interrupt();
        if (mAcceptor.joinable())
            mAcceptor.join();
        if (mReaper.joinable())
            mReaper.join();
        std::list<Client> clients;
        {
            std::lock_guard<std::mutex> lock(mMutex);
            for (Client& client : mClients) {
                if (client.end)
                    client.end->interrupt();
            }
            clients.swap(mClients);
        }
        for (Client& client : clients)
            client.reader.join();
        mServer.reset();
    }

    // Any thread: a wait for commands ends now and every later one at once.
    void requestQuit() {
        std::lock_guard<std::mutex> lock(mMutex);
        mQuitting = true;
        mArrived.notify_all();
        mGone.notify_all();
    }

    std::string handle(const std::string& line) {
        std::istringstream in(line);
        std::string word;
        in >> word;
        const CommandInfo* command = nullptr;
        for (const CommandInfo& c : kCommands)
            if (word == c.name)
                command = &c;
        if (command == nullptr)
            return "error unknown command " + word + " (help lists them)";
        switch (command->verb) {
        case Verb::Present:
        case Verb::ExitPermitted: {
            std::string text;
            s64 value = 0;
            if (!(in >> text) || !tools::parseInteger(text, 0, 1, value))
                return "error " + word + " takes 0 or 1";
            if (command->verb == Verb::Present)
                setPresent(value != 0);
            else if (value != 0)
                mExitPermitted->set();
            else
                mExitPermitted->reset();
            return "ok";
        }
        case Verb::Countdown: {
            std::string text;
            s64 value = 0;
            if (!(in >> text) || !tools::parseInteger(text, INT32_MIN, INT32_MAX, value))
                return "error countdown takes a signed 32-bit time in ms";
            setCountdown(static_cast<s32>(value));
            return "ok";
        }
        case Verb::Block: {
            u8 copy[kBlockBytes];
            {
                port::NamedMutexLock lock(*mBlockMutex);
                std::memcpy(copy, mBlock->data(), kBlockBytes);
            }
            s32 countdown =
                static_cast<s32>(copy[4] | copy[5] << 8 | copy[6] << 16 | static_cast<u32>(copy[7]) << 24);
            return "block present " + std::to_string(copy[0]) + " busy " + std::to_string(copy[1]) +
                   " countdown " + std::to_string(countdown);
        }
        case Verb::Events:
            return std::string("events busy ") + (mBusy->wait(0) ? "1" : "0") + " exit-permitted " +
                   (mExitPermitted->wait(0) ? "1" : "0");
        case Verb::Set: {
            std::string name, text;
            if (!(in >> name >> text))
                return "error set needs a name and a value";
            s64 value = 0;
            if (!tools::parseInteger(text, INT32_MIN, UINT32_MAX, value))
                return "error not a 32-bit value: " + text;
            return mKey->writeU32(name, static_cast<u32>(value)) ? "ok" : "error cannot write " + name;
        }
        case Verb::Get:
        case Verb::Unset: {
            std::string name;
            if (!(in >> name))
                return "error " + word + " needs a name";
            if (command->verb == Verb::Unset)
                return mKey->remove(name) ? "ok" : "error cannot write the key";
            u32 value = 0;
            if (!mKey->readU32(name, &value))
                return "value " + name + " absent";
            return "value " + name + " " + std::to_string(static_cast<s32>(value));
        }
        case Verb::Commands:
            return commandsLine(0, 0);
        case Verb::WaitCommands: {
            std::string countText, msText;
            s64 count = 0, ms = 0;
            if (!(in >> countText >> msText) || !tools::parseInteger(countText, 0, UINT32_MAX, count) ||
                !tools::parseInteger(msText, 0, kLongestWaitMs, ms))
                return "error wait-commands needs a count and a time of 0 to " +
                       std::to_string(kLongestWaitMs) + " ms";
            return commandsLine(static_cast<size_t>(count), static_cast<u32>(ms));
        }
        case Verb::Settle: {
            std::string msText;
            s64 ms = 0;
            if (!(in >> msText) || !tools::parseInteger(msText, 0, kLongestWaitMs, ms))
                return "error settle needs a time of 0 to " + std::to_string(kLongestWaitMs) + " ms";
            return settledLine(static_cast<u32>(ms));
        }
        case Verb::Clients: {
            std::lock_guard<std::mutex> lock(mMutex);
            return "clients " + std::to_string(mAccepted);
        }
        case Verb::Help:
            return helpLine();
        case Verb::Quit:
            break; // the input loop ends on it
        }
        return "bye";
    }

private:
    void setPresent(bool present) {
        port::NamedMutexLock lock(*mBlockMutex);
        mBlock->data()[0] = present ? 1 : 0;
    }

    void setCountdown(s32 ms) {
        u32 v = static_cast<u32>(ms);
        port::NamedMutexLock lock(*mBlockMutex);
        for (int i = 0; i < 4; ++i)
            mBlock->data()[4 + i] = static_cast<u8>(v >> (8 * i));
    }

    std::string commandsLine(size_t count, u32 ms) {
        std::unique_lock<std::mutex> lock(mMutex);
        mArrived.wait_for(lock, std::chrono::milliseconds(ms),
                          [&] { return mCommands.size() >= count || mQuitting; });
        std::string line = "commands";
        for (u8 byte : mCommands)
            line += " " + std::to_string(byte);
        return line;
    }

    struct Client {
        std::unique_ptr<port::PipeEnd> end; // null once the client has gone
        std::thread reader;
    };

    void acceptClients() {
        bool failing = false;
        while (!mStopping) {
            // A mutex is not fair: a settle waiting for the accept lock gets it before the next wait.
            while (mSettlesWaiting.load() > 0 && !mStopping)
                std::this_thread::yield();
            std::unique_lock<std::mutex> accepting(mAcceptMutex);
            port::PipeStatus status = port::PipeStatus::Failed;
            // A short wait: a settle takes the accept lock between two.
            std::unique_ptr<port::PipeEnd> end = mServer->accept(kAcceptTickMs, &status);
            if (status == port::PipeStatus::Interrupted)
                return;
            if (status == port::PipeStatus::TimedOut)
                continue;
            if (!end) {
                accepting.unlock();
                // Out of descriptors, say: the client waits in the backlog; try again shortly.
                if (!failing)
                    std::fprintf(stderr, "shellsim: cannot accept a client on the pipe\n");
                failing = true;
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
                continue;
            }
            failing = false;
            addClient(std::move(end));
        }
    }

    // Called with the accept lock held.
    void addClient(std::unique_ptr<port::PipeEnd> end) {
        std::lock_guard<std::mutex> lock(mMutex);
        ++mAccepted;
        Client& client = mClients.emplace_back();
        client.end = std::move(end);
        client.reader = std::thread([this, &client] { readCommands(client); });
    }

    // A client that wrote and went may still sit in the backlog, or its bytes in its socket: every
    // connection made before this call is accepted and read to its end before the answer.
    std::string settledLine(u32 ms) {
        if (mServer) {
            ++mSettlesWaiting;
            std::lock_guard<std::mutex> accepting(mAcceptMutex);
            --mSettlesWaiting;
            while (std::unique_ptr<port::PipeEnd> end = mServer->accept(0))
                addClient(std::move(end));
        }
        {
            std::unique_lock<std::mutex> lock(mMutex);
            mGone.wait_for(lock, std::chrono::milliseconds(ms), [&] {
                return mQuitting || std::all_of(mClients.begin(), mClients.end(),
                                                [](const Client& client) { return !client.end; });
            });
        }
        return commandsLine(0, 0);
    }

    void readCommands(Client& client) {
        // Only this thread resets `end`, so it may use it unlocked until then.
        port::PipeEnd& end = *client.end;
        for (;;) {
            u8 bytes[64];
            port::PipeResult result = end.read(bytes, sizeof(bytes), port::kWaitInfinite);
            if (result.status != port::PipeStatus::Ok)
                break;
            std::lock_guard<std::mutex> lock(mMutex);
            for (u32 i = 0; i < result.bytes; ++i) {
                mCommands.push_back(bytes[i]);
                std::fprintf(stderr, "shellsim: command %u (%s)\n", bytes[i], commandName(bytes[i]));
                if (mLog) {
                    std::fprintf(mLog, "%u\n", bytes[i]);
                    std::fflush(mLog);
                }
            }
            mArrived.notify_all();
        }
        // A client that has gone gives back its descriptors now, not at stop.
        std::lock_guard<std::mutex> lock(mMutex);
        client.end.reset();
        mGone.notify_all();
    }

    // Joins the reader of every client that has gone, as it goes.
    void reapClients() {
        std::unique_lock<std::mutex> lock(mMutex);
        for (;;) {
            std::list<Client> gone;
            mGone.wait(lock, [&] {
                for (auto it = mClients.begin(); it != mClients.end();) {
                    auto next = std::next(it);
                    if (!it->end)
                        gone.splice(gone.end(), mClients, it);
                    it = next;
                }
                return !gone.empty() || mStopping;
            });
            lock.unlock();
            for (Client& client : gone)
                client.reader.join();
            lock.lock();
            if (mStopping)
                return;
        }
    }

    std::unique_ptr<port::NamedEvent> mBusy;
    std::unique_ptr<port::NamedEvent> mExitPermitted;
    std::unique_ptr<port::SharedMemory> mBlock;
    std::unique_ptr<port::NamedMutex> mBlockMutex;
    std::unique_ptr<port::RegistryKey> mKey;
    std::unique_ptr<port::PipeServer> mServer;
    std::thread mAcceptor;
    std::thread mReaper;
    std::atomic<bool> mStopping{false};
    FILE* mLog = nullptr;
    // Guards the clients and their count, the commands received and the quit request.
    std::mutex mMutex;
    // Held by whoever accepts, so that a settle sees every connection taken off the backlog.
    std::mutex mAcceptMutex;
    std::atomic<int> mSettlesWaiting{0};
    std::condition_variable mArrived;
    std::condition_variable mGone;
    std::list<Client> mClients; // a list: each reader holds its own entry
    u32 mAccepted = 0;
    std::vector<u8> mCommands;
    bool mQuitting = false;
};

constexpr s32 kCountdownOff = -1;

bool parseCountdown(const char* text, s32& value) {
    s64 parsed = 0;
    if (!tools::parseInteger(text, INT32_MIN, INT32_MAX, parsed))
        return false;
    value = static_cast<s32>(parsed);
    return true;
}

} // namespace

int main(int argc, char** argv) {
    bool withPipe = true;
    const char* logPath = nullptr;
    // Off until asked for: a running countdown covers every frame of the game with its number.
    s32 countdownMs = kCountdownOff;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--no-pipe") == 0) {
            withPipe = false;
        } else if (std::strcmp(argv[i], "--log") == 0 && i + 1 < argc) {
            logPath = argv[++i];
        } else if (std::strcmp(argv[i], "--countdown") == 0 && i + 1 < argc &&
                   parseCountdown(argv[i + 1], countdownMs)) {
            ++i;
        } else {
            const bool help = std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0;
            std::fprintf(help ? stdout : stderr,
                         "usage: shellsim [--no-pipe] [--log FILE] [--countdown MS]\n"
                         "The countdown starts off (-1) unless --countdown gives it. "
                         "Objects live in the runtime folder (PLATFORM_RUNTIME_DIR). Reads commands on "
                         "standard input:\n%s",
                         helpText().c_str());
            return help ? 0 : 2;
        }
    }
    FILE* log = nullptr;
    if (logPath) {
        log = std::fopen(logPath, "a");
        if (!log) {
            std::fprintf(stderr, "shellsim: cannot open the log %s: %s\n", logPath, std::strerror(errno));
            return 1;
        }
    }

    Shell shell;
    if (!shell.start(withPipe, countdownMs, log)) {
        std::fprintf(stderr, "shellsim: cannot make the shell's objects in \"%s\"\n",
                     port::runtimeFolder().c_str());
        return 1;
    }
    std::cout << "ready " << port::runtimeFolder() << std::endl;
    // Input is read on a thread of its own, so "quit" or the end of input reaches a command that
    // waits.
    InputLines input;
    std::thread inputReader([&] {
        std::string text;
        while (std::getline(std::cin, text)) {
            const bool quit = text == "quit";
            input.push(text);
            if (quit)
                break;
        }
        input.end();
        shell.requestQuit();
    });
    std::string line;
    while (input.pop(line)) {
        if (line.empty())
            continue;
        if (line == "quit") {
            std::cout << "bye" << std::endl;
            break;
        }
        std::cout << shell.handle(line) << std::endl;
    }
    inputReader.join();
    shell.stop();
    if (log)
        std::fclose(log);
    return 0;
}
