#pragma once

// A present sink that keeps a copy of a presented picture, for screenshots taken after the fact
// (during a run or once the device is gone), and hands every picture on to another sink (the
// window's) when it has one.

#include "port/gpu/gpu_device.h"

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace port::gpu {

// A picture as Surface::readPixels gives it, with its number among the pictures presented. Its
// width x height pixels are shared, not copied: they stay as they are while anyone holds them (the
// sink keeps later pictures in other memory; a surface's shared memory is never written again).
struct KeptPicture {
    u32 width = 0;
    u32 height = 0;
    Format format = Format::Unknown;
    std::shared_ptr<const u32[]> pixels;
    u64 number = 0; // 1 for the first picture presented; 0: none
};

class KeptPictureSink final : public PresentSink {
public:
    // Which pictures are copied: every one, or only those asked for, by keepNext or by `wanted`
    // (a picture not asked for goes on to the next sink as the device gave it, and costs the sink
    // nothing).
    enum class Keeping { EveryPicture, WhenAsked };
    // Asked on the presenting thread as each picture comes, before it is read: true copies it.
    using Wanted = std::function<bool()>;

    // `next` and `wanted` may be null.
    explicit KeptPictureSink(std::unique_ptr<PresentSink> next = nullptr,
                             Keeping keeping = Keeping::EveryPicture, Wanted wanted = nullptr);

    void presented(u32 window, const Surface& surface) override;
    void presentedPixels(u32 window, u32 width, u32 height, Format format, const u32* pixels) override;

    // Any thread: the next picture presented is copied, whatever the keeping.
    void keepNext();

    // Pictures presented so far.
    u64 presentedCount() const;
    // The number of the picture kept (1 for the first presented); 0 when none was kept yet.
    u64 keptNumber() const;
    // Shares the kept picture with `out` without copying its pixels. False, `out` untouched, when
    // none was kept yet.
    bool shareKept(KeptPicture& out) const;
    // Writes the kept picture as an opaque 8-bit RGBA PNG (alpha 0xFF, as the screen showed it).
    // False, with the reason, when nothing was kept yet or the file could not be written.
    bool writeLast(const std::string& path, std::string& error) const;

private:
    // Whether this picture is copied: clears a pending ask.
    bool takesThisPicture();
    // Mutex held: memory for a picture of `count` pixels that nobody else holds.
    std::vector<u32>& pixelsToFillLocked(size_t count);
    // Mutex held: the picture of these pixels is the kept one.
    void recordLocked(u32 width, u32 height, Format format, std::shared_ptr<const u32[]> pixels);
    // Mutex held, the pixels filled: records the picture and hands it on.
    void keptLocked(u32 window, u32 width, u32 height, Format format);

    std::unique_ptr<PresentSink> mpNext;
    const Keeping mKeeping;
    const Wanted mWanted;
    std::atomic<bool> mKeepNext{false};
    std::atomic<u64> mCount{0};
    mutable std::mutex mMutex; // guards the kept picture: the device may present from another thread
    // The kept picture; its pixels are shared with holders such as a shot being written, and the
    // spare takes the next picture while they are.
    KeptPicture mKept;
    std::shared_ptr<std::vector<u32>> mPixels;
    std::shared_ptr<std::vector<u32>> mSpare;
};

} // namespace port::gpu
