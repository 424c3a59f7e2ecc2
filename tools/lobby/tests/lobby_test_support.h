#pragma once

// A lobby in the test's own process and plain protocol clients of it. Nothing runs on another
// thread: every wait pumps the lobby itself, waiting on its sockets, until what is awaited came or
// the bound passed.

#include "tools/lobby/lobby_protocol.h"
#include "tools/lobby/lobby_server.h"
#include "tools/lobby/lobby_socket.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace lobby_test {

inline constexpr int kWaitMs = 5000;

// Runs `step` until `done` holds or `timeoutMs` passed; true when it held.
inline bool pumpUntil(const std::function<void()>& step, const std::function<bool()>& done,
                      int timeoutMs = kWaitMs) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!done()) {
        if (std::chrono::steady_clock::now() >= end)
            return false;
        step();
    }
    return true;
}

// One peer speaking the protocol by hand.
class RawClient {
public:
    explicit RawClient(lobby::LobbyServer& server)
        : mServer(server), mpStream(lobby::TcpStream::connectLoopback(server.port())) {}

    bool send(const lobby::Message& message) {
        std::vector<u8> bytes;
        return lobby::appendFrame(&bytes, message) && sendBytes(bytes);
    }
    bool sendBytes(const std::vector<u8>& bytes) {
        size_t at = 0;
        return pumpUntil([this] { mServer.poll(1); },
                         [&] {
                             const s32 sent = mpStream->send(std::span<const u8>(bytes).subspan(at));
                             at += sent > 0 ? static_cast<size_t>(sent) : 0;
                             return at == bytes.size() || sent == lobby::kSocketClosed;
                         }) &&
               at == bytes.size();
    }

    // The next message, pumping the lobby until it comes; none when the bound passed or the lobby
    // closed the connection.
    std::optional<lobby::Message> next(int timeoutMs = kWaitMs) {
        std::optional<lobby::Message> got;
        pumpUntil([this] { mServer.poll(1); }, [&] { return take(&got) || mClosed; }, timeoutMs);
        return got;
    }
    // The next message, which must be a T.
    template <class T> T expect() {
        std::optional<lobby::Message> got = next();
        if (!got.has_value()) {
            ADD_FAILURE() << "no " << lobby::messageName(T::kType) << " came";
            return T{};
        }
        if (!std::holds_alternative<T>(*got)) {
            ADD_FAILURE() << "a " << lobby::messageName(lobby::messageType(*got)) << " came, not a "
                          << lobby::messageName(T::kType);
            return T{};
        }
        return std::get<T>(*got);
    }
    // True once the lobby has closed the connection (every message before it taken and dropped).
    bool waitClosed() {
        std::optional<lobby::Message> ignored;
        return pumpUntil([this] { mServer.poll(1); },
                         [&] {
                             while (take(&ignored)) {
                             }
                             return mClosed;
                         });
    }

    // Hello and its Welcome: this peer's id.
    u64 hello(const std::string& name, const lobby::Address& address = {}, bool canHost = true) {
        send(lobby::Hello{lobby::kProtocolVersion, name, address, canHost});
        return expect<lobby::Welcome>().id;
    }

    void close() { mpStream.reset(); }

private:
    bool take(std::optional<lobby::Message>* out) {
        u8 chunk[1024];
        while (mpStream != nullptr && !mClosed) {
            const s32 got = mpStream->receive(chunk);
            if (got == lobby::kSocketWouldBlock)
                break;
            if (got == lobby::kSocketClosed) {
                mClosed = true;
                break;
            }
            mIn.append(chunk, static_cast<size_t>(got));
        }
        lobby::Message m;
        if (mIn.next(&m) != lobby::FrameStatus::Ok)
            return false;
        *out = m;
        return true;
    }

    lobby::LobbyServer& mServer;
    std::unique_ptr<lobby::TcpStream> mpStream;
    lobby::FrameBuffer mIn;
    bool mClosed = false;
};

} // namespace lobby_test
