#pragma once

#include "port/sys/types.h"

#include <cstddef>

class DvStream;

// The engine's XML reading and writing: a byte-driven tokenizer that reports to a handler, and a
// buffered writer of indented elements. Neither builds a tree. Engine text is Shift-JIS and the files
// are UTF-8; both sides can convert at the boundary. Scratch memory comes from the TEMPORARY category;
// parser, handler and writer objects allocated with new come from GLOBAL.

// Conversion mode of a parser or writer. Any other value converts nothing.
enum TextConversion : int {
    kTextConversionNone = 0,
    kTextConversionShiftJisToUtf8 = 1,
    kTextConversionUtf8ToShiftJis = 2,
};

// One attribute of a start tag, as a handler receives it.
struct XmlAttributePair {
    const char* name;
    const char* value;
};

// The value of the first pair named exactly `name`; "" when there is none.
const char* findAttribute(const char* name, const XmlAttributePair* pairs, u32 count);
bool hasAttribute(const char* name, const XmlAttributePair* pairs, u32 count);

// Receives what the parser finds. Strings passed in live in the parser's buffers and are valid only
// during the call. Every callback but error does nothing here.
class XmlHandler {
public:
    XmlHandler() = default;
    virtual ~XmlHandler() = default;
    XmlHandler(const XmlHandler&) = delete;
    XmlHandler& operator=(const XmlHandler&) = delete;

    // The stream ended without error.
    virtual void endDocument() {}
    virtual void endElement(const char* name);
    // `length` counts the terminating zero of a whole piece; a piece split off long text is given
    // without it.
    virtual void characters(const char* text, u32 length);
    virtual void processingInstruction(const char* target, const char* data);
    // A processing instruction whose target starts with "x" has begun.
    virtual void beginDeclaration() {}
    virtual void startElement(const char* name, const XmlAttributePair* pairs, u32 count);
    // Sets the abort flag: the parse stops before the next byte.
    virtual void error(const char* message);

    bool isAborted() const { return mAbort; }

    static void* operator new(std::size_t size) noexcept;
    static void operator delete(void* p);

protected:
    bool mAbort = false;
};

// Reads one document from a stream, once. The accepted subset: a document starts with "<" or a
// byte-order signature; everything that matters is in attributes (double-quoted, with the entities
// lt, gt, quot, amp, apos and one-byte character references); text after a child element is dropped.
class XmlParser {
public:
    // An element's attribute limit; one more fails the parse.
    static constexpr u32 kMaxAttributes = 512;
    // The character buffer never grows past this: one start tag, text piece or run of processing
    // instructions larger than it fails the parse.
    static constexpr u32 kMaxBufferSize = 16u << 20;
    static constexpr const char* kErrorMessage = "Unknown error.";

    XmlParser(DvStream* stream, int conversion) : mpStream(stream), mConversion(conversion) {}
    virtual ~XmlParser() = default;
    XmlParser(const XmlParser&) = delete;
    XmlParser& operator=(const XmlParser&) = delete;

    // True when the stream ended without error (after handler->endDocument); false after a syntax
    // error, a scratch allocation failure or an abort request (after handler->error("Unknown
    // error.")). End tags are not matched against start tags: nesting is the handler's business.
    virtual bool parse(XmlHandler* handler);

    static void* operator new(std::size_t size) noexcept;
    static void operator delete(void* p);

private:
    DvStream* mpStream;
    int mConversion;
};

// Writes one document: writeDeclaration, elements, finish. Line ends are CR LF, children are indented
// one tab deeper than their parent and childless elements are written as empty-element tags.
//
// Failures (a short or refused stream write, an element past the stack, an attribute after a child)
// do not stop the writer; they are remembered and failed() tells.
class XmlWriter {
public:
    static constexpr u32 kMaxDepth = 512;
    static constexpr u32 kBufferSize = 4096;
    // The buffer goes out once it holds this many bytes.
    static constexpr u32 kFlushThreshold = 3500;

    XmlWriter(DvStream* stream, int conversion) : mpStream(stream), mConversion(conversion) {}
    // Writes out what is still buffered.
    virtual ~XmlWriter();
    XmlWriter(const XmlWriter&) = delete;
    XmlWriter& operator=(const XmlWriter&) = delete;

    // Asks the stream to flush, without writing this writer's own buffer.
    virtual void flushStream();

    // Empties the buffer, depth 0, then <?xml version="1.0" encoding="utf-8"?> and a line end.
    void writeDeclaration();
    // "<?", the target (escaped), one blank, the text (as it is), "?>", line end.
    void writeProcessingInstruction(const char* target, const char* text);
    // `name` is kept, not copied: it must live until the element is ended. False (nothing written,
    // and the matching endElement does nothing) when kMaxDepth elements are open.
    bool beginElement(const char* name);
    // Belongs to the element begun last; false (nothing written) once that element has a child or
    // when no element is open.
    bool addAttribute(const char* name, const char* value);
    void endElement();
    // Flush, depth 0.
    void finish();
    // Writes the buffer out (converted by the mode), length 0.
    void flush();

    bool failed() const { return mFailed; }
    u32 depth() const { return mDepth; }

    static void* operator new(std::size_t size) noexcept;
    static void operator delete(void* p);

private:
    struct Element {
        const char* name;
        bool startTagOpen;
        u16 childCount; // stops at 0xFFFF, so a large parent is never taken for an empty one
    };

    void put(u8 byte);
    void putFixed(const char* text);
    void lineEnd();
    void indent(u32 tabs);
    void flushIfFull();
    // Escaped (names, values) or as they are (raw); a flush never splits a multi-byte character.
    void writeText(const char* text, bool escape);
    void writeEscapedByte(u8 byte);
    void writeToStream(const void* bytes, u32 size);

    DvStream* mpStream;
    Element mStack[kMaxDepth + 1] = {}; // entry k is the element at depth k; entry 0 unused
    u32 mDepth = 0;
    u32 mRefusedDepth = 0; // elements refused past kMaxDepth and not yet ended
    u8 mBuffer[kBufferSize] = {};
    u32 mLength = 0;
    int mConversion;
    bool mFailed = false;
};
