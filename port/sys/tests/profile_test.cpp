/*
 * Checks reading and writing of INI-style settings through port::readProfileString and
 * port::writeProfileString. The fixture gives each test its own temporary folder; create() puts
 * raw text in config.ini, the port calls work on it by its engine path, and the outcome is checked
 * through read() or against the whole file text. Comparing the whole text matters for writes,
 * since comments, spacing, line breaks and the order of lines must survive an edit. The same name
 * rules apply to both directions: case and surrounding blanks do not count.
 */
#include "port/sys/profile.h"

#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

class ProfileFile : public ::testing::Test {
protected:
    // A fatal failure here keeps the test body from running without a folder to work in.
    void SetUp() override { ASSERT_FALSE(mFolder.path().empty()); }

    void create(const std::string& content) { mFolder.write("config.ini", content); }
    std::string host() const { return mFolder.path("config.ini"); }
    // The form the port calls take; host() names the same file for direct system calls such as
    // chmod and stat.
    std::string path() const { return mFolder.enginePath("config.ini"); }
    // The fallback "-" is not a value in the test files, so a missing key can be told from one
    // that is present but empty. The buffer limits results to 255 characters.
    std::string read(const char* section, const char* key, const char* fallback = "-") const {
        char buffer[256];
        port::readProfileString(path().c_str(), section, key, fallback, buffer, sizeof buffer);
        return buffer;
    }
    // directory_iterator gives no fixed order, so sort the result before comparing it with a list
    // of more than one name.
    std::vector<std::string> folderEntries() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(mFolder.root()))
            names.push_back(entry.path().filename().string());
        return names;
    }

    TempFolder mFolder{"profile"};
};

TEST_F(ProfileFile, FindsSectionsAndKeysWithoutRegardToCase) {
    // [DISPLAY] repeats [Display] with another Resolution and a key of its own, which tells
    // reading the first section apart from reading the last or merging both.
    create("top=before any section\r\n"
           "[Display]\r\n"
           "; Resolution=commented out\r\n"
           "  resolution = 800x600  \r\n"
           "Quoted=\"  spaced  \"\r\n"
           "Lone='\r\n"
           "Empty=\r\n"
           "[ Window ]\r\n"
           "MainX=10\r\n"
           "[DISPLAY]\r\n"
           "Resolution=second section\r\n"
           "Extra=only here\r\n");
    struct Case {
        const char* section;
        const char* key;
        const char* expected;
    } cases[] = {
        {"DISPLAY", "Resolution", "800x600"}, // first matching section and key, blanks trimmed
        {"display", "RESOLUTION", "800x600"},
        {"Display", "quoted", "  spaced  "}, // one pair of quotes taken off
        {"Display", "Lone", "'"},            // a single quote is no pair
        {"Display", "Empty", ""},            // present but empty
        {"WINDOW", "mainx", "10"},           // blanks inside the brackets trimmed
        {"Display", "Extra", "-"},           // only the first section of a name is read
        {"Window", "Resolution", "-"},       // a key of another section
        {"Display", "; Resolution", "-"},    // comments are no keys
        {"", "top", "-"},                    // lines before the first section belong to none
        {"Displa", "Resolution", "-"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(read(c.section, c.key), c.expected) << c.section << "/" << c.key;
}

TEST_F(ProfileFile, MissingFileSectionOrKeyGivesTheDefault) {
    // Filled beforehand to show that the default really overwrites the caller's buffer.
    char buffer[16] = "unchanged";
    // The result is the length without the terminator: "1280x720" has 8 characters.
    EXPECT_EQ(
        port::readProfileString(path().c_str(), "DISPLAY", "Resolution", "1280x720", buffer, sizeof buffer),
        8u);
    EXPECT_STREQ(buffer, "1280x720");
    // A null default is allowed and gives length 0; the text left by the call above must be gone.
    EXPECT_EQ(
        port::readProfileString(path().c_str(), "DISPLAY", "Resolution", nullptr, buffer, sizeof buffer), 0u);
    EXPECT_STREQ(buffer, "");

    create("[DISPLAY]\nFullScreen=1\n");
    EXPECT_EQ(read("DISPLAY", "Resolution", "dflt"), "dflt");
    EXPECT_EQ(read("GRAPHICS", "FullScreen", "dflt"), "dflt");
    EXPECT_EQ(read("DISPLAY", "FullScreen", "dflt"), "1"); // bare line feeds work too
}

TEST_F(ProfileFile, ValuesAndDefaultsAreCutToTheBuffer) {
    create("[S]\nK=abcdefgh\n");
    char buffer[8];
    // The size includes the terminator: 4 bytes hold "abc" and a NUL, so 3 is returned. A size of
    // 1 leaves room for the NUL alone.
    EXPECT_EQ(port::readProfileString(path().c_str(), "S", "K", "", buffer, 4), 3u);
    EXPECT_STREQ(buffer, "abc");
    // Defaults follow the same rule as values: a size of 6 keeps five characters of the nine.
    EXPECT_EQ(port::readProfileString(path().c_str(), "S", "missing", "123456789", buffer, 6), 5u);
    EXPECT_STREQ(buffer, "12345");
    EXPECT_EQ(port::readProfileString(path().c_str(), "S", "K", "", buffer, 1), 0u);
    EXPECT_STREQ(buffer, "");

    std::string longValue(300, 'v');
    create("[S]\nK=" + longValue + "\n");
    char wide[256];
    EXPECT_EQ(port::readProfileString(path().c_str(), "S", "K", "", wide, sizeof wide), 255u);
    EXPECT_EQ(std::string(wide), longValue.substr(0, 255));

    // A NUL inside a value ends the string the caller gets, and the length it is told.
    create(std::string("[S]\nK=a\0bcdefg\n", 16));
    EXPECT_EQ(port::readProfileString(path().c_str(), "S", "K", "", wide, sizeof wide), 1u);
    EXPECT_STREQ(wide, "a");
}

// Names in the file are read without the blanks around them; a caller's name with blanks finds
// the same line, and a write under it changes that line instead of adding another.
TEST_F(ProfileFile, NamesWithBlanksAroundThemFindTheFilesLine) {
    create("[Sound]\r\nVolume = 80\r\n");
    EXPECT_EQ(read(" Sound ", "Volume\t"), "80");
    ASSERT_TRUE(port::writeProfileString(path().c_str(), "Sound ", " Volume ", "90"));
    // Only the value is replaced; the blanks around the equals sign stay as the file had them.
    EXPECT_EQ(mFolder.read("config.ini"), "[Sound]\r\nVolume = 90\r\n");
    ASSERT_TRUE(port::writeProfileString(path().c_str(), " Video", " Mode ", "2"));
    // New names are written trimmed, with no blanks around the equals sign, and with the \r\n
    // breaks the file already uses.
    EXPECT_EQ(mFolder.read("config.ini"), "[Sound]\r\nVolume = 90\r\n[Video]\r\nMode=2\r\n");
    EXPECT_EQ(read("Video", "Mode"), "2");
}

TEST_F(ProfileFile, WriteChangesOnlyThatLine) {
    const std::string before = "; settings\r\n"
                               "[DISPLAY]\r\n"
                               "Resolution = 800x600\r\n"
                               "; full screen next start\r\n"
                               "FullScreen=0\r\n"
                               "\r\n"
                               "[Window]\r\n"
                               "MainX=1\r\n";
    create(before);
    // The caller's spelling only finds the line; the file keeps its own "DISPLAY" and
    // "Resolution".
    ASSERT_TRUE(port::writeProfileString(path().c_str(), "display", "RESOLUTION", "1920x1080"));
    EXPECT_EQ(mFolder.read("config.ini"), "; settings\r\n"
                                          "[DISPLAY]\r\n"
                                          "Resolution = 1920x1080\r\n"
                                          "; full screen next start\r\n"
                                          "FullScreen=0\r\n"
                                          "\r\n"
                                          "[Window]\r\n"
                                          "MainX=1\r\n");
    EXPECT_EQ(read("DISPLAY", "Resolution"), "1920x1080");
}

TEST_F(ProfileFile, WriteAddsMissingKeysAndSections) {
    create("[DISPLAY]\n"
           "Resolution=800x600\n"
           "; trailing comment\n"
           "\n"
           "[Window]\n"
           "MainX=1"); // no final line break
    // The new key goes right after the section's last key, ahead of the trailing comment and the
    // blank line, so the gap before [Window] is kept.
    ASSERT_TRUE(port::writeProfileString(path().c_str(), "DISPLAY", "VSYNC", "1"));
    // The last line has no break, so one must be added first; otherwise the file would read
    // "MainX=1MainY=2".
    ASSERT_TRUE(port::writeProfileString(path().c_str(), "Window", "MainY", "2"));
    // An unknown section is appended at the end with its header, after the lines already there.
    ASSERT_TRUE(port::writeProfileString(path().c_str(), "JOYPAD", "ProductName", "Pad"));
    EXPECT_EQ(mFolder.read("config.ini"), "[DISPLAY]\n"
                                          "Resolution=800x600\n"
                                          "VSYNC=1\n"
                                          "; trailing comment\n"
                                          "\n"
                                          "[Window]\n"
                                          "MainX=1\n"
                                          "MainY=2\n"
                                          "[JOYPAD]\n"
                                          "ProductName=Pad\n");
}

TEST_F(ProfileFile, WriteToAMissingFileCreatesIt) {
    ASSERT_TRUE(port::writeProfileString(path().c_str(), "Window", "MainX", "32"));
    // A new file has no line breaks to follow and gets \r\n, whereas a file with bare \n keeps
    // that style.
    EXPECT_EQ(mFolder.read("config.ini"), "[Window]\r\nMainX=32\r\n");
    EXPECT_EQ(read("window", "mainx"), "32");

    // No folder is made on the way: the write fails and leaves nothing behind.
    std::string nested = mFolder.enginePath("missing/config.ini");
    EXPECT_FALSE(port::writeProfileString(nested.c_str(), "Window", "MainX", "32"));
    EXPECT_FALSE(mFolder.exists("missing"));
}

TEST_F(ProfileFile, ReplaceLeavesNoTemporaryFileAndKeepsThePermissions) {
    create("[S]\nK=1\n");
    // 0600 is narrower than the mode new files commonly get, so a replacement that did not carry
    // the permissions over would show.
    ASSERT_EQ(chmod(host().c_str(), 0600), 0);
    // Repeated writes would let leftover temporary files pile up for the folder check; the last
    // one stores "2".
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(port::writeProfileString(path().c_str(), "S", "K", std::to_string(i).c_str()));
    EXPECT_EQ(folderEntries(), std::vector<std::string>{"config.ini"});
    struct stat info;
    ASSERT_EQ(stat(host().c_str(), &info), 0);
    // The mask removes the file type bits that st_mode also carries.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_EQ(read("S", "K"), "2");
}

TEST_F(ProfileFile, FileNameIsFoundWithoutRegardToCase) {
    mFolder.write("Config.INI", "[S]\nK=1\n");
    EXPECT_EQ(read("S", "K"), "1");
    ASSERT_TRUE(port::writeProfileString(path().c_str(), "S", "K", "2"));
    // path() asks for "config.ini", so a write that ignored the existing spelling would leave a
    // second file here on a case-sensitive file system.
    EXPECT_EQ(folderEntries(), std::vector<std::string>{"Config.INI"});
    EXPECT_EQ(mFolder.read("Config.INI"), "[S]\nK=2\n");
}

TEST_F(ProfileFile, NullValueRemovesTheKey) {
    create("[S]\nA=1\nB=2\n");
    // A null value removes the whole line with its break, and the names are matched without regard
    // to case.
    ASSERT_TRUE(port::writeProfileString(path().c_str(), "s", "a", nullptr));
    EXPECT_EQ(mFolder.read("config.ini"), "[S]\nB=2\n");
    // Removing a key that is not there counts as success and leaves the file as it was.
    ASSERT_TRUE(port::writeProfileString(path().c_str(), "S", "missing", nullptr));
    EXPECT_EQ(mFolder.read("config.ini"), "[S]\nB=2\n");
}

TEST_F(ProfileFile, RefusesTextThatWouldBreakTheFile) {
    const std::string before = "[S]\nK=1\n";
    create(before);
    // Each case would change meaning when read back. A line break starts a new line, "S]x" closes
    // the header early, "K=x" would split at its first equals sign into key K, "[T]" looks like a
    // header and ";K" like a comment. A name of blanks has nothing left once trimmed. The last
    // case shows that removal is checked too.
    struct Case {
        const char* section;
        const char* key;
        const char* value;
    } cases[] = {
        {"S", "K", "two\nlines"}, {"S", "K", "cr\r"}, {"S\n[T]", "K", "1"},
        {"S]x", "K", "1"},        {"S", "K=x", "1"},  {"S", "[T]", "1"},
        {"S", ";K", "1"},         {"S", "K\n", "1"},  {"", "", "1"},
        {" ", "K", "1"},          {"S", " ", "1"},    {"", "K", nullptr},
    };
    for (const Case& c : cases)
        EXPECT_FALSE(port::writeProfileString(path().c_str(), c.section, c.key, c.value)) << c.key;
    // Returning false is not enough: the file must also be unchanged after all the refused calls.
    EXPECT_EQ(mFolder.read("config.ini"), before);
}

} // namespace
