#pragma once

// The "net-storage" scene of apprun: a unit derived from uNetStorage runs its storage requests one
// after another against a folder of its own, "apprun-storage-<process id>" in the run's runtime
// folder (PLATFORM_RUNTIME_DIR or its default; made at the start, removed with what it holds at the
// end). The requests, in order (kNetStorageSceneRequests):
//   0 write "save0.bin": kNetStorageSceneSizes[0] bytes of netStorageSceneByte(0, i)
//   1 write "save1.bin": kNetStorageSceneSizes[1] bytes of netStorageSceneByte(1, i)
//   2 read "save0.bin" back into a buffer of kNetStorageSceneReadRoom bytes
//   3 list "*.bin"
//   4 read "missing.bin", which the scene never writes: the file cannot be opened, which the unit
//     records as the request's read failure, and its error reaches the unit's error handler
// Each request is started when the one before has ended, in the same move. After the units moved,
// each frame prints what happened in it:
//   "net-storage frame F: request K start OP NAME"                 (OP write, read or list)
//   "net-storage frame F: request K OP NAME: operation O progress P bytes B RESULT"
// RESULT "written", "match yes|no sum S" (the bytes read against the bytes written, and the sum of
// the bytes read), "listed N: NAME ..."
// (the names in the order the listing gave them), or "error 0xCODE cause C native E" for a failed
// request (the error handler's record). O, P and B are the unit's poll result (a listing reports
// neither progress nor bytes: 0).
//
// The tool's system-menu primitive group draws a bar a request at clip y kNetStorageSceneTopY -
// K * kNetStorageSceneStepY, from the left edge of the view: a short yellow stub while it runs,
// then green over its progress share once it has succeeded (a listing, which reports none, the whole
// width), or red over the whole width once it has failed.

#include "port/sys/types.h"

#include <memory>

class cDraw;
class sCamera;
class sUnit;

inline constexpr u32 kNetStorageSceneRequests = 5;
inline constexpr u32 kNetStorageSceneSizes[2] = {3000, 700};
inline constexpr u32 kNetStorageSceneReadRoom = 4096;
inline constexpr u32 kNetStorageSceneListRoom = 64;
inline constexpr f32 kNetStorageSceneTopY = 0.6f;
inline constexpr f32 kNetStorageSceneStepY = 0.3f;
inline constexpr u32 kNetStorageSceneRunning = 0xFFFFFF00u;
inline constexpr u32 kNetStorageSceneSucceeded = 0xFF00FF00u;
inline constexpr u32 kNetStorageSceneFailed = 0xFFFF0000u;
inline constexpr u32 kNetStorageSceneClearColour = 0xFF000000u;

// Byte `i` of file `file`'s contents.
constexpr u8 netStorageSceneByte(u32 file, u32 i) {
    return static_cast<u8>(i * (file == 0 ? 7u : 13u) + (file == 0 ? 3u : 101u) + i / 251);
}

class NetStorageScene {
public:
    // The unit goes to move line `line`. Null, with a line on stderr, when the folder cannot be made
    // or the unit is refused.
    static std::unique_ptr<NetStorageScene> start(sUnit& units, sCamera& cameras, u32 line);
    // Removes the scene's folder; after the unit manager deleted the unit.
    ~NetStorageScene();
    NetStorageScene(const NetStorageScene&) = delete;
    NetStorageScene& operator=(const NetStorageScene&) = delete;

    // After the units moved: prints what the frame's moves did.
    void endFrame(u32 frame);
    // Records the request bars into `recorder`'s open primitive group.
    void drawBars(cDraw* recorder);

private:
    struct Parts;
    explicit NetStorageScene(std::unique_ptr<Parts> parts);
    std::unique_ptr<Parts> mParts;
};
