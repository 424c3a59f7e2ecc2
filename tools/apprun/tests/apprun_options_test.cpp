/*
 * Runs parseAppRunOptions on whole command lines and checks what comes back: the filled options
 * when it accepts, the start of the error text when it refuses. The tests reach the parser through
 * one small helper that puts the program's name in front, so the tables list just the arguments a
 * user would type. Tables cover accepted lines, sizes and refusals, while two further tests check
 * the scene table against its printed list and the data folder against real paths on disk. Many
 * rows pass "." as the data folder, because the parser looks the folder up and "." is there
 * wherever the test runs.
 */
#include "tools/apprun/apprun_options.h"

#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <set>
#include <span>
#include <sstream>
#include <string>
#include <vector>

namespace {

// The outcome of one parse. ok has no value until parse() sets it, error is meant to be read when
// ok is false, and options starts from its own defaults, which the empty command line in the
// tables pins down.
struct Parsed {
    bool ok;
    AppRunOptions options;
    std::string error;
};

// Takes the vector by value because it is changed here. The pointers are borrowed, so the strings
// behind them must live until the call returns.
Parsed parse(std::vector<const char*> arguments) {
    // The program's name has to stand at index 0, as in main. Without it the first real argument
    // would sit in the name's place.
    arguments.insert(arguments.begin(), "apprun");
    Parsed result;
    result.ok = parseAppRunOptions(static_cast<int>(arguments.size()), arguments.data(), result.options,
                                   result.error);
    return result;
}

TEST(AppRunOptions, GoodCommandLines) {
    // The rows are filled by position, so a row that sets a late field must write out each field
    // before it. A new field belongs at the end with a default; put in the middle, it would shift
    // the values of the rows already there.
    struct Case {
        std::vector<const char*> arguments;
        u32 frames;
        f32 fps;
        bool input = false;
        bool tone = false;
        const char* png = "";
        const char* data = "";
        bool help = false;
        const char* scene = "";
        bool hd = false;
        const char* kind = "";
        // -1 stands for no hour given. 0 cannot do so, since it is midnight and a row below asks
        // for it.
        s32 hour = -1;
        bool overcast = false;
        const char* filter = "";
        bool shaderMisses = false;
    };
    // A frames value of 0 is what a line without --frames yields, and no line can ask for it, as
    // "--frames 0" is refused further down. The largest count taken is 4294967295, the top of a
    // u32; one more is among the refusals.
    const Case cases[] = {
        {{}, 0, 60.0f},
        // The miss log is a switch of its own, on any run.
        {{"--shader-misses", "--data", ".", "--scene", "water"},
         0,
         60.0f,
         false,
         false,
         "",
         ".",
         false,
         "water",
         false,
         "",
         -1,
         false,
         "",
         true},
        {{"--frames", "2", "--shader-misses"},
         2,
         60.0f,
         false,
         false,
         "",
         "",
         false,
         "",
         false,
         "",
         -1,
         false,
         "",
         true},
        {{"--frames", "1"}, 1, 60.0f},
        {{"--frames", "4294967295"}, 4294967295u, 60.0f},
        {{"--fps", "1"}, 0, 1.0f},
        {{"--fps", "1000"}, 0, 1000.0f},
        {{"--fps", "59.94", "--frames", "300"}, 300, 59.94f},
        {{"--input", "--frames", "2"}, 2, 60.0f, true, false},
        {{"--tone", "--frames", "2"}, 2, 60.0f, false, true},
        {{"--tone", "--input"}, 0, 60.0f, true, true},
        {{"--frames", "3", "--png", "out/last.png"}, 3, 60.0f, false, false, "out/last.png"},
        {{"--data", ".", "--frames", "3"}, 3, 60.0f, false, false, "", "."},
        {{"--data", "/"}, 0, 60.0f, false, false, "", "/"},
        {{"--help"}, 0, 60.0f, false, false, "", "", true},
        {{"--frames", "3", "-h"}, 3, 60.0f, false, false, "", "", true},
        {{"--data", ".", "--scene", "model-lod"}, 0, 60.0f, false, false, "", ".", false, "model-lod"},
        {{"--data", ".", "--scene", "wind", "--png", "w.png"},
         0,
         60.0f,
         false,
         false,
         "w.png",
         ".",
         false,
         "wind"},
        // The scene may come before the run data it needs.
        {{"--scene", "model-lod", "--frames", "60", "--data", "."},
         60,
         60.0f,
         false,
         false,
         "",
         ".",
         false,
         "model-lod"},
        {{"--hd", "--frames", "2"}, 2, 60.0f, false, false, "", "", false, "", true},
        // The day scene holds an hour from 0 to 23.
        {{"--data", ".", "--scene", "day", "--hour", "0"},
         0,
         60.0f,
         false,
         false,
         "",
         ".",
         false,
         "day",
         false,
         "",
         0},
        {{"--hour", "23", "--scene", "day", "--data", "."},
         0,
         60.0f,
         false,
         false,
         "",
         ".",
         false,
         "day",
         false,
         "",
         23},
        // The showcase scene's sky stands at the hour asked.
        {{"--data", ".", "--scene", "showcase", "--hour", "6"},
         0,
         60.0f,
         false,
         false,
         "",
         ".",
         false,
         "showcase",
         false,
         "",
         6},
        // The day scene under an overcast, with its hour or walking the day.
        {{"--data", ".", "--overcast", "--scene", "day", "--hour", "12"},
         0,
         60.0f,
         false,
         false,
         "",
         ".",
         false,
         "day",
         false,
         "",
         12,
         true},
        {{"--scene", "day", "--data", ".", "--overcast"},
         0,
         60.0f,
         false,
         false,
         "",
         ".",
         false,
         "day",
         false,
         "",
         -1,
         true},
        // The sun-shadows scene takes a shadow kind, before or after it.
        {{"--data", ".", "--scene", "sun-shadows", "--kind", "light-space"},
         0,
         60.0f,
         false,
         false,
         "",
         ".",
         false,
         "sun-shadows",
         false,
         "light-space"},
        {{"--kind", "ambient", "--scene", "sun-shadows", "--data", "."},
         0,
         60.0f,
         false,
         false,
         "",
         ".",
         false,
         "sun-shadows",
         false,
         "ambient"},
        // The filters scene takes the one filter it draws, before or after it; the scene checks the name.
        {{"--data", ".", "--scene", "filters", "--filter", "tv-noise"},
         0,
         60.0f,
         false,
         false,
         "",
         ".",
         false,
         "filters",
         false,
         "",
         -1,
         false,
         "tv-noise"},
        {{"--filter", "haze", "--data", ".", "--scene", "filters"},
         0,
         60.0f,
         false,
         false,
         "",
         ".",
         false,
         "filters",
         false,
         "",
         -1,
         false,
         "haze"},
    };
    for (const Case& c : cases) {
        const Parsed result = parse(c.arguments);
        // A refused row ends the whole test here, since the options of a failed parse are not
        // worth comparing. The parser's own message then tells which argument it disliked.
        ASSERT_TRUE(result.ok) << result.error;
        EXPECT_EQ(result.options.frames, c.frames);
        // The comparison is exact, with no tolerance: "59.94" has to be read to the very float
        // that the literal 59.94f gives.
        EXPECT_EQ(result.options.fps, c.fps);
        EXPECT_EQ(result.options.input, c.input);
        EXPECT_EQ(result.options.tone, c.tone);
        EXPECT_EQ(result.options.png, c.png);
        EXPECT_EQ(result.options.data, c.data);
        EXPECT_EQ(result.options.help, c.help);
        EXPECT_EQ(result.options.scene, c.scene);
        EXPECT_EQ(result.options.hd, c.hd);
        EXPECT_EQ(result.options.kind, c.kind);
        EXPECT_EQ(result.options.hour, c.hour);
        EXPECT_EQ(result.options.overcast, c.overcast);
        EXPECT_EQ(result.options.filter, c.filter);
        EXPECT_EQ(result.options.shaderMisses, c.shaderMisses);
    }
}

// The screen's size: 640 x 480 by default, --hd's 1280 x 768, or --size's own in the sides the
// device takes; --work scales the sun-shadows scene.
TEST(AppRunOptions, SizeAndWork) {
    // Here the rows give all three numbers, so the defaults of 640, 480 and 1 are written out as
    // well, even where the arguments do not touch them.
    struct Case {
        std::vector<const char*> arguments;
        u32 width, height, work;
    };
    // Both ends of the range, 64 and 4096, are tried on each side in turn. A repeated --size is no
    // error: the later one wins, so 800x600 followed by 1024x576 gives 1024x576.
    const Case cases[] = {
        {{}, 640, 480, 1},
        {{"--hd"}, 1280, 768, 1},
        {{"--size", "1280x768"}, 1280, 768, 1},
        {{"--size", "320x240", "--frames", "2"}, 320, 240, 1},
        {{"--size", "64x4096"}, 64, 4096, 1},
        {{"--size", "4096x64"}, 4096, 64, 1},
        {{"--size", "800x600", "--size", "1024x576"}, 1024, 576, 1},
        {{"--data", ".", "--scene", "sun-shadows", "--work", "16"}, 640, 480, 16},
        {{"--work", "64", "--size", "1280x768", "--scene", "sun-shadows", "--data", "."}, 1280, 768, 64},
    };
    for (const Case& c : cases) {
        const Parsed result = parse(c.arguments);
        ASSERT_TRUE(result.ok) << result.error;
        // The number of arguments is printed as a hint to the failing row, because the row itself
        // has no name.
        EXPECT_EQ(result.options.width, c.width) << c.arguments.size();
        EXPECT_EQ(result.options.height, c.height);
        EXPECT_EQ(result.options.work, c.work);
    }
}

TEST(AppRunOptions, BadCommandLinesAreRefusedWithTheirReason) {
    // reason is the beginning of the expected message, not all of it. A row may stop early where
    // the rest of the text is already checked by another row.
    struct Case {
        std::vector<const char*> arguments;
        const char* reason;
    };
    // A line that breaks one rule should break no other, or the row would depend on the order in
    // which the parser checks. That is why rows about a scene's options pass --data as well. The
    // unknown-scene rows quote the first five names of the list, so scenes added after these leave
    // them valid, but a new one among them does not.
    const Case cases[] = {
        // Frame counts that a float would have taken and cast out of range.
        {{"--frames", "inf"}, "bad --frames \"inf\""},
        {{"--frames", "1e30"}, "bad --frames \"1e30\""},
        {{"--frames", "5e9"}, "bad --frames \"5e9\""},
        {{"--frames", "4294967296"}, "bad --frames \"4294967296\""},
        {{"--frames", "0"}, "bad --frames \"0\""},
        {{"--frames", "-1"}, "bad --frames \"-1\""},
        {{"--frames", "2.5"}, "bad --frames \"2.5\""},
        {{"--frames", "12x"}, "bad --frames \"12x\""},
        {{"--frames", ""}, "bad --frames \"\""},
        {{"--fps", "inf"}, "bad --fps \"inf\""},
        {{"--fps", "nan"}, "bad --fps \"nan\""},
        {{"--fps", "1e3"}, "bad --fps \"1e3\""},
        {{"--fps", "0.5"}, "bad --fps \"0.5\""},
        {{"--fps", "1000.5"}, "bad --fps \"1000.5\""},
        {{"--fps", "-60"}, "bad --fps \"-60\""},
        {{"--fps", "60fps"}, "bad --fps \"60fps\""},
        {{"--frames"}, "--frames needs a value"},
        {{"--fps", "60", "--fps"}, "--fps needs a value"},
        {{"--speed", "2"}, "unknown argument \"--speed\""},
        {{"300"}, "unknown argument \"300\""},
        {{"--tone", "440"}, "unknown argument \"440\""},
        {{"--png"}, "--png needs a value"},
        {{"--png", ""}, "bad --png \"\""},
        {{"--data"}, "--data needs a value"},
        {{"--data", ""}, "bad --data \"\": no such folder"},
        {{"--data", ".", "--scene"}, "--scene needs a value"},
        // An unknown scene names the ones there are.
        {{"--data", ".", "--scene", "model"},
         "unknown --scene \"model\": one of model-lod, model-skin, wind, effect-data, constraint-order"},
        {{"--data", ".", "--scene", ""},
         "unknown --scene \"\": one of model-lod, model-skin, wind, effect-data, constraint-order"},
        {{"--scene", "model-lod", "--frames", "2"}, "--scene model-lod needs --data"},
        {{"--scene", "wind"}, "--scene wind needs --data"},
        {{"--data", ".", "--scene", "sun-shadows", "--kind", "cube"},
         "unknown --kind \"cube\": one of stable, light-space, uniform, projection, reflective, ambient"},
        {{"--data", ".", "--scene", "sun-shadows", "--kind"}, "--kind needs a value"},
        // Only the sun-shadows scene has kinds.
        {{"--data", ".", "--scene", "spot-shadows", "--kind", "stable"},
         "--kind stable needs --scene sun-shadows"},
        {{"--data", ".", "--kind", "uniform"}, "--kind uniform needs --scene sun-shadows"},
        // Only the day and showcase scenes have hours, and a day has 24 of them.
        {{"--data", ".", "--scene", "day", "--hour", "24"}, "bad --hour \"24\": a whole number from 0 to 23"},
        {{"--data", ".", "--scene", "day", "--hour", "-1"}, "bad --hour \"-1\": a whole number from 0 to 23"},
        {{"--data", ".", "--scene", "day", "--hour", "noon"},
         "bad --hour \"noon\": a whole number from 0 to 23"},
        {{"--data", ".", "--scene", "day", "--hour"}, "--hour needs a value"},
        {{"--data", ".", "--scene", "fog", "--hour", "12"}, "--hour 12 needs --scene day or showcase"},
        {{"--data", ".", "--scene", "fog", "--overcast"}, "--overcast needs --scene day"},
        {{"--overcast"}, "--overcast needs --scene day"},
        // Only the filters scene has filters.
        {{"--data", ".", "--scene", "fog", "--filter", "haze"}, "--filter haze needs --scene filters"},
        {{"--filter", "blur"}, "--filter blur needs --scene filters"},
        {{"--data", ".", "--scene", "filters", "--filter", ""}, "bad --filter \"\": a filter's name"},
        {{"--data", ".", "--scene", "filters", "--filter"}, "--filter needs a value"},
        // A size is WxH, each side in the device's range, and only one way of giving it.
        {{"--size", "1280"}, "bad --size \"1280\": WxH, each side a whole number from 64 to 4096"},
        {{"--size", "1280x"}, "bad --size \"1280x\""},
        {{"--size", "x768"}, "bad --size \"x768\""},
        {{"--size", "1280X768"}, "bad --size \"1280X768\""},
        {{"--size", "1280x768x2"}, "bad --size \"1280x768x2\""},
        {{"--size", "-640x480"}, "bad --size \"-640x480\""},
        {{"--size", "+640x480"}, "bad --size \"+640x480\""},
        {{"--size", "640x 480"}, "bad --size \"640x 480\""},
        {{"--size", "63x480"}, "bad --size \"63x480\""},
        {{"--size", "640x4097"}, "bad --size \"640x4097\""},
        {{"--size", "0x0"}, "bad --size \"0x0\""},
        {{"--size", "99999999999x480"}, "bad --size \"99999999999x480\""},
        {{"--size"}, "--size needs a value"},
        {{"--hd", "--size", "800x600"}, "--hd and --size both give the size"},
        {{"--size", "800x600", "--hd"}, "--hd and --size both give the size"},
        // Only the sun-shadows scene scales its work.
        {{"--data", ".", "--scene", "sun-shadows", "--work", "0"},
         "bad --work \"0\": a whole number from 1 to 64"},
        {{"--data", ".", "--scene", "sun-shadows", "--work", "65"}, "bad --work \"65\""},
        {{"--data", ".", "--scene", "sun-shadows", "--work", "x2"}, "bad --work \"x2\""},
        {{"--data", ".", "--scene", "grass", "--work", "4"}, "--work 4 needs --scene sun-shadows"},
    };
    for (const Case& c : cases) {
        const Parsed result = parse(c.arguments);
        // A line wrongly accepted is reported and the loop goes on, so one run shows all the rows
        // that fail.
        EXPECT_FALSE(result.ok) << c.reason;
        // rfind with position 0 can match at the very start and nowhere else, which makes it a
        // prefix test: 0 on a match, npos otherwise. So "bad --size \"1280x\"" accepts a message
        // that continues with the explanation of WxH. An empty reason would match whatever came
        // back.
        EXPECT_EQ(result.error.rfind(c.reason, 0), 0u) << "got \"" << result.error << "\"";
    }
}

// --scene list asks for no run data and runs nothing; every scene it lists is one --scene takes,
// each on a line of its own with its sentence, and the unknown-scene error names them all.
TEST(AppRunOptions, SceneListNamesEveryScene) {
    // The list is asked for with and without run data, as --data beside it must do no harm. The
    // first element names its type so that the braces of the second can be converted to it.
    for (const std::vector<const char*>& arguments :
         {std::vector<const char*>{"--scene", "list"}, {"--scene", "list", "--data", "."}}) {
        const Parsed listed = parse(arguments);
        ASSERT_TRUE(listed.ok) << listed.error;
        EXPECT_TRUE(listed.options.listScenes);
        // "list" sets the flag and is not kept as a scene's name, so code that looks at scene sees
        // none.
        EXPECT_EQ(listed.options.scene, "");
    }
    // The flag must stay off for a real scene, or every run would print the list.
    EXPECT_FALSE(parse({"--data", ".", "--scene", "model-lod"}).options.listScenes);

    const std::span<const AppRunScene> scenes = appRunScenes();
    // Guards the loop below, which would pass without checking a thing if the table were empty.
    ASSERT_GE(scenes.size(), 40u);
    // The longest name sets the column where the sentences start, so it has to be known before the
    // first line is compared.
    size_t longest = 0;
    for (const AppRunScene& scene : scenes)
        longest = std::max(longest, std::strlen(scene.name));
    // One line is read for each turn of the loop over the table, so the list must keep the table's
    // order as well as its content.
    std::istringstream list(appRunSceneList());
    std::set<std::string> seen;
    // This name must never become a scene's, or there would be no error text to search.
    const std::string unknown = parse({"--data", ".", "--scene", "nosuch"}).error;
    EXPECT_NE(unknown.find("--scene list"), std::string::npos) << unknown;
    for (const AppRunScene& scene : scenes) {
        // Copied into strings so that the comparisons below look at the text and not at pointers.
        const std::string name = scene.name, shows = scene.shows;
        // insert reports false for a name already in the set, which is how a scene entered twice
        // is found.
        EXPECT_TRUE(seen.insert(name).second) << name << " twice";
        // Each scene has to be accepted with --data alone. One that required a further option
        // would fail here.
        const Parsed result = parse({"--data", ".", "--scene", scene.name});
        EXPECT_TRUE(result.ok) << name << ": " << result.error;
        EXPECT_EQ(result.options.scene, name);
        // The name is searched with its separators, a space before and a comma after, so "wind" is
        // not found inside a longer name. The last one is followed by a space instead; it is
        // recognised by its address, which works because the loop takes references into the span.
        EXPECT_NE(unknown.find(" " + name + (&scene == &scenes.back() ? " " : ",")), std::string::npos)
            << name << " missing from \"" << unknown << "\"";
        // A sentence: a capital, a full stop, one line.
        ASSERT_GT(shows.size(), 10u) << name;
        // The length check above makes front() and back() valid. The cast is needed because
        // isupper is undefined for a negative char.
        EXPECT_TRUE(std::isupper(static_cast<unsigned char>(shows.front()))) << name << ": " << shows;
        EXPECT_EQ(shows.back(), '.') << name << ": " << shows;
        EXPECT_EQ(shows.find('\n'), std::string::npos) << name;
        // Its line: the name, blanks to two past the longest name, the sentence.
        std::string line;
        ASSERT_TRUE(std::getline(list, line)) << "no line for " << name;
        // With a longest name of 16 letters, "wind" would be followed by 16 + 2 - 4 = 14 blanks.
        // The subtraction cannot wrap, as no name is longer than longest.
        EXPECT_EQ(line, name + std::string(longest + 2 - name.size(), ' ') + shows);
    }
    std::string extra;
    // One more line would mean that the list shows something the table does not hold. A newline
    // ending the last line is fine, since getline finds nothing after it.
    EXPECT_FALSE(std::getline(list, extra)) << "a line of no scene: " << extra;
}

// The run data root must be a folder that is there: a missing one, or a file, ends the run before
// it changes directory.
TEST(AppRunOptions, DataMustNameAnExistingFolder) {
    const TempFolder dir("apprun_options");
    // The write must succeed. If it failed, plain.txt would simply be missing and get the same
    // message, and the case of a file in a folder's place would go untested.
    ASSERT_TRUE(dir.write("plain.txt", "x"));
    dir.makeFolder("rundata");
    // The paths are kept in named strings because parse() is given their c_str() pointers.
    const std::string missing = dir.path("missing"), file = dir.path("plain.txt"),
                      folder = dir.path("rundata");

    Parsed result = parse({"--data", missing.c_str()});
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.error, "bad --data \"" + missing + "\": no such folder");
    result = parse({"--data", file.c_str()});
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.error, "bad --data \"" + file + "\": no such folder");

    // --tone follows the folder to show that reading goes on after the folder has been accepted.
    result = parse({"--data", folder.c_str(), "--tone"});
    ASSERT_TRUE(result.ok) << result.error;
    EXPECT_EQ(result.options.data, folder);
    EXPECT_TRUE(result.options.tone);
}

} // namespace
