// contactsheet: many PNG pictures scaled down into one grid, each labelled with its file's name
// (without ".png"): `contactsheet [--columns N] [--thumb WxH] OUT.png PICTURE.png...`.
// A bad command line ends it with code 2, a picture it cannot read or a sheet it cannot write with
// code 1; nothing is written then.

#include "port/gpu/png_file.h"
#include "port/window/canvas.h"
#include "tools/common/text_fields.h"
#include "tools/contactsheet/contact_sheet.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

// These three limits bind the command line only: makeContactSheet itself refuses just zeros and a
// sheet past kSheetMaxSide.
constexpr u32 kMaxColumns = 64;
// A label character is 8 pixels wide, so the narrowest box still shows one whole.
constexpr u32 kMinThumbSide = 8;
constexpr u32 kMaxThumbSide = 1024;

const char* contactSheetUsage() {
    return "usage: contactsheet [--columns N] [--thumb WxH] OUT.png PICTURE.png...";
}

// Splits at the first 'x': "160x120" gives 160 and 120, while "8x8x8" fails because "8x8" is left
// as the height. A capital 'X' or an empty side fails too. The outputs change only on success.
bool parseThumb(const std::string& text, u32& width, u32& height) {
    const size_t cross = text.find('x');
    if (cross == std::string::npos)
        return false;
    u32 w = 0, h = 0;
    if (!tools::parseNumber(text.substr(0, cross).c_str(), w) ||
        !tools::parseNumber(text.substr(cross + 1).c_str(), h))
        return false;
    if (w < kMinThumbSide || w > kMaxThumbSide || h < kMinThumbSide || h > kMaxThumbSide)
        return false;
    width = w;
    height = h;
    return true;
}

// The PNG files name the file in most of their errors, not in all.
std::string aboutFile(const std::string& path, const std::string& error) {
    // Adds the path only when the message does not already start with it, so it is not printed
    // twice.
    return error.rfind(path, 0) == 0 ? error : path + ": " + error;
}

// Returns the exit code for a bad command line, so main can return its result directly.
int refuse(const std::string& reason) {
    std::fprintf(stderr, "contactsheet: %s\n%s\n", reason.c_str(), contactSheetUsage());
    return 2;
}

} // namespace

// Parses all arguments first, then loads every picture into memory, opens the font, builds the
// sheet and writes it last, so a failure before the write leaves OUT untouched.
int main(int argc, char** argv) {
    tools::SheetLayout layout;
    std::vector<std::string> files;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--help" || argument == "-h") {
            std::printf("%s\n"
                        "Scales every PICTURE into one grid in OUT, each labelled with its file's name.\n"
                        "  --columns N  pictures a row, 1 to %u (default: 8, or fewer pictures)\n"
                        "  --thumb WxH  the box each picture is fitted into, each side %u to %u (default "
                        "160x120)\n",
                        contactSheetUsage(), kMaxColumns, kMinThumbSide, kMaxThumbSide);
            return 0;
        }
        if (argument == "--columns" || argument == "--thumb") {
            if (i + 1 >= argc)
                return refuse(argument + " needs a value");
            // Taking the value here moves past it, so "--columns -5" is refused as a bad number
            // and not as an unknown argument.
            const std::string value = argv[++i];
            if (argument == "--columns") {
                if (!tools::parseNumber(value.c_str(), layout.columns) || layout.columns == 0 ||
                    layout.columns > kMaxColumns)
                    return refuse("bad --columns \"" + value + "\": a whole number from 1 to " +
                                  std::to_string(kMaxColumns));
            } else if (!parseThumb(value, layout.thumbWidth, layout.thumbHeight)) {
                return refuse("bad --thumb \"" + value + "\": WxH, each side a whole number from " +
                              std::to_string(kMinThumbSide) + " to " + std::to_string(kMaxThumbSide));
            }
            continue;
        }
        // A lone "-" passes as a file name. Options may stand before, between or after the names.
        if (argument.size() > 1 && argument[0] == '-')
            return refuse("unknown argument \"" + argument + "\"");
        files.push_back(argument);
    }
    // The first name is the output and the rest are pictures, in the order of their cells.
    if (files.size() < 2)
        return refuse("an output file and at least one picture");

    std::vector<tools::SheetPicture> pictures;
    for (size_t i = 1; i < files.size(); ++i) {
        tools::SheetPicture picture;
        // Drops the directory and the last extension only: "shots/a.b.png" is labelled "a.b".
        picture.label = std::filesystem::path(files[i]).stem().string();
        std::string error;
        if (!port::gpu::readRgbaPng(files[i], picture.width, picture.height, picture.rgba, error)) {
            std::fprintf(stderr, "contactsheet: %s\n", aboutFile(files[i], error).c_str());
            return 1;
        }
        pictures.push_back(std::move(picture));
    }
    std::string error;
    const std::string fontPath = port::defaultCellFontPath();
    const std::shared_ptr<const port::CellFont> font = port::openCellFont(fontPath, error);
    if (font == nullptr) {
        std::fprintf(stderr, "contactsheet: the label font %s: %s\n", fontPath.c_str(), error.c_str());
        return 1;
    }
    tools::ContactSheet sheet;
    // Options within their own limits can still fail here, with code 1: 16 pictures at 16 columns
    // and 1024-pixel boxes need 8 + 16 x 1032 = 16520 pixels, past 16384; 15 columns need 15488.
    if (!tools::makeContactSheet(pictures, layout, *font, sheet, error)) {
        std::fprintf(stderr, "contactsheet: %s\n", error.c_str());
        return 1;
    }
    if (!port::gpu::writeRgbaPng(files[0], sheet.width, sheet.height, sheet.rgba.data(), error)) {
        std::fprintf(stderr, "contactsheet: %s\n", aboutFile(files[0], error).c_str());
        return 1;
    }
    std::printf("contactsheet: %s, %zu pictures, %u x %u\n", files[0].c_str(), pictures.size(), sheet.width,
                sheet.height);
    return 0;
}
