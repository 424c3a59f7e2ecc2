/*
 * Exposes a search's options and filters as properties without copying them. Binding the list view
 * hands each filter view its filter, which in turn binds its key view; registration then passes on
 * the addresses of the record's own fields. Bind before registering, and keep the record alive
 * while the properties are in use.
 */
#include "engine/network/search_filters.h"

#include "engine/core/reflection/property_accessors.h"
#include "engine/core/reflection/property_list.h"

namespace nNetwork {

DV_DEFINE_CLASS(SearchFilterPtr)
DV_DEFINE_CLASS(SearchFilterListPtr)

namespace search_filters_detail {

// Tools show a "Trace" button on every filter list; pressing it does nothing.
void traceNothing(DvObject*) {}

} // namespace search_filters_detail

void SearchFilterPtr::bind(SearchFilter* filter) {
    mpFilter = filter;
    mKey.bind(filter != nullptr ? &filter->mKey : nullptr);
}

// The key's properties join the same list, ahead of the filter's own two. An unbound view adds
// nothing, since there is no record to take addresses from.
void SearchFilterPtr::registerProperties(DvPropertyList* list) {
    if (mpFilter == nullptr)
        return;
    mKey.registerProperties(list);
    list->append(DvProperty(this, "Operator", PropertyType::S32, 0, &mpFilter->mOperator));
    list->append(DvProperty(this, "Target", PropertyType::S32, 0, &mpFilter->mTarget));
}

void SearchFilterListPtr::bind(SearchOption* option) {
    mpOption = option;
    // The null test comes before the filter's address is formed, so unbinding reaches every filter
    // view and its key.
    for (u32 i = 0; i < SearchOption::kFilterCount; ++i)
        mFilters[i].bind(option != nullptr ? &option->mFilters[i] : nullptr);
}

void SearchFilterListPtr::registerProperties(DvPropertyList* list) {
    using namespace PropertyAttribute;
    if (mpOption == nullptr)
        return;
    list->append(DvProperty::makeEvent(this, "Trace", PropertyType::Event,
                                       propertyEvent<&search_filters_detail::traceNothing>(),
                                       Tool0008 | Transient));
    list->append(DvProperty(this, "Attribute", PropertyType::U32, 0, &mpOption->mAttribute));
    list->append(DvProperty(this, "GameType", PropertyType::U32, 0, &mpOption->mGameType));
    list->append(DvProperty(this, "GameMode", PropertyType::U32, 0, &mpOption->mGameMode));
    list->append(DvProperty(this, "ProcIndex", PropertyType::U32, 0, &mpOption->mProcIndex));
    list->append(DvProperty(this, "NumUsers", PropertyType::S32, 0, &mpOption->mNumUsers));
    list->append(DvProperty(this, "Num", PropertyType::S32, 0, &mpOption->mNum));
    // The array holds the filter views, not the raw filters: the views are the objects that can
    // register properties.
    list->append(
        DvProperty(this, "mList", PropertyType::Class, Array, &mFilters[0], SearchOption::kFilterCount));
}

} // namespace nNetwork
