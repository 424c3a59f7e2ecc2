#pragma once

#include "port/sys/types.h"

// Engine text is Shift-JIS (code page 932); tool and exchange files are UTF-8. These helpers work
// on byte strings at that boundary and never allocate. Wherever a length is given, no byte at or
// past it is read; a negative length means the text's own length (up to its zero byte).

// What detectTextEncoding found.
enum TextEncoding : int {
    kTextEncodingUnknown = 0,
    kTextEncodingAscii = 1, // no byte of 0x80 or above
    kTextEncodingShiftJis = 2,
    kTextEncodingUtf8WithSignature = 3, // starts with EF BB BF
    kTextEncodingUtf8 = 4,
};

// What kind of Shift-JIS character a byte starts.
enum ShiftJisCharKind : int {
    kShiftJisInvalid = 0,
    kShiftJisAscii = 1,
    kShiftJisHalfWidthKatakana = 2,
    kShiftJisDoubleByte = 3,
};

// Length of the UTF-8 sequence the byte starts (1 to 6), 0 when it is not a start byte.
int utf8SequenceLength(u8 leadByte);

// Bytes in the Shift-JIS character that starts with `lead` followed by `next` (1 or 2), 0 when
// invalid. Lead bytes 0xF0-0xFC are invalid. `kind` is written only when given.
int shiftJisCharInfo(u8 lead, u8 next, ShiftJisCharKind* kind = nullptr);

// True when text[0] is a lead byte (0x81-0x9F, 0xE0-0xFC) and text[1] a second byte (0x40-0x7E,
// 0x80-0xFC). Reads text[1] only after a lead byte, so a zero-terminated text is safe.
bool isShiftJisDoubleByteAt(const char* text);

// True when no byte of 0x80 or above comes before `length` bytes or a zero byte.
bool isAsciiText(const char* text, int length);

// Tells ASCII, Shift-JIS and UTF-8 (with or without signature) apart; UTF-8 wins when the text is
// valid in both.
TextEncoding detectTextEncoding(const char* text, int length);

// Both conversions share one convention. With a destination, the result is the number of bytes
// written including the terminating zero, or -1 on failure; the destination is always
// zero-terminated (after whatever was converted before a failure) and a full destination cuts the
// text without failing. A capacity of 0 or less gives -1. Without a destination (null) the result
// is the number of bytes the converted text needs, terminating zero included, or -1.
//
// Shift-JIS to UTF-8: invalid bytes and lead bytes 0xF0-0xFC fail; a valid double-byte code
// without a character is dropped.
int shiftJisToUtf8(const char* source, int length, char* destination, int capacity);
// UTF-8 to Shift-JIS: a character with several codes gets the lowest; a character without a code,
// an invalid or cut sequence and any sequence of four bytes or more fail.
int utf8ToShiftJis(const char* source, int length, char* destination, int capacity);

// Follows a text byte by byte and tells whether a byte is inside a multi-byte character. Only
// Shift-JIS and UTF-8 texts have multi-byte characters.
class MultiByteScanner {
public:
    MultiByteScanner() = default;
    virtual ~MultiByteScanner() = default;

    // Detects the encoding of the zero-terminated `text` and starts with no character under way.
    void setText(const char* text);
    // Steps over text[position], the next byte of the text.
    void feed(const char* text, int position);
    // True when no byte of a multi-byte character is still to come.
    bool isCharComplete() const { return mRemaining == 0; }
    // True when the byte fed last is the lead byte of a multi-byte character.
    bool isAtLeadByte() const;

    TextEncoding encoding() const { return mEncoding; }

private:
    TextEncoding mEncoding = kTextEncodingUnknown;
    u8 mLeadByte = 0; // lead byte of the current multi-byte character, 0 when none
    u8 mLastByte = 0;
    int mCharLength = 0;
    int mRemaining = 0; // bytes of the current character still to come
};
