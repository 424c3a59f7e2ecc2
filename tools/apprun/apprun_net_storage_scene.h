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
// The tool's system-menu primitive group draws a bar a request, a band of whole pixel rows
// around clip y kNetStorageSceneTopY - K * kNetStorageSceneStepY (netStorageSceneBand), from the
// left edge of the view: a short yellow stub while it runs, then green over its progress share once
// it has succeeded (a listing, which reports none, the whole width), or red over the whole width
// once it has failed.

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
inline constexpr u32 kNetStorageSceneBandDivisor = 30; // a band is a thirtieth of the view's rows
inline constexpr u32 kNetStorageSceneRunning = 0xFFFFFF00u;
inline constexpr u32 kNetStorageSceneSucceeded = 0xFF00FF00u;
inline constexpr u32 kNetStorageSceneFailed = 0xFFFF0000u;
inline constexpr u32 kNetStorageSceneClearColour = 0xFF000000u;

// Byte `i` of file `file`'s contents.
constexpr u8 netStorageSceneByte(u32 file, u32 i) {
    return static_cast<u8>(i * (file == 0 ? 7u : 13u) + (file == 0 ? 3u : 101u) + i / 251);
}

// The pixel rows of request `request`'s bar in a view `viewHeight` rows tall: `count` rows from
// `first`, centred on the row boundary nearest the bar's clip y, at least one row, within the view.
struct NetStorageSceneBand {
    u32 first, count;
};
constexpr NetStorageSceneBand netStorageSceneBand(u32 request, u32 viewHeight) {
    const f32 y = kNetStorageSceneTopY - static_cast<f32>(request) * kNetStorageSceneStepY;
    const f32 down = (1.0f - y) * 0.5f * static_cast<f32>(viewHeight);
    const u32 middle = down <= 0.0f ? 0 : static_cast<u32>(down + 0.5f);
    const u32 wanted =
        viewHeight / kNetStorageSceneBandDivisor > 1 ? viewHeight / kNetStorageSceneBandDivisor : 1;
    const u32 first = middle > wanted / 2 ? middle - wanted / 2 : 0;
    const u32 last = first + wanted < viewHeight ? first + wanted : viewHeight;
    return {first < last ? first : last, first < last ? last - first : 0};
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
