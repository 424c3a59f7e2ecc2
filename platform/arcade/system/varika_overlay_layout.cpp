/*
 * Turns one frame of overlay fields into a flat list of quads, and holds the cell table and cell
 * labels that those quads refer to. layoutVarikaOverlay() builds a short-lived VarikaLayout whose
 * run() calls one drawing step after another; the steps append to a shared output vector, so call
 * order is output order. Text is made of pieces (cells, name strips, gaps), which line() measures
 * and then places around a centre. Sizes are written for the 1280-wide view and cut to two thirds
 * on a 640-wide one, while positions are worked out separately for each view. Message ids are cell
 * numbers, so the table, the labels and the switch statements must change together.
 */
#include "platform/arcade/system/varika_overlay_layout.h"

#include <algorithm>
#include <cstdio>

namespace {

// Slots of the player panel texts (cells 18-38 and 60): three columns of 168, rows of 24 from
// y 216, leaving the row at 312 to the points cells and cell 71.
constexpr VarikaCell varikaPanelSlot(u32 index) {
    // The rows step by 24 but jump from 288 to 336, which keeps y 312 free. Eight rows of three
    // columns allow indices 0 to 23; the table uses 0 to 21.
    constexpr u16 rows[8] = {216, 240, 264, 288, 336, 360, 384, 408};
    // Columns start 172 apart for a width of 168, so the third one ends at 344 + 168 = 512, the
    // texture's right edge. Slot 12, for example, is column 0 of row 4: x 0, y 336.
    return VarikaCell{static_cast<u16>(172 * (index % 3)), rows[index / 3], 168, 24};
}

// Cells are 14 wide on a pitch of 16, which leaves two pixels between neighbours. Digit 15 ends at
// 241 + 14 = 255, just before cell 39 at x 256.
constexpr VarikaCell varikaDigitCell(u32 digit) {
    return VarikaCell{static_cast<u16>(1 + 16 * digit), 0, 14, 24};
}

} // namespace

// Cells 0-3: badges; 4-8: centre notice; 9-17, 61, 71: notice line; 18-38, 60: player panels;
// 39-43: question; 44-59: digits; 62-68, 70: record and points lines; 69 unused.
const VarikaCell kVarikaCells[kVarikaCellCount] = {
    {384, 0, 32, 32},    {416, 0, 32, 32},    {448, 0, 24, 24},    {472, 0, 24, 24},    // 0-3
    {0, 24, 226, 24},                                                                   // 4
    {0, 48, 160, 24},    {160, 48, 160, 24},  {320, 48, 128, 24},  {448, 48, 64, 24},   // 5-8
    {0, 72, 512, 24},                                                                   // 9
    {0, 96, 256, 24},    {256, 96, 256, 24},                                            // 10, 11
    {0, 120, 128, 24},   {128, 120, 384, 24},                                           // 12, 13
    {0, 168, 512, 24},                                                                  // 14
    {0, 144, 256, 24},   {256, 144, 256, 24},                                           // 15, 16
    {0, 192, 320, 24},                                                                  // 17
    varikaPanelSlot(0),  varikaPanelSlot(1),  varikaPanelSlot(2),  varikaPanelSlot(3),  // 18-21
    varikaPanelSlot(4),  varikaPanelSlot(5),  varikaPanelSlot(6),  varikaPanelSlot(7),  // 22-25
    varikaPanelSlot(8),  varikaPanelSlot(9),  varikaPanelSlot(10), varikaPanelSlot(11), // 26-29
    varikaPanelSlot(12), varikaPanelSlot(13), varikaPanelSlot(14), varikaPanelSlot(15), // 30-33
    varikaPanelSlot(16), varikaPanelSlot(17), varikaPanelSlot(18), varikaPanelSlot(19), // 34-37
    varikaPanelSlot(20),                                                                // 38
    {256, 0, 36, 24},    {292, 0, 36, 24},                                              // 39, 40
    {328, 0, 16, 24},    {344, 0, 16, 24},    {360, 0, 16, 24},                         // 41-43
    varikaDigitCell(0),  varikaDigitCell(1),  varikaDigitCell(2),  varikaDigitCell(3),  // 44-47
    varikaDigitCell(4),  varikaDigitCell(5),  varikaDigitCell(6),  varikaDigitCell(7),  // 48-51
    varikaDigitCell(8),  varikaDigitCell(9),  varikaDigitCell(10), varikaDigitCell(11), // 52-55
    varikaDigitCell(12), varikaDigitCell(13), varikaDigitCell(14), varikaDigitCell(15), // 56-59
    varikaPanelSlot(21),                                                                // 60
    {320, 192, 192, 24},                                                                // 61
    {232, 24, 24, 24},   {256, 24, 24, 24},   {280, 24, 48, 24},   {329, 24, 8, 24},    // 62-65
    {338, 24, 24, 24},   {0, 312, 64, 24},    {64, 312, 32, 24},                        // 66-68
    {496, 0, 16, 24},                                                                   // 69
    {96, 312, 54, 24},                                                                  // 70
    {320, 312, 192, 24},                                                                // 71
};

// What each cell says. The lines of a panel or notice read on from one cell to the next (18, 19,
// 20, 60: "INSERT YOUR CARD / FOR YOUR RECORD / OR START TO PLAY / WITHOUT A CARD"); 12 leads the
// minutes of 13 and of 15 with 16; 5, 6, 7 lead the error code's digits and 8 follows them.
const char* const kVarikaCellLabels[kVarikaCellCount] = {
    "ON",                             // 0
    "OFF",                            // 1
    "ON",                             // 2
    "OFF",                            // 3
    "CARD SERVICE STARTING",          // 4
    "NETWORK ERROR",                  // 5
    "PLEASE CALL STAFF",              // 6
    "ERROR CODE",                     // 7
    "(HEX)",                          // 8
    "CARD SERVICE IS NOT READY",      // 9
    "CARD SERVICE MAINTENANCE",       // 10
    "BEGINS IN A FEW MINUTES",        // 11
    "ONLY",                           // 12
    "MINUTES UNTIL CARD MAINTENANCE", // 13
    "CARD SERVICE UNDER MAINTENANCE", // 14
    "MINUTES UNTIL THE CARD",         // 15
    "SERVICE CLOSES FOR TODAY",       // 16
    "CARD SERVICE IS CLOSED",         // 17
    "INSERT YOUR CARD",               // 18
    "FOR YOUR RECORD",                // 19
    "OR START TO PLAY",               // 20
    "READING CARD",                   // 21
    "CHECKING YOUR CARD",             // 22
    "CARD REISSUED",                  // 23
    "REISSUE FAILED",                 // 24
    "CARD SESSION ERROR",             // 25
    "PLAY WITHOUT CARD",              // 26
    "SERVICE OFFLINE",                // 27
    "CARD IS DISABLED",               // 28
    "USE YOUR NEW CARD",              // 29
    "SAVING CARD DATA",               // 30
    "CARD DATA SAVED",                // 31
    "SAVING FAILED",                  // 32
    "USE THIS CARD?",                 // 33
    "NEW CARD",                       // 34
    "REGISTER IT?",                   // 35
    "THIS CARD CAN BE",               // 36
    "REISSUED AS NEW",                // 37
    "REISSUE IT NOW?",                // 38
    "YES",                            // 39
    "NO",                             // 40
    "[",                              // 41
    "/",                              // 42
    "]",                              // 43
    "0",                              // 44
    "1",                              // 45
    "2",                              // 46
    "3",                              // 47
    "4",                              // 48
    "5",                              // 49
    "6",                              // 50
    "7",                              // 51
    "8",                              // 52
    "9",                              // 53
    "A",                              // 54
    "B",                              // 55
    "C",                              // 56
    "D",                              // 57
    "E",                              // 58
    "F",                              // 59
    "WITHOUT A CARD",                 // 60
    "YOUR CARD RESULT",               // 61
    "W",                              // 62
    "L",                              // 63
    "RATE",                           // 64
    ".",                              // 65
    "%",                              // 66
    "PT",                             // 67
    ">",                              // 68
    "-",                              // 69
    "POINT",                          // 70
    "UNTIL OPENING TIME",             // 71
};

// The digits lie in one row under the 312-pixel-high picture that countDown() draws from the same
// texture; 316 + 108 reaches the texture height of 424. The modulo keeps any input inside the row.
VarikaCell varikaCountDigitWide(u32 digit) {
    return VarikaCell{static_cast<u16>(84 * (digit % 10)), 316, 84, 108};
}

VarikaCell varikaCountDigit640(u32 digit) {
    // The digits sit to the right of the 640-wide picture in this texture. Seven fit in the first
    // row, as 960 + 52 = 1012 stays within 1024; 7, 8 and 9 reuse the first three x values in a
    // second row at y 64.
    constexpr u16 xs[10] = {644, 696, 750, 802, 854, 906, 960, 644, 696, 750};
    digit %= 10;
    return VarikaCell{xs[digit], static_cast<u16>(digit < 7 ? 0 : 64), 52, 64};
}

s32 varikaCountDownSeconds(s32 ms) {
    // A negative time means that no count-down runs, which has to stay distinct from 0, a value
    // that is drawn.
    if (ms < 0)
        return -1;
    // Rounding up keeps a 1 on screen until the time has run out: 1 to 1000 ms give 1, 1001 gives
    // 2, and only 0 gives 0. The cap of 99 fits the two digit places in countDown().
    return std::min((ms + 999) / 1000, 99);
}

namespace {

// Marks pieces and quads that take nothing from the cell table; VarikaQuad::cell has the same
// default.
constexpr s32 kNoCell = -1;

// One piece of a centred line: a cell, or a name strip of a given width.
struct VarikaPiece {
    // A set cell wins over the name fields in line(). A piece with neither a cell nor a name is a
    // blank that only moves the next piece along.
    s32 cell = kNoCell;
    s32 namePlayer = -1;
    // The space the piece takes in the line, in viewport pixels, already scaled for the view.
    s32 width = 0;
    // The used part of the name strip in texture pixels. At 0 nothing is drawn, but the piece
    // still takes its width.
    s32 nameSourceWidth = 0;
    u32 colour = kVarikaWhite;
};

// Lays out a single frame. The drawing steps pass their priority through mPriority and collect
// their quads in mOut.
class VarikaLayout {
public:
    // The width alone selects the small layout; any width other than 640 gets the wide one.
    VarikaLayout(const VarikaOverlayInputs& in, s32 viewWidth, s32 viewHeight)
        : mIn(in), mWidth(viewWidth), mHeight(viewHeight), mSmall(viewWidth == 640),
          mG(viewWidth == 640 ? 0 : (viewHeight - 720) / 2) {}

    std::vector<VarikaQuad> run();

private:
    // Integer division drops the remainder: 24 becomes 16 and 390 becomes 260, but 320 becomes
    // 213.
    s32 scaled(s32 v) const { return mSmall ? v * 2 / 3 : v; }
    // Cells 0-3 keep their texture size because each view has its own pair of badges, 32 pixels
    // for the wide one and 24 for the small one.
    s32 cellWidth(s32 cell) const {
        return cell < 4 ? kVarikaCells[cell].width : scaled(kVarikaCells[cell].width);
    }
    s32 cellHeight(s32 cell) const {
        return cell < 4 ? kVarikaCells[cell].height : scaled(kVarikaCells[cell].height);
    }

    void quad(u8 texture, s32 cell, VarikaCell src, s32 x, s32 y, s32 w, s32 h, u32 colour, s32 priority) {
        // The top byte of the colour is alpha, so a fully transparent quad is dropped here instead
        // of reaching the output.
        if ((colour >> 24) == 0)
            return;
        VarikaQuad q;
        q.texture = texture;
        q.cell = cell;
        q.srcX = src.x;
        q.srcY = src.y;
        q.srcWidth = src.width;
        q.srcHeight = src.height;
        q.x = x;
        q.y = y;
        q.width = w;
        q.height = h;
        q.colour = colour;
        q.priority = priority;
        mOut.push_back(q);
    }
    // Cells 0-3 by their top-left corner; the rest by their left edge and vertical centre.
    void cellAt(s32 cell, s32 x, s32 y, u32 colour = kVarikaWhite) {
        // The scaled height is needed first to turn a vertical centre into a top edge: a cell 24
        // high at y 100 covers 88 to 112.
        s32 h = cellHeight(cell);
        s32 top = cell < 4 ? y : y - h / 2;
        quad(kVarikaTextureCells, cell, kVarikaCells[cell], x, top, cellWidth(cell), h, colour, mPriority);
    }
    // The size is given in wide-view pixels and scaled here, but the centre must already be in
    // viewport pixels. The quad has no texture and carries a priority one above that of the text
    // drawn by the same step.
    void background(s32 centreX, s32 centreY, s32 w, s32 h) {
        w = scaled(w);
        h = scaled(h);
        quad(kVarikaTextureNone, kNoCell, VarikaCell{}, centreX - w / 2, centreY - h / 2, w, h,
             kVarikaPanelColour, mPriority + 1);
    }

    // Stores the scaled width, so that line() can add up pieces of different kinds without knowing
    // the view.
    VarikaPiece cellPiece(s32 cell, u32 colour = kVarikaWhite) const {
        VarikaPiece p;
        p.cell = cell;
        p.width = cellWidth(cell);
        p.colour = colour;
        return p;
    }
    // A blank as wide as the "." cell: 8 pixels, or 5 on the small view.
    VarikaPiece gapPiece() const {
        VarikaPiece p;
        p.width = cellWidth(65);
        return p;
    }
    // The player's name in a box of `box` pixels, the strip scaled by box / 320.
    VarikaPiece namePiece(s32 player, s32 box) const {
        VarikaPiece p;
        // The whole box counts as the piece's width, however short the name is, so the text after
        // it does not shift with the length of the name.
        p.namePlayer = player;
        p.width = scaled(box);
        // Clamped to the strip, since this width becomes the source rectangle that line() reads
        // from the name texture.
        p.nameSourceWidth = std::clamp(mIn.nameWidths[player], 0, static_cast<s32>(kVarikaStripWidth));
        return p;
    }
    // Digits of a number text, one cell a character.
    void addText(std::vector<VarikaPiece>& pieces, const char* text) const {
        // '0' is character 48 and the "0" cell is 44, hence the subtraction of 4; '9' (57) lands
        // on cell 53. Characters other than digits and '.' add no piece.
        for (const char* c = text; *c; ++c) {
            if (*c >= '0' && *c <= '9')
                pieces.push_back(cellPiece(*c - 4));
            else if (*c == '.')
                pieces.push_back(cellPiece(65));
        }
    }
    void addNumber(std::vector<VarikaPiece>& pieces, s64 value) const {
        // The longest 64-bit value takes 20 characters with its sign, so 24 leaves room for the
        // terminator.
        char text[24];
        std::snprintf(text, sizeof(text), "%lld", static_cast<long long>(value));
        addText(pieces, text);
    }
    // Works in two passes, because the left edge is known only once all the widths are summed. The
    // y is the vertical centre of the line.
    void line(const std::vector<VarikaPiece>& pieces, s32 centreX, s32 y) {
        s32 total = 0;
        for (const VarikaPiece& p : pieces)
            total += p.width;
        s32 x = centreX - total / 2;
        for (const VarikaPiece& p : pieces) {
            if (p.cell != kNoCell) {
                cellAt(p.cell, x, y, p.colour);
            } else if (p.namePlayer >= 0 && p.nameSourceWidth > 0) {
                // The name keeps its proportion to the box: 160 used pixels in a box of 278 are
                // drawn 160 * 278 / 320 = 139 wide, from the left edge of the box. The height
                // follows the view scale alone.
                s32 w = p.nameSourceWidth * p.width / static_cast<s32>(kVarikaStripWidth);
                s32 h = scaled(static_cast<s32>(kVarikaStripHeight));
                // Relies on the two name textures having consecutive enum values, so that player 0
                // gives 4 and player 1 gives 5.
                quad(static_cast<u8>(kVarikaTextureName0 + p.namePlayer), kNoCell,
                     VarikaCell{0, 0, static_cast<u16>(p.nameSourceWidth), kVarikaStripHeight}, x, y - h / 2,
                     w, h, kVarikaWhite, mPriority);
            }
            // Advances by the full piece width even if nothing was drawn, which is what makes gaps
            // and empty names work.
            x += p.width;
        }
    }

    void countDown();
    void badge();
    void noticeLine();
    void playerPanel(s32 player, s32 id);
    void centreNotice();

    // A reference, not a copy: the inputs must outlive this object.
    const VarikaOverlayInputs& mIn;
    s32 mWidth;
    s32 mHeight;
    bool mSmall;
    // Half the height beyond 720 lines, 24 for a 768-line view and 0 on the small one. It moves
    // positions from the viewport edge to the edge of a centred 720-line picture.
    s32 mG;
    // cellAt(), background() and line() read this, so a step has to set it before it draws;
    // otherwise it inherits the value of the step before.
    s32 mPriority = 0;
    std::vector<VarikaQuad> mOut;
};

// Uses its own textures and passes its priority directly, so it depends on neither the cell
// texture nor mPriority.
void VarikaLayout::countDown() {
    s32 seconds = varikaCountDownSeconds(mIn.countDownMs);
    if (seconds < 0)
        return;
    s32 tens = seconds / 10;
    s32 units = seconds % 10;
    if (!mSmall) {
        // Fixed coordinates that centre the picture vertically on a 768-line view: (768 - 312) / 2
        // = 228. They do not follow mHeight.
        quad(kVarikaTextureCountWide, kNoCell, VarikaCell{0, 0, 1280, 312}, 0, 228, 1280, 312, kVarikaWhite,
             0);
        // A leading zero is left out and the units digit keeps its place: 42 draws a 4 at x 264
        // and a 2 at x 339, while 7 draws only the digit at x 339.
        if (tens)
            quad(kVarikaTextureCountWide, kNoCell, varikaCountDigitWide(tens), 264, 303, 84, 108,
                 kVarikaWhite, 0);
        quad(kVarikaTextureCountWide, kNoCell, varikaCountDigitWide(units), 339, 303, 84, 108, kVarikaWhite,
             0);
    } else {
        // The same arrangement for 480 lines: (480 - 200) / 2 = 140.
        quad(kVarikaTextureCount640, kNoCell, VarikaCell{0, 0, 640, 200}, 0, 140, 640, 200, kVarikaWhite, 0);
        if (tens)
            quad(kVarikaTextureCount640, kNoCell, varikaCountDigit640(tens), 101, 189, 52, 64, kVarikaWhite,
                 0);
        quad(kVarikaTextureCount640, kNoCell, varikaCountDigit640(units), 147, 189, 52, 64, kVarikaWhite, 0);
    }
}

void VarikaLayout::badge() {
    mPriority = 0;
    s32 state = mIn.serviceState;
    // Only 1 and 2 have a badge; state 0, which collectOverlay() sets while the service starts,
    // shows none.
    if (state != 1 && state != 2)
        return;
    // States 1 and 2 map to cells 0 and 1 here, and to cells 2 and 3 on the small view. The point
    // (160, mG) is the top-left corner of a 960 x 720 picture centred in a 1280-wide view.
    if (!mSmall)
        cellAt(state - 1, 160, mG);
    else
        cellAt(state + 1, 0, 0);
}

void VarikaLayout::noticeLine() {
    mPriority = 5;
    s32 id = mIn.constInformation;
    // Clamped so that the minutes never take more than two digit cells.
    s32 n = std::clamp(mIn.constInformationOption, 0, 99);
    std::vector<VarikaPiece> pieces;
    switch (id) {
    case 9:
    case 14:
        pieces.push_back(cellPiece(id));
        break;
    case 10:
        pieces = {cellPiece(10), cellPiece(11)};
        break;
    // Reads "ONLY n MINUTES UNTIL CARD MAINTENANCE"; case 15 follows the same pattern with a
    // closing text split over two cells.
    case 13:
        pieces.push_back(cellPiece(12));
        addNumber(pieces, n);
        pieces.push_back(cellPiece(13));
        break;
    case 15:
        pieces.push_back(cellPiece(12));
        addNumber(pieces, n);
        pieces.push_back(cellPiece(15));
        pieces.push_back(cellPiece(16));
        break;
    case 17:
        pieces = {cellPiece(17), cellPiece(71)};
        break;
    // The card result line sits higher than the other notices, at y 639 on a 1280 x 768 view, so
    // it places itself and returns before the common position is used.
    case 61: {
        s32 y = mSmall ? mHeight - 70 : mHeight - mG - 105;
        line({cellPiece(61)}, mWidth / 2, y);
        return;
    }
    default:
        return;
    }
    // This is the unscaled height of 24. Half the drawn height is therefore h / 2 = 12 on the wide
    // view and h / 3 = 8 on the small one, where the cell is drawn 16 high. Both results put the
    // line flush with the bottom of the picture: 720 to 744 on a 768-line view, 464 to 480 on a
    // 480-line one.
    s32 h = kVarikaCells[pieces.front().cell].height;
    s32 y = mSmall ? mHeight - h / 3 : mHeight - h / 2 - mG;
    line(pieces, mWidth / 2, y);
}

// The id is either a message cell or one of the layouts 62 and 68, which compose a line from other
// cells and do not show the label of their own number. It indexes the cell table, so the caller
// must keep it in range.
void VarikaLayout::playerPanel(s32 p, s32 id) {
    mPriority = 5;
    // The centre of the player's half of the picture: 160 and 480 on the small view, 400 and 880
    // on the wide one.
    s32 cx = mSmall ? 160 + 320 * p : 400 + 480 * p;
    s32 top = mSmall ? mHeight / 2 - 32 : mHeight / 2 - 48;
    s32 h = cellHeight(id);
    auto at = [&](s32 cell, s32 y) { line({cellPiece(cell)}, cx, y); };

    // Messages that appear as a single line at the bottom, without a panel or a timer, at the same
    // height as the notice line.
    if ((id >= 30 && id <= 32) || id == 61 || id == 62) {
        s32 bottom = mSmall ? mHeight - 8 : mHeight - mG - 12;
        if (id == 62) {
            std::vector<VarikaPiece> pieces = {namePiece(p, 278), gapPiece(), cellPiece(70)};
            addNumber(pieces, mIn.playerPoint[p]);
            line(pieces, cx, bottom);
        } else {
            at(id, bottom);
        }
        return;
    }
    // The panel run() asks for once play is over: the name, and below it the points before and
    // after, as in "POINT 1000 > 1080 PT". It has its own top and centres, which replace the ones
    // set above.
    if (id == 68) {
        top = mSmall ? 314 : mG + 471;
        cx = mSmall ? (p == 0 ? 180 : 460) : (p == 0 ? 430 : 850);
        background(cx, top + h / 2, 352, 72);
        line({namePiece(p, 320)}, cx, top);
        std::vector<VarikaPiece> results = {cellPiece(70)};
        addNumber(results, mIn.playerPointOld[p]);
        results.push_back(cellPiece(68));
        addNumber(results, mIn.playerPoint[p]);
        results.push_back(cellPiece(67));
        line(results, cx, top + h);
        return;
    }

    // The panel is seven lines high (168 = 7 * 24) and centred on top + 2 * h, so it reaches from
    // one and a half lines above top to five and a half below it.
    background(cx, top + 2 * h, 390, 168);
    // Line centres in steps of half a line. The panel's centre is d, so a single message goes
    // there and a pair can sit on either side of it at c and e.
    const s32 a = top + h / 2, b = top + h, c = top + 3 * h / 2, d = top + 2 * h, e = top + 5 * h / 2,
              f = top + 3 * h;
    // Draws "[YES/NO]" with the chosen answer in orange. Cursor 0 is YES and 1 is NO; any other
    // value leaves both white.
    auto question = [&](s32 y) {
        s32 cursor = mIn.playerCursor[p];
        line({cellPiece(41), cellPiece(39, cursor == 0 ? kVarikaOrange : kVarikaWhite), cellPiece(42),
              cellPiece(40, cursor == 1 ? kVarikaOrange : kVarikaWhite), cellPiece(43)},
             cx, y);
    };
    switch (id) {
    case 18:
        at(18, a), at(19, c), at(20, d), at(60, f);
        break;
    case 21:
        at(21, b), at(20, d), at(60, f);
        break;
    case 27:
        at(27, c), at(26, e);
        break;
    case 33: {
        line({namePiece(p, 320)}, cx, top - h + 8);
        u32 wins = mIn.playerWinCount[p];
        u32 losses = mIn.playerLoseCount[p];
        std::vector<VarikaPiece> record;
        addNumber(record, wins);
        record.push_back(cellPiece(62));
        addNumber(record, losses);
        record.push_back(cellPiece(63));
        record.push_back(gapPiece());
        record.push_back(cellPiece(64));
        // The test for zero avoids a division by zero for a card without games, which shows 0.0.
        // With 3 wins and 1 loss the text is "75.0", drawn with cells 51, 49, 65 and 44.
        f32 rate = wins + losses ? static_cast<f32>(wins) / static_cast<f32>(wins + losses) * 100.0f : 0.0f;
        char text[32];
        std::snprintf(text, sizeof(text), "%2.1f", static_cast<double>(rate));
        addText(record, text);
        record.push_back(cellPiece(66));
        line(record, cx, a);
        std::vector<VarikaPiece> points = {cellPiece(70)};
        addNumber(points, mIn.playerPoint[p]);
        points.push_back(cellPiece(67));
        line(points, cx, c);
        at(33, e);
        question(a + 3 * h);
        break;
    }
    case 34:
        at(34, b), at(35, d);
        question(top + 3 * h);
        break;
    case 36:
        at(36, a), at(37, c), at(38, e);
        question(a + 3 * h);
        break;
    // The remaining messages from 18 to 38 are a single line in the centre. Any other id that gets
    // this far adds no text to the panel.
    default:
        if (id >= 18 && id <= 38)
            at(id, d);
        break;
    }
    // A time of 0 is still drawn; only a negative one means that there is no timer.
    if (mIn.playerTime[p] >= 0) {
        std::vector<VarikaPiece> seconds;
        addNumber(seconds, std::clamp(mIn.playerTime[p], 0, 99));
        s32 total = 0;
        for (const VarikaPiece& piece : seconds)
            total += piece.width;
        // line() centres its text, so the centre is moved left by half the width to keep the right
        // edge fixed. With a right edge of 587, "9" covers 573 to 587 and "12" covers 559 to 587.
        s32 right = cx + scaled(390) / 2 - 8;
        line(seconds, right - total / 2, top + 5 * h);
    }
}

void VarikaLayout::centreNotice() {
    mPriority = 1;
    s32 id = mIn.centerInformation;
    if (id == 0)
        return;
    // Drawn for any id other than 0, before the text is chosen. On the small view the size becomes
    // 640 x 450.
    background(mWidth / 2, mHeight / 2, 960, 675);
    if (id == 4) {
        line({cellPiece(4)}, mWidth / 2, mHeight / 2);
    } else if (id == 5) {
        std::vector<VarikaPiece> pieces = {cellPiece(5), cellPiece(6), cellPiece(7)};
        // Made unsigned so that the shifts bring in zeros. The loop gives eight hex digits,
        // highest first: 0x1A draws cell 44 six times, then 45 and 54. This needs cells 44-59 to
        // stay in hex order.
        u32 code = static_cast<u32>(mIn.centerInformationOption);
        for (s32 shift = 28; shift >= 0; shift -= 4)
            pieces.push_back(cellPiece(44 + static_cast<s32>((code >> shift) & 0xF)));
        pieces.push_back(cellPiece(8));
        line(pieces, mWidth / 2, mHeight / 2);
    }
}

std::vector<VarikaQuad> VarikaLayout::run() {
    countDown();
    // The steps after this point need the cell texture. Without it only the count-down is
    // returned. The move is explicit because a returned member is otherwise copied; it leaves mOut
    // spent, so run() is good for one call.
    if (!mIn.cellsLoaded)
        return std::move(mOut);
    badge();
    noticeLine();
    for (s32 p = 0; p < 2; ++p) {
        // A pending question takes the place of the player's ordinary message.
        s32 id = mIn.playerAskInformation[p] ? mIn.playerAskInformation[p] : mIn.playerInformation[p];
        // 0 means no message, and the upper bound protects the cell table lookup in playerPanel().
        if (id > 0 && id < static_cast<s32>(kVarikaCellCount))
            playerPanel(p, id);
    }
    centreNotice();
    // The points panels come last, after the centre notice, and a player without a name strip gets
    // none.
    if (mIn.playOver == 2) {
        for (s32 p = 0; p < 2; ++p)
            if (mIn.nameWidths[p] > 0)
                playerPanel(p, 68);
    }
    return std::move(mOut);
}

} // namespace

// The layout object lives only for this expression, so its reference to the inputs cannot outlast
// them.
std::vector<VarikaQuad> layoutVarikaOverlay(const VarikaOverlayInputs& in, s32 viewWidth, s32 viewHeight) {
    return VarikaLayout(in, viewWidth, viewHeight).run();
}
