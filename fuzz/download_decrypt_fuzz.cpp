// Feeds arbitrary files, key texts and lengths to the download decryptor, as the network service
// leaves them on disk: input a key length byte, the key text, a byte choosing the length the
// caller expects (the file's size, one byte less or more, none, or a whole block more), then the
// file. The destination is a block of exactly that length, so a write past it is reported. The
// target waits for the job's end (complete or failed) as a caller does.
#include "fuzz/seed_writer.h"
#include "platform/arcade/download_decryptor.h"
#include "port/crypto/md5.h"
#include "port/crypto/rc4.h"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace {

std::string gFolder;

struct Outcome {
    std::mutex lock;
    std::condition_variable changed;
    s32 code = kDecryptProgress;
    bool ended = false;
};

void onDecrypt(const DecryptJob*, void*, u32, s32 code, void* user) {
    auto* outcome = static_cast<Outcome*>(user);
    if (code == kDecryptProgress)
        return;
    const std::lock_guard<std::mutex> guard(outcome->lock);
    outcome->code = code;
    outcome->ended = true;
    outcome->changed.notify_all();
}

void writeSeeds(fuzzing::SeedWriter& seeds) {
    const std::string key = "download-key";
    std::vector<u8> plain(3000);
    for (size_t i = 0; i < plain.size(); ++i)
        plain[i] = static_cast<u8>(i * 7);
    // Enciphered as the service does: RC4 under the MD5 of the key text.
    u8 digest[port::kMd5DigestSize];
    port::md5Digest(key.data(), key.size(), digest);
    port::Rc4Cipher cipher(digest, port::kMd5DigestSize);
    cipher.apply(plain.data(), plain.size());
    std::vector<u8> seed = {static_cast<u8>(key.size())};
    seed.insert(seed.end(), key.begin(), key.end());
    seed.push_back(0);
    seed.insert(seed.end(), plain.begin(), plain.end());
    seeds.write("enciphered", seed);
    seed[1 + key.size()] = 2;
    seeds.write("longer_than_file", seed);
    seeds.write("empty_key", std::vector<u8>{0, 0, 1, 2, 3});
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzzing::writeSeedsWhenAsked(&writeSeeds);
    char pattern[] = "/tmp/download-fuzz-XXXXXX";
    const char* folder = mkdtemp(pattern);
    if (!folder)
        std::abort();
    gFolder = folder;
    std::atexit([] {
        std::error_code ignored;
        std::filesystem::remove_all(gFolder, ignored);
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2 || size > (1u << 18))
        return 0;
    const size_t keyLength = data[0];
    if (1 + keyLength + 1 > size)
        return 0;
    const std::string key(reinterpret_cast<const char*>(data + 1), keyLength);
    const u8 choice = data[1 + keyLength] % 5;
    const u8* file = data + 2 + keyLength;
    const u32 fileSize = static_cast<u32>(size - 2 - keyLength);
    const std::string path = gFolder + "/download.bin";
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return 0;
    const bool written = std::fwrite(file, 1, fileSize, f) == fileSize;
    if (std::fclose(f) != 0 || !written)
        return 0;
    const u32 lengths[] = {fileSize, fileSize ? fileSize - 1 : 0, fileSize + 1, 0,
                           fileSize + DownloadDecryptor::kBlockBytes};
    const u32 length = lengths[choice];
    std::unique_ptr<u8[]> destination(new u8[length ? length : 1]);
    Outcome outcome;
    {
        DownloadDecryptor decryptor(&onDecrypt, &outcome, 1);
        if (!decryptor.isReady())
            return 0;
        if (decryptor.queue(path.c_str(), key.c_str(), destination.get(), length) != 1)
            std::abort();
        std::unique_lock<std::mutex> wait(outcome.lock);
        // A job either ends or says it failed; one that does neither is a hang.
        if (!outcome.changed.wait_for(wait, std::chrono::seconds(20), [&] { return outcome.ended; }))
            std::abort();
    }
    std::remove(path.c_str());
    return 0;
}
