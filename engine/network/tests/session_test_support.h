#pragma once

#include "engine/core/reflection/property_list.h"
#include "engine/network/session_driver_object.h"

#include <gtest/gtest.h>

#include <cstring>
#include <span>

namespace session_test {

// One entry a registerProperties is expected to append, in order.
struct PropertyShape {
    const char* name;
    PropertyType type;
    u32 count = 0;          // checked when non-zero
    bool transient = false; // not written by the serializer
};

// The number of entries an object's registerProperties appends.
inline u32 propertyCount(DvObject& object) {
    DvPropertyList list;
    object.registerProperties(&list);
    return list.count();
}

inline void expectPropertyShape(DvObject& object, std::span<const PropertyShape> expected) {
    DvPropertyList list;
    object.registerProperties(&list);
    ASSERT_EQ(list.count(), expected.size());
    for (u32 i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(expected[i].name);
        const DvProperty* entry = list.getAt(i);
        EXPECT_STREQ(entry->mName, expected[i].name);
        EXPECT_EQ(entry->propertyType(), expected[i].type);
        if (expected[i].count != 0) {
            EXPECT_EQ(entry->getCount(), expected[i].count);
        }
        EXPECT_EQ(entry->hasAttribute(PropertyAttribute::Transient), expected[i].transient);
    }
}

// A driver object that reports the session info, key and configuration the test puts in. The
// calls the database never makes do nothing here.
class FakeDriver final : public nNetwork::SessionDriverObject {
public:
    void update() override {}
    void fillSessionInfo(nNetwork::NetSessionInfo* info) override {
        ++fills;
        *info = reported;
    }
    void setCanHost(bool) override {}
    void onRouteEstablished(u32, s32) override {}
    void onRouteFailed(u32) override {}
    void onRouteLost(s32, const DvNetObject::Fatal&) override {}
    void onNotice(u32) override {}
    void receive(s32, const u8*, u32) override {}
    bool create(const nNetwork::CreateOption&) override { return false; }
    bool search(const nNetwork::SearchOption&) override { return false; }
    bool join(const nNetwork::NetSessionInfo&) override { return false; }
    bool setLocked(bool) override { return false; }
    bool setOpen(bool) override { return false; }
    bool request(u32) override { return false; }
    u32 selfKey() override { return key; }
    void fillSelfConfig(u8* block) override {
        if (hasConfig)
            std::memcpy(block, config, sizeof(config));
        else
            SessionDriverObject::fillSelfConfig(block);
    }

    nNetwork::NetSessionInfo reported;
    u32 key = 0;
    bool hasConfig = false;
    u8 config[64] = {};
    u32 fills = 0;
};

} // namespace session_test
