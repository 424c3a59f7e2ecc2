#include "tools/contactsheet/contact_sheet.h"

#include "port/window/canvas.h"

#include <algorithm>

namespace tools {

namespace {

void putSheetPixel(ContactSheet& sheet, u32 x, u32 y, u32 rgb) {
    u8* p = &sheet.rgba[(static_cast<size_t>(y) * sheet.width + x) * 4];
    p[0] = static_cast<u8>(rgb >> 16);
    p[1] = static_cast<u8>(rgb >> 8);
    p[2] = static_cast<u8>(rgb);
    p[3] = 0xFF;
}

// The picture fitted into the box at (boxX, boxY): each sheet pixel the mean of the picture's pixels
// under it (at least one, so a picture smaller than its box grows by repeating pixels), laid over
// the background by its alpha.
void drawSheetThumbnail(ContactSheet& sheet, const SheetPicture& picture, const SheetLayout& layout, u32 boxX,
                        u32 boxY) {
    // The smaller of the two scales, worked in whole numbers: width / height against the box's.
    const u64 wideBox = static_cast<u64>(layout.thumbWidth) * picture.height;
    const u64 widePicture = static_cast<u64>(picture.width) * layout.thumbHeight;
    u32 w = layout.thumbWidth, h = layout.thumbHeight;
    if (widePicture >= wideBox) // as wide as the box or wider: the width fills it
        h = static_cast<u32>(
            std::max<u64>(1, (static_cast<u64>(picture.height) * w + picture.width / 2) / picture.width));
    else
        w = static_cast<u32>(
            std::max<u64>(1, (static_cast<u64>(picture.width) * h + picture.height / 2) / picture.height));
    const u32 left = boxX + (layout.thumbWidth - w) / 2, top = boxY + (layout.thumbHeight - h) / 2;
    const u32 background[3] = {kSheetBackground >> 16 & 0xFF, kSheetBackground >> 8 & 0xFF,
                               kSheetBackground & 0xFF};
    for (u32 y = 0; y < h; ++y) {
        const u32 y0 = static_cast<u32>(static_cast<u64>(y) * picture.height / h);
        const u32 y1 = std::max(y0 + 1, static_cast<u32>(static_cast<u64>(y + 1) * picture.height / h));
        for (u32 x = 0; x < w; ++x) {
            const u32 x0 = static_cast<u32>(static_cast<u64>(x) * picture.width / w);
            const u32 x1 = std::max(x0 + 1, static_cast<u32>(static_cast<u64>(x + 1) * picture.width / w));
            u64 sum[4] = {};
            for (u32 sy = y0; sy < y1; ++sy)
                for (u32 sx = x0; sx < x1; ++sx) {
                    const u8* p = &picture.rgba[(static_cast<size_t>(sy) * picture.width + sx) * 4];
                    // Colours weighted by alpha, so a clear pixel adds no colour to its neighbours.
                    for (u32 c = 0; c < 3; ++c)
                        sum[c] += static_cast<u64>(p[c]) * p[3];
                    sum[3] += p[3];
                }
            const u64 count = static_cast<u64>(y1 - y0) * (x1 - x0);
            u32 rgb = 0;
            for (u32 c = 0; c < 3; ++c) {
                // mean(colour x alpha) / 255 + background x (1 - mean alpha), rounded.
                const u64 value =
                    (sum[c] + background[c] * (255 * count - sum[3]) + 255 * count / 2) / (255 * count);
                rgb = rgb << 8 | static_cast<u32>(std::min<u64>(value, 255));
            }
            putSheetPixel(sheet, left + x, top + y, rgb);
        }
    }
}

// The label under its box, cut at the box's right edge. A byte past ASCII, or a character the font
// has no glyph for, leaves its cell empty.
void drawSheetLabel(ContactSheet& sheet, const std::string& label, const port::CellFont& font,
                    const SheetLayout& layout, u32 boxX, u32 boxY) {
    const u64 textWidth = static_cast<u64>(label.size()) * 8;
    const u32 left =
        textWidth < layout.thumbWidth ? boxX + static_cast<u32>(layout.thumbWidth - textWidth) / 2 : boxX;
    const u32 right = boxX + layout.thumbWidth;
    const u32 top = boxY + layout.thumbHeight + kSheetLabelGap;
    for (size_t i = 0; i < label.size(); ++i) {
        const u64 cellX = left + static_cast<u64>(i) * 8;
        if (cellX >= right)
            break;
        const u8 byte = static_cast<u8>(label[i]);
        u16 rows[16] = {};
        if (byte >= 0x80 || !font.glyphRows(byte, rows))
            continue;
        for (u32 row = 0; row < 16; ++row)
            for (u32 column = 0; column < 8 && cellX + column < right; ++column)
                if (rows[row] & (0x8000u >> column))
                    putSheetPixel(sheet, static_cast<u32>(cellX + column), top + row, kSheetLabelColour);
    }
}

} // namespace

bool makeContactSheet(const std::vector<SheetPicture>& pictures, const SheetLayout& layout,
                      const port::CellFont& font, ContactSheet& sheet, std::string& error) {
    if (pictures.empty()) {
        error = "no pictures";
        return false;
    }
    if (layout.columns == 0 || layout.thumbWidth == 0 || layout.thumbHeight == 0) {
        error = "a layout needs a column and a box of at least one pixel";
        return false;
    }
    for (const SheetPicture& picture : pictures) {
        if (picture.width == 0 || picture.height == 0 ||
            picture.rgba.size() != static_cast<size_t>(picture.width) * picture.height * 4) {
            error = "the picture \"" + picture.label + "\" has no pixels or not as many as its size";
            return false;
        }
    }
    const u64 count = pictures.size();
    const u64 columns = std::min<u64>(layout.columns, count);
    const u64 rows = (count + columns - 1) / columns;
    const u64 cellWidth = static_cast<u64>(layout.thumbWidth) + layout.gap;
    const u64 cellHeight =
        static_cast<u64>(layout.thumbHeight) + kSheetLabelGap + kSheetLabelHeight + layout.gap;
    const u64 width = layout.gap + columns * cellWidth, height = layout.gap + rows * cellHeight;
    if (width > kSheetMaxSide || height > kSheetMaxSide) {
        error = "a sheet of " + std::to_string(width) + " x " + std::to_string(height) + " pixels is past " +
                std::to_string(kSheetMaxSide) + " a side";
        return false;
    }
    sheet.width = static_cast<u32>(width);
    sheet.height = static_cast<u32>(height);
    sheet.rgba.assign(static_cast<size_t>(width) * height * 4, 0);
    for (u32 y = 0; y < sheet.height; ++y)
        for (u32 x = 0; x < sheet.width; ++x)
            putSheetPixel(sheet, x, y, kSheetBackground);
    for (u64 i = 0; i < count; ++i) {
        const u32 boxX = static_cast<u32>(layout.gap + (i % columns) * cellWidth);
        const u32 boxY = static_cast<u32>(layout.gap + (i / columns) * cellHeight);
        drawSheetThumbnail(sheet, pictures[i], layout, boxX, boxY);
        drawSheetLabel(sheet, pictures[i].label, font, layout, boxX, boxY);
    }
    return true;
}

} // namespace tools
