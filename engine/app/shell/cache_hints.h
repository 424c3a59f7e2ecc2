#pragma once

// Asks for the cache line at `address` ahead of a write to it. Only a hint: it never faults, so the
// address may be stale (an object since freed); on processors without the instruction it does
// nothing. A read prefetch would leave a line that another processor wrote shared, and the write
// would wait for a second transfer.
inline void prefetchForWrite(const void* address) {
#if defined(__x86_64__) || defined(__i386__)
    __asm__ volatile("prefetchw %0" : : "m"(*static_cast<const char*>(address)));
#else
    __builtin_prefetch(address, 1);
#endif
}
