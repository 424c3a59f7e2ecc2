/*
 * Empties a search result table in place, clearing all 32 entries whatever count it held before.
 */
#include "engine/network/session_records.h"

#include <cstring>

namespace nNetwork {

void NetMemberTable::reset(NetMemberTable* table) {
    if (table == nullptr)
        return;
    table->mCount = 0;
    for (Entry& entry : table->mEntries) {
        entry.mInfo = NetSessionInfo{};
        std::memset(entry.mName, 0, sizeof(entry.mName));
        entry.mId.clear();
    }
}

} // namespace nNetwork
