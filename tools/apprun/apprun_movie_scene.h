#pragma once

// The "movie" scene of apprun: a uMovie unit plays a generated clip into its own render target,
// which a quad then shows enlarged in the middle of the view (movieSceneQuad below). No clip ships and
// the platform has no decoder, so the scene installs a decoder of its own for the run (put back when
// the scene ends): the clip's bytes in memory (an rMovieSource of the scene) are a small header
// naming the clip (magic "AGCL", width, height, frame count, frame time in 100-ns units, audio on),
// and the decoder hands out kMovieSceneClipFrames YV12 pictures of kMovieSceneWidth x
// kMovieSceneHeight at kMovieSceneFrameTime apart, each followed by a block of 16-bit stereo 48 kHz
// sound of the same length: a sine of kMovieSceneToneHz at a quarter of full scale.
//
// Picture n's planes are movieScenePlane(plane, n, x, y) below: a band of kMovieSceneCounterBits
// blocks at the top whose luma is white (235) for a set bit of n (bit 0 on the left) and black (16)
// otherwise, over neutral chroma; below it eight colour bars (75% white, yellow, cyan, green,
// magenta, red, blue, black) four chroma columns wide that scroll one chroma column left a picture.
//
// The unit shows every frame as soon as it takes it (mPresentationMode 1), so each move puts the
// next decoded frame on its textures. The scene drives it by its status, after the units moved:
// ready (3) -> Play; when kMovieScenePauseAt frames have been drawn -> Pause; kMovieScenePausedFrames
// frames after it is paused -> Play; when kMovieSceneSeekAt have been drawn -> Seek to
// kMovieSceneSeekSeconds; ready at the seek time (11) -> Play; at the clip's end it stops (8) -> Play,
// and the script starts again. After the units moved, each frame prints
//   "movie frame F: status S player P drawn D first N0 delay-video V delay-sound W"
// the unit as the frame's draw recorded it: S its status, P its player's state, D its frames drawn
// since the last Play (-1 before the first), N0 the clip frame the last Play started at, V and W its
// two delay flags (0 or 1); then the controls it gives, each printed as
//   "movie frame F: ready WxH fps R duration T s audio C ch S Hz B bits"   (the first ready only)
//   "movie frame F: play|pause|seek T"
// and every kMovieSceneLineFrames frames (from frame 0)
//   "movie frame F: shown N pixels (x,y)=AARRGGBB ..."
// N the clip frame the target holds (read from its counter band; -1 for a cleared target, alpha 0)
// and its texels at kMovieScenePixels, read back from the device. The target (sRGB, so the view
// shows the clip's codes as they are) holds what the last rendered recording drew: this frame's
// when the frame is rendered as it ends (one core), the frame before's when the rendering thread
// runs it meanwhile, or an older one when that thread was late.

#include "port/sys/types.h"

#include <memory>

class sCamera;
class sUnit;

inline constexpr u32 kMovieSceneWidth = 64;
inline constexpr u32 kMovieSceneHeight = 48;
inline constexpr u32 kMovieSceneClipFrames = 60;
inline constexpr u64 kMovieSceneFrameTime = 333333; // 100-ns units: 30 pictures a second
inline constexpr u32 kMovieSceneToneHz = 440;
inline constexpr u32 kMovieSceneLineFrames = 2;
inline constexpr u32 kMovieScenePauseAt = 8;
inline constexpr u32 kMovieScenePausedFrames = 4;
inline constexpr u32 kMovieSceneSeekAt = 14;
inline constexpr f32 kMovieSceneSeekSeconds = 1.5f; // picture 45
inline constexpr u32 kMovieSceneCounterBits = 16;
inline constexpr u32 kMovieSceneCounterRows = 8;  // luma rows of the band
inline constexpr u32 kMovieSceneNeutralRows = 10; // luma rows over neutral chroma (the band and a margin)
inline constexpr u32 kMovieScenePixels[][2] = {{2, 4}, {6, 4}, {10, 30}, {17, 30}, {32, 20}, {63, 47}};

// The bars in studio-swing codes: Y, U, V.
inline constexpr u8 kMovieSceneBars[8][3] = {{180, 128, 128}, {162, 44, 142}, {131, 156, 44}, {112, 72, 58},
                                             {84, 184, 198},  {65, 100, 212}, {35, 212, 114}, {16, 128, 128}};

// Plane `plane` (0 Y at full size, 1 U and 2 V at half the width and height) of picture `frame` at
// (x, y) of that plane.
constexpr u8 movieScenePlane(u32 plane, u32 frame, u32 x, u32 y) {
    if (plane == 0) {
        if (y < kMovieSceneCounterRows)
            return (frame >> (x / (kMovieSceneWidth / kMovieSceneCounterBits)) & 1) != 0 ? 235 : 16;
        if (y < kMovieSceneNeutralRows)
            return 16;
        return kMovieSceneBars[((x / 2 + frame) / 4) % 8][0];
    }
    if (y < kMovieSceneNeutralRows / 2)
        return 128;
    return kMovieSceneBars[((x + frame) / 4) % 8][plane];
}

// Where the quad shows the target in a view of `viewWidth` x `viewHeight` pixels: at the largest
// whole scale that keeps it within four fifths of the view each way (1 at the least), each texel a
// scale x scale block, centred (at the top left corner in a view smaller than the target).
struct MovieSceneQuad {
    u32 left, top, scale;
};
constexpr MovieSceneQuad movieSceneQuad(u32 viewWidth, u32 viewHeight) {
    const u32 across = viewWidth * 4 / (5 * kMovieSceneWidth);
    const u32 down = viewHeight * 4 / (5 * kMovieSceneHeight);
    const u32 fits = across < down ? across : down;
    const u32 scale = fits > 1 ? fits : 1;
    const auto margin = [](u32 view, u32 shown) { return view > shown ? (view - shown) / 2 : 0; };
    return {margin(viewWidth, scale * kMovieSceneWidth), margin(viewHeight, scale * kMovieSceneHeight),
            scale};
}

class MovieScene {
public:
    // Installs the scene's decoder; the movie unit goes to move line `line`, its quad and camera to
    // `line` + 1. Null, with a line on stderr, when the target or a unit is refused.
    static std::unique_ptr<MovieScene> start(sUnit& units, sCamera& cameras, u32 line);
    // Puts the platform's decoder back: after the unit manager deleted the movie unit.
    ~MovieScene();
    MovieScene(const MovieScene&) = delete;
    MovieScene& operator=(const MovieScene&) = delete;

    // After the units moved: drives the unit and prints the frame's lines.
    void endFrame(u32 frame);

private:
    struct Parts;
    explicit MovieScene(std::unique_ptr<Parts> parts);
    std::unique_ptr<Parts> mParts;
};
