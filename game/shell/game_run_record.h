#pragma once

// What a run of `game` leaves behind for the person or the test watching it: pictures of the
// presented screen now and then and at the end, and a line a frame with the states the cabinet
// runs on (loading, the platform's polls and plays, the online service, coins and credits as the
// platform system, the board's host link and the game program's own work RAM hold them).

#include "port/sys/types.h"

#include <functional>
#include <string>

namespace port {
class WindowSystem;
}
namespace port::gpu {
class Device;
}

struct GameRunRecordOptions {
    // Where the pictures go (a Linux path); empty: no pictures.
    std::string shotsFolder;
    // Seconds between two pictures ("screen-FRAME.png"); the first is the first frame presented.
    u32 shotEverySeconds = 5;
    // A "frame ..." line on the standard output for each frame.
    bool frameLog = false;
};

// Before the application starts. Starts a fresh record.
void setGameRunRecord(const GameRunRecordOptions& options);
const GameRunRecordOptions& gameRunRecord();

// The main system, once the render system has its device: the presented pictures are kept from
// here on (the window still gets each of them). Does nothing without a shots folder or device.
void attachGameRunRecord(port::gpu::Device* device, port::WindowSystem* windows);
// The main system, before the device goes.
void detachGameRunRecord(port::gpu::Device* device);

// The main system, at the end of frame `frame` (1 for the first): the frame's line, and a picture
// when one is due.
void recordGameFrame(u32 frame);

// Whether the last picture presented is kept for "screen-last.png" (true without pictures): a
// stop that came after this frame's present waits one more frame, whose picture is kept.
bool gameRunRecordKeptLastPicture();

// Shots taken since the record started (written, on their way or dropped), and those dropped
// because the writer was behind.
u64 gameRunRecordShots();
u64 gameRunRecordShotsDropped();

// The frame's line, as recordGameFrame prints it.
std::string gameFrameLine(u32 frame);

// After the application has ended: "screen-last.png" in the shots folder. True when there is no
// shots folder; false, with the reason, when no picture was presented or it could not be written.
bool finishGameRunRecord(std::string& error);

// Tests: called on the pictures' writer thread before each shot is written, with its path (it may
// block, to hold the writer back). Taken by the next attachGameRunRecord; null for none.
void setGameRunRecordWriteHook(std::function<void(const std::string& path)> hook);
