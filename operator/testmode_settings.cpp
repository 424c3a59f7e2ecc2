/*
 * Implements the settings screens and the questions that write their results. A settings screen
 * edits mWorking, a private copy of a block record, through one ItemController per row, and the
 * live block stays untouched until a save is confirmed. Choosing the exit row compares the copy
 * with the block; if an item differs, the copy is handed to CTestModeForm_Save_Copy, whose
 * process() puts it into the block and starts the write. The factory reset shares that process but
 * resets three blocks instead. Both mState in the settings screen and mCountdown in the save form
 * carry progress from one pass to the next, so their order of changes matters.
 */
#include "operator/data_manager.h"
#include "operator/language_text.h"
#include "operator/testmode_screens.h"

#include "platform/arcade/settings_records.h"

#include <cstring>

using namespace hx;

// The item gives a byte offset while the record is read by 32-bit words, so offset 12 becomes word
// 3. The format pointer is kept, not copied, and has to outlive the controller.
ValueController_Integer::ValueController_Integer(const SettingItem& item)
    : mMin(item.minimum), mMax(item.maximum), mStep(item.step), mDefault(item.defaultValue),
      mWord(item.byteOffset / 4), mFormat(item.format != nullptr ? item.format : "%d") {}

s32 ValueController_Integer::value(const u8* record) const {
    return recordWord(record, mWord);
}

void ValueController_Integer::drawValue(HXTestModeWindowList& list, s32 row, const u8* record) const {
    list.formatCell(row, 1, mFormat, value(record));
}

// Compares this item's word alone, so a difference in a part of the record that has no controller
// does not lead to a save question.
bool ValueController_Integer::isChanged(const u8* saved, const u8* working) const {
    return recordWord(saved, mWord) != recordWord(working, mWord);
}

void ValueController_Integer::increaseValue(HXTestModeRoot& root, u8* record) {
    const s32 old = value(record);
    s32 next = old + mStep;
    // Wraps by subtracting the range: with limits 0 to 10 and step 5, 10 would become 15, so it
    // turns into 10 + 0 - 10 = 0. This lands on the minimum exactly when the old value is the
    // maximum, so the limits and the default should lie on the same step grid.
    if (next > mMax)
        next = old + mMin - mMax; // the largest value is followed by the smallest
    // accept() sees both values before anything is written, and a false result leaves the record
    // as it was. An override can therefore refuse a change or act on it.
    if (accept(root, old, next))
        setRecordWord(record, mWord, next);
}

void ValueController_Integer::decreaseValue(HXTestModeRoot& root, u8* record) {
    const s32 old = value(record);
    s32 next = old - mStep;
    // The mirror of the wrap in increaseValue: from 0 with limits 0 to 10, the result is 0 + 10 -
    // 0 = 10.
    if (next < mMin)
        next = old + mMax - mMin;
    if (accept(root, old, next))
        setRecordWord(record, mWord, next);
}

bool ValueController_Integer::isDefault(const u8* record) const {
    return value(record) == mDefault;
}

void ValueController_Integer::setDefault(u8* record) {
    setRecordWord(record, mWord, mDefault);
}

ValueController_Integer_String::ValueController_Integer_String(const SettingItem& item,
                                                               const LanguageTextTable& texts)
    : ValueController_Integer(item), mTexts(texts), mCategory(texts.categoryIndex(item.textGroup)) {
    const s32 tagLine = item.textTag != nullptr ? texts.lineIndex(mCategory, item.textTag) : -1;
    mFirstLine = tagLine < 0 ? 0 : tagLine + 1;
}

void ValueController_Integer_String::drawValue(HXTestModeWindowList& list, s32 row, const u8* record) const {
    const s32 index = mFirstLine + value(record);
    // An index outside the category writes nothing, so the cell keeps the text it already had.
    if (index >= 0 && index < mTexts.lineCount(mCategory))
        list.setCell(row, 1, mTexts.line(mCategory, index));
}

bool CTestModeForm_SystemSetting::LocalItemController_Coin::isEnabled(const u8* record) const {
    // refreshTexts passes the working copy, so this row is enabled or disabled as soon as the coin
    // source is edited, before any save.
    return recordWord(record, SystemSetting::kCoinSource) == 1;
}

// The base class is initialised before the members, so the row count is read from controllers
// before the vector is moved into mControllers. The block name is kept as a pointer and must
// outlive the form.
CTestModeForm_SettingBase::CTestModeForm_SettingBase(HXTestModeRoot& root, const TestModeContext& context,
                                                     TestModeChrome& chrome, const char* blockName,
                                                     const char* itemCategory,
                                                     std::vector<std::unique_ptr<ItemController>> controllers)
    : HXTestModeSelectForm(root, root.rootWindow(), static_cast<s32>(controllers.size()), 2, 0),
      mContext(context), mChrome(chrome), mBlockName(blockName), mControllers(std::move(controllers)) {
    setFlags(false, false);
    const u8* record = context.data.blockData(blockName);
    mWorking.assign(record, record + context.data.blockSize(blockName));
    const s32 itemCategoryIndex = context.texts.categoryIndex(itemCategory);
    fillListFromCategory(*mpList, context.texts, itemCategoryIndex, 2);
    mpList->layout(1, -0.7f, 0.05f);
    // The screen's own headings and instructions are expected in the category directly after the
    // item names, so the order of categories in the language file matters. A missing item category
    // stays -1 rather than becoming category 0.
    mScreenTexts = itemCategoryIndex < 0 ? -1 : itemCategoryIndex + 1;
    for (size_t row = 0; row < mControllers.size(); ++row) {
        ItemController& c = *mControllers[row];
        if (c.kind() == ItemController::kExit) {
            // Exit rows share one save question, which is created here so that decide() can fill
            // its record later.
            if (mpSave == nullptr)
                mpSave = new CTestModeForm_Save_Copy(root, context, chrome, blockName);
            setSubForm(static_cast<s32>(row), mpSave);
        } else if (c.kind() == ItemController::kOpensForm) {
            setSubForm(static_cast<s32>(row), c.createForm(root));
        }
    }
}

std::string CTestModeForm_SettingBase::describe() const {
    std::string text = HXTestModeSelectForm::describe();
    const s32 row = mpList->cursor();
    s32 value = 0;
    // The value is left out while a sub-form is active, since the cursor row is then not what the
    // operator is working on.
    if (mActiveSubForm < 0 && row >= 0 && static_cast<size_t>(row) < mControllers.size() &&
        mControllers[static_cast<size_t>(row)]->currentValue(mWorking.data(), value))
        text += " value " + std::to_string(value);
    return text;
}

const char* CTestModeForm_SettingBase::explanationTag() const {
    for (const auto& c : mControllers)
        if (c->kind() == ItemController::kValue)
            return "VALUE_SELECTION";
    return "SELECTION";
}

s32 CTestModeForm_SettingBase::step(HXTestModeRoot& root, HXTestModeInput& input) {
    // Entering, or entering again, reloads the working copy. This discards edits left by a cancel
    // or a declined save, and picks up blocks changed elsewhere, such as by the factory reset. The
    // pass then goes on into the base step.
    if (mState == kClosed) {
        const u8* record = mContext.data.blockData(mBlockName);
        mWorking.assign(record, record + mContext.data.blockSize(mBlockName));
        mpList->setFlags(true, true);
        mpList->setCursor(0);
        mState = kEditing;
        for (auto& c : mControllers)
            c->onEnter(root);
    } else if (mState == kLeaving) {
        // Leaving takes effect on the pass after the decision. The state goes back to kClosed
        // first, so that the next entry reloads the record.
        mState = kClosed;
        mpList->setFlags(false, false);
        return 1;
    }
    return HXTestModeSelectForm::step(root, input);
}

void CTestModeForm_SettingBase::refreshTexts(HXTestModeRoot&, HXTestModeInput&) {
    const LanguageTextTable& t = mContext.texts;
    mChrome.setHeaderTexts(t.line(mScreenTexts, 0), t.line(mScreenTexts, 1), "", 0);
    mChrome.showExplanation(explanationTag(), 2);
    // The headings are set in every state, but rows and instruction are refreshed only while
    // editing.
    if (mState != kEditing)
        return;
    for (size_t row = 0; row < mControllers.size(); ++row) {
        const ItemController& c = *mControllers[row];
        const s32 r = static_cast<s32>(row);
        c.drawValue(*mpList, r, mWorking.data());
        // Evaluated again for each row on each refresh, because one item's value can decide
        // whether another row is selectable.
        mpList->setRowEnabled(r, c.isEnabled(mWorking.data()));
        // A value equal to its default is shown in yellow, any other in white.
        if (c.kind() == ItemController::kValue)
            mpList->setCellColour(r, 1,
                                  c.isDefault(mWorking.data()) ? Colour{1, 1, 0, 1} : Colour{1, 1, 1, 1});
    }
    const s32 r = mpList->cursor();
    mChrome.setInstruction(t.line(mScreenTexts, 2 + 2 * r), t.line(mScreenTexts, 3 + 2 * r), 3,
                           instructionPosition());
}

void CTestModeForm_SettingBase::increase(HXTestModeRoot& root, HXTestModeInput&, s32 row) {
    // The row is checked before it is used as an index, and the kind check keeps exit and form
    // rows from being treated as values.
    if (mState == kEditing && row >= 0 && static_cast<size_t>(row) < mControllers.size() &&
        mControllers[static_cast<size_t>(row)]->kind() == ItemController::kValue)
        mControllers[static_cast<size_t>(row)]->increaseValue(root, mWorking.data());
}

void CTestModeForm_SettingBase::decrease(HXTestModeRoot& root, HXTestModeInput&, s32 row) {
    if (mState == kEditing && row >= 0 && static_cast<size_t>(row) < mControllers.size() &&
        mControllers[static_cast<size_t>(row)]->kind() == ItemController::kValue)
        mControllers[static_cast<size_t>(row)]->decreaseValue(root, mWorking.data());
}

s32 CTestModeForm_SettingBase::decide(HXTestModeRoot& root, HXTestModeInput& input, s32 row) {
    if (mState != kEditing || row < 0 || static_cast<size_t>(row) >= mControllers.size())
        return 0;
    ItemController& c = *mControllers[static_cast<size_t>(row)];
    // Runs before the comparison below, so whatever an item writes to the working copy here still
    // counts as a change.
    c.onDecide(root, mWorking.data());
    if (c.kind() == ItemController::kExit) {
        const u8* saved = mContext.data.blockData(mBlockName);
        bool changed = false;
        for (const auto& each : mControllers)
            changed |= each->isChanged(saved, mWorking.data());
        // With nothing changed there is no question to ask: kLeaving makes the next step() close
        // the screen.
        if (!changed) {
            mState = kLeaving;
            return 0;
        }
        // The question gets its own copy, which apply() later writes to the block. It must be set
        // before the base class opens the sub-form.
        mpSave->record = mWorking;
        return HXTestModeSelectForm::decide(root, input, row);
    }
    if (c.kind() == ItemController::kOpensForm)
        return HXTestModeSelectForm::decide(root, input, row);
    return 0;
}

s32 CTestModeForm_SettingBase::cancel(HXTestModeRoot& root, HXTestModeInput& input) {
    // Exit items get their onDecide call here too, but no comparison or save follows, so the edits
    // are dropped. With the state at kClosed, the next entry reloads the block.
    for (auto& c : mControllers)
        if (c->kind() == ItemController::kExit)
            c->onDecide(root, mWorking.data());
    mState = kClosed;
    mpList->setFlags(false, false);
    return HXTestModeSelectForm::cancel(root, input);
}

s32 CTestModeForm_SettingBase::subFormDone(HXTestModeRoot& root, HXTestModeInput& input, s32 row,
                                           s32 result) {
    // Once the save question ends, the screen leaves whatever the answer was, because the result
    // is not examined here.
    if (row >= 0 && static_cast<size_t>(row) < mControllers.size() &&
        mControllers[static_cast<size_t>(row)]->kind() == ItemController::kExit)
        mState = kLeaving;
    return HXTestModeSelectForm::subFormDone(root, input, row, result);
}

namespace {

std::vector<std::unique_ptr<ItemController>> systemSettingControllers(const TestModeContext& context) {
    u32 count = 0;
    const SettingItem* items = systemSettingItems(&count);
    std::vector<std::unique_ptr<ItemController>> controllers;
    // Row numbers equal item indexes, which is how index 1 gets the coin controller. At most six
    // items are used, and the exit row follows directly after them, so with fewer items it moves
    // up.
    for (u32 i = 0; i < 6 && i < count; ++i) {
        if (i == 1)
            controllers.push_back(std::make_unique<CTestModeForm_SystemSetting::LocalItemController_Coin>(
                items[i], context.texts));
        else
            controllers.push_back(std::make_unique<ValueController_Integer_String>(items[i], context.texts));
    }
    controllers.push_back(std::make_unique<ExitController>());
    return controllers;
}

std::vector<std::unique_ptr<ItemController>> gameSettingControllers(const TestModeContext& context) {
    u32 count = 0;
    const SettingItem* items = gameSettingItems(&count);
    std::vector<std::unique_ptr<ItemController>> controllers;
    for (u32 i = 0; i < count; ++i)
        controllers.push_back(std::make_unique<ValueController_Integer_String>(items[i], context.texts));
    controllers.push_back(std::make_unique<ExitController>());
    return controllers;
}

} // namespace

CTestModeForm_SystemSetting::CTestModeForm_SystemSetting(HXTestModeRoot& root, const TestModeContext& context,
                                                         TestModeChrome& chrome)
    : CTestModeForm_SettingBase(root, context, chrome, kSystemSettingBlock, "SYSTEMSETTING_ITEM",
                                systemSettingControllers(context)) {}

CTestModeForm_GameSetting::CTestModeForm_GameSetting(HXTestModeRoot& root, const TestModeContext& context,
                                                     TestModeChrome& chrome)
    : CTestModeForm_SettingBase(root, context, chrome, kGameSettingBlock, "GAMESETTING_ITEM",
                                gameSettingControllers(context)) {}

namespace {

// The question lines of a save category: its first two lines.
const char* const* questionLines(const TestModeContext& context, const char* category) {
    // The form is told to show two message rows, so a category with fewer than two lines must not
    // be passed on. The fallback array is static because its address is returned.
    s32 count = 0;
    const char* const* lines = context.texts.linesByName(category, &count);
    static const char* const kNoLines[2] = {"", ""};
    return lines != nullptr && count >= 2 ? lines : kNoLines;
}

} // namespace

// The base class is constructed before mCategory exists, so the question lines are looked up by
// name through the context parameter.
CTestModeForm_Save::CTestModeForm_Save(HXTestModeRoot& root, const TestModeContext& context,
                                       TestModeChrome& chrome, s32 defaultChoice, const char* category)
    : CTestModeForm_ProcYesNo_Wrapper(root, questionLines(context, category), 2, defaultChoice),
      mContext(context), mChrome(chrome), mCategoryName(category),
      mCategory(context.texts.categoryIndex(category)) {}

const char* CTestModeForm_Save::line(s32 index) const {
    return mContext.texts.line(mCategory, index);
}

bool CTestModeForm_Save::headingTexts(const char*&, const char*&) const {
    return false;
}

s32 CTestModeForm_Save::step(HXTestModeRoot& root, HXTestModeInput& input) {
    // Repeated on each pass while the question is open, so the chrome shows this form's texts.
    // When headingTexts() returns false, the headings already on screen stay.
    if (mState == kAsking) {
        const char* text1 = nullptr;
        const char* text2 = nullptr;
        if (headingTexts(text1, text2))
            mChrome.setHeaderTexts(text1, text2, nullptr, 0);
        mChrome.setInstruction(line(5), "", 3, 0);
        mChrome.showExplanation("SELECTION", 2);
    }
    return HXTestModeForm_ProcYesNo::step(root, input);
}

// Returns 0 while the work goes on, 2 after a successful write and 1 after a failed one. A
// countdown of 0 means that nothing has been started: that pass applies the change, starts the
// save and sets 60.
s32 CTestModeForm_Save::process(HXTestModeInput&) {
    mChrome.setInstruction("", "", 3, 0);
    mChrome.showExplanation("NULL", 2);
    if (mCountdown == 0) {
        apply();
        mContext.data.saveAll();
        mCountdown = kAfterIdlePasses;
        return 0;
    }
    // Passes with a write still running do not count, and they pause the countdown without
    // restarting it. The 59th idle pass leaves 1 and still returns 0; the 60th reaches 0 and
    // reports the result.
    if (!mContext.data.allIdle())
        return 0;
    if (--mCountdown > 0)
        return 0;
    // Back to the not-started value, so that the same form can save again later.
    mCountdown = 0;
    // A block that was not written, or a write that failed, is no "done".
    return mContext.data.lastSaveSucceeded() ? 2 : 1;
}

void CTestModeForm_Save::doneTexts(const char*& text1, const char*& text2) const {
    text1 = line(3);
    text2 = "";
}

void CTestModeForm_Save::failedTexts(const char*& text1, const char*& text2) const {
    text1 = line(4);
    text2 = "";
}

void CTestModeForm_Save::processingTexts(const char*& text1, const char*& text2) const {
    text1 = line(2);
    text2 = "";
}

void CTestModeForm_Save::fillStatus(s32 kind, HXTestModeWindowList& status) {
    const char* text1 = nullptr;
    const char* text2 = nullptr;
    // These kinds are numbered differently from the results of process(): here 0 is done and 2 is
    // processing, while process() returns 2 for success. An unknown kind returns early, so the
    // null pointers never reach setCell.
    switch (kind) {
    case 0:
        doneTexts(text1, text2);
        break;
    case 1:
        failedTexts(text1, text2);
        break;
    case 2:
        processingTexts(text1, text2);
        break;
    default:
        return;
    }
    status.setCell(0, 0, text1);
    status.setCell(1, 0, text2);
}

s32 CTestModeForm_Save::showResult(HXTestModeInput& input, HXTestModeWindowList& status) {
    mChrome.setInstruction("", "", 3, 0);
    mChrome.showExplanation("EXIT_ANY_KEY", 2);
    return HXTestModeForm_ProcYesNo::showResult(input, status);
}

CTestModeForm_Save_Copy::CTestModeForm_Save_Copy(HXTestModeRoot& root, const TestModeContext& context,
                                                 TestModeChrome& chrome, const char* blockName)
    : CTestModeForm_Save(root, context, chrome, 1, "SAVE"), mBlockName(blockName) {}

void CTestModeForm_Save_Copy::apply() {
    u8* target = mContext.data.blockData(mBlockName);
    const u32 size = mContext.data.blockSize(mBlockName);
    // The copy is made only when the sizes match, so a record of another length can neither
    // overrun the block nor be read past its end. process() calls saveAll() right after this.
    if (target != nullptr && record.size() == size)
        std::memcpy(target, record.data(), size);
}

CTestModeForm_FactorySetting::CTestModeForm_FactorySetting(HXTestModeRoot& root,
                                                           const TestModeContext& context,
                                                           TestModeChrome& chrome)
    : CTestModeForm_Save(root, context, chrome, 1, "FACTORYSETTING_OTHER") {}

void CTestModeForm_FactorySetting::apply() {
    // Resets the blocks through the data manager; the write follows in process(). Settings screens
    // may still hold old working copies, but they reload them on their next entry.
    mContext.data.resetBlock(kSystemSettingBlock);
    mContext.data.resetBlock(kGameSettingBlock);
    mContext.data.resetBlock(kRankingBlock);
}

bool CTestModeForm_FactorySetting::headingTexts(const char*& text1, const char*& text2) const {
    // Returning true makes step() replace the first two headings with these lines while the
    // question is open.
    text1 = line(6);
    text2 = line(7);
    return true;
}
