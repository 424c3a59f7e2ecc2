/*
 * Turns key changes into text lines for an I/O board simulator listening on a Unix socket. The
 * constructor connects once; after attachToWindowPump, window events arrive in observe, pass
 * through onKey, which drops repeats, and lineFor, which picks the text, and leave through send. A
 * failed connection or send leaves the socket at -1, and from then on keys are still tracked but
 * nothing is sent.
 */
#include "port/keybridge/key_bridge.h"

#include "port/sys/log.h"
#include "port/window/sdl_event_hook.h"
#include "port/window/window_system.h"

#include <SDL_scancode.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace port {
namespace {

constexpr const char* kBridgeLog = "keybridge";

struct BridgedKey {
    u32 code;
    const char* switchName; // held with the key; null for a coin
    u32 coinSlot;
};

constexpr BridgedKey kBridgedKeys[] = {
    {SDL_SCANCODE_5, nullptr, 0},     {SDL_SCANCODE_6, nullptr, 1},       {SDL_SCANCODE_1, "a.start", 0},
    {SDL_SCANCODE_2, "b.start", 0},   {SDL_SCANCODE_UP, "a.up", 0},       {SDL_SCANCODE_DOWN, "a.down", 0},
    {SDL_SCANCODE_LEFT, "a.left", 0}, {SDL_SCANCODE_RIGHT, "a.right", 0}, {SDL_SCANCODE_Z, "a.push1", 0},
    {SDL_SCANCODE_X, "a.push2", 0},   {SDL_SCANCODE_C, "a.push3", 0},     {SDL_SCANCODE_A, "a.push4", 0},
    {SDL_SCANCODE_S, "a.push5", 0},   {SDL_SCANCODE_D, "a.push6", 0},     {SDL_SCANCODE_9, "a.service", 0},
    {SDL_SCANCODE_F2, "test", 0},
};

} // namespace

std::string IoBoardKeyBridge::lineFor(u32 keyCode, bool down) {
    for (const BridgedKey& key : kBridgedKeys) {
        if (key.code != keyCode)
            continue;
        // A coin is a single event, so its release gives an empty line, which onKey does not send.
        if (key.switchName == nullptr)
            return down ? "coin 0 " + std::to_string(key.coinSlot) : std::string();
        return std::string("switch 0 ") + key.switchName + (down ? " on" : " off");
    }
    return {};
}

std::unique_ptr<IoBoardKeyBridge> IoBoardKeyBridge::fromSetting() {
    const char* path = std::getenv(kKeyBridgeSetting);
    if (path == nullptr || path[0] == '\0')
        return nullptr;
    return std::make_unique<IoBoardKeyBridge>(path);
}

IoBoardKeyBridge::IoBoardKeyBridge(const std::string& socketPath) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The path must leave room for its terminating null, which the copy below includes; a path
    // exactly as long as sun_path is refused.
    if (socketPath.size() >= sizeof address.sun_path) {
        PORT_LOG_WARNING(kBridgeLog, "the socket path %s is too long; keys reach no board",
                         socketPath.c_str());
        return;
    }
    std::memcpy(address.sun_path, socketPath.c_str(), socketPath.size() + 1);
    // Non-blocking from the start, so that neither connecting nor draining answers can stall the
    // window's thread.
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0 || connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        PORT_LOG_WARNING(kBridgeLog, "no board at %s (%s); keys reach no board", socketPath.c_str(),
                         std::strerror(errno));
        if (fd >= 0)
            close(fd);
        return;
    }
    mSocket = fd;
}

IoBoardKeyBridge::~IoBoardKeyBridge() {
    // The observer list holds a bare pointer to this object, so it must be taken out before the
    // object goes.
    if (mAttached)
        removeSdlEventObserver(&IoBoardKeyBridge::observe, this);
    if (mSocket >= 0)
        close(mSocket);
}

void IoBoardKeyBridge::onKey(u32 keyCode, bool down) {
    // insert reports false for a key already in the set and erase gives 0 for one not in it. Keys
    // without a line are tracked as well, since the lookup comes later.
    if (down ? !mHeld.insert(keyCode).second : mHeld.erase(keyCode) == 0)
        return; // a repeat of a held key, or the end of a press the bridge never saw
    const std::string line = lineFor(keyCode, down);
    if (!line.empty())
        send(line);
}

void IoBoardKeyBridge::attachToWindowPump() {
    if (!mAttached) {
        addSdlEventObserver(&IoBoardKeyBridge::observe, this);
        mAttached = true;
    }
}

void IoBoardKeyBridge::observe(void* context, const void*, const WindowEvent* translated) {
    // Null stands for an event with no window translation, so there is no type to look at.
    if (translated == nullptr)
        return;
    if (translated->type == WindowEventType::KeyDown || translated->type == WindowEventType::KeyUp)
        static_cast<IoBoardKeyBridge*>(context)->onKey(translated->value,
                                                       translated->type == WindowEventType::KeyDown);
}

void IoBoardKeyBridge::send(const std::string& line) {
    if (mSocket < 0)
        return;
    // The board answers every line; the answers are not needed, and left unread they would fill
    // the board's backlog for this client.
    char answers[512];
    // Ends when nothing is waiting, which a non-blocking socket reports as -1, or when the board
    // has closed its end, which gives 0; in that case the send below deals with the loss.
    while (recv(mSocket, answers, sizeof answers, 0) > 0) {
    }
    const std::string text = line + "\n";
    // MSG_NOSIGNAL makes a closed peer an error return instead of a SIGPIPE that would end the
    // game. A partly sent line counts as failure too, because the next line would run on from its
    // fragment.
    if (::send(mSocket, text.data(), text.size(), MSG_NOSIGNAL | MSG_DONTWAIT) !=
        static_cast<ssize_t>(text.size())) {
        PORT_LOG_WARNING(kBridgeLog, "the board took no more keys (%s)", std::strerror(errno));
        close(mSocket);
        // Makes connected() false and later sends return early, so the warning is not repeated for
        // every key.
        mSocket = -1;
    }
}

} // namespace port
