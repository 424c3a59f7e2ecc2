/*
 * Checks the property views that expose session records to a property list. A test binds a view to
 * a plain record, lets the view register its properties, then reads and writes through those
 * properties and compares the outcome with the record itself. The list views also hold element
 * views, which get their binding from the parent's bind and are picked through a property's
 * mIndex. The views refer to the records and do not copy them, so a record has to outlive the
 * reads made through its view.
 */
#include "engine/network/session_views.h"

#include "engine/core/reflection/property_list.h"
#include "engine/network/tests/session_test_support.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

using namespace nNetwork;

namespace session_views_test {

using session_test::propertyCount;

} // namespace session_views_test

using namespace session_views_test;

TEST(SessionViews, UnboundViewsRegisterNothing) {
    SearchKeyPtr key;
    SearchKeyListPtr keyList;
    ScoreOptionPtr option;
    UpdaterPtr updater;
    BinaryView binary;
    SessionInfoView info;
    SearchResultView result;
    SearchResultList results;
    DvObject* views[] = {&key, &keyList, &option, &updater, &binary, &info, &result, &results};
    for (DvObject* view : views)
        EXPECT_EQ(propertyCount(*view), 0u);

    // Unbinding again takes the properties away.
    SearchKeyList record;
    // Binding the list binds its element views as well, so keyView(7) gains properties here
    // without a bind of its own, and bind(nullptr) takes them away from both.
    keyList.bind(&record);
    EXPECT_NE(propertyCount(keyList), 0u);
    EXPECT_NE(propertyCount(keyList.keyView(7)), 0u);
    keyList.bind(nullptr);
    EXPECT_EQ(propertyCount(keyList), 0u);
    EXPECT_EQ(propertyCount(keyList.keyView(7)), 0u);
}

TEST(SessionViews, SearchKeyListShowsItsHeaderAndEightKeys) {
    using PT = PropertyType;
    const session_test::PropertyShape expected[] = {
        {"Trace", PT::Event, 0, true}, {"Attribute", PT::U32}, {"GameType", PT::U32},
        {"GameMode", PT::U32},         {"Num", PT::S32},       {"mList", PT::Class, 8},
    };
    SearchKeyList record;
    SearchKeyListPtr view;
    view.bind(&record);
    session_test::expectPropertyShape(view, expected);

    DvPropertyList list;
    view.registerProperties(&list);
    list.findByName("Trace")->fireEvent(); // a button that does nothing
    // The setter goes through the view into the bound record, which is what the next check reads.
    list.findByName("GameMode")->setU32(6);
    EXPECT_EQ(record.mGameMode, 6u);

    // Key view i is bound at offset 16 + 8 i of the record.
    DvProperty* keys = list.findByName("mList");
    // The first, a middle and the last index.
    for (u32 i : {0u, 3u, 7u}) {
        SCOPED_TRACE(i);
        // mIndex selects the element that getObject() returns, so it has to be set before the
        // call.
        keys->mIndex = i;
        DvObject* keyView = keys->getObject();
        ASSERT_EQ(keyView, &view.keyView(i));
        // For i = 3 the key lies at 16 + 24 = 40, and for i = 7 at 16 + 56 = 72. A change to the
        // header size or the key size breaks this layout.
        EXPECT_EQ(reinterpret_cast<u8*>(view.keyView(i).key()) - reinterpret_cast<u8*>(&record), 16 + 8 * i);
        DvPropertyList keyList;
        keyView->registerProperties(&keyList);
        ASSERT_EQ(keyList.count(), 2u);
        EXPECT_STREQ(keyList.getAt(0)->mName, "Type");
        EXPECT_STREQ(keyList.getAt(1)->mName, "Value");
        // The type is signed but is set through the unsigned setter: -2 goes in as 0xFFFFFFFE and
        // has to read back as -2 from the record.
        keyList.getAt(0)->setU32(static_cast<u32>(-2));
        // The value differs for each key, so a write that lands in a neighbouring key is noticed.
        keyList.getAt(1)->setU32(100 + i);
        EXPECT_EQ(record.mKeys[i].mType, -2);
        EXPECT_EQ(record.mKeys[i].mValue, 100 + i);
    }
}

// Kind has its own byte, while the other seven properties are readings of the same eight value
// bytes, so setting one of them changes what the others show.
TEST(SessionViews, ScoreOptionReadsOneValueSevenWays) {
    using PT = PropertyType;
    const session_test::PropertyShape expected[] = {
        {"Kind", PT::U8},
        {"Int8", PT::S8, 0, true},
        {"Int16", PT::S16, 0, true},
        {"Int32", PT::S32, 0, true},
        {"Int64", PT::S64},
        {"Float32", PT::F32, 0, true},
        {"Float64", PT::F64, 0, true},
        {"Time", PT::U64, 0, true},
    };
    ScoreOption option;
    option.mKind = 3;
    // With the low byte first, the one, two and four byte readings also start at the 1 and give 1,
    // not only the eight byte ones.
    const u8 one[8] = {1, 0, 0, 0, 0, 0, 0, 0}; // 1 as a little-endian 64-bit value
    std::memcpy(option.mValue, one, sizeof(one));
    ScoreOptionPtr view;
    view.bind(&option);
    session_test::expectPropertyShape(view, expected);

    DvPropertyList list;
    view.registerProperties(&list);
    EXPECT_EQ(list.findByName("Kind")->getU8(), 3);
    // The getters go by width and not by sign: a signed property is read with the unsigned getter
    // of the same size, which makes no difference for 1.
    EXPECT_EQ(list.findByName("Int8")->getU8(), 1);
    EXPECT_EQ(list.findByName("Int16")->getU16(), 1);
    EXPECT_EQ(list.findByName("Int32")->getU32(), 1u);
    EXPECT_EQ(list.findByName("Int64")->getU64(), 1u);
    EXPECT_EQ(list.findByName("Time")->getU64(), 1u);

    // 1.0 as an IEEE double is 0x3FF0000000000000.
    const u8 oneDouble[8] = {0, 0, 0, 0, 0, 0, 0xF0, 0x3F};
    // The list was filled before this copy, so the new value can only show if the properties refer
    // to the option's bytes instead of a value taken at registration.
    std::memcpy(option.mValue, oneDouble, sizeof(oneDouble));
    EXPECT_EQ(list.findByName("Float64")->getF64(), 1.0);
    // 1.0f is 0x3F800000 in the first four bytes.
    list.findByName("Float32")->setF32(1.0f);
    const u8 oneFloat[4] = {0, 0, 0x80, 0x3F};
    // Only the four bytes a float covers are compared; the upper half of the value is left
    // unchecked.
    EXPECT_EQ(std::memcmp(option.mValue, oneFloat, 4), 0);
}

// The update record and its score options are attached separately: bind() takes the record, and
// bindOption() points one of the option views at an option held elsewhere.
TEST(SessionViews, UpdaterShowsTheRecordAndTheOptionsItWasGiven) {
    using PT = PropertyType;
    const session_test::PropertyShape expected[] = {
        {"BoardId", PT::S32},   {"UniqueId", PT::Class},           {"Value", PT::S64},
        {"OptionNum", PT::S32}, {"mScoreOptionPtr", PT::Class, 8},
    };
    auto record = std::make_unique<NetScoreUpdate>();
    record->mBoardId = 12;
    record->mValue = -5;
    ScoreOption options[2];
    UpdaterPtr view;
    view.bind(record.get());
    // Slot 0 gets the second option on purpose, so the pointer check below cannot pass by matching
    // positions.
    view.bindOption(0, &options[1]);
    // If index 8 wrapped round to slot 0, that slot would show options[0] and the check for
    // options[1] would fail.
    view.bindOption(8, &options[0]); // past the eight views: ignored
    session_test::expectPropertyShape(view, expected);

    DvPropertyList list;
    view.registerProperties(&list);
    EXPECT_EQ(list.findByName("BoardId")->getU32(), 12u);
    // -5 comes out of the unsigned getter as 0xFFFFFFFFFFFFFFFB, and the cast brings the sign
    // back.
    EXPECT_EQ(static_cast<s64>(list.findByName("Value")->getU64()), -5);
    // The property hands out the id inside the record itself, not a copy of it.
    EXPECT_EQ(list.findByName("UniqueId")->getObject(), &record->mUniqueId);
    DvProperty* optionViews = list.findByName("mScoreOptionPtr");
    optionViews->mIndex = 0;
    auto* first = static_cast<ScoreOptionPtr*>(optionViews->getObject());
    EXPECT_EQ(first->option(), &options[1]);
    // Slots without an option still return a view, but one that is bound to nothing.
    for (u32 i = 1; i < UpdaterPtr::kOptionCount; ++i) {
        optionViews->mIndex = i;
        EXPECT_EQ(static_cast<ScoreOptionPtr*>(optionViews->getObject())->option(), nullptr) << i;
    }
}

TEST(SessionViews, SessionInfoViewShowsItsRecord) {
    using PT = PropertyType;
    const session_test::PropertyShape expected[] = {
        {"SLOT NUM", PT::Group}, {"", PT::GroupEnd}, {"SEARCH KEY LIST", PT::Class}, {"NONCE", PT::U32},
        {"IP", PT::U8, 4},       {"PORT", PT::U16},  {"mBinary", PT::Class},
    };
    NetSessionInfo info;
    info.mNonce = 0xDEAD;
    info.mIp[0] = 127;
    info.mIp[3] = 1;
    info.mPort = 5000;
    info.mKeys.mAttribute = 2;
    info.mBinary.mDataLength = 2;
    info.mBinary.mBuffer[1] = 0x7F;
    SessionInfoView view;
    view.bind(&info);
    // The view has no type information of its own and answers with that of the base class.
    EXPECT_EQ(view.getDTI(), &DvObject::sDTI);
    session_test::expectPropertyShape(view, expected);

    DvPropertyList list;
    view.registerProperties(&list);
    EXPECT_EQ(list.findByName("NONCE")->getU32(), 0xDEADu);
    DvProperty* ip = list.findByName("IP");
    // Byte 3 holds 1 and byte 0 holds 127, so an ignored index would be noticed.
    ip->mIndex = 3;
    EXPECT_EQ(ip->getU8(), 1);
    EXPECT_EQ(list.findByName("PORT")->getU16(), 5000);

    DvPropertyList keys;
    // The nested key list view was bound along with its parent, so it already shows the keys
    // inside info.
    list.findByName("SEARCH KEY LIST")->getObject()->registerProperties(&keys);
    EXPECT_EQ(keys.findByName("Attribute")->getU32(), 2u);

    const session_test::PropertyShape binaryShape[] = {
        {"mpBinary->mBuffer", PT::U8, 256},
        {"mpBinary->mDataLength", PT::S32},
    };
    DvObject* binary = list.findByName("mBinary")->getObject();
    session_test::expectPropertyShape(*binary, binaryShape);
    DvPropertyList binaryList;
    binary->registerProperties(&binaryList);
    DvProperty* bytes = binaryList.getAt(0);
    bytes->mIndex = 1;
    EXPECT_EQ(bytes->getU8(), 0x7F);
    EXPECT_EQ(binaryList.getAt(1)->getU32(), 2u);
}

TEST(SessionViews, SearchResultViewShowsNameRoundTripAndDescription) {
    using PT = PropertyType;
    auto table = std::make_unique<NetMemberTable>();
    std::strcpy(table->mEntries[4].mName, "host four");
    table->mEntries[4].mInfo.mPort = 77;
    SearchResultList results;
    // Binding the list ties view i to table entry i, which is why view 4 shows the name and port
    // written to entry 4 above.
    results.bind(table.get());
    SearchResultView& view = results.view(4);
    // The round trip time is kept in the view and not in the table, so it is set here directly.
    view.mRtt = 33;

    DvPropertyList list;
    view.registerProperties(&list);
    // The view's own two properties come first, so index 2 is the first one of the session info
    // view, "SLOT NUM".
    ASSERT_EQ(list.count(), 2u + 7u); // then the seven of the session info view
    EXPECT_STREQ(list.getAt(0)->mName, "Name");
    EXPECT_EQ(list.getAt(0)->propertyType(), PT::CString);
    EXPECT_TRUE(list.getAt(0)->hasAttribute(PropertyAttribute::Transient));
    EXPECT_STREQ(list.getAt(0)->getString(), "host four");
    EXPECT_STREQ(list.getAt(1)->mName, "Rtt");
    EXPECT_EQ(list.getAt(1)->getU64(), 33u);
    EXPECT_STREQ(list.getAt(2)->mName, "SLOT NUM");
    EXPECT_EQ(list.findByName("PORT")->getU16(), 77);
}

TEST(SessionViews, SearchResultListCountAndElements) {
    auto table = std::make_unique<NetMemberTable>();
    std::strcpy(table->mEntries[2].mName, "two");
    SearchResultList results;
    results.bind(table.get());
    DvPropertyList list;
    results.registerProperties(&list);
    ASSERT_EQ(list.count(), 1u);
    DvProperty* entries = list.getAt(0);
    EXPECT_STREQ(entries->mName, "SearchResultList");
    EXPECT_EQ(entries->propertyType(), PropertyType::Class);
    EXPECT_TRUE(entries->isArray());

    struct Case {
        u32 tableCount;
        u32 shown;
    };
    // The count shown is held between 0 and 32: 33 is cut to 32, and 0x80000000 taken as a signed
    // number is below zero and gives 0.
    const Case cases[] = {{0, 0}, {5, 5}, {32, 32}, {33, 32}, {0x80000000u, 0}}; // the last reads negative
    for (const Case& c : cases) {
        // The property reads the count anew at each call, so one registration serves all the
        // cases.
        table->mCount = c.tableCount;
        EXPECT_EQ(entries->getCount(), c.shown) << c.tableCount;
    }
    // Writing has the same upper limit as reading: 50 is stored as 32.
    entries->setCount(50);
    EXPECT_EQ(table->mCount, 32u);
    entries->setCount(3);
    EXPECT_EQ(table->mCount, 3u);

    entries->mIndex = 2;
    EXPECT_EQ(entries->getObject(), &results.view(2));

    // Setting an element copies another result view's entry and round trip.
    results.view(2).mRtt = 9;
    // The index names the element that is written, while the argument is the view that is read.
    entries->mIndex = 0;
    entries->setObject(&results.view(2));
    // The view now refers to entry 2; entry 0 of the table is not overwritten. Views 0 and 2 share
    // one entry from here on.
    EXPECT_EQ(results.view(0).entry(), &table->mEntries[2]);
    EXPECT_EQ(results.view(0).mRtt, 9u);
    DvPropertyList first;
    results.view(0).registerProperties(&first);
    EXPECT_STREQ(first.findByName("Name")->getString(), "two");

    // Anything but a result view changes nothing.
    SearchKeyPtr stranger;
    entries->mIndex = 1;
    entries->setObject(&stranger);
    // View 1 keeps the entry it was given when the list was bound.
    EXPECT_EQ(results.view(1).entry(), &table->mEntries[1]);
}
