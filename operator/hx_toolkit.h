#pragma once

#include "operator/hx_backends.h"

#include <string>
#include <vector>

// The test mode's immediate-drawing UI toolkit: a root with the five back-ends and a tree of
// windows, updated and drawn once a pass. Window thread only.

namespace hx {

class HXTestModeRoot;
class HXTestModeWindow;

struct Colour {
    f32 r = 1, g = 1, b = 1, a = 1;
};

// Process-wide settings of the toolkit.
struct ToolkitSettings {
    f32 defaultCharWidth = 0.05f;
    f32 defaultLineHeight = 0.0667f;
    Colour menuColour{1, 1, 1, 1};
    Colour cursorColour{1, 1, 1, 1};
    // Called for a child without the owned flag when its parent goes; none keeps it.
    void (*childReleaseHook)(HXTestModeWindow* window) = nullptr;
    u32 decideMask = kKeyDecide, cancelMask = kKeyCancel, previousMask = kKeyUp, nextMask = kKeyDown;
    u32 increaseMask = kKeyIncrease, decreaseMask = kKeyDecrease, leftMask = kKeyLeft, rightMask = kKeyRight;
    std::string yesNoLabels[4][2];
};
ToolkitSettings& toolkitSettings();

class HXTestModeWindow {
public:
    enum Flag : u32 { kVisible = 1, kActive = 2, kOwned = 4 };

    // Appended to the parent's children; null for none. Active and visible, not owned.
    explicit HXTestModeWindow(HXTestModeWindow* parent);
    virtual void draw(HXTestModeRoot& root) = 0;
    virtual void update(HXTestModeRoot& /*root*/) {}
    virtual void onActivate() {}
    // Destroys the children first: owned ones directly, others through the release hook.
    virtual ~HXTestModeWindow();
    virtual void setFlags(bool active, bool visible);

    HXTestModeWindow(const HXTestModeWindow&) = delete;
    HXTestModeWindow& operator=(const HXTestModeWindow&) = delete;

    void setRect(f32 x1, f32 y1, f32 x2, f32 y2);
    void setOwned(bool owned);
    bool isActive() const { return mFlags & kActive; }
    bool isVisible() const { return mFlags & kVisible; }
    HXTestModeWindow* parent() const { return mpParent; }

    void updateTree(HXTestModeRoot& root);
    void drawTree(HXTestModeRoot& root);

    f32 mX1 = 0, mY1 = 0, mX2 = 0, mY2 = 0;

private:
    HXTestModeWindow* mpParent;
    std::vector<HXTestModeWindow*> mChildren;
    bool mUpdated = false;
    u32 mFlags = kVisible | kActive;
};

class HXTestModeForm;

class HXTestModeRoot {
public:
    HXTestModeRoot();
    ~HXTestModeRoot();
    HXTestModeRoot(const HXTestModeRoot&) = delete;
    HXTestModeRoot& operator=(const HXTestModeRoot&) = delete;

    // What the main form's step answers; 1 without a main form.
    s32 step();
    void draw();

    void setText(HXTestModeRenderText* text) { mpText = text; }
    void setSprite(HXTestModeRenderSprite* sprite) { mpSprite = sprite; }
    void setInput(HXTestModeInput* input) { mpInput = input; }
    void setBGM(HXTestModeBGM* bgm) { mpBGM = bgm; }
    void setSE(HXTestModeSE* se) { mpSE = se; }
    void setMainForm(HXTestModeForm* form) { mpMainForm = form; }
    HXTestModeRenderText* text() const { return mpText; }
    HXTestModeRenderSprite* sprite() const { return mpSprite; }
    // Never null: without an input back-end, one that reports no keys.
    HXTestModeInput& input() const;
    HXTestModeBGM* bgm() const { return mpBGM; }
    HXTestModeSE* se() const { return mpSE; }
    HXTestModeWindow* rootWindow() const { return mpRootWindow; }
    HXTestModeForm* mainForm() const { return mpMainForm; }

private:
    HXTestModeRenderText* mpText = nullptr;
    HXTestModeRenderSprite* mpSprite = nullptr;
    HXTestModeInput* mpInput = nullptr;
    HXTestModeBGM* mpBGM = nullptr;
    HXTestModeSE* mpSE = nullptr;
    HXTestModeWindow* mpRootWindow;
    HXTestModeForm* mpMainForm = nullptr;
    s32 mFrameFlag = 1;
};

class HXTestModeWindowText : public HXTestModeWindow {
public:
    explicit HXTestModeWindowText(HXTestModeWindow* parent) : HXTestModeWindow(parent) {}
    void draw(HXTestModeRoot& root) override;
    void setText(const char* text);
    void setAlign(s32 align) { mAlign = align; }
    void setColour(f32 r, f32 g, f32 b, f32 a) { mColour = {r, g, b, a}; }
    void setCharSize(f32 width, f32 height) { mCharWidth = width, mLineHeight = height; }
    const std::string& text() const { return mText; }
    const Colour& colour() const { return mColour; }

private:
    std::string mText;
    s32 mAlign = 0;
    Colour mColour;
    f32 mCharWidth = -1, mLineHeight = -1;
};

// A grid of text cells with an optional cursor.
class HXTestModeWindowList : public HXTestModeWindow {
public:
    HXTestModeWindowList(HXTestModeWindow* parent, s32 rows, s32 columns);
    void draw(HXTestModeRoot& root) override;
    void update(HXTestModeRoot& root) override;

    s32 rows() const { return mRows; }
    s32 columns() const { return mColumns; }
    void setCell(s32 row, s32 column, const char* text);
    void formatCell(s32 row, s32 column, const char* format, ...) __attribute__((format(printf, 4, 5)));
    const char* cell(s32 row, s32 column) const;
    Colour cellColour(s32 row, s32 column) const;
    void fillRows(s32 firstRow, s32 count, const char* const* texts);
    void setCellColour(s32 row, s32 column, const Colour& colour);
    void setAllColours(f32 r, f32 g, f32 b, f32 a);
    void setColumnWidth(s32 column, f32 width);
    void setColumnWidths(s32 first, s32 count, f32 width);
    void setColumnGaps(s32 first, s32 count, f32 gap);
    void setColumnAlign(s32 column, s32 align);
    void setColumnsAlign(s32 first, s32 count, s32 align);
    void setRowEnabled(s32 row, bool enabled);
    bool rowEnabled(s32 row) const;
    void setCharSize(f32 width, f32 height) { mCharWidth = width, mLineHeight = height; }
    void setCursorEnabled(bool on) { mCursorOn = on; }
    bool cursorEnabled() const { return mCursorOn; }
    void setCursor(s32 row);
    s32 cursor() const { return mCursor; }
    f32 totalWidth() const;
    void place(s32 mode, f32 y);
    void layout(s32 mode, f32 y, f32 firstGap);
    // One cursor step with wrap-around over rows with text that are enabled.
    void moveCursor(s32 direction);
    f32 charWidth() const;
    f32 lineHeight() const;

    f32 mRowGap = 0.01f;

private:
    struct Cell {
        std::string text;
        Colour colour;
        bool defaultColour = true;
    };
    struct Column {
        f32 width = 0.1f;
        f32 gap = 0;
        s32 align = 0;
    };
    Cell* cellAt(s32 row, s32 column);
    const Cell* cellAt(s32 row, s32 column) const;

    s32 mRows, mColumns;
    f32 mCharWidth = -1, mLineHeight = -1;
    std::vector<Cell> mCells;
    std::vector<Column> mColumnInfo;
    std::vector<bool> mRowEnabled;
    bool mCursorOn = false;
    s32 mCursor = 0;
};

// A window that runs a screen. A step answers 0 to continue, anything else when finished.
class HXTestModeForm : public HXTestModeWindow {
public:
    using HXTestModeWindow::HXTestModeWindow;
    void draw(HXTestModeRoot&) override {}
    virtual s32 step(HXTestModeRoot& root, HXTestModeInput& input) = 0;
    // The screen that is open from here and where its cursor is, for status lines.
    virtual std::string describe() const { return "form"; }
};

// A menu whose rows may open sub-forms.
class HXTestModeSelectForm : public HXTestModeForm {
public:
    enum Flags : u32 { kCursorToLast = 1, kDecideRepeats = 2, kStartHidden = 4 };

    HXTestModeSelectForm(HXTestModeRoot& root, HXTestModeWindow* parent, s32 rows, s32 columns, u32 flags);
    s32 step(HXTestModeRoot& root, HXTestModeInput& input) override;
    virtual void refreshTexts(HXTestModeRoot& root, HXTestModeInput& input) = 0;
    virtual s32 decide(HXTestModeRoot& root, HXTestModeInput& input, s32 row);
    virtual s32 cancel(HXTestModeRoot& root, HXTestModeInput& input);
    virtual void increase(HXTestModeRoot&, HXTestModeInput&, s32 /*row*/) {}
    virtual void decrease(HXTestModeRoot&, HXTestModeInput&, s32 /*row*/) {}
    virtual s32 subFormDone(HXTestModeRoot& root, HXTestModeInput& input, s32 row, s32 result);
    virtual s32 handleKeys(HXTestModeRoot& root, HXTestModeInput& input, s32 row);

    std::string describe() const override;
    virtual const char* screenName() const { return "menu"; }
    void setSubForm(s32 row, HXTestModeForm* form);
    HXTestModeWindowList& list() { return *mpList; }
    s32 activeSubForm() const { return mActiveSubForm; }

protected:
    void resetCursor();

    HXTestModeWindowList* mpList;
    std::vector<HXTestModeForm*> mSubForms;
    s32 mActiveSubForm = -1;
    u32 mFormFlags;
};

// A yes/no question: answers 2 for yes, 1 for no or cancel.
class HXTestModeForm_YesNo : public HXTestModeForm {
public:
    HXTestModeForm_YesNo(HXTestModeRoot& root, const char* const* lines, s32 messageRows, s32 defaultChoice,
                         s32 labelType);
    s32 step(HXTestModeRoot& root, HXTestModeInput& input) override;
    std::string describe() const override;
    virtual const char* screenName() const { return "question"; }
    HXTestModeWindowList& choices() { return *mpChoices; }
    HXTestModeWindowList& messages() { return *mpMessages; }

protected:
    HXTestModeWindowList* mpMessages;
    HXTestModeWindowList* mpChoices;
    s32 mDefaultChoice;
};

// A question whose yes runs a process, then shows its result until decide.
class HXTestModeForm_ProcYesNo : public HXTestModeForm_YesNo {
public:
    enum State : s32 { kAsking = 0, kProcessing = 1, kDone = 2, kFailed = 3 };

    HXTestModeForm_ProcYesNo(HXTestModeRoot& root, const char* const* lines, s32 messageRows, s32 statusRows,
                             s32 defaultChoice, s32 labelType);
    s32 step(HXTestModeRoot& root, HXTestModeInput& input) override;
    // 0 continue, 1 failed, 2 done.
    virtual s32 process(HXTestModeInput& input) = 0;
    // Kind 0 done, 1 failed, 2 processing.
    virtual void fillStatus(s32 kind, HXTestModeWindowList& status) = 0;
    virtual s32 ask(HXTestModeRoot& root, HXTestModeInput& input);
    virtual s32 showDone(HXTestModeRoot& root, HXTestModeInput& input);
    virtual s32 showFailed(HXTestModeRoot& root, HXTestModeInput& input);
    virtual s32 showResult(HXTestModeInput& input, HXTestModeWindowList& status);

    std::string describe() const override;
    s32 state() const { return mState; }
    HXTestModeWindowList& status() { return *mpStatus; }

protected:
    HXTestModeWindowList* mpStatus;
    s32 mState = kAsking;
};

} // namespace hx
