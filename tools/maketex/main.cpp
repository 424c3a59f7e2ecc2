// maketex: writes the engine's texture files ("tex") from PNG pictures or named patterns, its
// render-target descriptions ("rtex"), and the game's render-target files into a run-data folder.

#include "port/gpu/png_file.h"
#include "port/window/glyph_rasterizer.h"
#include "tools/common/file_write.h"
#include "tools/maketex/overlay_pictures.h"
#include "tools/maketex/tex_build.h"

#include <charconv>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

// Turns a command line into texture data and hands the bytes to one shared writer. main picks the
// command; the two commands with options read them through a cursor over the remaining arguments,
// check the combination, and only then build and write. The run-data command takes no options and
// works from fixed descriptions and a table instead. Every step returns false with its text in one
// error string owned by main, which prints it once, so a helper that fails must fill that string.
// Files written before a failure stay on disk.
constexpr const char* kUsage =
    "usage: maketex tex OUT.tex [options]   a texture file\n"
    "       maketex rtex OUT.rtex [options] a render-target description\n"
    "       maketex rundata DIR             the game's DIR/nativePC/Varika/rtt_sd.rtex and rtt_hd.rtex,\n"
    "                                       and stand-ins for the scene system's four loaded textures\n"
    "                                       in DIR/nativePC/system/texture, and the platform overlay's\n"
    "                                       three textures in DIR/nativePC/Varika\n"
    "\n"
    "tex options:\n"
    "  --format CODE    engine format code 1-47 but 15 (default 39, 8-bit ARGB; 19 DXT1, 21 DXT3, 23 DXT5)\n"
    "  --png FILE       an 8-bit RGBA PNG picture (six of them, in face order, with --cube)\n"
    "  --pattern NAME   gradient, checker, noise, scanline or solid:RRGGBBAA instead of a picture\n"
    "  --size WxH       the pattern's size (default 256x256)\n"
    "  --cell N         the checker's cell size in texels (default 8)\n"
    "  --levels N       levels of the box-filtered mip chain, 0 for the whole chain (default 1)\n"
    "  --shift S        size shift: the nominal size is the stored size times 2^S (default 0)\n"
    "  --cube           a cube texture of six faces\n"
    "  --volume D       a volume texture of D slices (patterns only)\n"
    "  --linear         for a renderer without the gamma-correct read (version 0xA09A)\n"
    "\n"
    "rtex options:\n"
    "  --type T         texture type 1, 2 or 6 (default 2)\n"
    "  --size WxH       an absolute size, halved on load until it fits the screen\n"
    "  --fraction WxH   a screen-relative size in 1/4096ths of the screen\n"
    "  --levels N       level count (default 1)\n"
    "  --format CODE    an uncompressed engine format code (default 40, sRGB 8-bit ARGB)\n";

// Accepts the text only when the whole of it is one decimal number that fits: "8" passes, while
// "8x", " 8", "-1" and "4294967296" fail. `out` may be changed even on failure, since "8x" stores
// 8 before the leftover "x" is noticed, so callers must not use it after false.
bool parseNumber(const std::string& text, u32& out) {
    const auto [end, code] = std::from_chars(text.data(), text.data() + text.size(), out);
    return code == std::errc() && end == text.data() + text.size() && !text.empty();
}

// Splits at the first 'x': "256x128" gives 256 and 128, and "1x2x3" fails because "2x3" is left
// for the height. Zero passes here, and `width` may already be set when the height is refused.
bool parseSize(const std::string& text, u32& width, u32& height) {
    const size_t x = text.find('x');
    return x != std::string::npos && parseNumber(text.substr(0, x), width) &&
           parseNumber(text.substr(x + 1), height);
}

// The option arguments after the command and the output path.
class Arguments {
public:
    // Needs `first` to be no greater than argc, or the range would run backwards; main ensures it
    // by refusing argc below 3 before it passes 3. With argc at exactly 3 the list is empty and
    // done() holds at once.
    Arguments(int argc, char** argv, int first) : mArgs(argv + first, argv + argc) {}
    bool done() const { return mAt >= mArgs.size(); }
    // Doesn't check the end, so call it only after done() returned false. The reference stays good
    // for the object's life, as the list isn't changed after construction.
    const std::string& next() { return mArgs[mAt++]; }
    // The value after option `name`; false with `error` when there is none.
    bool value(const std::string& name, std::string& out, std::string& error) {
        if (done()) {
            error = name + " needs a value";
            return false;
        }
        // Takes the next argument whatever it looks like: in "--format --cube" the text "--cube"
        // becomes the value, and number() then refuses it.
        out = next();
        return true;
    }
    // Goes through value() first, so a missing value and a malformed one get different messages,
    // both naming the option.
    bool number(const std::string& name, u32& out, std::string& error) {
        std::string text;
        if (!value(name, text, error))
            return false;
        if (!parseNumber(text, out)) {
            error = name + " takes a number, not \"" + text + "\"";
            return false;
        }
        return true;
    }
    bool size(const std::string& name, u32& width, u32& height, std::string& error) {
        std::string text;
        if (!value(name, text, error))
            return false;
        if (!parseSize(text, width, height)) {
            error = name + " takes WxH, not \"" + text + "\"";
            return false;
        }
        return true;
    }

private:
    std::vector<std::string> mArgs;
    // Index of the next unread argument; it moves only forward, so an option and its value are
    // each consumed once.
    size_t mAt = 0;
};

// A failure to create the folder isn't reported here: the write that follows then can't open its
// file, and its error is the one the user sees.
bool writeOutput(const std::string& path, const std::vector<u8>& bytes, std::string& error) {
    const std::filesystem::path parent = std::filesystem::path(path).parent_path();
    std::error_code ignored;
    // A bare name such as "a.tex" has an empty parent, which leaves nothing to create.
    if (!parent.empty())
        std::filesystem::create_directories(parent, ignored);
    return tools::writeFileWhole(path, bytes.data(), bytes.size(), error);
}

bool loadPng(const std::string& path, maketex::Picture& out, std::string& error) {
    std::vector<u8> rgba;
    if (!port::gpu::readRgbaPng(path, out.width, out.height, rgba, error))
        return false;
    // A PNG is a single slice; just the pattern path can give a picture more depth.
    out.depth = 1;
    // Four bytes, in the order r, g, b, a, make one texel: a 256x256 picture brings 262144 bytes
    // and becomes 65536 texels.
    out.texels.resize(rgba.size() / 4);
    for (size_t i = 0; i < out.texels.size(); ++i)
        out.texels[i] = {rgba[4 * i], rgba[4 * i + 1], rgba[4 * i + 2], rgba[4 * i + 3]};
    return true;
}

// Options may come in any order, and a repeated one replaces its earlier value, except --png,
// which adds a picture each time. Checks on combinations therefore wait until the whole list is
// read.
bool runTex(const std::string& outPath, Arguments& args, std::string& error) {
    maketex::TexOptions options;
    std::vector<std::string> pngs;
    std::string pattern;
    u32 width = 256, height = 256, depth = 1, cell = 8;
    while (!args.done()) {
        const std::string option = args.next();
        bool ok = true;
        if (option == "--format")
            ok = args.number(option, options.format, error);
        else if (option == "--png")
            ok = args.value(option, pngs.emplace_back(), error);
        else if (option == "--pattern")
            ok = args.value(option, pattern, error);
        else if (option == "--size")
            ok = args.size(option, width, height, error);
        else if (option == "--cell")
            ok = args.number(option, cell, error);
        else if (option == "--levels")
            ok = args.number(option, options.levels, error);
        else if (option == "--shift")
            ok = args.number(option, options.sizeShift, error);
        else if (option == "--cube")
            options.cube = true;
        else if (option == "--volume") {
            // The option itself asks for a volume, whatever the count, so "--volume 1" still sets
            // the flag with a depth of 1.
            ok = args.number(option, depth, error);
            options.volume = true;
        } else if (option == "--linear")
            options.gammaCorrect = false;
        else {
            error = "unknown option " + option;
            return false;
        }
        // The Arguments helper that failed has already filled `error`.
        if (!ok)
            return false;
    }
    // The two sides are equal both when neither source was given and when both were, so this one
    // test refuses both cases.
    if (pngs.empty() == pattern.empty()) {
        error = "give either --png or --pattern";
        return false;
    }
    // The loader gives pictures one slice deep, so PNG files can't supply the slices of a volume.
    if (options.volume && !pngs.empty()) {
        error = "a volume is made from a pattern";
        return false;
    }
    std::vector<maketex::Picture> images;
    if (!pattern.empty()) {
        // A cube needs one picture for each face, so the pattern is made six times with `i`
        // running from 0 to 5; otherwise once with `i` at 0.
        for (u32 i = 0; i < (options.cube ? 6u : 1u); ++i)
            if (!maketex::makePattern(pattern, width, height, depth, cell, i, images.emplace_back(), error))
                return false;
    } else {
        // Sizes come from the files here, so --size and --cell have no effect. Pictures keep their
        // command-line order, which is the face order for a cube.
        for (const std::string& png : pngs)
            if (!loadPng(png, images.emplace_back(), error))
                return false;
    }
    std::vector<u8> bytes;
    // The && keeps the output file untouched unless the build succeeded.
    return maketex::buildTexFile(options, images, bytes, error) && writeOutput(outPath, bytes, error);
}

bool runRtex(const std::string& outPath, Arguments& args, std::string& error) {
    texfile::RtexDescription d;
    // Set before the options are read, so that --format can replace it.
    d.format = 40;
    // Remembers that a size option was seen, so no width or height value has to stand for "not
    // given".
    bool sized = false;
    while (!args.done()) {
        const std::string option = args.next();
        bool ok = true;
        if (option == "--type")
            ok = args.number(option, d.type, error);
        else if (option == "--size" || option == "--fraction") {
            // Both options fill the same two fields and the last one decides their meaning too:
            // "--size 640x480 --fraction 2048x4096" ends as half the screen's width by its full
            // height.
            ok = args.size(option, d.width, d.height, error);
            d.screenRelative = option == "--fraction";
            sized = true;
        } else if (option == "--levels")
            ok = args.number(option, d.levelCount, error);
        else if (option == "--format")
            ok = args.number(option, d.format, error);
        else {
            error = "unknown option " + option;
            return false;
        }
        if (!ok)
            return false;
    }
    if (!sized) {
        error = "give --size or --fraction";
        return false;
    }
    std::vector<u8> bytes;
    return maketex::buildRtexFile(d, bytes, error) && writeOutput(outPath, bytes, error);
}

// Generated stand-ins for the loaded system textures, which ship with no data of the project's own:
// the scene system's fonts a checker, its compare texture a gradient, its default cube mid-grey;
// the filters' noise textures fixed noise and the TV mask scanlines, all in the plain 8-bit format
// (read without the sRGB decode, as their names say).
struct SystemTextureStandIn {
    // Subfolder of nativePC/system that receives the file.
    const char* folder;
    const char* file;
    const char* pattern;
    // Width and height alike, in texels; a volume's slices have this size too.
    u32 size;
    u32 depth; // above 1: a volume of that many slices
    // Handed to makePattern for every row, whichever pattern is named.
    u32 cell;
    // True makes six pictures, one for each face index.
    bool cube;
};
constexpr SystemTextureStandIn kSystemTextureStandIns[] = {
    {"texture", "sysfont_AM_NOMIP.tex", "checker", 256, 1, 16, false},
    {"texture", "DefaultCube_CM.tex", "solid:808080FF", 8, 1, 16, true},
    {"texture", "compare_BM_NOMIP.tex", "gradient", 256, 1, 16, false},
    {"texture", "detail_sysfont_AM_NOMIP.tex", "checker", 256, 1, 16, false},
    {"filter", "TVNoise_LIN.tex", "noise", 256, 1, 1, false},
    {"filter", "TVMask_LIN.tex", "scanline", 4, 1, 2, false},
    {"filter", "VolumeNoise_LIN.tex", "noise", 32, 32, 1, false},
    {"filter", "VolumeNoise.tex", "noise", 32, 32, 1, false},
};

bool writeSystemTextures(const std::string& dir, std::string& error) {
    for (const SystemTextureStandIn& standIn : kSystemTextureStandIns) {
        // Made afresh for each row so that no flag carries over from the last one; whatever isn't
        // set below keeps the TexOptions default.
        maketex::TexOptions options;
        options.cube = standIn.cube;
        // A depth of 32 makes a volume, a depth of 1 a plain or cube texture.
        options.volume = standIn.depth > 1;
        std::vector<maketex::Picture> images;
        for (u32 i = 0; i < (standIn.cube ? 6u : 1u); ++i)
            if (!maketex::makePattern(standIn.pattern, standIn.size, standIn.size, standIn.depth,
                                      standIn.cell, i, images.emplace_back(), error))
                return false;
        std::vector<u8> bytes;
        const std::string path = dir + "/nativePC/system/" + standIn.folder + "/" + standIn.file;
        if (!maketex::buildTexFile(options, images, bytes, error) || !writeOutput(path, bytes, error))
            return false;
        std::printf("%s\n", path.c_str());
    }
    return true;
}

// The platform overlay's cell texture and count-down textures. Without the overlay font the
// cells are written unlabelled, so a machine without it still builds.
bool writeOverlayTextures(const std::string& dir, std::string& error) {
    const std::string fontPath = port::defaultOverlayFontPath();
    std::string fontError;
    // These pixel sizes must agree with the line heights in overlay_pictures.cpp: 18 and 10 for
    // the cell labels, 100 and 60 for the wide and 640 digits. Changing one side alone would put
    // the text off the vertical centre of its box.
    auto label = port::openGlyphRasterizer(fontPath, 18, fontError);
    auto smallLabel = port::openGlyphRasterizer(fontPath, 10, fontError);
    auto wideDigits = port::openGlyphRasterizer(fontPath, 100, fontError);
    auto smallDigits = port::openGlyphRasterizer(fontPath, 60, fontError);
    // A missing label font is a warning, not a failure: the pictures are still drawn and written,
    // and the drawing code accepts null fonts.
    if (!label)
        std::fprintf(stderr, "maketex: %s; the overlay cells are written without labels\n",
                     fontError.c_str());
    // Holds borrowed pointers, so the rasterizers opened above must live until the pictures are
    // drawn.
    const maketex::OverlayFonts fonts{label.get(), smallLabel.get(), wideDigits.get()};
    // All three pictures are drawn while this array is initialised, before the first one is
    // written.
    const struct {
        const char* file;
        maketex::Picture picture;
    } textures[] = {
        {"Varika_system_BM_HQ_NOMIP.tex", maketex::makeOverlayCellPicture(fonts)},
        {"Qel_count_HD_BM_HQ_NOMIP.tex", maketex::makeCountDownPicture(true, wideDigits.get())},
        {"Qel_count_SD_BM_HQ_NOMIP.tex", maketex::makeCountDownPicture(false, smallDigits.get())},
    };
    for (const auto& texture : textures) {
        std::vector<u8> bytes;
        const std::string path = dir + "/nativePC/Varika/" + texture.file;
        if (!maketex::buildTexFile(maketex::TexOptions{}, {texture.picture}, bytes, error) ||
            !writeOutput(path, bytes, error))
            return false;
        std::printf("%s\n", path.c_str());
    }
    return true;
}

// The game's screen targets: the whole screen, one level, sRGB 8-bit ARGB. The resource manager
// finds "Varika\rtt_sd" of this native class under nativePC. Then the system textures.
bool runRundata(const std::string& dir, std::string& error) {
    texfile::RtexDescription d;
    d.type = 2;
    d.width = texfile::kRtexFractionUnit;
    d.height = texfile::kRtexFractionUnit;
    d.levelCount = 1;
    d.format = 40;
    d.screenRelative = true;
    // Built once, since both target files hold the same bytes and differ only in name.
    std::vector<u8> bytes;
    if (!maketex::buildRtexFile(d, bytes, error))
        return false;
    for (const char* name : {"rtt_sd.rtex", "rtt_hd.rtex"}) {
        const std::string path = dir + "/nativePC/Varika/" + name;
        if (!writeOutput(path, bytes, error))
            return false;
        std::printf("%s\n", path.c_str());
    }
    // The overlay textures are tried only after all the system textures were written.
    return writeSystemTextures(dir, error) && writeOverlayTextures(dir, error);
}

} // namespace

int main(int argc, char** argv) {
    // Help that was asked for goes to stdout with exit code 0; the same text after a wrong call
    // goes to stderr with 2.
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (argc < 3) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    const std::string command = argv[1];
    // argv[1] is the command and argv[2] its output path or DIR, so options start at 3.
    Arguments args(argc, argv, 3);
    std::string error;
    bool ok = false;
    if (command == "tex")
        ok = runTex(argv[2], args, error);
    else if (command == "rtex")
        ok = runRtex(argv[2], args, error);
    else if (command == "rundata" && argc == 3)
        ok = runRundata(argv[2], error);
    else {
        // Reached by an unknown command and also by rundata with anything after DIR.
        std::fputs(kUsage, stderr);
        return 2;
    }
    // Option errors found inside a command, such as an unknown --name, also end here with 1, not
    // 2.
    if (!ok) {
        std::fprintf(stderr, "maketex: %s\n", error.c_str());
        return 1;
    }
    return 0;
}
