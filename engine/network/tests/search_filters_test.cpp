/*
 * Checks the views that expose a SearchOption record as editable properties. A list view is bound
 * to a record and passes the binding on to its eight filter views, which in turn bind their key
 * views, so property writes land directly in the record's memory. Binding must come first: an
 * unbound view registers no properties. The tests compare property order, types and byte offsets,
 * and finally create the views by class name through the type registry.
 */
#include "engine/network/search_filters.h"

#include "engine/core/reflection/property_list.h"
#include "engine/network/tests/session_test_support.h"

#include <gtest/gtest.h>

using namespace nNetwork;

namespace search_filters_test {

using session_test::propertyCount;

// Distance in bytes from the start of a record to one of its fields. Both pointers must lie in the
// same object for the subtraction to be valid.
ptrdiff_t offsetIn(const void* field, const void* record) {
    return static_cast<const u8*>(field) - static_cast<const u8*>(record);
}

} // namespace search_filters_test

using namespace search_filters_test;

TEST(SearchFilters, UnboundViewsRegisterNothingAndUnbindingTakesPropertiesAway) {
    SearchFilterPtr filter;
    SearchFilterListPtr list;
    EXPECT_EQ(propertyCount(filter), 0u);
    EXPECT_EQ(propertyCount(list), 0u);
    EXPECT_EQ(propertyCount(filter.keyView()), 0u);

    SearchOption record;
    list.bind(&record);
    EXPECT_NE(propertyCount(list), 0u);
    EXPECT_NE(propertyCount(list.filterView(7)), 0u);
    // Unbinding has to reach the filter and key views too. One left bound would still point into a
    // record that its owner may already have destroyed.
    list.bind(nullptr);
    EXPECT_EQ(propertyCount(list), 0u);
    for (u32 k = 0; k < SearchOption::kFilterCount; ++k) {
        EXPECT_EQ(list.filterView(k).filter(), nullptr) << k;
        EXPECT_EQ(propertyCount(list.filterView(k)), 0u) << k;
        EXPECT_EQ(propertyCount(list.filterView(k).keyView()), 0u) << k;
    }
}

TEST(SearchFilters, ListShowsTheOptionHeaderAndEightFilters) {
    using PT = PropertyType;
    const session_test::PropertyShape expected[] = {
        {"Trace", PT::Event, 0, true}, {"Attribute", PT::U32}, {"GameType", PT::U32}, {"GameMode", PT::U32},
        {"ProcIndex", PT::U32},        {"NumUsers", PT::S32},  {"Num", PT::S32},      {"mList", PT::Class, 8},
    };
    SearchOption record;
    SearchFilterListPtr view;
    view.bind(&record);
    session_test::expectPropertyShape(view, expected);

    DvPropertyList list;
    view.registerProperties(&list);
    list.findByName("Trace")->fireEvent(); // a button that does nothing
    EXPECT_EQ(list.findByName("Trace")->attributes(),
              PropertyAttribute::Tool0008 | PropertyAttribute::Transient);
    // Each header field reaches its own place in the record.
    const struct {
        const char* name;
        u32 value;
        const void* field;
    } fields[] = {
        {"Attribute", 11, &record.mAttribute}, {"GameType", 12, &record.mGameType},
        {"GameMode", 13, &record.mGameMode},   {"ProcIndex", 14, &record.mProcIndex},
        {"NumUsers", 15, &record.mNumUsers},   {"Num", 16, &record.mNum},
    };
    // Every value is distinct and all are written before any is read, so swapped fields and writes
    // that spill into a neighbour both show up.
    for (const auto& f : fields)
        list.findByName(f.name)->setU32(f.value);
    for (const auto& f : fields)
        EXPECT_EQ(*static_cast<const u32*>(f.field), f.value) << f.name;
    // The record's order differs from the property order: mProcIndex comes first in memory but
    // fifth in the list. The header ends with mNum at 20, so the filters start at 24.
    EXPECT_EQ(offsetIn(&record.mProcIndex, &record), 0);
    EXPECT_EQ(offsetIn(&record.mNum, &record), 20);

    // Filter view k sits at 24 + 16 k of the record, its key view at 32 + 16 k.
    DvProperty* filters = list.findByName("mList");
    for (u32 k : {0u, 4u, 7u}) {
        SCOPED_TRACE(k);
        // The index selects which element getObject returns. It must be the list's own view, not a
        // copy. For k = 7 the filter is at 24 + 112 = 136 and its key at 144.
        filters->mIndex = k;
        ASSERT_EQ(filters->getObject(), &view.filterView(k));
        EXPECT_EQ(offsetIn(view.filterView(k).filter(), &record), 24 + 16 * k);
        EXPECT_EQ(offsetIn(view.filterView(k).keyView().key(), &record), 32 + 16 * k);
    }
}

TEST(SearchFilters, FilterShowsItsKeyThenOperatorAndTarget) {
    using PT = PropertyType;
    // Type and Value come from the key view and are listed first, although the key lies 8 bytes
    // into the filter.
    const session_test::PropertyShape expected[] = {
        {"Type", PT::S32},
        {"Value", PT::U32},
        {"Operator", PT::S32},
        {"Target", PT::S32},
    };
    SearchOption record;
    SearchFilterListPtr view;
    view.bind(&record);
    // A middle filter is used so that there is a neighbour on both sides to check.
    SearchFilterPtr& filter = view.filterView(5);
    session_test::expectPropertyShape(filter, expected);

    DvPropertyList list;
    filter.registerProperties(&list);
    // The cast keeps the bit pattern, so the signed field reads back as -3.
    list.findByName("Type")->setU32(static_cast<u32>(-3));
    list.findByName("Value")->setU32(0xABCD);
    list.findByName("Operator")->setU32(2);
    list.findByName("Target")->setU32(7);
    EXPECT_EQ(record.mFilters[5].mKey.mType, -3);
    EXPECT_EQ(record.mFilters[5].mKey.mValue, 0xABCDu);
    EXPECT_EQ(record.mFilters[5].mOperator, 2);
    EXPECT_EQ(record.mFilters[5].mTarget, 7);
    // The neighbours stay untouched.
    EXPECT_EQ(record.mFilters[4].mTarget, 0);
    // Comparing with 0 relies on a new SearchOption starting with these fields at zero.
    EXPECT_EQ(record.mFilters[6].mKey.mValue, 0u);
}

TEST(SearchFilters, ViewsAreHiddenCreatableClasses) {
    for (const char* name : {"nNetwork::SearchFilterPtr", "nNetwork::SearchFilterListPtr"}) {
        SCOPED_TRACE(name);
        // The lookup starts at the root type DvObject, so the views must be registered somewhere
        // below it under their full names.
        const DvDTI* dti = DvDTI::findByName(name, &DvObject::sDTI);
        ASSERT_NE(dti, nullptr);
        EXPECT_TRUE(dti->isHidden());
        // The new instance belongs to the caller, which deletes it through the base class pointer
        // at the end of the loop.
        DvObject* object = const_cast<DvDTI*>(dti)->newInstance();
        ASSERT_NE(object, nullptr);
        EXPECT_EQ(object->getDTI(), dti);
        EXPECT_EQ(propertyCount(*object), 0u); // unbound
        delete object;
    }
}
