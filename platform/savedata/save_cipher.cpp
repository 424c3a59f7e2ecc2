/*
 * Hashes a pass phrase into an RC4 key once, then runs that one cipher object over each buffer
 * from a rewound key stream, under a lock.
 */
#include "platform/savedata/save_cipher.h"

#include "port/crypto/md5.h"
#include "port/crypto/rc4.h"

#include <cstring>

SaveCipher::SaveCipher() = default;
// Defined here because unique_ptr needs the complete Rc4Cipher to delete it, and the header only
// declares that class.
SaveCipher::~SaveCipher() = default;

std::unique_ptr<SaveCipher> SaveCipher::create(const char* passPhrase) {
    if (!passPhrase)
        return nullptr;
    u8 digest[port::kMd5DigestSize];
    port::md5Digest(passPhrase, std::strlen(passPhrase), digest);
    // make_unique cannot reach the private constructor.
    std::unique_ptr<SaveCipher> cipher(new SaveCipher());
    // The key is the whole 128-bit digest.
    cipher->mpCipher = std::make_unique<port::Rc4Cipher>(digest, port::kMd5DigestSize);
    return cipher;
}

void SaveCipher::apply(u8* data, size_t size) const {
    port::ScopedLock lock(mLock);
    mpCipher->restart();
    mpCipher->apply(data, size);
}
