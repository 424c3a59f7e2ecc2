#pragma once

#include "operator/hx_toolkit.h"

#include <memory>
#include <string>
#include <vector>

class IQelIO;
class LanguageTextTable;
class QelKivra;
struct SettingItem;

namespace hx {
class HXDataManager;
}

// What every screen reaches: the texts, the data blocks and the screen size.
struct TestModeContext {
    LanguageTextTable& texts;
    hx::HXDataManager& data;
    s32 screenWidth = 640;
    s32 screenHeight = 480;
    // The I/O board and the service manager; null when there is none (the screens then show
    // nothing of them).
    IQelIO* io = nullptr;
    QelKivra* service = nullptr;
    f32 cellWidth() const { return 32.0f / static_cast<f32>(screenWidth); }
    f32 cellHeight() const { return 32.0f / static_cast<f32>(screenHeight); }
};

// The instruction box: two centred lines in a yellow frame while it holds text.
class CTestModeForm_Instruction final : public hx::HXTestModeWindow {
public:
    CTestModeForm_Instruction(hx::HXTestModeWindow* parent, const TestModeContext& context);
    void draw(hx::HXTestModeRoot& root) override;
    void set(const char* text1, const char* text2, s32 colourIndex, s32 position);
    hx::HXTestModeWindowList& list() { return *mpList; }
    bool hasText() const { return mHasText; }

private:
    const TestModeContext& mContext;
    hx::HXTestModeWindowList* mpList;
    s32 mPosition = 0;
    bool mHasText = false;
};

// Twelve lines of "EXPLANE" from the line after an explanation's tag, in a 4 x 3 grid.
class CTestModeForm_BottomText final : public hx::HXTestModeWindow {
public:
    CTestModeForm_BottomText(hx::HXTestModeWindow* parent, const TestModeContext& context);
    void draw(hx::HXTestModeRoot&) override {}
    void update(hx::HXTestModeRoot& root) override;
    void show(const char* tag, s32 colourIndex);
    hx::HXTestModeWindowList& list() { return *mpList; }
    s32 startLine() const { return mStartLine; }

private:
    const TestModeContext& mContext;
    hx::HXTestModeWindowList* mpList;
    s32 mStartLine = 0;
    s32 mColourIndex = 0;
};

// The windows every screen shares.
struct TestModeChrome {
    hx::HXTestModeWindowText* headings[3] = {};
    CTestModeForm_Instruction* instruction = nullptr;
    CTestModeForm_BottomText* explanation = nullptr;

    void setHeaderTexts(const char* text1, const char* text2, const char* text3, s32 colourIndex);
    void setInstruction(const char* text1, const char* text2, s32 colourIndex, s32 position);
    void showExplanation(const char* tag, s32 colourIndex);
};

// Fills a list's cells from a category's lines, `columns` lines a row.
void fillListFromCategory(hx::HXTestModeWindowList& list, const LanguageTextTable& texts, s32 category,
                          s32 columns);

class CTestModeForm_Main final : public hx::HXTestModeSelectForm {
public:
    CTestModeForm_Main(hx::HXTestModeRoot& root, const TestModeContext& context, TestModeChrome& chrome);
    void refreshTexts(hx::HXTestModeRoot& root, hx::HXTestModeInput& input) override;
    const char* screenName() const override { return "main"; }
    hx::HXTestModeWindowList& title() { return *mpTitle; }
    hx::HXTestModeForm* subForm(s32 row) const { return mSubForms[static_cast<size_t>(row)]; }

private:
    const TestModeContext& mContext;
    TestModeChrome& mChrome;
    s32 mCategory;
    hx::HXTestModeWindowList* mpTitle;
};

// The root with the main menu and the shared windows.
struct TestModeForms {
    std::unique_ptr<hx::HXTestModeRoot> root;
    TestModeChrome chrome;
    CTestModeForm_Main* mainMenu = nullptr;
};
// Sets the toolkit up (labels, hook, colours, cell size) and builds the forms over `context`, which
// must outlive them.
std::unique_ptr<TestModeForms> buildTestModeForms(const TestModeContext& context);

// ---- settings screens ----

class CTestModeForm_SettingBase;

// One row of a settings screen.
class ItemController {
public:
    enum Kind : s32 { kOpensForm = 0, kValue = 1, kButton = 3, kExit = 4 };
    virtual ~ItemController() = default;
    virtual s32 kind() const = 0;
    virtual bool isEnabled(const u8* /*record*/) const { return true; }
    virtual void drawValue(hx::HXTestModeWindowList&, s32 /*row*/, const u8* /*record*/) const {}
    virtual bool isChanged(const u8* /*saved*/, const u8* /*working*/) const { return false; }
    virtual void onDecide(hx::HXTestModeRoot&, u8* /*record*/) {}
    virtual void onEnter(hx::HXTestModeRoot&) {}
    virtual hx::HXTestModeForm* createForm(hx::HXTestModeRoot&) { return nullptr; }
    // Value items.
    virtual void increaseValue(hx::HXTestModeRoot&, u8*) {}
    virtual void decreaseValue(hx::HXTestModeRoot&, u8*) {}
    virtual bool isDefault(const u8*) const { return false; }
    virtual void setDefault(u8*) {}
    // The value a value item shows; false for other items.
    virtual bool currentValue(const u8*, s32&) const { return false; }
};

class ExitController final : public ItemController {
public:
    s32 kind() const override { return kExit; }
};

// A number word of the record: min, max, step, default, format ("%d" when null).
class ValueController_Integer : public ItemController {
public:
    ValueController_Integer(const SettingItem& item);
    s32 kind() const override { return kValue; }
    void drawValue(hx::HXTestModeWindowList& list, s32 row, const u8* record) const override;
    bool isChanged(const u8* saved, const u8* working) const override;
    void increaseValue(hx::HXTestModeRoot& root, u8* record) override;
    void decreaseValue(hx::HXTestModeRoot& root, u8* record) override;
    bool isDefault(const u8* record) const override;
    void setDefault(u8* record) override;
    bool currentValue(const u8* record, s32& value) const override {
        value = this->value(record);
        return true;
    }
    virtual bool accept(hx::HXTestModeRoot&, s32 /*oldValue*/, s32 /*newValue*/) { return true; }
    s32 value(const u8* record) const;

protected:
    s32 mMin, mMax, mStep, mDefault;
    u32 mWord;
    const char* mFormat;
};

// A number word shown as a value text of the language file.
class ValueController_Integer_String : public ValueController_Integer {
public:
    ValueController_Integer_String(const SettingItem& item, const LanguageTextTable& texts);
    void drawValue(hx::HXTestModeWindowList& list, s32 row, const u8* record) const override;

private:
    const LanguageTextTable& mTexts;
    s32 mCategory;
    s32 mFirstLine;
};

class CTestModeForm_Save;
class CTestModeForm_Save_Copy;

// A settings screen: a two-column menu of item names and values that edits a working copy of a
// block record and offers to save it on exit when anything changed.
class CTestModeForm_SettingBase : public hx::HXTestModeSelectForm {
public:
    enum State : s32 { kEditing = 0, kLeaving = 2, kClosed = 3 };

    CTestModeForm_SettingBase(hx::HXTestModeRoot& root, const TestModeContext& context,
                              TestModeChrome& chrome, const char* blockName, const char* itemCategory,
                              std::vector<std::unique_ptr<ItemController>> controllers);
    s32 step(hx::HXTestModeRoot& root, hx::HXTestModeInput& input) override;
    void refreshTexts(hx::HXTestModeRoot& root, hx::HXTestModeInput& input) override;
    s32 decide(hx::HXTestModeRoot& root, hx::HXTestModeInput& input, s32 row) override;
    s32 cancel(hx::HXTestModeRoot& root, hx::HXTestModeInput& input) override;
    void increase(hx::HXTestModeRoot& root, hx::HXTestModeInput& input, s32 row) override;
    void decrease(hx::HXTestModeRoot& root, hx::HXTestModeInput& input, s32 row) override;
    s32 subFormDone(hx::HXTestModeRoot& root, hx::HXTestModeInput& input, s32 row, s32 result) override;
    const char* screenName() const override { return mBlockName; }
    // With the value of the cursor row's item, when it has one.
    std::string describe() const override;
    virtual const char* explanationTag() const;
    virtual s32 instructionPosition() const { return 0; }

    const std::vector<u8>& workingCopy() const { return mWorking; }
    s32 state() const { return mState; }
    CTestModeForm_Save_Copy* saveQuestion() const { return mpSave; }

protected:
    const TestModeContext& mContext;
    TestModeChrome& mChrome;
    const char* mBlockName;
    s32 mScreenTexts;
    std::vector<std::unique_ptr<ItemController>> mControllers;
    std::vector<u8> mWorking;
    CTestModeForm_Save_Copy* mpSave = nullptr;
    s32 mState = kClosed;
};

// The system settings: rows 0-5 from the system items (row 1 the coin item), row 6 exit.
class CTestModeForm_SystemSetting final : public CTestModeForm_SettingBase {
public:
    // The coin setting: selectable only while the coin source (word 2) is 1.
    class LocalItemController_Coin final : public ValueController_Integer_String {
    public:
        using ValueController_Integer_String::ValueController_Integer_String;
        bool isEnabled(const u8* record) const override;
    };

    CTestModeForm_SystemSetting(hx::HXTestModeRoot& root, const TestModeContext& context,
                                TestModeChrome& chrome);
};

// The game settings: rows 0-7 from the game items, row 8 exit.
class CTestModeForm_GameSetting final : public CTestModeForm_SettingBase {
public:
    CTestModeForm_GameSetting(hx::HXTestModeRoot& root, const TestModeContext& context,
                              TestModeChrome& chrome);
};

// A question with a process: two status rows and the "YESNO" labels.
class CTestModeForm_ProcYesNo_Wrapper : public hx::HXTestModeForm_ProcYesNo {
public:
    CTestModeForm_ProcYesNo_Wrapper(hx::HXTestModeRoot& root, const char* const* lines, s32 messageRows,
                                    s32 defaultChoice)
        : HXTestModeForm_ProcYesNo(root, lines, messageRows, 2, defaultChoice, 3) {}
};

// A save question over a category of the language file: lines 0-1 the question, 2 processing,
// 3 done, 4 failure, 5 the instruction (6-7 the heading of the factory reset).
class CTestModeForm_Save : public CTestModeForm_ProcYesNo_Wrapper {
public:
    static constexpr s32 kAfterIdlePasses = 60;

    CTestModeForm_Save(hx::HXTestModeRoot& root, const TestModeContext& context, TestModeChrome& chrome,
                       s32 defaultChoice, const char* category);
    s32 step(hx::HXTestModeRoot& root, hx::HXTestModeInput& input) override;
    s32 process(hx::HXTestModeInput& input) override;
    void fillStatus(s32 kind, hx::HXTestModeWindowList& status) override;
    s32 showResult(hx::HXTestModeInput& input, hx::HXTestModeWindowList& status) override;
    const char* screenName() const override { return mCategoryName; }
    virtual void apply() = 0;
    virtual bool headingTexts(const char*& text1, const char*& text2) const;
    // The status rows of each outcome: the category's line and an empty text.
    void doneTexts(const char*& text1, const char*& text2) const;
    void failedTexts(const char*& text1, const char*& text2) const;
    void processingTexts(const char*& text1, const char*& text2) const;

protected:
    const char* line(s32 index) const;

    const TestModeContext& mContext;
    TestModeChrome& mChrome;
    const char* mCategoryName;
    s32 mCategory;
    s32 mCountdown = 0;
};

class CTestModeForm_Save_Copy final : public CTestModeForm_Save {
public:
    CTestModeForm_Save_Copy(hx::HXTestModeRoot& root, const TestModeContext& context, TestModeChrome& chrome,
                            const char* blockName);
    void apply() override;
    std::vector<u8> record;

private:
    const char* mBlockName;
};

// Resets the three records to their defaults and writes them.
class CTestModeForm_FactorySetting final : public CTestModeForm_Save {
public:
    CTestModeForm_FactorySetting(hx::HXTestModeRoot& root, const TestModeContext& context,
                                 TestModeChrome& chrome);
    void apply() override;
    bool headingTexts(const char*& text1, const char*& text2) const override;
};
