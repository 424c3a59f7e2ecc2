/*
 * Runs the application's windows on SDL, or on plain records when SDL offers no usable driver.
 * Each pollEvent first applies what other calls left pending, a cursor clip and new pictures, then
 * translates SDL events until one gives a window event, showing each event it takes to the
 * observers. The window and presenter maps have no lock and belong to the polling thread;
 * pictures, clip, cursor and observers have a mutex or an atomic of their own. Posted events
 * travel through SDL's queue, so they keep their order among the real ones.
 */
#include "port/sys/log.h"
#include "port/window/region_window.h"
#include "port/window/sdl_event_hook.h"
#include "port/window/window_system.h"

#include <SDL.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace port {
namespace {

// The property that marks the extra display windows; its value is the window system.
constexpr const char* kRegionProperty = "ExtRgnHandle";

// Guards gSdlEventObservers; held while they run, so a removed observer is never called after.
std::mutex gSdlEventObserverMutex;
// A pair added twice is called twice, and a single removal takes out both entries.
std::vector<std::pair<SdlEventObserver, void*>> gSdlEventObservers;
// Written by the pump and the destructor; atomic because sdlApplicationActive may be called from
// another thread.
std::atomic<bool> gSdlApplicationActive{false};

void notifySdlEventObservers(const SDL_Event& e, const WindowEvent* translated) {
    // The mutex is not recursive: an observer that added or removed one from inside its call would
    // lock it a second time on the same thread.
    std::lock_guard<std::mutex> lock(gSdlEventObserverMutex);
    for (const auto& [observer, context] : gSdlEventObservers)
        observer(context, &e, translated);
}

bool haveDisplay() {
    const char* x = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    // A variable set to empty text counts as unset.
    return (x && *x) || (wayland && *wayland);
}

class SdlWindowSystem final : public WindowSystem {
public:
    // SDL's video subsystem must be running already: its driver name is read here, and the
    // destructor ends the subsystem that createSdlWindowSystem started.
    SdlWindowSystem(Uint32 userEventType, bool headless)
        : mUserEventType(userEventType), mHeadless(headless) {
        mName = std::string("sdl:") + (SDL_GetCurrentVideoDriver() ? SDL_GetCurrentVideoDriver() : "?");
    }
    ~SdlWindowSystem() override {
        // A renderer is made for its window, so it is released before the window, and the windows
        // before the video subsystem. dropPresenter erases from mPresenters alone, so the walk
        // over mWindows stays valid.
        for (auto& [id, window] : mWindows) {
            dropPresenter(id);
            SDL_DestroyWindow(window);
        }
        gSdlApplicationActive = false;
        SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
    }

    const char* backendName() const override { return mName.c_str(); }
    bool headless() const override { return mHeadless; }

    WindowId createWindow(const WindowDesc& desc) override {
        // Hidden at first, so that the region mark and the owner are in place before the window
        // can appear.
        Uint32 flags = SDL_WINDOW_HIDDEN;
        if (!desc.decorated)
            flags |= SDL_WINDOW_BORDERLESS;
        SDL_Window* window = SDL_CreateWindow(desc.title ? desc.title : "", desc.x, desc.y, desc.clientWidth,
                                              desc.clientHeight, flags);
        if (window == nullptr) {
            PORT_LOG_WARNING("window", "cannot create a window: %s", SDL_GetError());
            return 0;
        }
        WindowId id = SDL_GetWindowID(window);
        mWindows[id] = window;
        // The value just has to be non-null: isRegionWindow tests whether the property is there
        // and does not use the pointer.
        if (desc.region)
            SDL_SetWindowData(window, kRegionProperty, this);
        if (desc.owner != 0) {
            // An owner id that is not in the map is passed over, and the window is created without
            // an owner.
            auto owner = mWindows.find(desc.owner);
            if (owner != mWindows.end())
                SDL_SetWindowModalFor(window, owner->second);
        }
        if (desc.show) {
            SDL_ShowWindow(window);
            if (desc.activate)
                SDL_RaiseWindow(window);
            // Headless mode announces the activation itself. The posted event comes back through
            // translate as Activated, so pollEvent also sets gSdlApplicationActive for it.
            if (mHeadless && desc.activate)
                postEvent({WindowEventType::Activated, id, 0});
        }
        return id;
    }
    void destroyWindow(WindowId window) override {
        auto it = mWindows.find(window);
        if (it == mWindows.end())
            return;
        // The presenter goes while its window still exists, and the map entry goes last because
        // the iterator supplies the handle until then.
        dropPresenter(window);
        {
            std::lock_guard<std::mutex> lock(mPictureMutex);
            mPictures.erase(window);
        }
        SDL_SetWindowData(it->second, kRegionProperty, nullptr);
        SDL_DestroyWindow(it->second);
        mWindows.erase(it);
    }
    bool windowRect(WindowId window, s32& left, s32& top, s32& right, s32& bottom) const override {
        SDL_Window* w = find(window);
        if (w == nullptr)
            return false;
        int x = 0, y = 0, width = 0, height = 0;
        SDL_GetWindowPosition(w, &x, &y);
        SDL_GetWindowSize(w, &width, &height);
        left = x;
        top = y;
        // In screen coordinates, with right and bottom one past the last pixel.
        right = x + width;
        bottom = y + height;
        return true;
    }
    bool isMinimized(WindowId window) const override {
        SDL_Window* w = find(window);
        return w != nullptr && (SDL_GetWindowFlags(w) & SDL_WINDOW_MINIMIZED) != 0;
    }
    void restore(WindowId window) override {
        if (SDL_Window* w = find(window)) {
            SDL_RestoreWindow(w);
            SDL_RaiseWindow(w);
        }
    }
    void setFullScreen(WindowId window, bool fullScreen, s32 width, s32 height) override {
        SDL_Window* w = find(window);
        if (w == nullptr)
            return;
        // The two directions need opposite orders. On leaving, full screen ends first so that the
        // size applies to the normal window; on entering, the size is set first because SDL picks
        // the display mode from it when the window has no mode of its own.
        if (!fullScreen)
            SDL_SetWindowFullscreen(w, 0);
        SDL_SetWindowSize(w, width, height);
        if (fullScreen)
            SDL_SetWindowFullscreen(w, SDL_WINDOW_FULLSCREEN);
    }
    void showCursor(bool show) override { SDL_ShowCursor(show ? SDL_ENABLE : SDL_DISABLE); }
    void setScreenSaver(bool enabled) override {
        if (enabled)
            SDL_EnableScreenSaver();
        else
            SDL_DisableScreenSaver();
    }

    bool clientRect(WindowId window, s32& left, s32& top, s32& right, s32& bottom) const override {
        SDL_Window* w = find(window);
        if (w == nullptr)
            return false;
        int width = 0, height = 0;
        SDL_GetWindowSize(w, &width, &height);
        left = top = 0;
        right = width;
        bottom = height;
        return true;
    }
    void cursorPosition(s32& x, s32& y) const override {
        // One load yields both halves, so x and y belong to the same position without a lock.
        // Going through u32 and back to s32 restores negative coordinates, as on a screen left of
        // the main one.
        u64 packed = mCursor.load(std::memory_order_relaxed);
        x = static_cast<s32>(static_cast<u32>(packed >> 32));
        y = static_cast<s32>(static_cast<u32>(packed));
    }
    bool clientToScreen(WindowId window, s32& x, s32& y) const override {
        SDL_Window* w = find(window);
        if (w == nullptr)
            return false;
        // SDL places a window by its client area.
        int left = 0, top = 0;
        SDL_GetWindowPosition(w, &left, &top);
        x += left;
        y += top;
        return true;
    }
    void clipCursor(const s32* rect) override {
        std::lock_guard<std::mutex> lock(mClipMutex);
        mClipped = rect != nullptr;
        if (rect)
            std::copy(rect, rect + 4, mClip);
        // Nothing is sent to SDL here; the next pollEvent passes the request on. A null rect is a
        // request too, as it must release a window confined earlier.
        mClipPending = true;
    }
    bool cursorClip(s32* rect) const override {
        std::lock_guard<std::mutex> lock(mClipMutex);
        // Answers from the last request, so a new clip is reported even before pollEvent has
        // applied it. Without a clip rect is not written.
        if (mClipped)
            std::copy(mClip, mClip + 4, rect);
        return mClipped;
    }
    void setCursorPosition(s32 x, s32 y) override {
        SDL_WarpMouseGlobal(x, y);
        // Stored at once, so cursorPosition gives the new place before a motion event for the move
        // has been polled.
        storeCursor(x, y);
    }

    void setPicture(WindowId window, u32 width, u32 height, const u32* pixels) override {
        if (pixels == nullptr || width == 0 || height == 0)
            return;
        std::lock_guard<std::mutex> lock(mPictureMutex);
        Picture& picture = mPictures[window];
        picture.width = width;
        picture.height = height;
        // The pixels are copied as rows without gaps, so the caller may reuse its buffer on
        // return. A shared picture must be dropped as well, because data() would go on preferring
        // it.
        picture.pixels.assign(pixels, pixels + static_cast<size_t>(width) * height);
        picture.shared.reset();
        picture.fresh = true;
    }
    void swapPicture(WindowId window, u32 width, u32 height, std::vector<u32>& pixels) override {
        // Widened before multiplying, so that the product is not formed in 32 bits. A buffer
        // shorter than this is refused, a longer one is cut to it after the swap.
        const size_t count = static_cast<size_t>(width) * height;
        if (count == 0 || pixels.size() < count)
            return;
        std::lock_guard<std::mutex> lock(mPictureMutex);
        Picture& picture = mPictures[window];
        picture.width = width;
        picture.height = height;
        // No pixels are copied: the caller gets back the storage of an earlier picture, with that
        // picture's size and contents, and must size and fill it anew before the next call.
        picture.pixels.swap(pixels);
        picture.pixels.resize(count);
        picture.shared.reset();
        picture.fresh = true;
    }
    void sharePicture(WindowId window, u32 width, u32 height, std::shared_ptr<const u32[]> pixels) override {
        if (pixels == nullptr || width == 0 || height == 0)
            return;
        // Declared before the lock so that it is destroyed after it; swapping the two lines would
        // release the old share with the mutex held.
        std::shared_ptr<const u32[]> dropped;
        std::lock_guard<std::mutex> lock(mPictureMutex);
        Picture& picture = mPictures[window];
        picture.width = width;
        picture.height = height;
        // The last share is let go after the lock: its memory may go back to the device.
        dropped = std::exchange(picture.shared, std::move(pixels));
        picture.fresh = true;
    }
    bool picturePixels(WindowId window, std::vector<u32>& out) const override {
        std::lock_guard<std::mutex> lock(mPictureMutex);
        auto it = mPictures.find(window);
        if (it == mPictures.end())
            return false;
        const Picture& picture = it->second;
        // data() gives the shared pixels or the owned ones. The copy is made under the lock, so a
        // picture handed over meanwhile cannot change it halfway.
        const u32* pixels = picture.data();
        out.assign(pixels, pixels + static_cast<size_t>(picture.width) * picture.height);
        return true;
    }
    bool pictureSize(WindowId window, u32& width, u32& height) const override {
        std::lock_guard<std::mutex> lock(mPictureMutex);
        auto it = mPictures.find(window);
        if (it == mPictures.end())
            return false;
        width = it->second.width;
        height = it->second.height;
        return true;
    }

    bool pollEvent(WindowEvent& event) override {
        // Pending work is done once a call, before the queue is read, so a clip or picture handed
        // over later waits for the next call even when no event arrives.
        applyCursorClip();
        showFreshPictures();
        SDL_Event e;
        while (SDL_PollEvent(&e)) {
            // Noted before translation because motion makes no window event: translate drops it,
            // yet cursorPosition depends on it.
            if (e.type == SDL_MOUSEMOTION)
                noteCursor(e.motion.windowID, e.motion.x, e.motion.y);
            bool translated = translate(e, event);
            // The window system has lost what the window showed, so the kept picture is drawn
            // again even if it is not fresh.
            if (translated && event.type == WindowEventType::Exposed)
                showPicture(event.window);
            if (translated && event.type == WindowEventType::Activated)
                gSdlApplicationActive = true;
            if (translated && event.type == WindowEventType::Deactivated)
                gSdlApplicationActive = false;
            // Told after the active flag has changed, so an observer that asks
            // sdlApplicationActive gets the new state. Dropped events are passed with null.
            notifySdlEventObservers(e, translated ? &event : nullptr);
            if (translated)
                return true;
        }
        return false;
    }
    void postEvent(const WindowEvent& event) override {
        SDL_Event e;
        std::memset(&e, 0, sizeof(e));
        // The window event is packed into SDL's user fields: the type in code, the id in windowID
        // and the value in the bits of the data1 pointer, which is never followed. translate
        // unpacks the same three fields, so the two must change together.
        e.type = mUserEventType;
        e.user.code = static_cast<Sint32>(event.type);
        e.user.windowID = event.window;
        e.user.data1 = reinterpret_cast<void*>(static_cast<uintptr_t>(event.value));
        SDL_PushEvent(&e);
    }

private:
    struct Picture {
        u32 width = 0;
        u32 height = 0;
        std::vector<u32> pixels;
        std::shared_ptr<const u32[]> shared; // when set, the picture instead of `pixels`
        bool fresh = false;                  // not shown since it was handed over
        // Readers must come through here: while a share is set, pixels may still hold an older
        // picture of another size.
        const u32* data() const { return shared != nullptr ? shared.get() : pixels.data(); }
    };
    // What shows a window's picture; window thread only.
    struct Presenter {
        SDL_Renderer* renderer = nullptr;
        SDL_Texture* texture = nullptr;
        u32 width = 0, height = 0; // the texture's size
        bool failed = false;       // the window cannot show pictures; said once in the log
    };

    void showFreshPictures() {
        // The ids are gathered under the lock and shown after it, because showPicture takes the
        // same mutex, which is not recursive.
        std::vector<WindowId> fresh;
        {
            std::lock_guard<std::mutex> lock(mPictureMutex);
            for (auto& [id, picture] : mPictures)
                if (picture.fresh)
                    fresh.push_back(id);
        }
        for (WindowId id : fresh)
            showPicture(id);
    }

    // Shows the newest picture of the window, scaled to its client area. Headless windows have no
    // screen to show it on: they only keep it.
    void showPicture(WindowId window) {
        // Held until the picture is presented, so no other thread can replace the pixels while SDL
        // reads them; a thread handing over a picture waits that long.
        std::lock_guard<std::mutex> lock(mPictureMutex);
        auto it = mPictures.find(window);
        if (it == mPictures.end())
            return;
        Picture& picture = it->second;
        // Cleared before the checks below, so a picture that cannot be shown is not tried again at
        // each poll.
        picture.fresh = false;
        SDL_Window* w = find(window);
        if (mHeadless || w == nullptr)
            return;
        Presenter& presenter = mPresenters[window];
        if (presenter.failed)
            return;
        if (presenter.renderer == nullptr)
            presenter.renderer = SDL_CreateRenderer(w, -1, 0);
        // The texture is kept from picture to picture and made anew when the size changes, as its
        // size is fixed at creation.
        if (presenter.renderer != nullptr &&
            (presenter.texture == nullptr || presenter.width != picture.width ||
             presenter.height != picture.height)) {
            if (presenter.texture != nullptr)
                SDL_DestroyTexture(presenter.texture);
            presenter.texture =
                SDL_CreateTexture(presenter.renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING,
                                  static_cast<int>(picture.width), static_cast<int>(picture.height));
            presenter.width = picture.width;
            presenter.height = picture.height;
        }
        // A missing renderer ends up here too, since no texture is made without one. The row
        // length is 4 bytes a pixel: a width of 640 gives 2560. The failed mark lasts until the
        // presenter is dropped, which keeps the warning to one.
        if (presenter.texture == nullptr || SDL_UpdateTexture(presenter.texture, nullptr, picture.data(),
                                                              static_cast<int>(picture.width * 4)) != 0) {
            PORT_LOG_WARNING("window", "window %u cannot show pictures: %s", window, SDL_GetError());
            presenter.failed = true;
            return;
        }
        SDL_RenderClear(presenter.renderer);
        SDL_RenderCopy(presenter.renderer, presenter.texture, nullptr, nullptr);
        SDL_RenderPresent(presenter.renderer);
    }

    void dropPresenter(WindowId window) {
        auto it = mPresenters.find(window);
        if (it == mPresenters.end())
            return;
        // The texture goes first: SDL frees a renderer's textures along with it, so the other
        // order would destroy the texture twice.
        if (it->second.texture != nullptr)
            SDL_DestroyTexture(it->second.texture);
        if (it->second.renderer != nullptr)
            SDL_DestroyRenderer(it->second.renderer);
        mPresenters.erase(it);
    }

    bool isRegionWindow(WindowId window) const override {
        SDL_Window* w = find(window);
        return w != nullptr && SDL_GetWindowData(w, kRegionProperty) != nullptr;
    }

    SDL_Window* find(WindowId window) const {
        auto it = mWindows.find(window);
        return it == mWindows.end() ? nullptr : it->second;
    }

    void storeCursor(s32 x, s32 y) {
        // x is cut to 32 bits before it is widened, and y likewise, because a negative y would
        // otherwise spread its sign over x. The point (-5, 7) is stored as 0xFFFFFFFB00000007.
        mCursor.store(static_cast<u64>(static_cast<u32>(x)) << 32 | static_cast<u32>(y),
                      std::memory_order_relaxed);
    }
    void noteCursor(Uint32 windowId, Sint32 x, Sint32 y) {
        int left = 0, top = 0;
        // Motion comes relative to the window: x 30 in a window at 200 is stored as 230. For an id
        // not in the map nothing is added.
        if (SDL_Window* w = find(windowId))
            SDL_GetWindowPosition(w, &left, &top);
        storeCursor(left + x, top + y);
    }

    // The confining rectangle goes to the window whose client area holds its top-left corner (else
    // the first window), in that window's coordinates.
    void applyCursorClip() {
        std::lock_guard<std::mutex> lock(mClipMutex);
        if (!mClipPending)
            return;
        // Each request is converted once, with the window positions of that moment.
        mClipPending = false;
        SDL_Window* target = nullptr;
        SDL_Rect local{};
        if (mClipped && !mWindows.empty()) {
            target = mWindows.begin()->second;
            for (const auto& [id, window] : mWindows) {
                int x = 0, y = 0, width = 0, height = 0;
                SDL_GetWindowPosition(window, &x, &y);
                SDL_GetWindowSize(window, &width, &height);
                // The left and top edges belong to the window, the right and bottom ones do not,
                // so a corner on the border of two adjoining windows falls to the one that begins
                // there.
                if (mClip[0] >= x && mClip[0] < x + width && mClip[1] >= y && mClip[1] < y + height) {
                    target = window;
                    break;
                }
            }
            int x = 0, y = 0;
            SDL_GetWindowPosition(target, &x, &y);
            // The clip holds edges, SDL wants a position and a size: edges 110, 70, 510, 370 with
            // the window at (100, 50) become x 10, y 20, 400 wide and 300 high. Reversed edges
            // give a size of 0, not a negative one.
            local = {mClip[0] - x, mClip[1] - y, std::max(0, mClip[2] - mClip[0]),
                     std::max(0, mClip[3] - mClip[1])};
        }
        // All windows are visited so that one confined earlier is released; without a clip the
        // target is null and each gets null.
        for (const auto& [id, window] : mWindows)
            SDL_SetWindowMouseRect(window, window == target ? &local : nullptr);
    }

    // True when out holds an event for the application. On false its fields may already have been
    // changed, so the caller must not read them.
    bool translate(const SDL_Event& e, WindowEvent& out) {
        if (e.type == mUserEventType) {
            // Undoes the packing of postEvent.
            out.type = static_cast<WindowEventType>(e.user.code);
            out.window = e.user.windowID;
            out.value = static_cast<u32>(reinterpret_cast<uintptr_t>(e.user.data1));
            return true;
        }
        switch (e.type) {
        case SDL_QUIT: // the session ends (or the terminal's interrupt): as a close of the first window
            // The window with the lowest id stands for the application; with no windows left the
            // id is 0.
            out = {WindowEventType::Close, mWindows.empty() ? 0 : mWindows.begin()->first, 0};
            return true;
        // Input-method composition, for the region windows' procedure; no window event of its own.
        case SDL_TEXTEDITING:
            // Each change of the composed text arrives here as another start, which the procedure
            // ignores while a composition is active. Empty text ends it.
            regionWindowProcedure(isRegionWindow(e.edit.windowID), e.edit.text[0] != 0
                                                                       ? RegionMessage::CompositionStart
                                                                       : RegionMessage::CompositionEnd);
            return false;
        case SDL_TEXTINPUT:
            // Committed text ends the composition as well. If an empty edit came before it, no
            // composition is active and this second end changes nothing.
            regionWindowProcedure(isRegionWindow(e.text.windowID), RegionMessage::CompositionEnd);
            return false;
        case SDL_KEYDOWN:
        case SDL_KEYUP:
            // The value is the scancode, which names the key's place and not the character of the
            // layout. Automatic repeats arrive as further KeyDown events.
            out = {e.type == SDL_KEYDOWN ? WindowEventType::KeyDown : WindowEventType::KeyUp, e.key.windowID,
                   static_cast<u32>(e.key.keysym.scancode)};
            return true;
        case SDL_WINDOWEVENT:
            out.window = e.window.windowID;
            out.value = 0;
            switch (e.window.event) {
            case SDL_WINDOWEVENT_CLOSE:
                out.type = WindowEventType::Close;
                // For a region window the procedure's false becomes the result, so the application
                // gets no event, though the observers still see the SDL one.
                return !isRegionWindow(out.window) || regionWindowProcedure(true, RegionMessage::Close);
            case SDL_WINDOWEVENT_FOCUS_GAINED:
                if (isRegionWindow(out.window))
                    regionWindowProcedure(true, RegionMessage::Activate);
                out.type = WindowEventType::Activated;
                return true;
            case SDL_WINDOWEVENT_FOCUS_LOST:
                out.type = WindowEventType::Deactivated;
                return true;
            case SDL_WINDOWEVENT_MINIMIZED:
                out.type = WindowEventType::Minimized;
                return true;
            case SDL_WINDOWEVENT_RESTORED:
                out.type = WindowEventType::Restored;
                return true;
            case SDL_WINDOWEVENT_EXPOSED:
                out.type = WindowEventType::Exposed;
                return true;
            default:
                return false;
            }
        default:
            return false;
        }
    }

    Uint32 mUserEventType;
    bool mHeadless;
    std::string mName;
    std::map<WindowId, SDL_Window*> mWindows;
    std::atomic<u64> mCursor{0};   // screen x in the high half, y in the low half
    mutable std::mutex mClipMutex; // guards the requested clip below
    bool mClipped = false;
    bool mClipPending = false;
    s32 mClip[4] = {};
    mutable std::mutex mPictureMutex; // guards mPictures: setPicture comes from any thread
    std::map<WindowId, Picture> mPictures;
    std::map<WindowId, Presenter> mPresenters;
};

} // namespace

void addSdlEventObserver(SdlEventObserver observer, void* context) {
    std::lock_guard<std::mutex> lock(gSdlEventObserverMutex);
    gSdlEventObservers.emplace_back(observer, context);
}

void removeSdlEventObserver(SdlEventObserver observer, void* context) {
    std::lock_guard<std::mutex> lock(gSdlEventObserverMutex);
    auto& list = gSdlEventObservers;
    // Function and context must both match, so one function may serve several contexts and lose
    // just one of them. An unknown pair changes nothing.
    list.erase(std::remove(list.begin(), list.end(), std::make_pair(observer, context)), list.end());
}

bool sdlApplicationActive() {
    return gSdlApplicationActive;
}

std::unique_ptr<WindowSystem> createSdlWindowSystem() {
    // SDL's own signal handlers would turn an interrupt into a quit event; the engine keeps the default.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    const char* chosen = std::getenv("SDL_VIDEODRIVER");
    bool headless = false;
    bool started = false;
    // With neither a named driver nor a display this start is skipped, and the drivers without a
    // screen are tried next.
    if ((chosen && *chosen) || haveDisplay()) {
        started = SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS) == 0;
        // A driver without a screen that was named in the environment makes the system headless
        // too, just as the fallback below does.
        if (started && chosen && (std::strcmp(chosen, "offscreen") == 0 || std::strcmp(chosen, "dummy") == 0))
            headless = true;
    }
    if (!started) {
        for (const char* driver : {"offscreen", "dummy"}) {
            // Override priority is needed because a driver named in SDL_VIDEODRIVER would win over
            // a hint of normal priority, and the attempt would repeat the one that failed.
            SDL_SetHintWithPriority(SDL_HINT_VIDEODRIVER, driver, SDL_HINT_OVERRIDE);
            if (SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS) == 0) {
                started = true;
                headless = true;
                break;
            }
        }
    }
    if (!started)
        return nullptr;
    // An event number of its own lets translate tell posted events from other user events. When
    // SDL has none left, the subsystem is ended here, since no window system object exists to do
    // it.
    Uint32 userEvent = SDL_RegisterEvents(1);
    if (userEvent == static_cast<Uint32>(-1)) {
        SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
        return nullptr;
    }
    return std::make_unique<SdlWindowSystem>(userEvent, headless);
}

std::unique_ptr<WindowSystem> createWindowSystem() {
    // Callers get a working object either way: a null result from the SDL side leads to the
    // record-only system below.
    if (auto system = createSdlWindowSystem()) {
        PORT_LOG_INFO("window", "windows on %s", system->backendName());
        return system;
    }
    PORT_LOG_WARNING("window", "no SDL video driver; windows exist only as records (%s)", SDL_GetError());
    return createNullWindowSystem();
}

} // namespace port
