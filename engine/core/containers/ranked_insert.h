#pragma once

#include "port/sys/types.h"

// Puts `item` into list[first..n), kept in descending order of `rank`, after every entry that
// ranks as high or higher (ties keep the earlier ones ahead). A full list of `maximum` entries drops
// its last one to make room; an item that would land at `maximum` or beyond is left out.
template <class T, class Rank>
void insertRanked(T** list, u32& n, u32 maximum, T* item, Rank rank, u32 first = 0) {
    u32 at = first;
    while (at < n && rank(list[at]) >= rank(item))
        ++at;
    if (at >= maximum)
        return;
    const u32 last = n < maximum ? n : maximum - 1;
    for (u32 i = last; i > at; --i)
        list[i] = list[i - 1];
    list[at] = item;
    if (n < maximum)
        ++n;
}
