#include "port/crypto/rc4.h"

#include <nettle/arcfour.h>

#include <algorithm>
#include <cstring>

namespace port {

struct Rc4Cipher::State {
    arcfour_ctx initial; // the schedule right after the key, for restart()
    arcfour_ctx running;
};

Rc4Cipher::Rc4Cipher(const u8* key, u32 keyBytes) : mState(std::make_unique<State>()) {
    u32 length = std::clamp<u32>(keyBytes, ARCFOUR_MIN_KEY_SIZE, ARCFOUR_MAX_KEY_SIZE);
    u8 padded[ARCFOUR_MAX_KEY_SIZE] = {};
    if (key)
        std::memcpy(padded, key, std::min(keyBytes, length));
    arcfour_set_key(&mState->initial, length, padded);
    mState->running = mState->initial;
}

Rc4Cipher::~Rc4Cipher() = default;

void Rc4Cipher::apply(void* data, size_t size) {
    if (size > 0)
        arcfour_crypt(&mState->running, size, static_cast<u8*>(data), static_cast<const u8*>(data));
}

void Rc4Cipher::restart() {
    mState->running = mState->initial;
}

} // namespace port
