/*
 * Hands out address space in whole pages through mmap, mprotect, madvise and munmap. A range is
 * reserved, then committed and decommitted as needed, and finally released. No table of ranges is
 * kept, so the caller has to remember each address and size.
 */
#include "port/sys/page_memory.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>

namespace port {
namespace {

// With 4096-byte pages, 5000 becomes 8192 and 4096 stays 4096. The mask works because a page is a
// power of two.
size_t roundToPages(size_t bytes) {
    size_t page = pageSize();
    return (bytes + page - 1) & ~(page - 1);
}

bool isPageAligned(const void* address) {
    return (reinterpret_cast<uintptr_t>(address) & (pageSize() - 1)) == 0;
}

} // namespace

size_t pageSize() {
    static const size_t size = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    return size;
}

void* reservePages(size_t bytes) {
    if (bytes == 0)
        return nullptr;
    // No reservation of swap: the address space is only a promise until pages are touched.
    void* address =
        mmap(nullptr, roundToPages(bytes), PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    return address == MAP_FAILED ? nullptr : address;
}

bool commitPages(void* address, size_t bytes) {
    if (address == nullptr || !isPageAligned(address))
        return false;
    return mprotect(address, roundToPages(bytes), PROT_READ | PROT_WRITE) == 0;
}

bool decommitPages(void* address, size_t bytes) {
    if (address == nullptr || !isPageAligned(address))
        return false;
    size_t length = roundToPages(bytes);
    // Private anonymous pages dropped this way read as zero when touched again.
    if (madvise(address, length, MADV_DONTNEED) != 0)
        return false;
    // The range stays mapped without access, so a later mmap with no fixed address cannot be
    // placed inside it.
    return mprotect(address, length, PROT_NONE) == 0;
}

bool releasePages(void* address, size_t bytes) {
    if (address == nullptr || !isPageAligned(address))
        return false;
    return munmap(address, roundToPages(bytes)) == 0;
}

void* allocateCommittedPages(size_t bytes) {
    void* address = reservePages(bytes);
    // The caller gets only null on failure, so the reservation has to be released here or its
    // address would be lost.
    if (address != nullptr && !commitPages(address, bytes)) {
        releasePages(address, bytes);
        return nullptr;
    }
    return address;
}

} // namespace port
