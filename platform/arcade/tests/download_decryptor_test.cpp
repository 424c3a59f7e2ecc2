#include "platform/arcade/download_decryptor.h"

#include "port/crypto/machine_certificate.h"
#include "port/crypto/md5.h"
#include "port/crypto/rc4.h"
#include "port/sys/clock.h"
#include "port/sys/filesystem.h"
#include "port/sys/sync.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <mutex>
#include <vector>

namespace {

constexpr const char* kKey = "download key";

std::vector<u8> pattern(size_t size) {
    std::vector<u8> bytes(size);
    for (size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<u8>(i * 31 + (i >> 8));
    return bytes;
}

// Writes `plain` enciphered the way the network service places downloads.
void writeEnciphered(const TempFolder& folder, const std::string& name, const std::vector<u8>& plain) {
    u8 digest[port::kMd5DigestSize];
    port::md5Digest(kKey, std::strlen(kKey), digest);
    port::Rc4Cipher cipher(digest, port::kMd5DigestSize);
    std::vector<u8> bytes = plain;
    cipher.apply(bytes.data(), bytes.size());
    folder.write(name, std::string(bytes.begin(), bytes.end()));
}

struct Calls {
    std::mutex lock;
    std::vector<s32> codes;
    std::vector<std::string> paths;
    port::Event finished{true, false}; // a code other than 0 arrived
    port::Event firstProgress{true, false};
    port::Event letGo{true, true};
    u32 pauseAfterGoMs = 0; // time for the shut-down to begin before the worker goes on

    std::vector<s32> snapshot() {
        std::lock_guard<std::mutex> guard(lock);
        return codes;
    }
};

void record(const DecryptJob* job, void*, u32, s32 code, void* user) {
    Calls* calls = static_cast<Calls*>(user);
    {
        std::lock_guard<std::mutex> guard(calls->lock);
        calls->codes.push_back(code);
        calls->paths.push_back(job->path);
    }
    if (code == kDecryptProgress) {
        calls->firstProgress.set();
        calls->letGo.wait();
        port::sleepMs(calls->pauseAfterGoMs);
    } else {
        calls->finished.set();
    }
}

TEST(DownloadDecryptor, TwoBlocksGiveProgressThenCompletion) {
    TempFolder folder;
    const std::vector<u8> plain = pattern(131072);
    writeEnciphered(folder, "dl.bin", plain);
    Calls calls;
    ASSERT_EQ(kivraDecryptorCreate(record, &calls), 1);
    EXPECT_EQ(kivraDecryptorCreate(record, &calls), 1); // one exists already
    std::vector<u8> out(plain.size(), 0);
    ASSERT_EQ(kivraQueueDecrypt(folder.enginePath("dl.bin").c_str(), kKey, out.data(), 131072), 1);
    ASSERT_TRUE(calls.finished.wait(20000));
    EXPECT_EQ(calls.snapshot(), (std::vector<s32>{kDecryptProgress, kDecryptComplete}));
    EXPECT_EQ(out, plain);
    EXPECT_EQ(kivraDecryptLastError(), 0);
    kivraDecryptorDestroy();
    EXPECT_EQ(kivraQueueDecrypt("x", kKey, out.data(), 1), -1);
    EXPECT_EQ(kivraDecryptLastError(), -1);
}

TEST(DownloadDecryptor, JobsRunInOrderAndFailuresDoNotStopTheNext) {
    TempFolder folder;
    const std::vector<u8> small = pattern(1000);
    writeEnciphered(folder, "small.bin", small);
    writeEnciphered(folder, "short.bin", pattern(500));
    // A file longer than the caller's buffer: the bytes past `length` are never written.
    writeEnciphered(folder, "long.bin", pattern(3000));

    Calls calls;
    std::vector<u8> a(1000, 0);
    std::vector<u8> b(1000, 0);
    std::vector<u8> c(1000 + 16, 0xEE);
    {
        DownloadDecryptor decryptor(record, &calls, 5);
        ASSERT_TRUE(decryptor.isReady());
        ASSERT_EQ(decryptor.queue(folder.enginePath("missing.bin").c_str(), kKey, a.data(), 1000), 1);
        ASSERT_EQ(decryptor.queue(folder.enginePath("short.bin").c_str(), kKey, b.data(), 1000), 1);
        ASSERT_EQ(decryptor.queue(folder.enginePath("long.bin").c_str(), kKey, c.data(), 1000), 1);
        ASSERT_EQ(decryptor.queue(folder.enginePath("small.bin").c_str(), kKey, a.data(), 1000), 1);
        for (int i = 0; i < 20000 && calls.snapshot().size() < 4; ++i)
            port::sleepMs(1);
        EXPECT_EQ(calls.snapshot(),
                  (std::vector<s32>{kDecryptFailed, kDecryptFailed, kDecryptComplete, kDecryptComplete}));
        EXPECT_NE(decryptor.lastError(), 0u);
    }
    EXPECT_EQ(calls.paths[0], folder.enginePath("missing.bin"));
    EXPECT_EQ(calls.paths[3], folder.enginePath("small.bin"));
    EXPECT_EQ(a, small);
    const std::vector<u8> longPlain = pattern(3000);
    EXPECT_TRUE(std::equal(c.begin(), c.begin() + 1000, longPlain.begin()));
    EXPECT_EQ(std::vector<u8>(c.begin() + 1000, c.end()), std::vector<u8>(16, 0xEE));
}

TEST(DownloadDecryptor, TheRingHoldsFifteenJobs) {
    // Without a callback no job ever starts, so the ring only fills.
    DownloadDecryptor decryptor(nullptr, nullptr);
    EXPECT_TRUE(decryptor.isReady());
    u8 byte = 0;
    for (int i = 0; i < 15; ++i)
        ASSERT_EQ(decryptor.queue("file", kKey, &byte, 1), 1) << i;
    EXPECT_EQ(decryptor.queue("file", kKey, &byte, 1), 0);
}

TEST(DownloadDecryptor, ShutDownReportsTheRunningJob) {
    TempFolder folder;
    writeEnciphered(folder, "big.bin", pattern(8 * 65536));
    std::vector<u8> out(8 * 65536, 0);
    Calls calls;
    calls.letGo.reset();
    calls.pauseAfterGoMs = 200;
    auto decryptor = std::make_unique<DownloadDecryptor>(record, &calls, 5);
    ASSERT_EQ(decryptor->queue(folder.enginePath("big.bin").c_str(), kKey, out.data(), 8 * 65536), 1);
    ASSERT_TRUE(calls.firstProgress.wait(20000));
    calls.letGo.set();
    decryptor.reset();
    // The worker stops after the block it was reporting; the manager reports the job.
    EXPECT_EQ(calls.snapshot(), (std::vector<s32>{kDecryptProgress, kDecryptShutDown}));
}

TEST(DownloadDecryptor, LongPathsAreCutToTheirField) {
    Calls calls;
    const std::string path(400, 'p');
    const std::string key(400, 'k');
    u8 byte = 0;
    {
        DownloadDecryptor decryptor(record, &calls, 5);
        ASSERT_EQ(decryptor.queue(path.c_str(), key.c_str(), &byte, 1), 1);
        ASSERT_TRUE(calls.finished.wait(20000));
    }
    EXPECT_EQ(calls.snapshot(), (std::vector<s32>{kDecryptFailed}));
    EXPECT_EQ(calls.paths[0], std::string(DecryptJob::kPathSize - 1, 'p'));
}

class MachineIdentity : public ::testing::Test {
protected:
    void store(const std::string& name, const char* issuer = "CN=Orvik Arcade Machine CA, O=Orvik") {
        mFolder.write("store.txt", "[certificate]\nissuer=" + std::string(issuer) + "\nname=" + name + "\n");
        mStoreSetting.set(mFolder.path("store.txt"));
    }
    TempFolder mFolder;
    ScopedEnv mStoreSetting{port::kMachineCertificateStoreSetting};
};

TEST_F(MachineIdentity, NumberAndNameFromTheDisplayName) {
    const struct {
        const char* displayName;
        u32 number;
        const char* name;
    } cases[] = {
        {"12345:ABC", 12345, "ABC"}, {"NoColon", 0, "NoColon"},
        {"12345", 0, "12345"}, // no colon: no number
        {"X1:B:C", 0, "B:C"},  // no leading digits; the name after the first colon
        {"77x:Y", 77, "Y"},          {"99999999999:Z", 0xFFFFFFFFu, "Z"},
    };
    for (const auto& c : cases) {
        store(c.displayName);
        EXPECT_EQ(kivraMachineNumber(), c.number) << c.displayName;
        char buffer[64] = {};
        EXPECT_EQ(kivraMachineName(buffer, sizeof buffer), 1) << c.displayName;
        EXPECT_STREQ(buffer, c.name) << c.displayName;
    }
}

TEST_F(MachineIdentity, CutToTheBufferOrNotFound) {
    store("12345:ABCDEF");
    char small[4] = {'x', 'x', 'x', 'x'};
    EXPECT_EQ(kivraMachineName(small, sizeof small), 1);
    EXPECT_STREQ(small, "ABC");
    EXPECT_EQ(kivraMachineName(nullptr, 10), 0);
    EXPECT_EQ(kivraMachineName(small, 0), 0);

    store("12345:ABC", "CN=Someone Else");
    char buffer[16] = "untouched";
    EXPECT_EQ(kivraMachineNumber(), 0u);
    EXPECT_EQ(kivraMachineName(buffer, sizeof buffer), 0);
    EXPECT_STREQ(buffer, "untouched");

    mStoreSetting.unset();
    EXPECT_EQ(kivraMachineNumber(), 0u);
    EXPECT_EQ(kivraMachineName(buffer, sizeof buffer), 0);
}

} // namespace
