#pragma once

#include "engine/app/resource/resource.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

// Resource classes for the loader tests, registered by registerLoaderTestClasses() (once).

// An archive member that keeps the bytes it reads. A path beginning with "!" fails load, one with
// "?" fails postLoad; one with "#" is read a byte at a time and records every input chunk of the
// archive stream it is decoded through (stream position, length).
class rLoaderMember : public cResource {
    DV_DECLARE_CLASS(rLoaderMember)
public:
    rLoaderMember() = default;
    const char* getExt() override { return "lmb"; }
    bool load(DvStream* stream) override;
    bool postLoad() override;

    std::vector<u8> mBytes;
    std::vector<std::pair<u32, u32>> mChunks;

    static std::atomic<int> sLoads;
    // Paths in post-load order.
    static std::vector<std::string> postLoaded();
    static void resetRecords();

private:
    static std::mutex sMutex;
    static std::vector<std::string> sPostLoaded;
};

// A test archive ("lar"): a u32 member count, then per member a 32-byte NUL-padded path, the
// compressed size and the size (u32 each), then the members' zlib streams one after the other.
// On an asynchronous stream without the sequential attribute its members go through the archive
// workers; otherwise it only notes that it would decode them itself.
class rLoaderArchive : public cResource {
    DV_DECLARE_CLASS(rLoaderArchive)
public:
    static constexpr u32 kPathBytes = 32;
    static constexpr u32 kEntryBytes = kPathBytes + 8;

    rLoaderArchive() = default;
    ~rLoaderArchive() override;
    const char* getExt() override { return "lar"; }
    bool load(DvStream* stream) override;
    void unload() override;

    std::vector<cResource*> mMembers;
    bool mParallel = false;
    bool mSequential = false;
};

// A background resource whose load blocks until the test opens the gate: it holds the loader
// thread busy. Reads nothing.
class rLoaderGate : public cResource {
    DV_DECLARE_CLASS(rLoaderGate)
public:
    rLoaderGate() = default;
    const char* getExt() override { return "lgt"; }
    bool load(DvStream* stream) override;

    // Closes the gate (and forgets an earlier entry); opening lets every waiting load go.
    static void close();
    static void open();
    // Blocks until a load has reached the gate.
    static void waitUntilEntered();

private:
    static std::mutex sMutex;
    static std::condition_variable sChanged;
    static bool sOpen;
    static bool sEntered;
};

void registerLoaderTestClasses();
