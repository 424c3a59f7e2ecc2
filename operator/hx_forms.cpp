#include "operator/hx_toolkit.h"

namespace hx {

HXTestModeSelectForm::HXTestModeSelectForm(HXTestModeRoot&, HXTestModeWindow* parent, s32 rows, s32 columns,
                                           u32 flags)
    : HXTestModeForm(parent), mSubForms(static_cast<size_t>(rows > 0 ? rows : 0), nullptr),
      mFormFlags(flags) {
    mpList = new HXTestModeWindowList(this, rows, columns);
    mpList->setOwned(true);
    mpList->setCursorEnabled(true);
    if (flags & kCursorToLast)
        mpList->setCursor(rows - 1);
    if (flags & kStartHidden)
        setFlags(false, false);
}

void HXTestModeSelectForm::setSubForm(s32 row, HXTestModeForm* form) {
    if (row >= 0 && static_cast<size_t>(row) < mSubForms.size())
        mSubForms[static_cast<size_t>(row)] = form;
}

void HXTestModeSelectForm::resetCursor() {
    mpList->setCursor((mFormFlags & kCursorToLast) ? mpList->rows() - 1 : 0);
}

s32 HXTestModeSelectForm::step(HXTestModeRoot& root, HXTestModeInput& input) {
    if (mActiveSubForm < 0) {
        setFlags(true, true);
        refreshTexts(root, input);
        const s32 answer = handleKeys(root, input, mpList->cursor());
        if (answer == 0)
            return 0;
        if (mActiveSubForm < 0)
            return answer;
    }
    HXTestModeForm* sub = mSubForms[static_cast<size_t>(mActiveSubForm)];
    const s32 result = sub->step(root, input);
    if (result != 0)
        subFormDone(root, input, mActiveSubForm, result);
    return 0;
}

s32 HXTestModeSelectForm::handleKeys(HXTestModeRoot& root, HXTestModeInput& input, s32 row) {
    const ToolkitSettings& settings = toolkitSettings();
    const u32 decideKeys = (mFormFlags & kDecideRepeats) ? input.repeated() : input.pressed();
    if (input.repeated() & settings.increaseMask)
        increase(root, input, row);
    else if (input.repeated() & settings.decreaseMask)
        decrease(root, input, row);
    if (decideKeys & settings.decideMask)
        return decide(root, input, row);
    if (input.pressed() & settings.cancelMask)
        return cancel(root, input);
    return 0;
}

s32 HXTestModeSelectForm::decide(HXTestModeRoot&, HXTestModeInput&, s32 row) {
    setFlags(false, false);
    if (row >= 0 && static_cast<size_t>(row) < mSubForms.size() &&
        mSubForms[static_cast<size_t>(row)] != nullptr) {
        mActiveSubForm = row;
        mSubForms[static_cast<size_t>(row)]->setFlags(true, true);
        return 0;
    }
    resetCursor();
    return 1;
}

s32 HXTestModeSelectForm::cancel(HXTestModeRoot&, HXTestModeInput&) {
    setFlags(false, false);
    resetCursor();
    return 1;
}

s32 HXTestModeSelectForm::subFormDone(HXTestModeRoot&, HXTestModeInput&, s32, s32) {
    if (mActiveSubForm >= 0)
        mSubForms[static_cast<size_t>(mActiveSubForm)]->setFlags(false, false);
    mActiveSubForm = -1;
    return 1;
}

namespace {

void labelsFor(s32 labelType, const char*& yes, const char*& no) {
    switch (labelType) {
    case 0:
        yes = "\x82\x78\x82\x64\x82\x72", no = "\x82\x6d\x82\x6e"; // full-width YES / NO
        return;
    case 1:
        yes = "\x82\xcd\x82\xa2", no = "\x82\xa2\x82\xa2\x82\xa6"; // hai / iie
        return;
    case 2:
        yes = "YES", no = "NO";
        return;
    case 3:
    case 4:
    case 5:
    case 6:
        yes = toolkitSettings().yesNoLabels[labelType - 3][0].c_str();
        no = toolkitSettings().yesNoLabels[labelType - 3][1].c_str();
        return;
    default:
        yes = no = "";
        return;
    }
}

} // namespace

HXTestModeForm_YesNo::HXTestModeForm_YesNo(HXTestModeRoot& root, const char* const* lines, s32 messageRows,
                                           s32 defaultChoice, s32 labelType)
    : HXTestModeForm(root.rootWindow()), mDefaultChoice(defaultChoice) {
    mpMessages = new HXTestModeWindowList(this, messageRows, 1);
    mpMessages->fillRows(0, messageRows, lines);
    mpMessages->setColumnsAlign(0, -1, 1);
    mpMessages->place(1, -0.4f);
    mpMessages->setOwned(true);

    mpChoices = new HXTestModeWindowList(this, 2, 1);
    const char* yes;
    const char* no;
    labelsFor(labelType, yes, no);
    mpChoices->setCell(0, 0, yes);
    mpChoices->setCell(1, 0, no);
    mpChoices->setColumnWidths(0, -1, -1.0f);
    mpChoices->setCursorEnabled(true);
    mpChoices->setCursor(defaultChoice);
    mpChoices->place(1, 0.0f);
    mpChoices->setOwned(true);
    mpChoices->setAllColours(1, 1, 1, 1);
    setFlags(false, false);
}

s32 HXTestModeForm_YesNo::step(HXTestModeRoot&, HXTestModeInput& input) {
    const ToolkitSettings& settings = toolkitSettings();
    s32 answer = 0;
    if (input.pressed() & settings.decideMask)
        answer = mpChoices->cursor() == 0 ? 2 : 1;
    else if (input.pressed() & settings.cancelMask)
        answer = 1;
    if (answer != 0)
        mpChoices->setCursor(mDefaultChoice);
    return answer;
}

HXTestModeForm_ProcYesNo::HXTestModeForm_ProcYesNo(HXTestModeRoot& root, const char* const* lines,
                                                   s32 messageRows, s32 statusRows, s32 defaultChoice,
                                                   s32 labelType)
    : HXTestModeForm_YesNo(root, lines, messageRows, defaultChoice, labelType) {
    // In the root window, not the form: the status stays on screen while the form is hidden.
    mpStatus = new HXTestModeWindowList(root.rootWindow(), statusRows, 1);
    mpStatus->setOwned(true);
    mpStatus->setFlags(false, false);
}

s32 HXTestModeForm_ProcYesNo::ask(HXTestModeRoot& root, HXTestModeInput& input) {
    mpStatus->setFlags(false, false);
    const s32 answer = HXTestModeForm_YesNo::step(root, input);
    if (answer == 1)
        return 1;
    if (answer == 2)
        mState = kProcessing;
    return 0;
}

s32 HXTestModeForm_ProcYesNo::showDone(HXTestModeRoot&, HXTestModeInput& input) {
    fillStatus(0, *mpStatus);
    return showResult(input, *mpStatus);
}

s32 HXTestModeForm_ProcYesNo::showFailed(HXTestModeRoot&, HXTestModeInput& input) {
    fillStatus(1, *mpStatus);
    return showResult(input, *mpStatus);
}

s32 HXTestModeForm_ProcYesNo::showResult(HXTestModeInput& input, HXTestModeWindowList& status) {
    status.setColumnWidths(0, -1, -1.0f);
    status.setFlags(true, true);
    status.place(1, 0.0f);
    if (input.pressed() & toolkitSettings().decideMask) {
        status.setFlags(false, false);
        mState = kAsking;
        return 2;
    }
    return 0;
}

s32 HXTestModeForm_ProcYesNo::step(HXTestModeRoot& root, HXTestModeInput& input) {
    s32 answer = 0;
    switch (mState) {
    case kAsking:
        answer = ask(root, input);
        if (answer != 0)
            return answer;
        break;
    case kDone:
        setFlags(false, false);
        return showDone(root, input);
    case kFailed:
        setFlags(false, false);
        return showFailed(root, input);
    default:
        break;
    }
    if (mState == kProcessing) {
        setFlags(false, false);
        fillStatus(2, *mpStatus);
        mpStatus->setColumnWidths(0, -1, -1.0f);
        mpStatus->setFlags(true, true);
        mpStatus->place(1, 0.0f);
        const s32 result = process(input);
        if (result == 1)
            mState = kFailed;
        else if (result == 2)
            mState = kDone;
    }
    return answer;
}

std::string HXTestModeSelectForm::describe() const {
    if (mActiveSubForm >= 0)
        return mSubForms[static_cast<size_t>(mActiveSubForm)]->describe();
    return std::string(screenName()) + " row " + std::to_string(mpList->cursor());
}

std::string HXTestModeForm_YesNo::describe() const {
    return std::string(screenName()) + " choice " + std::to_string(mpChoices->cursor());
}

std::string HXTestModeForm_ProcYesNo::describe() const {
    static const char* const kStates[] = {"asking", "processing", "done", "failed"};
    return HXTestModeForm_YesNo::describe() + " " + kStates[mState & 3];
}

} // namespace hx
