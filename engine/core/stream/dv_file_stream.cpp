/*
 * Forwards stream calls to the DvFile held in mpFile, after a null check or after isReadable or
 * isWritable, which ask the file itself. No position or size is kept here, so tell, seek and
 * getSize give the file's own answers. flush and reserve do nothing.
 */
#include "engine/core/stream/dv_file_stream.h"

#include "engine/core/stream/dv_file.h"

DV_DEFINE_CLASS(DvFileStream)

bool DvFileStream::isReadable() {
    return mpFile && mpFile->isReadable();
}

bool DvFileStream::isWritable() {
    return mpFile && mpFile->isWritable();
}

bool DvFileStream::isSeekable() {
    return mpFile && (mpFile->isReadable() || mpFile->isWritable());
}

bool DvFileStream::isAsync() {
    return mpFile && mpFile->isAsync();
}

u32 DvFileStream::tell() {
    return mpFile ? mpFile->tell() : 0;
}

void DvFileStream::close() {
    if (!mpFile)
        return;
    mpFile->close();
    // Forgotten but not deleted: later calls answer 0 or false until attach gives a file again.
    mpFile = nullptr;
}

void DvFileStream::flush() {}

u32 DvFileStream::read(void* buffer, u32 size) {
    return isReadable() ? mpFile->read(buffer, size) : 0;
}

// A closed file has no reads to start (and reading one would be fatal).
u32 DvFileStream::readAsync(void* buffer, u32 size) {
    return isReadable() ? mpFile->readAsync(buffer, size) : 0;
}

void DvFileStream::waitAsync() {
    if (mpFile)
        mpFile->waitAsync();
}

u32 DvFileStream::write(const void* buffer, u32 size) {
    return isWritable() ? mpFile->write(buffer, size) : 0;
}

void DvFileStream::reserve(u32) {}

u32 DvFileStream::getSize() {
    return mpFile ? mpFile->getSize() : 0;
}

u32 DvFileStream::seek(s32 offset, u32 whence) {
    if (!mpFile)
        return 0;
    // Mapped name by name, so the stream's whence numbers need not equal the file's.
    switch (whence) {
    case kSeekBegin:
        return mpFile->seek(offset, DvFile::kSeekBegin);
    case kSeekCurrent:
        return mpFile->seek(offset, DvFile::kSeekCurrent);
    case kSeekEnd:
        return mpFile->seek(offset, DvFile::kSeekEnd);
    default:
        return 0;
    }
}

void DvFileStream::attach(DvFile* file) {
    // The file held before is not closed here; call close first when it should be.
    mpFile = file;
}
