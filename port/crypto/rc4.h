#pragma once

#include "port/sys/types.h"

#include <memory>

namespace port {

// An RC4 key stream. apply() continues the stream where the last call stopped; restart() goes
// back to its first byte. Encryption and decryption are the same operation. One thread at a time.
class Rc4Cipher {
public:
    // `keyBytes` between 1 and 256 bytes (the stream of a longer key uses its first 256).
    Rc4Cipher(const u8* key, u32 keyBytes);
    ~Rc4Cipher();
    Rc4Cipher(const Rc4Cipher&) = delete;
    Rc4Cipher& operator=(const Rc4Cipher&) = delete;

    // Combines `size` bytes in place with the next bytes of the key stream.
    void apply(void* data, size_t size);
    void restart();

private:
    struct State;
    std::unique_ptr<State> mState;
};

} // namespace port
