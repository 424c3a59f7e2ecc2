/*
 * Gives each operation an inert default, so a derived stream overrides just what it supports. skip
 * is the exception: it works through the virtual isSeekable, seek and read.
 */
#include "engine/core/stream/dv_stream.h"

DV_DEFINE_CLASS(DvStream)

bool DvStream::isReadable() {
    return false;
}
bool DvStream::isWritable() {
    return false;
}
bool DvStream::isSeekable() {
    return false;
}
bool DvStream::isAsync() {
    return false;
}
u32 DvStream::tell() {
    return 0;
}
void DvStream::close() {}
void DvStream::flush() {}
u32 DvStream::read(void*, u32) {
    return 0;
}
u32 DvStream::readAsync(void*, u32) {
    return 0;
}
void DvStream::waitAsync() {}
u32 DvStream::write(const void*, u32) {
    return 0;
}
void DvStream::reserve(u32) {}
u32 DvStream::getSize() {
    return 0;
}
u32 DvStream::seek(s32, u32) {
    return 0;
}

void DvStream::skip(s32 count) {
    if (count <= 0)
        return;
    if (isSeekable()) {
        // A skip past the end follows the stream's own seek: DvMemoryStream stops at its size,
        // DvMemoryCachedStream stays where it was.
        seek(count, kSeekCurrent);
        return;
    }
    // The count falls by a whole piece whatever the read gave, so a stream that ends early still
    // ends the loop.
    u8 discard[kSkipPiece];
    while (count > 0) {
        // A count of 2500 reads 1024, 1024 and 452 bytes.
        const u32 piece = count < static_cast<s32>(kSkipPiece) ? static_cast<u32>(count) : kSkipPiece;
        read(discard, piece);
        count -= static_cast<s32>(kSkipPiece);
    }
}

bool DvStream::isValid() {
    return true;
}
