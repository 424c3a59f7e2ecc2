#pragma once

#include "engine/core/stream/dv_stream.h"

class DvFile;

// A stream over a DvFile that someone else owns. Without a file every operation answers 0 or
// false; with one, reads and writes inherit the file's fatal failures.
class DvFileStream : public DvStream {
    DV_DECLARE_CLASS(DvFileStream)
public:
    DvFileStream() = default;
    explicit DvFileStream(DvFile* file) : mpFile(file) {}
    ~DvFileStream() override = default;

    bool isReadable() override;
    bool isWritable() override;
    // True when there is a file open for reading or writing.
    bool isSeekable() override;
    bool isAsync() override;
    u32 tell() override;
    // Closes the file and detaches it.
    void close() override;
    void flush() override;
    u32 read(void* buffer, u32 size) override;
    u32 readAsync(void* buffer, u32 size) override;
    void waitAsync() override;
    u32 write(const void* buffer, u32 size) override;
    void reserve(u32 size) override;
    u32 getSize() override;
    u32 seek(s32 offset, u32 whence) override;

    // Stores the file (not owned; null detaches).
    virtual void attach(DvFile* file);

    DvFile* file() const { return mpFile; }

private:
    DvFile* mpFile = nullptr;
};
