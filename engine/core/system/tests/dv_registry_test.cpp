/*
 * Checks DvRegistry against a real config.ini in a temporary current directory. A test writes the
 * file's bytes with create(), reads or writes through a registry, and compares the results or the
 * raw bytes from content(). Lookups go to the file first, then to the optional default list, then
 * to the caller's argument. The last test covers the global registry, whose path must not follow
 * later changes of directory.
 */
#include "engine/core/system/dv_registry.h"

#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <climits>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace {

namespace fs = std::filesystem;

// A temporary folder of the test's own as the current directory; the previous one comes back before
// the folder is removed.
class TemporaryCurrentDirectory {
public:
    TemporaryCurrentDirectory() {
        std::error_code error;
        mPrevious = fs::current_path(error);
        // An empty folder path skips chdir, and either failure leaves mEntered false, which path()
        // reports as an empty path.
        mEntered = !mFolder.path().empty() && chdir(mFolder.path().c_str()) == 0;
    }
    ~TemporaryCurrentDirectory() {
        std::error_code ignored;
        // The destructor's body runs before mFolder is destroyed, so the process has left the
        // folder by then. The overload with an error code does not throw for a failed change of
        // directory, which matters in a destructor.
        fs::current_path(mPrevious, ignored);
    }
    // Empty when the folder could not be made or entered.
    fs::path path() const { return mEntered ? mFolder.root() : fs::path(); }

private:
    TempFolder mFolder{"registry_test"};
    fs::path mPrevious;
    bool mEntered = false;
};

class SettingsFile : public ::testing::Test {
protected:
    // A fatal failure here skips the test body. Without it, an empty path would make create()
    // write config.ini into whatever directory is current.
    void SetUp() override { ASSERT_FALSE(mFolder.path().empty()); }

    void create(const std::string& content) {
        // Binary mode keeps \r\n and \n exactly as given. Opening truncates the file, so each call
        // replaces the former content, and the stream closes on return, before a registry reads.
        std::ofstream out(mFolder.path() / "config.ini", std::ios::binary);
        out << content;
    }
    // A missing file and an empty one both give an empty string.
    std::string content() const {
        std::ifstream in(mFolder.path() / "config.ini", std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }

    TemporaryCurrentDirectory mFolder;
};

TEST_F(SettingsFile, PathIsConfigIniInTheCurrentDirectory) {
    DvRegistry registry;
    std::string expected = mFolder.path().string() + "/config.ini";
    for (char& c : expected)
        if (c == '/')
            c = '\\';
    EXPECT_EQ(std::string(registry.getPath()), expected);
    EXPECT_FALSE(fs::exists(mFolder.path() / "config.ini")); // made by the first write only
}

TEST_F(SettingsFile, MissingFileGivesTheDefaults) {
    DvRegistry registry;
    EXPECT_EQ(registry.readInt("Window", "MainX", 32), 32);
    EXPECT_STREQ(registry.readString("DISPLAY", "Resolution", "1280x720").text(), "1280x720");
    EXPECT_TRUE(registry.readString("JOYPAD", "ProductName", "").empty());
    EXPECT_TRUE(registry.readBool("DISPLAY", "FullScreen", true));
    EXPECT_FALSE(registry.readBool("DISPLAY", "FullScreen", false));
}

TEST_F(SettingsFile, ReadsTheFilesValues) {
    create("[DISPLAY]\r\n"
           "Resolution=1920x1080\r\n"
           "Empty=\r\n"
           "[Window]\r\n"
           "MainX=-40\r\n");
    DvRegistry registry;
    EXPECT_STREQ(registry.readString("display", "resolution", "1280x720").text(), "1920x1080");
    EXPECT_STREQ(registry.readString("DISPLAY", "Empty", "1280x720").text(),
                 "1280x720"); // empty counts as absent
    // An empty value gives the caller's 32, whereas text without digits gives 0.
    EXPECT_EQ(registry.readInt("DISPLAY", "Empty", 32), 32);
    EXPECT_EQ(registry.readInt("WINDOW", "MAINX", 32), -40);
}

TEST_F(SettingsFile, ReadBoolWordsAndNumbers) {
    // ON, OFF, TRUE and FALSE count as whole words in either case; other text goes by its leading
    // number, nonzero being true. So "10abc" is 10 and true, while "onward" and "yes" have no
    // digits, count as 0 and are false.
    const struct {
        const char* value;
        bool expected;
    } cases[] = {
        {"ON", true}, {"Off", false}, {"TRUE", true}, {"false", false},  {"2", true},
        {"0", false}, {"yes", false}, {"-1", true},   {"onward", false}, {"10abc", true},
    };
    for (const auto& c : cases) {
        create(std::string("[GRAPHICS]\nStereo=") + c.value + "\n");
        DvRegistry registry;
        // The default is the opposite of the expected result, so falling back to it fails the
        // case.
        EXPECT_EQ(registry.readBool("GRAPHICS", "Stereo", !c.expected), c.expected) << c.value;
    }
}

TEST_F(SettingsFile, ReadIntTakesTheLeadingDigits) {
    // Reading stops at the first character that is not part of the number, so "12px" is 12. Values
    // beyond 32 bits clamp to the nearer limit instead of wrapping.
    const struct {
        const char* value;
        s32 expected;
    } cases[] = {
        {"64", 64},
        {"12px", 12},
        {"abc", 0},
        {"+7", 7},
        {"-0", 0},
        {"1 2", 1},
        {"2147483647", INT_MAX},
        {"-2147483648", INT_MIN},
        {"99999999999", INT_MAX},
        {"-99999999999", INT_MIN},
    };
    for (const auto& c : cases) {
        create(std::string("[Window]\nSubX=") + c.value + "\n");
        DvRegistry registry;
        EXPECT_EQ(registry.readInt("Window", "SubX", 64), c.expected) << c.value;
    }
}

TEST_F(SettingsFile, ReadStringKeeps255Characters) {
    const std::string longName(300, 'p');
    create("[JOYPAD]\nProductName=" + longName + "\n");
    DvRegistry registry;
    DvString name = registry.readString("JOYPAD", "ProductName", "");
    // The 300 characters in the file are cut to the first 255.
    EXPECT_EQ(name.length(), 255u);
    EXPECT_EQ(std::string(name.text()), longName.substr(0, 255));
}

TEST_F(SettingsFile, WritesReachTheFileAndKeepTheRest) {
    create("; window positions\r\n[Window]\r\nMainX=1\r\n");
    DvRegistry registry;
    registry.writeInt("Window", "MainX", -12);
    registry.writeInt("Window", "MainY", 2147483647);
    registry.writeString("JOYPAD", "ProductName", "Arcade Stick");
    // MainX is replaced in its place, MainY joins the end of its existing section, and the new
    // section goes to the end of the file. The comment line and the \r\n endings survive.
    EXPECT_EQ(content(), "; window positions\r\n"
                         "[Window]\r\n"
                         "MainX=-12\r\n"
                         "MainY=2147483647\r\n"
                         "[JOYPAD]\r\n"
                         "ProductName=Arcade Stick\r\n");
    EXPECT_EQ(registry.readInt("Window", "MainX", 32), -12);
    EXPECT_STREQ(registry.readString("JOYPAD", "ProductName", "").text(), "Arcade Stick");
}

TEST_F(SettingsFile, FirstWriteCreatesTheFile) {
    DvRegistry registry;
    registry.writeInt("Window", "SubX", 64);
    EXPECT_EQ(content(), "[Window]\r\nSubX=64\r\n");
}

TEST_F(SettingsFile, OptionalListsGuardWritesAndSupplyValues) {
    create("[DISPLAY]\nResolution=800x600\n");
    // Both lists end with an entry of null pointers. They are declared before the registry and so
    // outlive it.
    const DvRegistry::ProtectedKey protectedKeys[] = {{"DISPLAY", "Resolution"}, {nullptr, nullptr}};
    const DvRegistry::DefaultValue defaults[] = {{"DISPLAY", "Resolution", "640x480"},
                                                 {"DISPLAY", "VSYNC", "on"},
                                                 {"Window", "MainX", "7"},
                                                 {nullptr, nullptr, nullptr}};
    DvRegistry registry;
    registry.setProtectedKeys(protectedKeys);
    registry.setDefaultValues(defaults);

    registry.writeString("DISPLAY", "Resolution", "1024x768"); // protected: not written
    registry.writeString("display", "Resolution", "1024x768"); // compared exactly: written
    // The lower-case section slips past the exact comparison of the protected list, yet the file
    // lookup ignores case and changes the existing [DISPLAY] entry. The line keeps its bare \n.
    EXPECT_EQ(content(), "[DISPLAY]\nResolution=1024x768\n");

    EXPECT_STREQ(registry.readString("DISPLAY", "Resolution", "x").text(), "1024x768"); // file first
    EXPECT_TRUE(registry.readBool("DISPLAY", "VSYNC", false));                          // then the list
    EXPECT_EQ(registry.readInt("Window", "MainX", 32), 7);
    EXPECT_EQ(registry.readInt("window", "MainX", 32), 32); // the list compares exactly

    // Null detaches the list, so VSYNC falls back to the argument again.
    registry.setDefaultValues(nullptr);
    EXPECT_FALSE(registry.readBool("DISPLAY", "VSYNC", false));
}

} // namespace

TEST(GlobalSettingsFile, NamesTheStartDirectorysFileAfterTheDirectoryChanges) {
    // The test program's main ran the core's start-up in the directory it started in.
    std::error_code error;
    // Must be read before TemporaryCurrentDirectory moves the process. It equals the start
    // directory because the earlier fixtures each return to where they were.
    std::string expected = fs::current_path(error).string() + "/config.ini";
    for (char& c : expected)
        if (c == '/')
            c = '\\';
    TemporaryCurrentDirectory elsewhere;
    ASSERT_FALSE(elsewhere.path().empty());
    EXPECT_EQ(std::string(globalRegistry().getPath()), expected);
    EXPECT_EQ(&globalRegistry(), &globalRegistry());
}
