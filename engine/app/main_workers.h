#pragma once

// The job-thread records of the main system; shared by its source files only.

#include "engine/app/main_system.h"
#include "port/sys/sync.h"
#include "port/sys/thread.h"

#include <atomic>
#include <memory>

struct sMain::JobWorker {
    std::unique_ptr<port::Thread> thread;
    std::unique_ptr<port::Event> start; // auto-reset
    std::unique_ptr<port::Event> ready; // auto-reset
    void* argument = nullptr;           // the per-thread job argument of forms 1 and 3
    u32 index = 0;
    bool enabled = false;
    std::atomic<bool> quit{false};
    sMain* owner = nullptr;
};

struct sMain::DelayedJobWorker {
    std::unique_ptr<port::Thread> thread;
    u32 index = 0;
    bool enabled = false;
    std::atomic<bool> quit{false};
    sMain* owner = nullptr;
};
