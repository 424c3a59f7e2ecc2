// The XML tokenizer: one pass over the stream's bytes through a state machine that reports to a
// handler.
#include "engine/core/xml/xml_document.h"

#include "engine/core/stream/dv_stream.h"
#include "engine/core/text/text_encoding.h"
#include "engine/core/xml/xml_document_local.h"

#include <cstring>
#include <new>

using namespace xml_detail;

namespace {

// Every byte up to 0x20 counts as a blank, control characters and zero included. Trail bytes of
// Shift-JIS and UTF-8 characters are all above 0x20, so a byte inside a multi-byte character is
// not taken for one.
bool isBlank(u8 c) {
    return c <= 0x20;
}

// Text made only of bytes below 0x80 needs no converted copy: convertedCopy returns null for it
// and the attribute pair points straight into the parser's buffer.
bool hasHighByte(const char* text) {
    for (const u8* p = reinterpret_cast<const u8*>(text); *p; ++p) {
        if (*p >= 0x80)
            return true;
    }
    return false;
}

// A converted copy of `text` in a scratch block of exactly the size needed, or null when the mode does
// not convert this text or the conversion fails.
char* convertedCopy(const char* text, int conversion) {
    if ((conversion != kTextConversionShiftJisToUtf8 && conversion != kTextConversionUtf8ToShiftJis) ||
        !hasHighByte(text))
        return nullptr;
    // The mode alone does not start a conversion; the text must also be detected as the mode's
    // source encoding. In Shift-JIS to UTF-8 mode, a value detected as UTF-8 is left as it is.
    const TextEncoding encoding = detectTextEncoding(text, -1);
    int (*convert)(const char*, int, char*, int) = nullptr;
    if (conversion == kTextConversionShiftJisToUtf8 && encoding == kTextEncodingShiftJis)
        convert = shiftJisToUtf8;
    else if (conversion == kTextConversionUtf8ToShiftJis &&
             (encoding == kTextEncodingUtf8 || encoding == kTextEncodingUtf8WithSignature))
        convert = utf8ToShiftJis;
    if (!convert)
        return nullptr;
    // The first call has no output and only measures; the second fills the block. Null after a
    // failure of either makes the caller fall back on the unconverted text.
    const int size = convert(text, -1, nullptr, 0);
    if (size <= 0)
        return nullptr;
    char* copy = static_cast<char*>(allocScratch(static_cast<u32>(size)));
    if (!copy)
        return nullptr;
    if (convert(text, -1, copy, size) < 0) {
        freeScratch(copy);
        return nullptr;
    }
    return copy;
}

// The parser's growable byte buffer. Everything kept about it is an offset: it moves when it grows.
class CharBuffer {
public:
    ~CharBuffer() { freeScratch(mData); }

    // To be called once, on an empty buffer, since it does not free an earlier block. A failed
    // allocation is not reported: the capacity stays 0 and the first append tries again through
    // grow.
    void start(u32 capacity) {
        mData = static_cast<u8*>(allocScratch(capacity));
        mCapacity = mData ? capacity : 0;
        mLength = 0;
    }
    // False when the buffer cannot grow (no memory, or the size limit).
    bool append(u8 byte) {
        if (mLength >= mCapacity && !grow())
            return false;
        mData[mLength++] = byte;
        return true;
    }
    // A zero after the bytes in use, not counted.
    bool storeZero() {
        if (mLength >= mCapacity && !grow())
            return false;
        mData[mLength] = 0;
        return true;
    }
    // The pointer holds until the next append or storeZero, either of which may move the block, so
    // it is taken after the last byte has been stored.
    char* at(s32 offset) { return reinterpret_cast<char*>(mData + offset); }
    u8* data() { return mData; }
    u32 length() const { return mLength; }
    void setLength(u32 length) { mLength = length; }

private:
    // Doubling from 4096, or from 16 when start got no memory, lands exactly on the 16 MiB limit,
    // which is still allowed; the next doubling fails. The old block is freed only after the copy,
    // so a failure loses nothing.
    bool grow() {
        const u32 capacity = mCapacity == 0 ? 16 : mCapacity * 2;
        if (capacity > XmlParser::kMaxBufferSize)
            return false;
        u8* data = static_cast<u8*>(allocScratch(capacity));
        if (!data)
            return false;
        if (mLength)
            std::memcpy(data, mData, mLength);
        freeScratch(mData);
        mData = data;
        mCapacity = capacity;
        return true;
    }

    u8* mData = nullptr;
    u32 mCapacity = 0;
    u32 mLength = 0;
};

// Flags of an attribute record.
constexpr u16 kNameResolved = 1;
constexpr u16 kValueResolved = 2;
// Converted means that the pair owns a scratch block, which releaseConverted must free; resolved
// means that it points into the character buffer and must not be freed. resolveAttributes leaves
// one of the two set for each name and each value.
constexpr u16 kNameConverted = 4;
constexpr u16 kValueConverted = 8;

// Offsets, because the character buffer may move while later attributes are still arriving. They
// become pointers in resolveAttributes, once the tag is complete.
struct AttributeRecord {
    s32 nameOffset;
    s32 valueOffset;
    u16 flags;
};

enum class State {
    Start,
    BomFF,
    BomFE,
    BomEF,
    Outside,
    TagOpen,
    TagBlank,
    ElementName,
    AttributeBlank,
    AttributeName,
    BeforeValue,
    // Kept apart from Value so that run can top up the block before the value's first byte is
    // read.
    ValueStart,
    Value,
    AfterAttribute,
    EmptyTagEnd,
    EndTagStart,
    EndTagName,
    Text,
    PiStart,
    PiTarget,
    PiData,
    PiEnd,
    Declaration,
    DeclVersion,
    DeclEncoding,
    DeclVersionValue,
    DeclEncodingValue,
    Bang,
    CommentOpen,
    Comment,
    CommentDash,
    CommentEnd,
    SkipToGt,
    Entity,
    EntityA,
    EntityEnd,
    CharRef,
    Error,
};

constexpr u32 kBlockSize = 8192;
constexpr u32 kReadSize = 4096;
// An attribute value starting with fewer bytes than this left in the block moves to the other block.
constexpr u32 kValueLookAhead = 2048;
// With its terminating zero such a piece takes 4096 bytes, the capacity that run asks for at the
// start, so text alone does not make the buffer grow.
constexpr u32 kTextPieceLimit = 4095;

int hexDigit(u8 c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// One run of XmlParser::parse: the state machine and its scratch memory.
class ParseRun {
public:
    ParseRun(DvStream* stream, int conversion, XmlHandler* handler)
        : mpStream(stream), mConversion(conversion), mpHandler(handler) {}
    // Runs after success, syntax error and abort alike. The copies made for the last start tag are
    // still held here; the character buffer frees its own block.
    ~ParseRun() {
        releaseConverted();
        freeScratch(mBlocks[0]);
        freeScratch(mBlocks[1]);
    }

    bool run();

private:
    // Returns false when the byte sends the machine to Error.
    bool step(u8 c);
    // The result is false in every case, so that "store || fail()" both sets the state and gives
    // the caller its return value.
    bool fail() {
        mState = State::Error;
        return false;
    }
    bool append(u8 c) { return mBuffer.append(c) || fail(); }
    bool terminate() { return append(0); }

    void refillForValue();
    bool beginStartTag(u8 c);
    bool beginAttribute(u8 c);
    bool endStartTag(bool empty);
    void resolveAttributes();
    void releaseConverted();
    bool textByte(u8 c);
    bool deliverText();
    // Decodes the character reference whose first digit is at mPosition; false on a bad one.
    bool decodeCharRef(bool hex, u32 digitsAt);

    DvStream* mpStream;
    int mConversion;
    XmlHandler* mpHandler;

    u8* mBlocks[2] = {nullptr, nullptr};
    u32 mCurrent = 0;  // the block being read
    u32 mPosition = 0; // next byte in the current block
    u32 mEnd = 0;      // valid bytes in the current block

    CharBuffer mBuffer;
    State mState = State::Start;
    State mReturnState = State::Value;
    s32 mElementNameOffset = 0;
    s32 mTargetOffset = 0;
    s32 mValueOffset = 0;
    u32 mCount = 0;
    u32 mRecordsUsed = 0; // records that may hold converted copies
    u32 mBlankRun = 0;
    XmlAttributePair mPairs[XmlParser::kMaxAttributes] = {};
    AttributeRecord mRecords[XmlParser::kMaxAttributes] = {};
};

bool ParseRun::run() {
    mBlocks[0] = static_cast<u8*>(allocScratch(kBlockSize));
    mBlocks[1] = static_cast<u8*>(allocScratch(kBlockSize));
    mBuffer.start(4096);
    if (!mBlocks[0] || !mBlocks[1]) {
        mpHandler->error(XmlParser::kErrorMessage);
        return false;
    }
    for (;;) {
        // Bytes worth keeping are already in the character buffer, so reading can go on in block
        // 0, whichever block has just run out.
        if (mPosition >= mEnd) {
            mCurrent = 0;
            mPosition = 0;
            mEnd = mpStream->read(mBlocks[0], kReadSize);
            if (mEnd > kReadSize)
                mEnd = kReadSize;
            if (mEnd == 0)
                break;
        }
        if (mpHandler->isAborted())
            fail();
        if (mState == State::Error)
            break;
        // Must come before the byte is fetched, because it may change both the current block and
        // the position.
        if (mState == State::ValueStart)
            refillForValue();
        const u8 c = mBlocks[mCurrent][mPosition];
        step(c);
        ++mPosition;
        if (mState == State::Error)
            break;
    }
    // The loop ends on an empty read without asking the handler, so an abort raised during the
    // last byte is caught here.
    if (mpHandler->isAborted())
        fail();
    // The end of the stream is no error in itself: an empty stream also arrives at endDocument. A
    // handler that aborted by calling its own error gets error called once more here.
    if (mState == State::Error) {
        mpHandler->error(XmlParser::kErrorMessage);
        return false;
    }
    mpHandler->endDocument();
    return true;
}

// At the first byte of a value: with little of the block left, the rest moves to the start of the other
// block, which is then topped up, so that a value of up to 2048 bytes lies in one block.
void ParseRun::refillForValue() {
    // With mEnd 4096 and position 3000, 1096 bytes are left. They go to the front of the other
    // block, up to 3000 more are read behind them, and parsing goes on there from position 0.
    // decodeCharRef relies on this, since it looks for the ";" within one block.
    const u32 left = mEnd - mPosition;
    if (left >= kValueLookAhead)
        return;
    u8* other = mBlocks[mCurrent ^ 1];
    std::memmove(other, mBlocks[mCurrent] + mPosition, left);
    // Filled as far as the stream gives, so that short reads do not cut a value in pieces.
    u32 filled = left;
    while (filled < kReadSize) {
        const u32 got = mpStream->read(other + filled, kReadSize - filled);
        if (got == 0 || got > kReadSize - filled)
            break;
        filled += got;
    }
    // Nothing was added, and the current block still holds the same bytes, so it stays in use.
    if (filled == left)
        return;
    mCurrent ^= 1;
    mPosition = 0;
    mEnd = filled;
}

// Called at each start tag and when the run is destroyed, so a copy lives on past the callback
// that received it. Clearing flags and pointers keeps a block from being freed twice.
void ParseRun::releaseConverted() {
    for (u32 i = 0; i < mRecordsUsed; ++i) {
        AttributeRecord& r = mRecords[i];
        if (r.flags & kNameConverted)
            freeScratch(const_cast<char*>(mPairs[i].name));
        if (r.flags & kValueConverted)
            freeScratch(const_cast<char*>(mPairs[i].value));
        r.flags = 0;
        mPairs[i] = {nullptr, nullptr};
    }
    mRecordsUsed = 0;
}

// The previous tag's copies must go before mCount starts over, because the records are filled
// again from index 0. The name begins at the current length, not at 0, since strings of processing
// instructions may still lie in front of it.
bool ParseRun::beginStartTag(u8 c) {
    releaseConverted();
    mElementNameOffset = static_cast<s32>(mBuffer.length());
    mCount = 0;
    mState = State::ElementName;
    return append(c);
}

bool ParseRun::beginAttribute(u8 c) {
    // mCount rises only at a closing quote, so mRecords[mCount] is the attribute being built. Once
    // 512 are finished, the 513th name fails here, before it could index past the tables.
    if (mCount >= XmlParser::kMaxAttributes)
        return fail();
    AttributeRecord& r = mRecords[mCount];
    r.nameOffset = static_cast<s32>(mBuffer.length());
    r.flags &= static_cast<u16>(~(kNameResolved | kNameConverted));
    mPairs[mCount].name = nullptr;
    mState = State::AttributeName;
    return append(c);
}

// Nothing may be appended between this and startElement, because pairs may now point into the
// buffer. Only attribute names and values are converted; element names, text and processing
// instructions reach the handler as stored.
void ParseRun::resolveAttributes() {
    // Set before any conversion, so that releaseConverted covers each copy made below.
    if (mCount > mRecordsUsed)
        mRecordsUsed = mCount;
    for (u32 i = 0; i < mCount; ++i) {
        AttributeRecord& r = mRecords[i];
        XmlAttributePair& pair = mPairs[i];
        if (!(r.flags & (kNameResolved | kNameConverted))) {
            if (char* copy = convertedCopy(mBuffer.at(r.nameOffset), mConversion)) {
                pair.name = copy;
                r.flags |= kNameConverted;
            }
        }
        if (!(r.flags & (kValueResolved | kValueConverted))) {
            if (char* copy = convertedCopy(mBuffer.at(r.valueOffset), mConversion)) {
                pair.value = copy;
                r.flags |= kValueConverted;
            }
        }
        // No copy was made, either because none was wanted or because the conversion failed: the
        // pair gets the bytes as they were read.
        if (!(r.flags & (kNameResolved | kNameConverted))) {
            pair.name = mBuffer.at(r.nameOffset);
            r.flags |= kNameResolved;
        }
        if (!(r.flags & (kValueResolved | kValueConverted))) {
            pair.value = mBuffer.at(r.valueOffset);
            r.flags |= kValueResolved;
        }
    }
}

// An empty-element tag reports start and end with the same name, so the buffer is emptied only
// after both calls. Only a tag that is not empty leads to Text.
bool ParseRun::endStartTag(bool empty) {
    resolveAttributes();
    mpHandler->startElement(mBuffer.at(mElementNameOffset), mPairs, mCount);
    if (empty)
        mpHandler->endElement(mBuffer.at(mElementNameOffset));
    mBuffer.setLength(0);
    mBlankRun = 0;
    mState = empty ? State::Outside : State::Text;
    return true;
}

bool ParseRun::deliverText() {
    const u32 length = mBuffer.length();
    // textByte has folded line ends and indentation, so CR LF and tabs between two tags arrive
    // here as one space and are not reported. Other text is given with its zero counted: "ab" has
    // length 3.
    const bool oneBlank = length == 1 && mBuffer.data()[0] == ' ';
    if (length > 0 && !oneBlank) {
        if (!terminate())
            return false;
        mpHandler->characters(mBuffer.at(0), length + 1);
    }
    mBuffer.setLength(0);
    return true;
}

bool ParseRun::textByte(u8 c) {
    if (isBlank(c)) {
        // The piece limit is not checked for a blank: a run adds one space at most, and the next
        // other byte does the check.
        if (mBlankRun++ == 0)
            return append(' ');
        return true;
    }
    mBlankRun = 0;
    if (!append(c))
        return false;
    const u32 length = mBuffer.length();
    if (length < kTextPieceLimit)
        return true;
    // Long text goes out in pieces split at the last space; a piece without one goes out whole.
    u8* data = mBuffer.data();
    // With 4095 bytes and the last space at index 4000, the loop stops at 4001 and split is 4000.
    // The handler gets 4000 bytes, the space is overwritten by the zero, and the 94 bytes behind
    // it move to the front. The space ends up in neither piece.
    u32 space = length;
    while (space > 0 && data[space - 1] != ' ')
        --space;
    if (space == 0) {
        if (!mBuffer.storeZero())
            return fail();
        mpHandler->characters(mBuffer.at(0), length);
        mBuffer.setLength(0);
        return true;
    }
    const u32 split = space - 1;
    data[split] = 0;
    mpHandler->characters(mBuffer.at(0), split);
    const u32 rest = length - space;
    std::memmove(mBuffer.data(), mBuffer.data() + space, rest);
    mBuffer.setLength(rest);
    return true;
}

// Looks ahead within the valid bytes of the current block only; a reference whose ";" is not there
// fails, as does one with too many digits or a bad digit. The value is taken modulo 256.
bool ParseRun::decodeCharRef(bool hex, u32 digitsAt) {
    const u8* block = mBlocks[mCurrent];
    u32 end = digitsAt;
    while (end < mEnd && block[end] != ';')
        ++end;
    if (end >= mEnd)
        return fail();
    const u32 digits = end - digitsAt;
    if (digits > (hex ? 2u : 3u))
        return fail();
    u8 value = 0;
    for (u32 i = 0; i < digits; ++i) {
        const u8 c = block[digitsAt + i];
        int d;
        if (hex) {
            d = hexDigit(c);
        } else {
            d = c >= '0' && c <= '9' ? c - '0' : -1;
        }
        if (d < 0)
            return fail();
        // The cast keeps the low eight bits: "&#300;" goes 3, 30, then 300, which is stored as 44.
        // Two hexadecimal digits cannot overflow.
        value = static_cast<u8>(hex ? (value << 4) + d : value * 10 + d);
    }
    if (!append(value))
        return false;
    // The digits are read ahead but not consumed. For "&#x41;" the byte 0x41 is stored while "x"
    // is current; run then still steps through "4" and "1", which EntityEnd drops until the ";".
    mState = State::EntityEnd;
    return true;
}

bool ParseRun::step(u8 c) {
    switch (mState) {
    case State::Start:
        // No blank is accepted in front of the first "<"; a signature byte is the only other way
        // in.
        if (c == 0xFF)
            mState = State::BomFF;
        else if (c == 0xFE)
            mState = State::BomFE;
        else if (c == 0xEF)
            mState = State::BomEF;
        else if (c == '<')
            mState = State::TagOpen;
        else
            return fail();
        return true;
    case State::BomFF:
    case State::BomFE:
        mState = State::Outside;
        return true;
    case State::BomEF:
        // In the signature EF BB BF, the BB keeps this state and the BF leaves it.
        if (c != 0xBB)
            mState = State::Outside;
        return true;
    case State::Outside:
        if (c == '<')
            mState = State::TagOpen;
        return true;
    case State::TagOpen:
        if (c == '?')
            mState = State::PiStart;
        else if (c == '!')
            mState = State::Bang;
        else if (c == '/')
            mState = State::EndTagStart;
        else if (isBlank(c))
            mState = State::TagBlank;
        else
            return beginStartTag(c);
        return true;
    case State::TagBlank:
        if (isBlank(c))
            return true;
        return beginStartTag(c);
    case State::ElementName:
        if (c == '/') {
            mState = State::EmptyTagEnd;
            return terminate();
        }
        // The zero must be in place before endStartTag, which takes pointers into the buffer. The
        // other ways into endStartTag have already terminated their last string.
        if (c == '>')
            return (mBuffer.storeZero() || fail()) && endStartTag(false);
        if (isBlank(c)) {
            mState = State::AttributeBlank;
            return terminate();
        }
        return append(c);
    case State::AttributeBlank:
        if (c == '/')
            mState = State::EmptyTagEnd;
        else if (c == '>')
            return endStartTag(false);
        else if (!isBlank(c))
            return beginAttribute(c);
        return true;
    case State::AttributeName:
        if (c == '=' || isBlank(c)) {
            mState = State::BeforeValue;
            return terminate();
        }
        return append(c);
    case State::BeforeValue:
        // Skips everything up to the opening quote. In a = "1" the name ends at the first blank,
        // and the "=" and the second blank are dropped here.
        if (c == '"')
            mState = State::ValueStart;
        return true;
    case State::ValueStart: {
        AttributeRecord& r = mRecords[mCount];
        r.valueOffset = static_cast<s32>(mBuffer.length());
        r.flags &= static_cast<u16>(~(kValueResolved | kValueConverted));
        mPairs[mCount].value = nullptr;
        mState = State::Value;
        [[fallthrough]];
    }
    case State::Value:
        if (c == '"') {
            // The attribute counts from here on. For an empty value the fall-through from
            // ValueStart arrives with the quote itself, and the offset points at the zero stored
            // next.
            ++mCount;
            mState = State::AfterAttribute;
            return terminate();
        }
        if (c == '&') {
            mReturnState = State::Value;
            mState = State::Entity;
            return true;
        }
        return append(c);
    case State::AfterAttribute:
        if (c == '/')
            mState = State::EmptyTagEnd;
        else if (c == '>')
            return endStartTag(false);
        else if (isBlank(c))
            mState = State::AttributeBlank;
        else
            return append(c);
        return true;
    case State::EmptyTagEnd:
        if (c == '>')
            return endStartTag(true);
        return fail();
    case State::EndTagStart:
        if (isBlank(c))
            return true;
        mElementNameOffset = static_cast<s32>(mBuffer.length());
        mState = State::EndTagName;
        return append(c);
    case State::EndTagName:
        if (c == '>') {
            if (!mBuffer.storeZero())
                return fail();
            mpHandler->endElement(mBuffer.at(mElementNameOffset));
            mBuffer.setLength(0);
            mState = State::Outside;
            return true;
        }
        // Blanks are left out of the name, so "</a >" reports "a".
        if (isBlank(c))
            return true;
        return append(c);
    // Entered only after a start tag that is not empty. End tags, comments and processing
    // instructions lead to Outside instead, so an element's text is what stands between its start
    // tag and the next "<". Entities are not decoded here, only in attribute values.
    case State::Text:
        if (c == '<') {
            if (!deliverText())
                return false;
            mState = State::TagOpen;
            return true;
        }
        return textByte(c);
    case State::PiStart:
        if (c == 'x') {
            mpHandler->beginDeclaration();
            mState = State::Declaration;
            return true;
        }
        // Starts at the current length: the strings of earlier processing instructions stay in the
        // buffer until a start or end tag empties it.
        mTargetOffset = static_cast<s32>(mBuffer.length());
        mState = State::PiTarget;
        return append(c);
    case State::PiTarget:
        if (isBlank(c)) {
            if (!terminate())
                return false;
            mValueOffset = static_cast<s32>(mBuffer.length());
            mState = State::PiData;
            return true;
        }
        return append(c);
    case State::PiData:
        if (c == '?') {
            if (!terminate())
                return false;
            mpHandler->processingInstruction(mBuffer.at(mTargetOffset), mBuffer.at(mValueOffset));
            mState = State::PiEnd;
            return true;
        }
        return append(c);
    case State::PiEnd:
        if (c == '>')
            mState = State::Outside;
        return true;
    // "v" and "e" are enough to find version and encoding. Their quoted values are read in states
    // of their own, so that a "v", "e" or ">" inside the quotes is not taken for syntax.
    // Conversion follows the mode and the detected encoding, not the declared one.
    case State::Declaration:
        if (c == '>')
            mState = State::Outside;
        else if (c == 'v')
            mState = State::DeclVersion;
        else if (c == 'e')
            mState = State::DeclEncoding;
        return true;
    case State::DeclVersion:
    case State::DeclEncoding:
        if (c == '"') {
            mValueOffset = static_cast<s32>(mBuffer.length());
            mState = mState == State::DeclVersion ? State::DeclVersionValue : State::DeclEncodingValue;
        }
        return true;
    case State::DeclVersionValue:
    case State::DeclEncodingValue:
        if (c == '"') {
            mState = State::Declaration;
            return terminate();
        }
        return append(c);
    case State::Bang:
        // Anything but a comment, such as a document type, is skipped up to the next ">".
        mState = c == '-' ? State::CommentOpen : State::SkipToGt;
        return true;
    case State::CommentOpen:
        if (c == '-')
            mState = State::Comment;
        return true;
    case State::Comment:
        if (c == '-')
            mState = State::CommentDash;
        return true;
    case State::CommentDash:
        // A single dash is part of the comment; after two in a row the next ">" ends it.
        mState = c == '-' ? State::CommentEnd : State::Comment;
        return true;
    case State::CommentEnd:
    case State::SkipToGt:
        if (c == '>')
            mState = State::Outside;
        return true;
    case State::Entity:
        // The first letter decides and the result is stored at once; EntityEnd skips the remaining
        // letters. For "&lt;" the "l" stores "<", and the "t" is dropped.
        switch (c) {
        case 'l':
            mState = State::EntityEnd;
            return append('<');
        case 'g':
            mState = State::EntityEnd;
            return append('>');
        case 'q':
            mState = State::EntityEnd;
            return append('"');
        case 'a':
            // "amp" and "apos" share their first letter, so the second one has to decide.
            mState = State::EntityA;
            return true;
        case '#':
            mState = State::CharRef;
            return true;
        default:
            return fail();
        }
    case State::EntityA:
        if (c == 'm' || c == 'p') {
            mState = State::EntityEnd;
            return append(c == 'm' ? '&' : '\'');
        }
        return fail();
    case State::EntityEnd:
        if (c == ';')
            mState = mReturnState;
        return true;
    case State::CharRef:
        if (c == 'x' || c == 'X')
            return decodeCharRef(true, mPosition + 1);
        if (c == '0') {
            // "0x" also opens a hexadecimal reference; the byte after the "0" must be in the block.
            if (mPosition + 1 >= mEnd)
                return fail();
            const u8 next = mBlocks[mCurrent][mPosition + 1];
            if (next == 'x' || next == 'X')
                return decodeCharRef(true, mPosition + 2);
        }
        // The current byte is itself the first digit, unlike after an "x", where the digits start
        // one byte later.
        if (c >= '0' && c <= '9')
            return decodeCharRef(false, mPosition);
        return fail();
    case State::Error:
        return false;
    }
    return fail();
}

} // namespace

// The first of several equal names wins. A missing attribute and an empty one both give "";
// hasAttribute tells them apart.
const char* findAttribute(const char* name, const XmlAttributePair* pairs, u32 count) {
    for (u32 i = 0; i < count; ++i) {
        if (pairs[i].name && name && std::strcmp(pairs[i].name, name) == 0)
            return pairs[i].value ? pairs[i].value : "";
    }
    return "";
}

bool hasAttribute(const char* name, const XmlAttributePair* pairs, u32 count) {
    for (u32 i = 0; i < count; ++i) {
        if (pairs[i].name && name && std::strcmp(pairs[i].name, name) == 0)
            return true;
    }
    return false;
}

// ---- XmlHandler ----

void XmlHandler::endElement(const char*) {}
void XmlHandler::characters(const char*, u32) {}
void XmlHandler::processingInstruction(const char*, const char*) {}
void XmlHandler::startElement(const char*, const XmlAttributePair*, u32) {}

// Nothing here clears the flag again, so a handler that has aborted also stops a later parse
// before its first byte.
void XmlHandler::error(const char*) {
    mAbort = true;
}

// Being noexcept, it may return null; the new expression then gives null without running the
// constructor, so the caller has to test the pointer.
void* XmlHandler::operator new(std::size_t size) noexcept {
    return allocGlobal(size);
}

void XmlHandler::operator delete(void* p) {
    freeGlobal(p);
}

// ---- XmlParser ----

bool XmlParser::parse(XmlHandler* handler) {
    if (!handler)
        return false;
    if (!mpStream) {
        handler->error(kErrorMessage);
        return false;
    }
    // The run's tables are large: they live in scratch memory, not on the stack.
    void* memory = allocScratch(sizeof(ParseRun));
    if (!memory) {
        handler->error(kErrorMessage);
        return false;
    }
    // Built in place, so the destructor is called by hand, and before the memory goes: it frees
    // the blocks, the buffer and the converted copies.
    ParseRun* run = new (memory) ParseRun(mpStream, mConversion, handler);
    const bool ok = run->run();
    run->~ParseRun();
    freeScratch(memory);
    return ok;
}

void* XmlParser::operator new(std::size_t size) noexcept {
    return allocGlobal(size);
}

void XmlParser::operator delete(void* p) {
    freeGlobal(p);
}
