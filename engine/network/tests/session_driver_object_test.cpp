/*
 * Checks what surrounds the session driver object: the state each request waits in, the event base
 * that takes reports without acting on them, and the class records through which session classes
 * are found by name and created. The three cases share no state.
 */
#include "engine/network/session_driver_object.h"

#include "engine/core/reflection/property_list.h"
#include "engine/network/session_database.h"
#include "engine/network/session_views.h"

#include <gtest/gtest.h>

#include <memory>

using namespace nNetwork;

TEST(SessionDriverObject, EachRequestWaitsInItsOwnState) {
    struct Case {
        SessionDriverRequest request;
        s32 state;
    };
    // No request here has state 6, so the number cannot be worked out as the place in this list
    // plus 3: Create gives 3, but Lock, the fourth, gives 7.
    const Case cases[] = {
        {SessionDriverRequest::Create, 3}, {SessionDriverRequest::Search, 4}, {SessionDriverRequest::Join, 5},
        {SessionDriverRequest::Lock, 7},   {SessionDriverRequest::Unlock, 8}, {SessionDriverRequest::Open, 9},
        {SessionDriverRequest::Close, 10}, {SessionDriverRequest::Other, 11},
    };
    for (const Case& c : cases)
        EXPECT_EQ(requestState(c.request), c.state) << c.state;
}

TEST(SessionDriverObject, EventBaseIgnoresEveryReport) {
    // The session driver overrides what it handles; a report it does not handle must stay harmless.
    SessionDriverEvents events;
    const DvNetObject::Fatal error{1, 2, 3};
    u32 cookie = 77;
    // The two output values start out non-zero, so a base that cleared or filled them would be
    // noticed.
    s32 route = 5;
    const u8 data[2] = {1, 2};
    events.connectPeerTo(&cookie, nullptr, nullptr, &route);
    events.connectPeer(&cookie, nullptr, nullptr);
    EXPECT_EQ(cookie, 77u);
    EXPECT_EQ(route, 5);
    EXPECT_FALSE(events.sendToRoute(0, data, sizeof(data)));
    events.onLost(error);
    events.onCreateFailed(0, error);
}

TEST(SessionClasses, RegisteredWithFactoriesInTheirTableRows) {
    struct Case {
        const char* name;
        bool hidden;
    };
    const Case cases[] = {
        {"nNetwork::SessionDatabase", false}, {"nNetwork::Member", false},
        {"nNetwork::SearchKeyPtr", true},     {"nNetwork::SearchKeyListPtr", true},
        {"nNetwork::UpdaterPtr", false},      {"nNetwork::ScoreOptionPtr", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DvDTI* record = DvDTI::findByName(c.name, &DvObject::sDTI);
        ASSERT_NE(record, nullptr);
        EXPECT_STREQ(record->name(), c.name);
        EXPECT_EQ(record->parent(), &DvObject::sDTI);
        EXPECT_EQ(record->isHidden(), c.hidden);
        EXPECT_TRUE(record->isCreatable());
        // The new object belongs to the caller, and its own DTI must lead back to the record that
        // made it.
        std::unique_ptr<DvObject> instance(record->newInstance());
        ASSERT_NE(instance, nullptr);
        EXPECT_EQ(instance->getDTI(), record);
    }
    // A created database is ready: its members empty and its views bound.
    std::unique_ptr<DvObject> made(SessionDatabase::sDTI.newInstance());
    // The downcast holds because the instance came from SessionDatabase's own record.
    auto* db = static_cast<SessionDatabase*>(made.get());
    EXPECT_EQ(db->member(0)->mRouteIndex, -1);
    EXPECT_EQ(db->hostIndex(), -1);
    DvPropertyList results;
    db->resultList().registerProperties(&results);
    EXPECT_EQ(results.count(), 1u);
}
