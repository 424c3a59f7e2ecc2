#pragma once

#include <unordered_set>

class DvObject;

// The entries and values alive that an XML meta-set load has made, while it runs on this thread
// (null outside a load). The serializer's own list of what it made may name objects it has deleted
// since (one that owned others), so the objects keep count themselves.
extern thread_local std::unordered_set<DvObject*>* tMetaSetLoadedObjects;
