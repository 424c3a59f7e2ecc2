// Feeds arbitrary bytes to the XML parser, in every conversion mode and through short reads, and
// touches every string a callback receives, so a pointer outside the parser's buffers shows.
#include "engine/core/stream/dv_stream.h"
#include "engine/core/xml/xml_document.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace {

// Readable bytes handed out in pieces of at most `piece` bytes.
class FuzzStream : public DvStream {
public:
    FuzzStream(const uint8_t* data, size_t size, u32 piece) : mData(data), mSize(size), mPiece(piece) {}
    bool isReadable() override { return true; }
    u32 read(void* buffer, u32 size) override {
        size_t n = mSize - mPosition;
        if (n > size)
            n = size;
        if (n > mPiece)
            n = mPiece;
        std::memcpy(buffer, mData + mPosition, n);
        mPosition += n;
        return static_cast<u32>(n);
    }

private:
    const uint8_t* mData;
    size_t mSize;
    u32 mPiece;
    size_t mPosition = 0;
};

class TouchingHandler : public XmlHandler {
public:
    void endElement(const char* name) override { touch(name); }
    void characters(const char* text, u32 length) override {
        touch(text);
        if (length > 0)
            mSum += static_cast<u8>(text[length - 1]);
    }
    void processingInstruction(const char* target, const char* data) override {
        touch(target);
        touch(data);
    }
    void startElement(const char* name, const XmlAttributePair* pairs, u32 count) override {
        touch(name);
        for (u32 i = 0; i < count; ++i) {
            touch(pairs[i].name);
            touch(pairs[i].value);
        }
        touch(findAttribute("name", pairs, count));
        // Some documents ask to stop, as the object reader does on a bad root.
        if (count > 0 && pairs[0].name[0] == '!')
            XmlHandler::error("Invalid format.");
    }
    u32 mSum = 0;

private:
    void touch(const char* text) { mSum += static_cast<u32>(std::strlen(text)); }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const u32 kPieces[] = {4096, 1, 3, 777};
    for (int conversion = 0; conversion < 3; ++conversion) {
        FuzzStream stream(data, size, kPieces[(size + conversion) % 4]);
        TouchingHandler handler;
        XmlParser parser(&stream, conversion);
        parser.parse(&handler);
    }
    return 0;
}
