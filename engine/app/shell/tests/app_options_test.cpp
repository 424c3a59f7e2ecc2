/*
 * Checks the option table of sApp against plain fields that stand in for real settings. Each test
 * registers options that point at an OptionOwner, then changes them through a settings file, an
 * item or a property list and looks at the field. A rejected value must leave the field as it was,
 * which most checks here rely on. The fixture supplies the scratch folder for the settings file
 * and an empty command line.
 */
#include "engine/app/shell/app_shell.h"

#include "engine/app/tests/shell_test_support.h"
#include "engine/core/reflection/property_list.h"
#include "port/sys/process.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The values an option reflects live in their owner.
class OptionOwner : public DvObject {
public:
    bool mFlag = false;
    s32 mCount = 5;
    f32 mSpeed = 1.5f;
    s32 mMode = 1;
    bool mLocked = false;
    u32 mAllowed = 0xFFFFFFFFu;
};

// Check function for an option: while it returns false, setBool leaves the value alone.
bool notLocked(DvObject* owner) {
    return !static_cast<OptionOwner*>(owner)->mLocked;
}
// Mask of the choices that may be picked. In kModes each value equals its position, so these tests
// do not tell which of the two selects the bit.
u32 allowedModes(DvObject* owner) {
    return static_cast<OptionOwner*>(owner)->mAllowed;
}

// The entry with the null name ends the list and is not counted: getChoiceCount gives 3, and
// getChoice(3) returns this entry.
const sApp::Item::Choice kModes[] = {{"Low", 0}, {"Mid", 1}, {"High", 2}, {nullptr, 0}};

class OptionsTest : public ::testing::Test {
protected:
    OptionsTest() { port::setProcessCommandLine(""); }
    ~OptionsTest() override { port::setProcessCommandLine(nullptr); }

    // The order fixes the item indices the tests use: 0 Flag, 1 Count, 2 Speed, 3 Mode. A failed
    // ASSERT here leaves only this helper, and the calling test goes on.
    void addAll(sApp& app) {
        ASSERT_TRUE(app.addBoolOption(sApp::Item::GROUP_GAME,
                                      DvProperty(&owner, "Flag", PropertyType::Bool, 0, &owner.mFlag),
                                      notLocked, 0));
        ASSERT_TRUE(app.addIntOption(sApp::Item::GROUP_CPU,
                                     DvProperty(&owner, "Count", PropertyType::S32, 0, &owner.mCount), 1, 8,
                                     nullptr, 0));
        ASSERT_TRUE(app.addFloatOption(sApp::Item::GROUP_GAME,
                                       DvProperty(&owner, "Speed", PropertyType::F32, 0, &owner.mSpeed), 0.5f,
                                       4.0f, nullptr, 0));
        ASSERT_TRUE(app.addChoiceOption(sApp::Item::GROUP_GRAPHICS,
                                        DvProperty(&owner, "Mode", PropertyType::S32, 0, &owner.mMode),
                                        kModes, allowedModes, nullptr, 0));
    }

    ScratchFolder folder;
    // The options point into this object. As a fixture member it outlives the sApp that each test
    // body creates.
    OptionOwner owner;
};

TEST_F(OptionsTest, BoolTextsFromTheSettingsFile) {
    struct Case {
        const char* text;
        bool value;
    };
    // Numbers count as true when they are not zero, and an unknown word such as "yes" reads as
    // false.
    const Case cases[] = {{"FALSE", false}, {"OFF", false}, {"off", false}, {"on", true},
                          {"TRUE", true},   {"2", true},    {"0", false},   {"yes", false}};
    for (const Case& c : cases) {
        folder.writeSettings(std::string("[GAME]\nFlag=") + c.text + "\n");
        // Starting from the opposite value makes a load that changes nothing fail the check.
        owner.mFlag = !c.value;
        sApp app;
        ASSERT_TRUE(app.addBoolOption(sApp::Item::GROUP_GAME,
                                      DvProperty(&owner, "Flag", PropertyType::Bool, 0, &owner.mFlag),
                                      nullptr, 0));
        app.loadOptions(0xFFFF);
        EXPECT_EQ(owner.mFlag, c.value) << c.text;
    }
}

TEST_F(OptionsTest, StoredValuesOutsideTheBoundsOrChoicesKeepTheValue) {
    // Each value is just out of reach: 9 is over 8, 4.5 is over 4.0, and Ultra is no choice. They
    // are dropped, not clamped; clamping would turn Count into 8 instead of leaving 5.
    folder.writeSettings("[CPU]\nCount=9\n[GAME]\nSpeed=4.5\n[GRAPHICS]\nMode=Ultra\n");
    sApp app;
    addAll(app);
    app.loadOptions(0xFFFF);
    EXPECT_EQ(owner.mCount, 5);
    EXPECT_EQ(owner.mSpeed, 1.5f);
    EXPECT_EQ(owner.mMode, 1);

    // Both bounds are inclusive: 8 is the upper bound of Count and 0.5 the lower bound of Speed.
    // The second load on the same sApp must read the rewritten file.
    folder.writeSettings("[CPU]\nCount=8\n[GAME]\nSpeed=0.5\n[GRAPHICS]\nMode=high\n");
    app.loadOptions(0xFFFF);
    EXPECT_EQ(owner.mCount, 8);
    EXPECT_EQ(owner.mSpeed, 0.5f);
    EXPECT_EQ(owner.mMode, 2); // choice names compare without case
}

TEST_F(OptionsTest, OnlyTheAskedCategoriesAreLoaded) {
    folder.writeSettings("[CPU]\nCount=3\n[GAME]\nSpeed=2\n");
    sApp app;
    addAll(app);
    // The argument is a mask of group bits. Speed has a stored 2, but its group is not in the
    // mask, so it stays 1.5.
    app.loadOptions(sApp::Item::GROUP_CPU);
    EXPECT_EQ(owner.mCount, 3);
    EXPECT_EQ(owner.mSpeed, 1.5f);
}

TEST_F(OptionsTest, AnOptionRegisteredAfterTheLoadTakesItsStoredValueAtOnce) {
    folder.writeSettings("[CPU]\nCount=7\n");
    sApp app;
    app.loadOptions(0xFFFF); // as the game thread does before it builds the main system
    addAll(app);
    EXPECT_EQ(owner.mCount, 7);
    EXPECT_EQ(owner.mSpeed, 1.5f); // no stored value: the default text changes nothing
}

TEST_F(OptionsTest, TextFormsOfEachKind) {
    sApp app;
    addAll(app);
    char text[64];
    struct Case {
        u32 index;
        const char* text;
    };
    owner.mFlag = true;
    // Writing the field directly goes around the bounds of 1 to 8; toString still prints what the
    // field holds.
    owner.mCount = -3;
    owner.mSpeed = 0.5f;
    owner.mMode = 2;
    const Case cases[] = {{0, "ON"}, {1, "-3"}, {2, "0.500000"}, {3, "High"}};
    for (const Case& c : cases) {
        app.getItem(c.index)->toString(text, sizeof(text));
        EXPECT_STREQ(text, c.text) << c.index;
    }
    // No choice has the value 7, so both name lookups fall back to a fixed text instead of
    // failing.
    owner.mMode = 7;
    app.getItem(3)->toString(text, sizeof(text));
    EXPECT_STREQ(text, "Unknown");
    EXPECT_STREQ(app.getItem(3)->getChoiceName(), "Unknown");
    EXPECT_EQ(app.getItem(4), nullptr);
}

TEST_F(OptionsTest, CheckFunctionAndChoiceMaskGuardChanges) {
    sApp app;
    addAll(app);
    sApp::Item* flag = app.getItem(0);
    sApp::Item* mode = app.getItem(3);
    owner.mLocked = true;
    flag->setBool(true);
    EXPECT_FALSE(owner.mFlag);
    owner.mLocked = false;
    flag->setBool(true);
    EXPECT_TRUE(owner.mFlag);

    // High still exists but is masked out, so isValid refuses it and setInt(2) leaves the mode at
    // 1.
    owner.mAllowed = 1u << 0; // only "Low"
    EXPECT_FALSE(mode->isValid(2));
    mode->setInt(2);
    EXPECT_EQ(owner.mMode, 1);
    mode->setInt(0);
    EXPECT_EQ(owner.mMode, 0);
    EXPECT_FALSE(mode->isValid(5)); // no such choice
    EXPECT_EQ(mode->getChoiceCount(), 3u);
    EXPECT_STREQ(mode->getChoice(2).name, "High");
    EXPECT_EQ(mode->getChoice(3).name, nullptr);
}

TEST_F(OptionsTest, TheTableHolds256Options) {
    sApp app;
    // Registering the same property again is accepted, and each time takes another slot, so one
    // field is enough to fill the table.
    for (u32 i = 0; i < sApp::kMaxItems; ++i)
        ASSERT_TRUE(app.addIntOption(sApp::Item::GROUP_ETC,
                                     DvProperty(&owner, "Count", PropertyType::S32, 0, &owner.mCount), 0, 9,
                                     nullptr, 0))
            << i;
    EXPECT_FALSE(app.addIntOption(sApp::Item::GROUP_ETC,
                                  DvProperty(&owner, "Count", PropertyType::S32, 0, &owner.mCount), 0, 9,
                                  nullptr, 0));
    // The limit is shared by the option kinds: a bool option is refused as well once int options
    // fill the table.
    EXPECT_FALSE(app.addBoolOption(
        sApp::Item::GROUP_ETC, DvProperty(&owner, "Flag", PropertyType::Bool, 0, &owner.mFlag), nullptr, 0));
    EXPECT_EQ(app.getItemCount(), sApp::kMaxItems);
}

TEST_F(OptionsTest, CategoryInfoGoesToEverySetCategoryCutTo511Characters) {
    sApp app;
    // The setter takes group bits, which can be combined, while getCategoryInfo takes a position
    // in the category table.
    app.setCategoryInfo(sApp::Item::GROUP_GAME | sApp::Item::GROUP_CPU, "info");
    EXPECT_STREQ(app.getCategoryInfo(0), "info"); // GAME
    EXPECT_STREQ(app.getCategoryInfo(1), "");     // GRAPHICS
    EXPECT_STREQ(app.getCategoryInfo(6), "info"); // CPU
    std::string longText(600, 'x');
    app.setCategoryInfo(sApp::Item::GROUP_JOYPAD, longText.c_str());
    EXPECT_EQ(std::string(app.getCategoryInfo(7)).size(), 511u);
}

TEST_F(OptionsTest, ReflectedSettingsListTheOptionsByCategory) {
    sApp app;
    addAll(app);
    DvPropertyList list;
    app.registerProperties(&list);
    std::string names;
    // An entry without a name adds only its comma, so the expected text ends with two nameless
    // entries after mBackgroundMove. Categories that have no options are left out.
    for (u32 i = 0; i < list.count(); ++i) {
        names += list.getAt(i)->mName;
        names += ',';
    }
    // Categories in table order: GAME (Flag, Speed), GRAPHICS (Mode), CPU (Count).
    EXPECT_EQ(names, "Settings,GAME,Flag,Speed,GRAPHICS,Mode,CPU,Count,Windows,mLanguage,mBackgroundMove,,,");
    DvProperty* speed = list.findByName("Speed");
    ASSERT_NE(speed, nullptr);
    speed->setF32(3.0f); // through the item's bounds check
    EXPECT_EQ(owner.mSpeed, 3.0f);
    speed->setF32(9.0f);
    EXPECT_EQ(owner.mSpeed, 3.0f);
}

TEST_F(OptionsTest, ToolEntriesOfAChoiceListSetTheChoice) {
    sApp app;
    addAll(app);
    DvPropertyList list;
    app.getItem(3)->registerToolProperties(&list);
    ASSERT_EQ(list.count(), 6u); // page, current name, three choices, page end
    EXPECT_STREQ(list.getAt(1)->getString(), "Mid");
    // Entry 0 is the page and 1 the current name, so the choices sit at 2 to 4 and entry 4 is the
    // third one.
    list.getAt(4)->fireEvent(); // "High"
    EXPECT_EQ(owner.mMode, 2);
    // The same entry now gives the new name, so its text follows the option and is not fixed at
    // registration.
    EXPECT_STREQ(list.getAt(1)->getString(), "High");
}

} // namespace
