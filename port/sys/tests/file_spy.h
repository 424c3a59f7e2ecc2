#pragma once

// Test helpers that watch the files openFile hands out.

#include "port/sys/file.h"

#include <memory>

// A file that hands every call to the file it wraps; a spy overrides the calls it watches.
class ForwardingFile : public port::File {
public:
    explicit ForwardingFile(std::unique_ptr<port::File> inner) : mInner(std::move(inner)) {}
    bool read(void* buffer, u32 size, u32* bytesRead) override {
        return mInner->read(buffer, size, bytesRead);
    }
    bool write(const void* buffer, u32 size, u32* written) override {
        return mInner->write(buffer, size, written);
    }
    bool seek(s64 distance, port::SeekOrigin origin, u64* position) override {
        return mInner->seek(distance, origin, position);
    }
    bool getSize(u64* bytes) override { return mInner->getSize(bytes); }
    bool setEndOfFile() override { return mInner->setEndOfFile(); }
    bool readAsync(u64 offset, void* buffer, u32 size, port::ReadCompletion completion, void* user) override {
        return mInner->readAsync(offset, buffer, size, completion, user);
    }

protected:
    std::unique_ptr<port::File> mInner;
};

// While it lives, every file openFile opens goes through wrap(). Files are opened on the test's
// thread, after the spy is whole.
class FileWrapSpy {
public:
    FileWrapSpy() {
        mHooks.wrapFile = &FileWrapSpy::hook;
        mHooks.user = this;
        port::installFileHooks(&mHooks);
    }
    virtual ~FileWrapSpy() { port::installFileHooks(nullptr); }
    FileWrapSpy(const FileWrapSpy&) = delete;
    FileWrapSpy& operator=(const FileWrapSpy&) = delete;

protected:
    virtual std::unique_ptr<port::File> wrap(std::unique_ptr<port::File> file) = 0;

private:
    static std::unique_ptr<port::File> hook(void* user, std::unique_ptr<port::File> file) {
        return static_cast<FileWrapSpy*>(user)->wrap(std::move(file));
    }

    port::FileHooks mHooks;
};
