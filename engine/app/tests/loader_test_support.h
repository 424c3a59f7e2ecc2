#pragma once

#include "engine/app/resource/resource_manager.h"

#include <chrono>
#include <thread>

// Polls `condition` until it holds or a generous deadline passes; returns its last value. For
// states that other threads (the resource loader, the archive workers) bring about.
template <class Condition> bool waitUntil(Condition condition) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// Waits until the background load of `resource` has ended (loaded or failed) and the loader has
// let go of its reference, so that only the caller's `holders` references are left.
inline bool waitForBackgroundLoad(const cResource* resource, s32 holders = 1) {
    return waitUntil([&] {
        if ((resource->getState() & (ResourceState::Loaded | ResourceState::Failed)) == 0)
            return false;
        cSystemLock guard(*sResource::mpInstance); // guards the reference counts
        return resource->mRefCount == holders;
    });
}

// Text files whose load fails: empty, refused by load ("!"), refused by postLoad ("?").
struct BrokenTextFile {
    const char* name;
    const char* contents;
};
inline constexpr BrokenTextFile kBrokenTextFiles[] = {{"empty", ""}, {"badload", "!x"}, {"badpost", "?x"}};
