#include "operator/hx_toolkit.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace hx {
namespace {

constexpr size_t kCellTextLimit = 255;

// The root of the tree: draws nothing.
class CRootWindow final : public HXTestModeWindow {
public:
    CRootWindow() : HXTestModeWindow(nullptr) {}
    void draw(HXTestModeRoot&) override {}
};

class NoKeysInput final : public HXTestModeInput {
public:
    u32 read() override { return 0; }
};

std::string cutText(const char* text) {
    if (text == nullptr)
        return {};
    return std::string(text, strnlen(text, kCellTextLimit));
}

} // namespace

ToolkitSettings& toolkitSettings() {
    static ToolkitSettings settings;
    return settings;
}

HXTestModeWindow::HXTestModeWindow(HXTestModeWindow* parent) : mpParent(parent) {
    if (parent != nullptr)
        parent->mChildren.push_back(this);
}

HXTestModeWindow::~HXTestModeWindow() {
    std::vector<HXTestModeWindow*> children;
    children.swap(mChildren);
    for (HXTestModeWindow* child : children) {
        child->mpParent = nullptr;
        if (child->mFlags & kOwned)
            delete child;
        else if (toolkitSettings().childReleaseHook != nullptr)
            toolkitSettings().childReleaseHook(child);
    }
    if (mpParent != nullptr) {
        auto& siblings = mpParent->mChildren;
        siblings.erase(std::remove(siblings.begin(), siblings.end(), this), siblings.end());
    }
}

void HXTestModeWindow::setFlags(bool active, bool visible) {
    const bool wasActive = isActive();
    mFlags = (mFlags & kOwned) | (active ? kActive : 0u) | (visible ? kVisible : 0u);
    if (active && !wasActive)
        onActivate();
}

void HXTestModeWindow::setRect(f32 x1, f32 y1, f32 x2, f32 y2) {
    mX1 = x1, mY1 = y1, mX2 = x2, mY2 = y2;
}

void HXTestModeWindow::setOwned(bool owned) {
    mFlags = owned ? (mFlags | kOwned) : (mFlags & ~kOwned);
}

void HXTestModeWindow::updateTree(HXTestModeRoot& root) {
    if (!isActive())
        return;
    update(root);
    mUpdated = true;
    // A child may open or close windows while it updates: walk a copy.
    const std::vector<HXTestModeWindow*> children = mChildren;
    for (HXTestModeWindow* child : children)
        child->updateTree(root);
}

void HXTestModeWindow::drawTree(HXTestModeRoot& root) {
    if (!mUpdated)
        return;
    mUpdated = false;
    if (!isVisible())
        return;
    draw(root);
    for (HXTestModeWindow* child : mChildren)
        child->drawTree(root);
}

HXTestModeRoot::HXTestModeRoot() : mpRootWindow(new CRootWindow) {}

HXTestModeRoot::~HXTestModeRoot() {
    delete mpRootWindow;
}

HXTestModeInput& HXTestModeRoot::input() const {
    static NoKeysInput noKeys;
    return mpInput != nullptr ? *mpInput : noKeys;
}

s32 HXTestModeRoot::step() {
    mFrameFlag ^= 1;
    if (mpText != nullptr)
        mpText->update(mFrameFlag);
    if (mpSprite != nullptr)
        mpSprite->update(mFrameFlag);
    if (mpInput != nullptr)
        mpInput->update(mFrameFlag);
    if (mpBGM != nullptr)
        mpBGM->update(mFrameFlag);
    mpRootWindow->updateTree(*this);
    if (mpMainForm == nullptr)
        return 1;
    return mpMainForm->step(*this, input());
}

void HXTestModeRoot::draw() {
    mpRootWindow->drawTree(*this);
}

void HXTestModeWindowText::setText(const char* text) {
    mText = cutText(text);
}

void HXTestModeWindowText::draw(HXTestModeRoot& root) {
    if (root.text() == nullptr)
        return;
    TextRequest request;
    request.x1 = mX1, request.y1 = mY1, request.x2 = mX2, request.y2 = mY2;
    request.r = mColour.r, request.g = mColour.g, request.b = mColour.b, request.a = mColour.a;
    request.text = mText.c_str();
    request.align = mAlign;
    request.charWidth = mCharWidth < 0 ? toolkitSettings().defaultCharWidth : mCharWidth;
    request.lineHeight = mLineHeight < 0 ? toolkitSettings().defaultLineHeight : mLineHeight;
    root.text()->process(request);
}

HXTestModeWindowList::HXTestModeWindowList(HXTestModeWindow* parent, s32 rows, s32 columns)
    : HXTestModeWindow(parent), mRows(std::max(rows, 0)), mColumns(std::max(columns, 0)),
      mCells(static_cast<size_t>(mRows) * static_cast<size_t>(mColumns)),
      mColumnInfo(static_cast<size_t>(mColumns)), mRowEnabled(static_cast<size_t>(mRows), true) {}

HXTestModeWindowList::Cell* HXTestModeWindowList::cellAt(s32 row, s32 column) {
    if (row < 0 || row >= mRows || column < 0 || column >= mColumns)
        return nullptr;
    return &mCells[static_cast<size_t>(row) * static_cast<size_t>(mColumns) + static_cast<size_t>(column)];
}

const HXTestModeWindowList::Cell* HXTestModeWindowList::cellAt(s32 row, s32 column) const {
    return const_cast<HXTestModeWindowList*>(this)->cellAt(row, column);
}

void HXTestModeWindowList::setCell(s32 row, s32 column, const char* text) {
    if (Cell* c = cellAt(row, column))
        c->text = cutText(text);
}

void HXTestModeWindowList::formatCell(s32 row, s32 column, const char* format, ...) {
    char buffer[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    setCell(row, column, buffer);
}

const char* HXTestModeWindowList::cell(s32 row, s32 column) const {
    const Cell* c = cellAt(row, column);
    return c != nullptr ? c->text.c_str() : "";
}

Colour HXTestModeWindowList::cellColour(s32 row, s32 column) const {
    const Cell* c = cellAt(row, column);
    return c != nullptr ? c->colour : Colour{};
}

void HXTestModeWindowList::fillRows(s32 firstRow, s32 count, const char* const* texts) {
    if (texts == nullptr)
        return;
    size_t next = 0;
    for (s32 row = std::max(firstRow, 0); row < firstRow + count && row < mRows; ++row)
        for (s32 column = 0; column < mColumns; ++column)
            setCell(row, column, texts[next++]);
}

void HXTestModeWindowList::setCellColour(s32 row, s32 column, const Colour& colour) {
    if (Cell* c = cellAt(row, column)) {
        c->colour = colour;
        c->defaultColour = false;
    }
}

void HXTestModeWindowList::setAllColours(f32 r, f32 g, f32 b, f32 a) {
    for (Cell& c : mCells) {
        c.colour = {r, g, b, a};
        c.defaultColour = false;
    }
}

f32 HXTestModeWindowList::charWidth() const {
    return mCharWidth < 0 ? toolkitSettings().defaultCharWidth : mCharWidth;
}

f32 HXTestModeWindowList::lineHeight() const {
    return mLineHeight < 0 ? toolkitSettings().defaultLineHeight : mLineHeight;
}

void HXTestModeWindowList::setColumnWidth(s32 column, f32 width) {
    if (column < 0 || column >= mColumns)
        return;
    if (width < 0) {
        size_t longest = 0;
        for (s32 row = 0; row < mRows; ++row)
            longest = std::max(longest, cellAt(row, column)->text.size());
        width = charWidth() * static_cast<f32>(longest) * 0.5f;
    }
    mColumnInfo[static_cast<size_t>(column)].width = width;
}

void HXTestModeWindowList::setColumnWidths(s32 first, s32 count, f32 width) {
    const s32 last = count < 1 ? mColumns : std::min(mColumns, first + count);
    for (s32 column = std::max(first, 0); column < last; ++column)
        setColumnWidth(column, width);
}

void HXTestModeWindowList::setColumnGaps(s32 first, s32 count, f32 gap) {
    const s32 last = count < 0 ? mColumns : std::min(mColumns, first + count);
    for (s32 column = std::max(first, 0); column < last; ++column)
        mColumnInfo[static_cast<size_t>(column)].gap = gap;
}

void HXTestModeWindowList::setColumnAlign(s32 column, s32 align) {
    if (column >= 0 && column < mColumns)
        mColumnInfo[static_cast<size_t>(column)].align = align;
}

void HXTestModeWindowList::setColumnsAlign(s32 first, s32 count, s32 align) {
    const s32 last = count < 0 ? mColumns : std::min(mColumns, first + count);
    for (s32 column = std::max(first, 0); column < last; ++column)
        setColumnAlign(column, align);
}

void HXTestModeWindowList::setRowEnabled(s32 row, bool enabled) {
    if (row >= 0 && row < mRows)
        mRowEnabled[static_cast<size_t>(row)] = enabled;
}

bool HXTestModeWindowList::rowEnabled(s32 row) const {
    return row >= 0 && row < mRows && mRowEnabled[static_cast<size_t>(row)];
}

void HXTestModeWindowList::setCursor(s32 row) {
    if (mRows == 0)
        return;
    mCursor = row < 0 || row >= mRows ? mRows - 1 : row;
}

f32 HXTestModeWindowList::totalWidth() const {
    f32 total = 0;
    for (const Column& c : mColumnInfo)
        total += c.width + c.gap;
    return total;
}

void HXTestModeWindowList::place(s32 mode, f32 y) {
    const f32 w = totalWidth();
    const f32 c = mCursorOn ? charWidth() + 0.01f : 0.0f;
    switch (mode) {
    case 0:
        setRect(0, y, w, 1);
        break;
    case 1:
        setRect(-w / 2 - c, y, w / 2, 1);
        break;
    case 2:
        setRect(1 - w - c, y, 1, 1);
        break;
    default:
        break;
    }
}

void HXTestModeWindowList::layout(s32 mode, f32 y, f32 firstGap) {
    setColumnWidths(0, -1, -1.0f);
    if (mColumns > 0)
        mColumnInfo[0].gap = firstGap;
    place(mode, y);
}

void HXTestModeWindowList::moveCursor(s32 direction) {
    if (mRows == 0 || mColumns == 0)
        return;
    const s32 start = mCursor;
    s32 row = mCursor;
    do {
        row += direction;
        if (row < 0)
            row = mRows - 1;
        else if (row >= mRows)
            row = 0;
        if (!cellAt(row, 0)->text.empty() && mRowEnabled[static_cast<size_t>(row)]) {
            mCursor = row;
            return;
        }
    } while (row != start);
}

void HXTestModeWindowList::update(HXTestModeRoot& root) {
    if (!mCursorOn)
        return;
    const u32 keys = root.input().repeated();
    if (keys & toolkitSettings().previousMask)
        moveCursor(-1);
    else if (keys & toolkitSettings().nextMask)
        moveCursor(1);
}

void HXTestModeWindowList::draw(HXTestModeRoot& root) {
    HXTestModeRenderText* text = root.text();
    if (text == nullptr)
        return;
    const f32 cw = charWidth(), lh = lineHeight();
    const f32 pitch = lh + mRowGap;
    f32 y = mY1;
    f32 x0 = mX1;
    if (mCursorOn) {
        TextRequest arrow;
        arrow.x1 = mX1, arrow.y1 = mY1 + static_cast<f32>(mCursor) * pitch, arrow.x2 = mX1 + cw, arrow.y2 = 1;
        arrow.text = "\x81\xa8"; // the right arrow
        arrow.charWidth = cw, arrow.lineHeight = lh;
        text->process(arrow);
        x0 = mX1 + cw + 0.01f;
    }
    const ToolkitSettings& settings = toolkitSettings();
    for (s32 row = 0; row < mRows; ++row) {
        f32 x = x0;
        for (s32 column = 0; column < mColumns; ++column) {
            const Cell& c = *cellAt(row, column);
            const Column& info = mColumnInfo[static_cast<size_t>(column)];
            Colour colour = c.colour;
            if (mCursorOn && column == 0) {
                if (row == mCursor) {
                    colour = settings.cursorColour;
                } else if (c.defaultColour) {
                    colour = settings.menuColour;
                    if (!mRowEnabled[static_cast<size_t>(row)])
                        colour.r *= 0.5f, colour.g *= 0.5f, colour.b *= 0.5f;
                }
            }
            if (!c.text.empty()) {
                TextRequest request;
                request.x1 = x, request.y1 = y, request.x2 = x + info.width, request.y2 = 1;
                request.r = colour.r, request.g = colour.g, request.b = colour.b, request.a = colour.a;
                request.text = c.text.c_str();
                request.align = info.align;
                request.charWidth = cw, request.lineHeight = lh;
                text->process(request);
            }
            x += info.width + info.gap;
        }
        y += pitch;
    }
}

} // namespace hx
