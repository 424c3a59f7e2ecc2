#pragma once

#include "engine/core/classes/object.h"
#include "engine/network/session_records.h"
#include "engine/network/session_views.h"

// Views of a search's options for the property system: a view points at a record it does not own
// (null while unbound) and registers properties only while bound.

namespace nNetwork {

class SearchFilterPtr : public DvObject {
    DV_DECLARE_CLASS(SearchFilterPtr)
public:
    void registerProperties(DvPropertyList* list) override;
    // Points the view and its key view at the filter (null unbinds both).
    void bind(SearchFilter* filter);
    SearchFilter* filter() const { return mpFilter; }
    SearchKeyPtr& keyView() { return mKey; }

private:
    SearchFilter* mpFilter = nullptr;
    SearchKeyPtr mKey;
};

class SearchFilterListPtr : public DvObject {
    DV_DECLARE_CLASS(SearchFilterListPtr)
public:
    void registerProperties(DvPropertyList* list) override;
    // Points the list view and its eight filter views at the record (null unbinds them all).
    void bind(SearchOption* option);
    SearchOption* record() const { return mpOption; }
    SearchFilterPtr& filterView(u32 index) { return mFilters[index]; }

private:
    SearchOption* mpOption = nullptr;
    SearchFilterPtr mFilters[SearchOption::kFilterCount];
};

} // namespace nNetwork
