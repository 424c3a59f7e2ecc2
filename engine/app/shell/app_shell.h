#pragma once

#include "engine/app/shell/system.h"
#include "engine/app/shell/ui_device.h"
#include "engine/core/reflection/property.h"

#include <atomic>
#include <memory>

namespace port {
class InputSystem;
class WindowSystem;
class Thread;
class InstanceLock;
class Event;
struct WindowEvent;
} // namespace port

// The display size chosen by the program entry before the shell is built: non-zero selects the
// 1280 x 768 main window, zero 640 x 480.
extern s32 Resolution;

// The application shell: the main window and its message loop on the window thread (the thread
// that builds the shell), the game main thread that creates and moves the main system, the
// run-time options and the one-slot request channel through which the game thread has the window
// thread make windows and create, reset and test the renderer's device.
class sApp : public cSystem {
    DV_DECLARE_CLASS(sApp)
public:
    // One run-time option: a reflected value of a system, kept in "config.ini".
    class Item : public DvObject {
        DV_DECLARE_CLASS(Item)
    public:
        enum Kind : u8 { kChoice = 1, kFloat = 3, kInt = 4, kBool = 5 };
        // Option categories: the bit, and the name used as the settings section and tool page.
        enum Group : u16 {
            GROUP_GAME = 1,
            GROUP_GRAPHICS = 2,
            GROUP_SOUNDS = 4,
            GROUP_DISPLAY = 8,
            GROUP_ETC = 16,
            GROUP_DEVELOP = 32,
            GROUP_CPU = 64,
            GROUP_JOYPAD = 128,
        };
        // A choice list ends with a null name.
        struct Choice {
            const char* name;
            u32 value;
        };
        // Called on the owning system (the property's owner).
        using CheckFunction = bool (*)(DvObject* owner);
        using ChoiceMaskFunction = u32 (*)(DvObject* owner);

        Item() = default;

        void registerProperties(DvPropertyList* list) override;
        virtual void registerToolProperties(DvPropertyList* list);

        u32 getChoiceCount() const;
        // The index-th choice; {null, 0} past the end.
        Choice getChoice(u32 index) const;
        s32 getInt() const;
        bool getBool() const;
        f32 getFloat() const;
        // The name of the choice equal to the current value, "Unknown" when none is.
        const char* getChoiceName() const;
        bool isValid(s32 value) const;
        void setInt(s32 value);
        void setBool(bool value);
        void setFloat(f32 value);
        // The value as settings-file text; `size` includes the terminator.
        void toString(char* buffer, u32 size) const;
        // Applies settings-file text; text that names no valid value changes nothing.
        void fromString(const char* text);

        const char* name() const { return mProperty.mName; }

        u16 mCategory = 0;
        u8 mKind = 0;
        u8 mFlag = 0;
        DvProperty mProperty;
        ChoiceMaskFunction mChoiceMask = nullptr;
        CheckFunction mCheck = nullptr;
        union {
            s32 i;
            f32 f;
        } mMinimum{0}, mMaximum{0};
        const Choice* mpChoices = nullptr;

    private:
        bool checkAllows() const;
    };

    // The window options of init: whether the window has a system menu, the minimise mode (2: no
    // minimise box) and the close mode (1: Close greyed, 2: Close removed).
    struct WindowOptions {
        bool systemMenu = true;
        u32 minimiseMode = 0;
        u32 closeMode = 0;
        // The main window's client size; 0 takes the size of the shell's Resolution.
        u32 clientWidth = 0;
        u32 clientHeight = 0;
        // One instance per main-system class. A tool that only looks at scenes turns it off to
        // run any number side by side; it then neither refuses to start nor answers raise requests.
        bool singleInstance = true;
    };

    static constexpr u32 kMaxItems = 256;
    static constexpr u32 kCategoryCount = 8;
    static constexpr u32 kCategoryInfoSize = 512;
    static constexpr u32 kWorkingDirectorySize = 260;

    // Window thread. Parses the process's command line (a response file that cannot be opened is
    // fatal) and creates the game thread suspended.
    sApp();
    ~sApp() override;

    void registerProperties(DvPropertyList* list) override;
    void registerToolProperties(DvPropertyList* list) override;

    // Before init: the window system to use (tests pass the null one). Otherwise init makes the
    // default one.
    void setWindowSystem(std::unique_ptr<port::WindowSystem> windows);

    // Window thread. False when another instance of the same main-system class runs (unless
    // `options.singleInstance` is off) or the main window cannot be made; otherwise the game
    // thread is running.
    bool init(const char* title, const char* className, DvDTI* mainSystemType, const WindowOptions& options);
    // Window thread: the message loop. Returns when the main window was destroyed and the game
    // thread has ended; the result is the quit code (0).
    int run();

    // Options. Any thread (the table has its own lock). Each option takes its stored value from
    // "config.ini" as it is registered once the first load has run, and each load applies to every
    // option registered before it. Null/false when 256 options exist.
    Item* addItem(u8 kind, u16 category, const DvProperty& property, Item::CheckFunction check, u8 flag);
    bool addChoiceOption(u16 category, const DvProperty& property, const Item::Choice* choices,
                         Item::ChoiceMaskFunction mask, Item::CheckFunction check, u8 flag);
    bool addFloatOption(u16 category, const DvProperty& property, f32 minimum, f32 maximum,
                        Item::CheckFunction check, u8 flag);
    bool addIntOption(u16 category, const DvProperty& property, s32 minimum, s32 maximum,
                      Item::CheckFunction check, u8 flag);
    bool addBoolOption(u16 category, const DvProperty& property, Item::CheckFunction check, u8 flag);
    // Null past the count.
    Item* getItem(u32 index) const;
    u32 getItemCount() const;
    void setCategoryInfo(u16 categoryBits, const char* text);
    const char* getCategoryInfo(u32 categoryIndex) const;
    // Reads every option of the categories in `categoryBits` from "config.ini".
    void loadOptions(u16 categoryBits);

    // Requests to the window thread, from the game thread (on the window thread they run at once).
    // The caller waits until the window thread has carried the request out, except for destroy.
    void createWindowOnUIThread(u32* window, const Int4& rect, bool show);
    void destroyWindowOnUIThread(u32 window);
    void createDeviceOnUIThread(UIThreadDeviceFactory* factory, const void* parameters);
    void resetDeviceOnUIThread(UIThreadDevice* device, const void* presentParameters);
    s32 testCooperativeLevelOnUIThread(UIThreadDevice* device);
    // Does not wait.
    void requestShowCursor(bool show);
    // Window thread: carries out the pending request, then a pending cursor change.
    void serviceUIRequests();

    // Any thread: has the window thread destroy the main window (which ends the message loop) and
    // waits until it has.
    void destroyMainWindow();

    // Parsed command line; valid for the shell's life.
    u32 getArgumentCount() const { return mArgumentCount; }
    const char* getArgument(u32 index) const { return index < mArgumentCount ? mpArguments[index] : nullptr; }

    port::WindowSystem* windowSystem() const { return mpWindows.get(); }
    u32 mainWindow() const { return mMainWindow.load(std::memory_order_acquire); }
    u32 subWindow() const { return mSubWindow; }
    bool isActive() const { return mActive.load(std::memory_order_acquire); }
    bool isMultiDisplay() const { return mMultiDisplay; }
    bool isCaptionDrag() const { return mCaptionDrag; }
    bool isQuit() const { return mQuit.load(std::memory_order_acquire); }
    const char* getWorkingDirectory() const { return mWorkingDirectory; }
    u32 getMainSystemClassId() const { return mMainSystemClassId; }
    bool getCursorShown() const { return mShowCursor; }

    // Frames run also while the application is inactive. Any thread.
    bool getBackgroundMove() const { return mBackgroundMove.load(std::memory_order_acquire); }
    void setBackgroundMove(bool on) { mBackgroundMove.store(on, std::memory_order_release); }

    std::atomic<bool> mBackgroundMove{false};
    s32 mLanguage = 20;

    static sApp* spInstance;

private:
    static u32 gameThreadEntry(void* param);
    void gameThreadMain();
    void windowProcedure(const port::WindowEvent& event);
    void activate();
    void deactivate();
    void handleDestroy(u32 window);
    void parseCommandLine();
    void freeArguments();
    bool onWindowThread() const;
    // Posts `code` with its parameters already stored and, unless `wait` is false, waits for it.
    void submitRequest(u32 code, bool wait);
    // Holds the request slot for one requester; on the window thread it serves the pending request
    // while it waits, so that it never waits for itself.
    class RequesterGuard;
    void carryOut(u32 code);
    void loadItem(Item* item);
    // Adds an item, lets `fill` set its typed fields under the table's lock, then loads it.
    template <typename Fill>
    bool addOption(u8 kind, u16 category, const DvProperty& property, Item::CheckFunction check, u8 flag,
                   Fill fill);

    std::unique_ptr<port::InstanceLock> mpInstanceLock;
    std::unique_ptr<port::WindowSystem> mpWindows;
    // The SDL devices when the windows are SDL's; installed as the engine's input system.
    std::unique_ptr<port::InputSystem> mpInput;
    std::atomic<u32> mMainWindow{0}; // written on the window thread, read by requesters
    u32 mSubWindow = 0;
    u32 mWindowThreadId = 0;
    u32 mLastRaiseCheck = 0; // ms

    Item* mpItems[kMaxItems] = {};
    u32 mItemCount = 0;
    u16 mLoadedCategories = 0;
    mutable port::CriticalSection mItemLock; // guards mpItems, mItemCount and mLoadedCategories

    char mCategoryInfo[kCategoryCount][kCategoryInfoSize] = {};
    std::atomic<bool> mActive{false};
    char mWorkingDirectory[kWorkingDirectorySize] = {};
    bool mMultiDisplay = false;
    u32 mMainSystemClassId = 0;
    std::unique_ptr<port::Thread> mpGameThread;
    std::atomic<bool> mQuit{false};
    bool mReleased = false;
    bool mCaptionDrag = false;

    u32 mArgumentCount = 0;
    char** mpArguments = nullptr;

    // The request slot. The requester stores the parameters, then the code (release); the window
    // thread reads the code (acquire), stores the results, then sets the code back to 0 (release).
    std::atomic<u32> mRequestCode{0};
    port::CriticalSection mRequesterLock; // one requester at a time fills the slot's fields
    u32* mpRequestWindow = nullptr;
    u32 mRequestDestroyWindow = 0;
    Int4 mRequestRect{};
    bool mRequestShow = true;
    UIThreadDeviceFactory* mpRequestFactory = nullptr;
    UIThreadDevice* mpRequestDevice = nullptr;
    const void* mpRequestParameters = nullptr;
    s32 mRequestResult = 0;
    std::atomic<bool> mShowCursor{true};
    std::atomic<bool> mShowCursorPending{false};
    // Wakes the idle message loop when a request or an event is posted.
    std::unique_ptr<port::Event> mpWake;
    std::atomic<u32> mDestroyHandled{0};
};

// The user-interface language number for a locale name such as "ja_JP.UTF-8" or "zh_TW" (20 for any
// language not in the table, and for null or empty text).
s32 languageNumberFromLocale(const char* locale);
