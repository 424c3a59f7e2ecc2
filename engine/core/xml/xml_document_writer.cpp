// The XML writer: indented elements and escaped text into a buffer that goes out converted.
#include "engine/core/xml/xml_document.h"

#include "engine/core/stream/dv_stream.h"
#include "engine/core/text/text_encoding.h"
#include "engine/core/xml/xml_document_local.h"

using namespace xml_detail;

// Uses the stream, which must therefore outlive the writer. Elements still open are not closed.
XmlWriter::~XmlWriter() {
    flush();
}

void XmlWriter::flushStream() {
    if (mpStream)
        mpStream->flush();
}

void* XmlWriter::operator new(std::size_t size) noexcept {
    return allocGlobal(size);
}

void XmlWriter::operator delete(void* p) {
    freeGlobal(p);
}

// A missing stream counts as a failed write. mFailed is never cleared, so one failure marks the
// writer for good.
void XmlWriter::writeToStream(const void* bytes, u32 size) {
    if (!mpStream || mpStream->write(bytes, size) != size)
        mFailed = true;
}

// The buffer is converted as one piece, which is why writeText keeps characters whole. When the
// encoding does not match the mode, or scratch memory or the conversion fails, the bytes go out as
// they are.
void XmlWriter::flush() {
    if (mLength == 0)
        return;
    const int length = static_cast<int>(mLength);
    const char* text = reinterpret_cast<const char*>(mBuffer);
    bool written = false;
    if (mConversion == kTextConversionShiftJisToUtf8 || mConversion == kTextConversionUtf8ToShiftJis) {
        const TextEncoding encoding = detectTextEncoding(text, length);
        const bool toUtf8 = mConversion == kTextConversionShiftJisToUtf8 && encoding == kTextEncodingShiftJis;
        const bool toShiftJis = mConversion == kTextConversionUtf8ToShiftJis &&
                                (encoding == kTextEncodingUtf8 || encoding == kTextEncodingUtf8WithSignature);
        if (toUtf8 || toShiftJis) {
            // 4096 * 6 + 1 = 24577 bytes towards UTF-8. Shift-JIS needs no more bytes than UTF-8
            // for the same text, so there 4097 do, terminating zero included.
            const u32 capacity = toUtf8 ? kBufferSize * 6 + 1 : kBufferSize + 1;
            char* block = static_cast<char*>(allocScratch(capacity));
            if (block) {
                const int n = toUtf8 ? shiftJisToUtf8(text, length, block, static_cast<int>(capacity))
                                     : utf8ToShiftJis(text, length, block, static_cast<int>(capacity));
                if (n > 0) {
                    // The converter's count includes the terminating zero, which must not reach
                    // the stream.
                    writeToStream(block, static_cast<u32>(n - 1));
                    written = true;
                }
                freeScratch(block);
            }
        }
    }
    if (!written)
        writeToStream(mBuffer, mLength);
    mLength = 0;
}

void XmlWriter::put(u8 byte) {
    // Fixed syntax bytes need no threshold check, but nothing may ever pass the buffer's end.
    if (mLength >= kBufferSize)
        flush();
    mBuffer[mLength++] = byte;
}

// Flushing at 3500 of 4096 bytes leaves 596 for the syntax bytes written between two checks.
void XmlWriter::flushIfFull() {
    if (mLength >= kFlushThreshold)
        flush();
}

void XmlWriter::putFixed(const char* text) {
    for (; *text; ++text)
        put(static_cast<u8>(*text));
}

void XmlWriter::lineEnd() {
    put(0x0D);
    put(0x0A);
    flushIfFull();
}

void XmlWriter::indent(u32 tabs) {
    for (u32 i = 0; i < tabs; ++i) {
        put(0x09);
        flushIfFull();
    }
}

void XmlWriter::writeEscapedByte(u8 byte) {
    static const char kHex[] = "0123456789abcdef";
    switch (byte) {
    case '"':
        putFixed("&quot;");
        return;
    case '&':
        putFixed("&amp;");
        return;
    case '\'':
        putFixed("&apos;");
        return;
    case '<':
        putFixed("&lt;");
        return;
    case '>':
        putFixed("&gt;");
        return;
    default:
        break;
    }
    // 0x0A becomes "&#xa;" and 0x1F becomes "&#x1f;", both within the two digits that the parser
    // accepts.
    if (byte < 0x20) {
        putFixed("&#x");
        if (byte >= 0x10)
            put('1');
        put(static_cast<u8>(kHex[byte & 0xF]));
        put(';');
        return;
    }
    put(byte);
}

void XmlWriter::writeText(const char* text, bool escape) {
    // A null value therefore still gives a complete attribute with empty quotes.
    if (!text)
        return;
    const bool scan = mConversion != kTextConversionNone;
    MultiByteScanner scanner;
    if (scan)
        scanner.setText(text);
    for (int i = 0; text[i] != 0; ++i) {
        const u8 byte = static_cast<u8>(text[i]);
        bool inCharacter = false;
        if (scan) {
            const bool wasComplete = scanner.isCharComplete();
            scanner.feed(text, i);
            // True for lead and trail bytes alike: a lead byte leaves the character incomplete, a
            // trail byte finds it so. These bytes are not escaped.
            inCharacter = !wasComplete || !scanner.isCharComplete();
            if (wasComplete && !scanner.isCharComplete()) {
                // A lead byte: flush first when the whole character would not fit below the threshold.
                const u32 size = scanner.encoding() == kTextEncodingShiftJis
                                     ? 2u
                                     : static_cast<u32>(utf8SequenceLength(byte));
                // At length 3498 a three-byte character would reach 3501, so the buffer goes out
                // first and the character starts the next one.
                if (mLength >= kFlushThreshold || mLength + size >= kFlushThreshold)
                    flush();
            }
        }
        if (escape && !inCharacter)
            writeEscapedByte(byte);
        else
            put(byte);
        if (!scan || scanner.isCharComplete())
            flushIfFull();
    }
}

void XmlWriter::writeDeclaration() {
    mLength = 0;
    mDepth = 0;
    mRefusedDepth = 0;
    writeProcessingInstruction("xml", "version=\"1.0\" encoding=\"utf-8\"");
}

void XmlWriter::writeProcessingInstruction(const char* target, const char* text) {
    putFixed("<?");
    writeText(target, true);
    put(' ');
    writeText(text, false);
    putFixed("?>");
    lineEnd();
}

bool XmlWriter::beginElement(const char* name) {
    // While one element is refused, those inside it are too, so that each endElement finds its
    // partner. At depth 512, two nested begins count to 2 and their two ends bring it back to 0.
    if (mRefusedDepth > 0 || mDepth >= kMaxDepth) {
        ++mRefusedDepth;
        mFailed = true;
        return false;
    }
    if (mDepth > 0) {
        Element& parent = mStack[mDepth];
        // The parent's ">" waits for its first child, so that attributes can still be added and a
        // childless element can end in "/>".
        if (parent.startTagOpen) {
            put('>');
            lineEnd();
            parent.startTagOpen = false;
        }
        if (parent.childCount != 0xFFFF)
            ++parent.childCount;
    }
    indent(mDepth);
    put('<');
    writeText(name, true);
    mStack[++mDepth] = {name, true, 0};
    return true;
}

bool XmlWriter::addAttribute(const char* name, const char* value) {
    if (mRefusedDepth > 0 || mDepth == 0 || !mStack[mDepth].startTagOpen) {
        mFailed = true;
        return false;
    }
    put(' ');
    writeText(name, true);
    put('=');
    put('"');
    writeText(value, true);
    put('"');
    return true;
}

void XmlWriter::endElement() {
    if (mRefusedDepth > 0) {
        --mRefusedDepth;
        return;
    }
    if (mDepth == 0)
        return;
    const Element& element = mStack[mDepth];
    // With a child the start tag is already closed; without one it is still open, so "/>"
    // completes it.
    if (element.childCount > 0) {
        indent(mDepth - 1);
        putFixed("</");
        writeText(element.name, true);
        put('>');
    } else {
        putFixed("/>");
    }
    lineEnd();
    --mDepth;
}

void XmlWriter::finish() {
    // Open elements get no end tags; they are only forgotten.
    flush();
    mDepth = 0;
    mRefusedDepth = 0;
}
