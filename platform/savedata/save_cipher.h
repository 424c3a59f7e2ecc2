#pragma once

#include "port/sys/sync.h"
#include "port/sys/types.h"

#include <memory>

namespace port {
class Rc4Cipher;
}

// The store's cipher: RC4 keyed with the MD5 digest of the pass phrase. Every call starts from the
// first byte of the key stream, so each data block and each file name is ciphered on its own.
// This only keeps the files from being read or edited by accident; anyone with the pass phrase
// (it ships in both programs) reads them. Any thread: calls are serialised.
class SaveCipher {
public:
    // Null for a null pass phrase. The phrase's characters are hashed without a terminator.
    static std::unique_ptr<SaveCipher> create(const char* passPhrase);
    ~SaveCipher();

    // Enciphers or deciphers (the same operation) `size` bytes in place.
    void apply(u8* data, size_t size) const;

private:
    SaveCipher();

    // Guards the key stream, which every call rewinds and runs.
    mutable port::CriticalSection mLock;
    std::unique_ptr<port::Rc4Cipher> mpCipher;
};
