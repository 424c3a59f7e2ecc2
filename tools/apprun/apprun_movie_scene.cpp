/*
 * Plays a clip generated in memory through a movie unit and scripts that unit's controls. start()
 * puts a small header in a resource and installs a decoder factory; from that header the factory
 * makes a decoder that computes each picture and its sound from the sample number. The unit draws
 * into a render target that a second unit enlarges over the view. endFrame() belongs after the
 * units have moved: it prints the unit's state, advances the script by at most one step and, on
 * every second frame, reads the target back.
 */
#include "tools/apprun/apprun_movie_scene.h"

#include "engine/app/resource/resource_manager.h"
#include "engine/app/unit/camera_unit.h"
#include "engine/app/unit/unit_manager.h"
#include "engine/render/device/gpu_texture.h"
#include "engine/render/device/render_target_texture.h"
#include "engine/render/draw/draw_context.h"
#include "engine/view/camera_system.h"
#include "engine/view/movie/movie.h"
#include "port/media/media_decoder.h"
#include "tools/apprun/apprun_lines.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <numbers>
#include <vector>

namespace {

constexpr char kClipMagic[4] = {'A', 'G', 'C', 'L'};
// sRGB: the view reads the clip's display codes back as the colours they stand for.
constexpr u32 kTargetFormatSrgb8 = 40;
// The pass the quad draws in: the filters', after the scene (the movie records in passes 0 and 1).
constexpr u32 kQuadPass = 21;
constexpr u32 kSampleRate = 48000;
constexpr u32 kChannels = 2;
constexpr u64 kTicksPerSecond = 10000000;

// The clip's header, as its bytes hold it.
struct ClipHeader {
    char magic[4];
    u32 width, height, frames;
    u64 frameTime;
    u32 audio;
    u32 reserved;
};
// The header is copied to and from raw bytes, so no field may move: the magic and three u32 make
// 16 bytes, which puts frameTime on an 8-byte boundary, and audio with reserved fills the last 8.
static_assert(sizeof(ClipHeader) == 32, "the generated clip's header");

// The clip in memory: the bytes the decoder reads through the unit's input stream.
class rGeneratedClip final : public rMovieSource {
    DV_DECLARE_CLASS(rGeneratedClip)
public:
    rGeneratedClip() {
        ClipHeader header{};
        std::memcpy(header.magic, kClipMagic, 4);
        header.width = kMovieSceneWidth;
        header.height = kMovieSceneHeight;
        header.frames = kMovieSceneClipFrames;
        header.frameTime = kMovieSceneFrameTime;
        header.audio = 1;
        mBytes.resize(sizeof header);
        std::memcpy(mBytes.data(), &header, sizeof header);
    }
    const void* getClipData() override { return mBytes.data(); }
    u32 getClipSize() override { return static_cast<u32>(mBytes.size()); }
    const char* getClipPath() override { return ""; }

private:
    std::vector<u8> mBytes;
};
DV_DEFINE_CLASS(rGeneratedClip)

// Pictures and sound blocks in time order, each picture followed by the sound of its span.
class GeneratedDecoder final : public port::media::Decoder {
public:
    explicit GeneratedDecoder(const ClipHeader& header) : mHeader(header) {}
    port::media::VideoFormat videoFormat() const override {
        return {mHeader.width, mHeader.height, mHeader.frameTime};
    }
    port::media::AudioFormat audioFormat() const override {
        return mHeader.audio != 0 ? port::media::AudioFormat{kChannels, kSampleRate, 16}
                                  : port::media::AudioFormat{};
    }
    u64 duration() const override { return u64{mHeader.frames} * mHeader.frameTime; }
    // Samples are numbered in one sequence, two to a picture when there is sound: even numbers are
    // pictures, odd ones sound. So mNext 5 gives the sound of picture 2, at time 666666. The data
    // points into mBuffer, which the next read() refills, so a sample has to be used before then.
    port::media::ReadResult read(port::media::Sample& out) override {
        const u32 perPicture = mHeader.audio != 0 ? 2 : 1;
        if (mNext >= mHeader.frames * perPicture)
            return port::media::ReadResult::kEndOfData;
        const u32 picture = mNext / perPicture;
        const bool video = mNext % perPicture == 0;
        ++mNext;
        out = {};
        out.time = u64{picture} * mHeader.frameTime;
        out.duration = mHeader.frameTime;
        // Each sample is computed from its number alone, so reading can begin at any of them.
        out.flags = port::media::SampleFlag::kCleanPoint;
        if (video) {
            out.stream = port::media::StreamKind::kVideo;
            makePicture(picture);
        } else {
            out.stream = port::media::StreamKind::kAudio;
            makeSound(out.time, out.time + out.duration);
        }
        out.data = mBuffer.data();
        out.size = static_cast<u32>(mBuffer.size());
        return port::media::ReadResult::kSample;
    }
    // The picture shown at `start`, and its sound.
    bool setRange(u64 start) override {
        if (mHeader.frameTime == 0)
            return false;
        // 1.5 s is 15000000 units, and 15000000 / 333333 rounds down to picture 45, so mNext
        // becomes 90 and the picture comes before its sound. A start just past the end leaves
        // mNext beyond the last sample, and the next read() reports the end of data.
        mNext = static_cast<u32>(start / mHeader.frameTime) * (mHeader.audio != 0 ? 2 : 1);
        return true;
    }

private:
    // YV12: Y, then V, then U.
    void makePicture(u32 picture) {
        const u32 w = mHeader.width, h = mHeader.height;
        mBuffer.clear();
        for (u32 y = 0; y < h; ++y)
            for (u32 x = 0; x < w; ++x)
                mBuffer.push_back(movieScenePlane(0, picture, x, y));
        for (u32 plane : {2u, 1u})
            for (u32 y = 0; y < h / 2; ++y)
                for (u32 x = 0; x < w / 2; ++x)
                    mBuffer.push_back(movieScenePlane(plane, picture, x, y));
    }
    // The tone's samples from `from` to `to` (100-ns units), on the clip's own sample clock.
    void makeSound(u64 from, u64 to) {
        // Both ends are rounded down from absolute time, so one block ends where the next begins,
        // with no gap or overlap, although their lengths differ: the first block covers samples 0
        // to 1598 (1599 of them), the second 1599 to 3198 (1600).
        const u64 first = from * kSampleRate / kTicksPerSecond;
        const u64 last = to * kSampleRate / kTicksPerSecond;
        mBuffer.assign(static_cast<size_t>(last - first) * kChannels * sizeof(s16), 0);
        for (u64 i = first; i < last; ++i) {
            // The phase comes from the sample's index in the whole clip, not in the block, so the
            // sine runs on across blocks and gives the same values after a seek.
            const f64 phase = 2.0 * std::numbers::pi * kMovieSceneToneHz * static_cast<f64>(i) / kSampleRate;
            const s16 value = static_cast<s16>(std::lround(8191.0 * std::sin(phase)));
            for (u32 c = 0; c < kChannels; ++c)
                std::memcpy(mBuffer.data() + ((i - first) * kChannels + c) * sizeof(s16), &value,
                            sizeof value);
        }
    }

    ClipHeader mHeader;
    u32 mNext = 0;
    std::vector<u8> mBuffer;
};

// The scene's decoder: a clip of its own header, anything else is no playable clip.
port::media::OpenResult openGeneratedClip(port::media::InputStream& stream, void*) {
    port::media::OpenResult result;
    ClipHeader header{};
    u64 size = 0;
    // The tests run in order: the size is checked before the read, and the fields only after a
    // full header came in. A zero width, height or frame time is refused; a frame count of zero is
    // let through and gives a decoder whose first read() reports the end.
    if (!stream.size(&size) || size < sizeof header || stream.read(&header, sizeof header) != sizeof header ||
        std::memcmp(header.magic, kClipMagic, 4) != 0 || header.width == 0 || header.height == 0 ||
        header.frameTime == 0) {
        result.status = port::media::OpenStatus::kFailed;
        return result;
    }
    result.status = port::media::OpenStatus::kOpened;
    result.decoder = std::make_unique<GeneratedDecoder>(header);
    return result;
}

// The movie's target enlarged over the view, through the utility copy routine.
class MovieQuad final : public cUnit {
public:
    MovieQuad() { setDrawMode(1); }
    void draw(cDraw* ctx) override {
        rRenderTargetTexture* target = mpMovie != nullptr ? mpMovie->getRenderTarget() : nullptr;
        // The viewport holds left, top, right and bottom edges. In a 1280 x 720 view four fifths
        // hold the target 16 times across and 12 times down, so the scale is 12 and the 768 x 576
        // quad starts at (256, 72) from the view's own corner.
        const s32* view = ctx->mTarget.viewport;
        const MovieSceneQuad quad =
            movieSceneQuad(static_cast<u32>(view[2] - view[0]), static_cast<u32>(view[3] - view[1]));
        drawTextureQuad(ctx, target != nullptr ? target->getTexture() : nullptr,
                        view[0] + static_cast<s32>(quad.left), view[1] + static_cast<s32>(quad.top),
                        kQuadPass, quad.scale);
    }
    const uMovie* mpMovie = nullptr;
};

// The script's states in order. kLastRun goes back to kFirstRun, so kOpening is passed once;
// kPausing and kSeeking are there because a pause or a seek counts as done only when the unit's
// status says so.
enum class Step { kOpening, kFirstRun, kPausing, kPaused, kSecondRun, kSeeking, kLastRun };

} // namespace

struct MovieScene::Parts {
    // The clip and target are released through cResource while the resource manager exists and
    // deleted directly once it is gone. This runs for a failed start() too: Parts is made before
    // the decoder factory is installed, so each exit from start() after that removes the factory.
    ~Parts() {
        if (sResource::mpInstance != nullptr) {
            if (clip != nullptr)
                cResource::release(clip);
            if (target != nullptr)
                cResource::release(target);
        } else {
            delete clip;
            delete target;
        }
        port::media::installDecoderFactory(nullptr, nullptr);
    }
    rGeneratedClip* clip = nullptr;         // the scene's reference
    rRenderTargetTexture* target = nullptr; // the scene's reference
    uMovie* movie = nullptr;                // owned by the unit manager
    Step step = Step::kOpening;
    bool described = false;
    u32 pausedFrames = 0;
    u32 first = 0; // the clip frame the last Play started at
};

MovieScene::MovieScene(std::unique_ptr<Parts> parts) : mParts(std::move(parts)) {}

MovieScene::~MovieScene() = default;

std::unique_ptr<MovieScene> MovieScene::start(sUnit& units, sCamera& cameras, u32 line) {
    static bool registered = false;
    if (!registered) {
        // The engine defines the source's queries; a program gives the class that answers them.
        registerClass<rMovieSource>("rMovieSource", &cResource::sDTI, DvDTI::kFlagNotCreatable);
        registerClass<rGeneratedClip>("rGeneratedClip", &rMovieSource::sDTI);
        registered = true;
    }
    auto parts = std::make_unique<Parts>();
    // Installed before the movie is given its source, so the factory is in place whenever the unit
    // comes to open the clip.
    port::media::installDecoderFactory(&openGeneratedClip, nullptr);
    parts->clip = new rGeneratedClip();
    parts->target = new rRenderTargetTexture();
    std::snprintf(parts->target->mPath, sizeof parts->target->mPath, "apprun\\movie_target");
    if (!parts->target->createTarget(nDraw::Texture::kType2D, kMovieSceneWidth, kMovieSceneHeight, 1,
                                     kTargetFormatSrgb8, false)) {
        std::fprintf(stderr, "apprun: movie: the render target could not be made\n");
        return nullptr;
    }
    parts->target->setTextureSize(kMovieSceneWidth, kMovieSceneHeight, 0);

    auto* movie = new uMovie();
    movie->mPresentationMode = 1;
    movie->setRenderTarget(parts->target);
    movie->setSource(parts->clip);
    auto* quad = new MovieQuad();
    quad->mpMovie = movie;
    auto* camera = new uMotionCamera();
    struct Placed {
        cUnit* unit;
        u32 line;
    } const placed[] = {{movie, line}, {quad, line + 1}, {camera, line + 1}};
    // The manager owns a unit once add() accepts it, so a refusal at place i deletes only the
    // units from i on; those before it stay with the manager.
    for (size_t i = 0; i < std::size(placed); ++i) {
        placed[i].unit->setDrawView(1u << 0);
        if (!units.add(placed[i].line, placed[i].unit)) {
            std::fprintf(stderr, "apprun: movie: the unit manager took no more units\n");
            for (size_t k = i; k < std::size(placed); ++k)
                delete placed[k].unit;
            return nullptr;
        }
    }
    parts->movie = movie;
    sCamera::Viewport& viewport = cameras.getViewport(0);
    viewport.mpCamera = camera;
    viewport.mVisible = true;
    cameras.mBGColor = 0xFF000000u;
    return std::unique_ptr<MovieScene>(new MovieScene(std::move(parts)));
}

namespace {

// The target's texels, 0xAARRGGBB, read back from the device; empty when they cannot be.
std::vector<u32> readTarget(rRenderTargetTexture* target) {
    std::vector<u32> texels;
    nDraw::Texture* texture = target != nullptr ? target->getTexture() : nullptr;
    if (texture == nullptr)
        return texels;
    nDraw::LockedRect locked;
    texture->lock(&locked, 0, 0, nullptr);
    if (locked.pointer != nullptr) {
        texels.resize(size_t{kMovieSceneWidth} * kMovieSceneHeight);
        // Rows are copied one at a time because the locked pitch may be wider than the 256 bytes
        // of a 64-texel row.
        for (u32 y = 0; y < kMovieSceneHeight; ++y)
            std::memcpy(&texels[size_t{y} * kMovieSceneWidth],
                        static_cast<const u8*>(locked.pointer) + size_t{y} * locked.pitch,
                        4 * kMovieSceneWidth);
    }
    texture->unlock(0);
    return texels;
}

// The clip frame whose counter band the target shows; -1 for a cleared target (alpha 0).
s32 shownFrame(const std::vector<u32>& texels) {
    if (texels.empty() || (texels[0] >> 24) == 0)
        return -1;
    // Each bit's block is 64 / 16 = 4 texels wide; sampling at row 4 and the block's third texel
    // keeps off the band's outer edges. Picture 5 (bits 0 and 2) is bright at x = 2 and x = 10.
    // The red channel alone decides, as the band is grey.
    const u32 block = kMovieSceneWidth / kMovieSceneCounterBits;
    const u32 row = kMovieSceneCounterRows / 2;
    u32 frame = 0;
    for (u32 bit = 0; bit < kMovieSceneCounterBits; ++bit)
        if (((texels[size_t{row} * kMovieSceneWidth + bit * block + block / 2] >> 16) & 0xFF) > 0x80)
            frame |= 1u << bit;
    return static_cast<s32>(frame);
}

} // namespace

void MovieScene::endFrame(u32 frame) {
    Parts& p = *mParts;
    uMovie& movie = *p.movie;
    // The unit as this frame's draw has recorded it, before the controls below change it.
    std::printf("movie frame %u: status %u player %u drawn %d first %u delay-video %d delay-sound %d\n",
                frame, movie.mStatus, movie.getPlayerStatus(), static_cast<s32>(movie.mDrawFrame), p.first,
                movie.mDelayVideo ? 1 : 0, movie.getDelaySound() ? 1 : 0);
    const auto control = [&](const char* what) { std::printf("movie frame %u: %s\n", frame, what); };
    switch (p.step) {
    case Step::kOpening:
    case Step::kLastRun:
        // The opening waits for kReady and the last run for kStopped at the clip's end, but either
        // status is accepted in both steps. p.first changes after the status line was printed, so
        // the new value shows from the next frame.
        if (movie.mStatus == uMovie::kReady || movie.mStatus == uMovie::kStopped) {
            if (!p.described) {
                std::printf(
                    "movie frame %u: ready %ux%u fps %.2f duration %.2f s audio %u ch %u Hz %u bits\n", frame,
                    movie.mVideoWidth, movie.mVideoHeight, movie.mVideoFrameRate, movie.mClipDuration,
                    movie.mAudioChannels, movie.mAudioSampleRate, movie.mAudioBitsPerSample);
                p.described = true;
            }
            movie.play();
            p.first = 0;
            p.step = Step::kFirstRun;
            control("play");
        }
        break;
    case Step::kFirstRun:
        if (movie.mStatus == uMovie::kPlaying && movie.mDrawFrame >= kMovieScenePauseAt) {
            movie.pause();
            p.step = Step::kPausing;
            control("pause");
        }
        break;
    case Step::kPausing:
        if (movie.mStatus == uMovie::kPaused) {
            // The frame that first sees kPaused counts as zero, so with a limit of 4 play() comes
            // four calls later.
            p.pausedFrames = 0;
            p.step = Step::kPaused;
        }
        break;
    case Step::kPaused:
        if (++p.pausedFrames >= kMovieScenePausedFrames) {
            movie.play();
            p.step = Step::kSecondRun;
            control("play");
        }
        break;
    case Step::kSecondRun:
        if (movie.mStatus == uMovie::kPlaying && movie.mDrawFrame >= kMovieSceneSeekAt) {
            // seek() takes no argument: the time goes through mSeekTime, so it is set first.
            movie.mSeekTime = kMovieSceneSeekSeconds;
            movie.seek();
            p.step = Step::kSeeking;
            std::printf("movie frame %u: seek %.2f\n", frame, movie.mSeekTime);
        }
        break;
    case Step::kSeeking:
        if (movie.mStatus == uMovie::kReadyAtSeek) {
            movie.play();
            // 1.5 s in ticks is 15000000, which an f32 holds exactly; divided by 333333 it gives
            // 45, rounded down as in the decoder's setRange(), so the printed start agrees with
            // the first picture read after the seek.
            p.first = static_cast<u32>(static_cast<u64>(kMovieSceneSeekSeconds * kTicksPerSecond) /
                                       kMovieSceneFrameTime);
            p.step = Step::kLastRun;
            control("play");
        }
        break;
    }
    if (frame % kMovieSceneLineFrames != 0)
        return;
    const std::vector<u32> texels = readTarget(p.target);
    std::printf("movie frame %u: shown %d pixels", frame, shownFrame(texels));
    for (const auto& at : kMovieScenePixels)
        std::printf(" (%u,%u)=%08X", at[0], at[1],
                    texels.empty() ? 0u : texels[size_t{at[1]} * kMovieSceneWidth + at[0]]);
    std::printf("\n");
}
