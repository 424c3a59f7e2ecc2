#pragma once

#include "port/sys/types.h"

// Result of every save-store operation and of every background request.
enum SaveStatus : s32 {
    kSaveDone = 0,
    kSaveCannotOpen = 1,          // a file cannot be opened, created or written, or a save folder listed
    kSaveBadPath = 2,             // bad sub-directory, or no free file name
    kSaveAllDamaged = 3,          // every candidate was damaged or refused by the check (deleted)
    kSaveRecovered = 4,           // loaded, after passing over newer damaged or unreadable files
    kSaveNoData = 5,              // save without data (or a write that cannot be held)
    kSaveNotFound = 6,            // no file found
    kSaveNoneReadable = 7,        // files found but none could be read, or a save folder not listed
    kSaveBusy = 9,                // the handle is busy
    kSaveQueueFull = 10,          // the request queue is full
    kSaveDiskFull = 11,           // not enough free disk space
    kSaveNotInitialised = 12,     // the store is not initialised
    kSaveAlreadyInitialised = 13, // the store is already initialised
    kSaveCipherFailed = 14,       // the cipher cannot be made
};
