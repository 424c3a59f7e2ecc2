/*
 * Tells ASCII, Shift-JIS and UTF-8 byte strings apart, converts between the last two and follows a
 * text byte by byte. The conversions walk the source one character at a time, look it up in
 * ShiftJisUtf8Table and hand the bytes to a ConversionOutput, which stores or just counts them.
 * Single bytes address the table directly, while double-byte codes and UTF-8 sequences are found
 * by binary search, so the table's double-byte part and the reverse index must stay sorted.
 * MultiByteScanner takes its encoding from setText, and feed then expects the bytes in order.
 */
#include "engine/core/text/text_encoding.h"

#include "engine/core/text/shift_jis_utf8_table.h"

#include <algorithm>
#include <climits>
#include <cstring>

namespace {

// Where char is signed, 0x82 would read as a negative number and range tests such as `>= 0x80`
// would fail.
const u8* asBytes(const char* text) {
    return reinterpret_cast<const u8*>(text);
}

int resolveLength(const char* text, int length) {
    if (length >= 0)
        return length;
    // An own length above INT_MAX is capped, since the callers index with int.
    std::size_t own = std::strlen(text);
    return own > static_cast<std::size_t>(INT_MAX) ? INT_MAX : static_cast<int>(own);
}

// 0x7F is a gap in the range. The low part overlaps ASCII: 0x5C, the backslash, can be a second
// byte, so a text has to be walked from its start to tell the two apart.
bool isShiftJisSecondByte(u8 byte) {
    return (byte >= 0x40 && byte <= 0x7E) || (byte >= 0x80 && byte <= 0xFC);
}

bool isUtf8ContinuationByte(u8 byte) {
    return byte >= 0x80 && byte <= 0xBF;
}

// The byte after `position`, or 0 at the end, so a given length is never overrun.
u8 byteAfter(const u8* text, int length, int position) {
    return position + 1 < length ? text[position + 1] : 0;
}

// The single-byte part starts at byte 1, so byte 0xB1 (177) is entry 176 and the zero byte has no
// entry.
const ShiftJisUtf8Entry* findSingleByteEntry(u8 byte) {
    return byte == 0 ? nullptr : &ShiftJisUtf8Table[byte - 1];
}

// Searches the part of the table behind the single-byte entries, which must ascend by `lead << 8 |
// second`; 82 A0 is looked up as 0x82A0.
const ShiftJisUtf8Entry* findDoubleByteEntry(u8 lead, u8 second) {
    const ShiftJisUtf8Entry* first = ShiftJisUtf8Table + kShiftJisUtf8SingleByteCount;
    const ShiftJisUtf8Entry* last = ShiftJisUtf8Table + kShiftJisUtf8TableSize;
    const unsigned code = (lead << 8) | second;
    const ShiftJisUtf8Entry* found =
        std::lower_bound(first, last, code, [](const ShiftJisUtf8Entry& entry, unsigned wanted) {
            return static_cast<unsigned>((entry.lead << 8) | entry.second) < wanted;
        });
    // lower_bound gives the first entry not below the code, which for a code missing from the
    // table is a different one or the end.
    return found != last && found->lead == lead && found->second == second ? found : nullptr;
}

// The search key of a UTF-8 sequence: its length, then its first three bytes (zero past the end).
u64 utf8Key(u32 length, const u8* bytes) {
    // E3 81 82 gives 0x03E38182 and the two bytes C2 A7 give 0x02C2A700. With the length on top,
    // shorter sequences sort first and zero padding cannot make two lengths look equal.
    u64 key = static_cast<u64>(length) << 24;
    for (u32 i = 0; i < 3 && i < length; ++i)
        key |= static_cast<u64>(bytes[i]) << (16 - 8 * i);
    return key;
}

// The first entry, in table order, whose UTF-8 bytes are the `length` bytes at `bytes`.
const ShiftJisUtf8Entry* findUtf8Entry(const u8* bytes, int length) {
    // The key holds three bytes at most, so a longer sequence would be compared by its start
    // alone; utf8ToShiftJis refuses those before it gets here.
    const u64 wanted = utf8Key(static_cast<u32>(length), bytes);
    const u16* first = ShiftJisUtf8ReverseIndex;
    const u16* last = ShiftJisUtf8ReverseIndex + kShiftJisUtf8ReverseIndexSize;
    // The reverse index lists table positions in ascending key order. Where several entries share
    // the same UTF-8 bytes, the one listed first in the index is found.
    const u16* found = std::lower_bound(first, last, wanted, [](u16 index, u64 key) {
        const ShiftJisUtf8Entry& entry = ShiftJisUtf8Table[index];
        return utf8Key(entry.utf8Length, entry.utf8) < key;
    });
    if (found == last)
        return nullptr;
    const ShiftJisUtf8Entry& entry = ShiftJisUtf8Table[*found];
    return utf8Key(entry.utf8Length, entry.utf8) == wanted ? &entry : nullptr;
}

// Where converted bytes go: a destination of fixed capacity that always keeps room for the
// terminating zero, or nothing at all while counting.
class ConversionOutput {
public:
    ConversionOutput(char* destination, int capacity) : mpDestination(destination), mCapacity(capacity) {}

    // One byte of the capacity belongs to the terminating zero: a capacity of 4 has room until 3
    // bytes are used. Counting never runs out.
    bool hasRoom() const { return mpDestination == nullptr || mUsed < mCapacity - 1; }

    // False (and nothing written) when the bytes do not fit beside the terminating zero.
    bool write(const u8* bytes, int count) {
        if (mpDestination != nullptr) {
            if (count > mCapacity - 1 - mUsed)
                return false;
            std::memcpy(mpDestination + mUsed, bytes, static_cast<std::size_t>(count));
        }
        // Counts in both modes, so a null destination yields the size that a real one would need.
        // A refused write leaves the count as it was.
        mUsed += count;
        return true;
    }

    // Terminates the destination after a failure as well, at the end of the last character that
    // was written whole. This needs a capacity of at least 1, which both conversions check first.
    int finish(bool failed) {
        if (mpDestination != nullptr)
            mpDestination[mUsed] = 0;
        return failed ? -1 : mUsed + 1;
    }

private:
    char* mpDestination;
    int mCapacity;
    int mUsed = 0;
};

} // namespace

// The ranges follow the number of leading one bits: 0xE3 is 1110 0011 and starts three bytes. 0x80
// to 0xBF are continuation bytes, and 0xFE and 0xFF start nothing.
int utf8SequenceLength(u8 leadByte) {
    if (leadByte <= 0x7F)
        return 1;
    if (leadByte <= 0xBF)
        return 0;
    if (leadByte <= 0xDF)
        return 2;
    if (leadByte <= 0xEF)
        return 3;
    if (leadByte <= 0xF7)
        return 4;
    if (leadByte <= 0xFB)
        return 5;
    if (leadByte <= 0xFD)
        return 6;
    return 0;
}

// 0x80, 0xA0 and everything from 0xF0 up are invalid, as is a lead byte without a proper second
// byte. Callers pass 0 as `next` at the end of the text, so a lead byte cut off there is invalid
// too. A zero byte counts as ASCII.
int shiftJisCharInfo(u8 lead, u8 next, ShiftJisCharKind* kind) {
    ShiftJisCharKind found = kShiftJisInvalid;
    int size = 0;
    if (lead <= 0x7F) {
        found = kShiftJisAscii;
        size = 1;
    } else if (((lead >= 0x81 && lead <= 0x9F) || (lead >= 0xE0 && lead <= 0xEF)) &&
               isShiftJisSecondByte(next)) {
        found = kShiftJisDoubleByte;
        size = 2;
    } else if (lead >= 0xA1 && lead <= 0xDF) {
        found = kShiftJisHalfWidthKatakana;
        size = 1;
    }
    if (kind != nullptr)
        *kind = found;
    return size;
}

bool isShiftJisDoubleByteAt(const char* text) {
    const u8 lead = asBytes(text)[0];
    const bool isLead = (lead >= 0x81 && lead <= 0x9F) || (lead >= 0xE0 && lead <= 0xFC);
    return isLead && isShiftJisSecondByte(asBytes(text)[1]);
}

bool isAsciiText(const char* text, int length) {
    const u8* bytes = asBytes(text);
    // Stops at the zero byte before strlen would matter, so no own-length pass is needed.
    for (int i = 0; length < 0 || i < length; ++i) {
        if (bytes[i] == 0)
            return true;
        if (bytes[i] >= 0x80)
            return false;
    }
    return true;
}

TextEncoding detectTextEncoding(const char* text, int length) {
    const u8* bytes = asBytes(text);
    const int n = resolveLength(text, length);
    if (isAsciiText(text, n))
        return kTextEncodingAscii;

    // Counts the bytes that lie in double-byte characters; half-width katakana add nothing.
    int shiftJisScore = 0;
    // The answer if the UTF-8 pass below fails. For 82 A0 the Shift-JIS pass succeeds and 82
    // cannot start a UTF-8 sequence, so the result is Shift-JIS.
    TextEncoding provisional = kTextEncodingShiftJis;
    for (int i = 0; i < n;) {
        ShiftJisCharKind kind;
        const int size = shiftJisCharInfo(bytes[i], byteAfter(bytes, n, i), &kind);
        if (kind == kShiftJisInvalid) {
            // Not Shift-JIS, but UTF-8 is still tried: E3 81 82 reads as the pair E3 81 and a lone
            // 82, which is invalid here yet one whole UTF-8 character.
            provisional = kTextEncodingUnknown;
            shiftJisScore = 0;
            break;
        }
        if (kind == kShiftJisDoubleByte)
            shiftJisScore += 2;
        i += size;
    }

    const bool hasSignature = n >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF;
    int utf8Count = 0;
    for (int i = hasSignature ? 3 : 0; i < n;) {
        const int size = utf8SequenceLength(bytes[i]);
        if (size == 0)
            return provisional;
        utf8Count += size;
        // A sequence cut off by the end of the text still counts.
        for (int k = 1; k < size && i + k < n; ++k) {
            if (!isUtf8ContinuationByte(bytes[i + k]))
                return provisional;
        }
        i += size;
    }
    if (utf8Count < shiftJisScore)
        return kTextEncodingShiftJis;
    return hasSignature ? kTextEncodingUtf8WithSignature : kTextEncodingUtf8;
}

int shiftJisToUtf8(const char* source, int length, char* destination, int capacity) {
    if (destination != nullptr && capacity <= 0)
        return -1;
    const u8* bytes = asBytes(source);
    const int n = resolveLength(source, length);
    ConversionOutput output(destination, capacity);
    // Room is tested before each character. With capacity 4, two characters of three UTF-8 bytes
    // give the first one and a result of 4; with capacity 5 the second one starts with one byte
    // free, does not fit and gives -1.
    for (int i = 0; i < n && bytes[i] != 0 && output.hasRoom();) {
        ShiftJisCharKind kind;
        const int size = shiftJisCharInfo(bytes[i], byteAfter(bytes, n, i), &kind);
        if (kind == kShiftJisInvalid)
            return output.finish(true);
        if (kind == kShiftJisAscii) {
            // The loop condition has already made sure of one free byte, so this write cannot be
            // refused.
            output.write(bytes + i, 1);
        } else {
            // Reading bytes[i + 1] stays inside the text, because a double-byte kind needs a
            // second byte of 0x40 or more and byteAfter gives 0 past the end.
            const ShiftJisUtf8Entry* entry = kind == kShiftJisHalfWidthKatakana
                                                 ? findSingleByteEntry(bytes[i])
                                                 : findDoubleByteEntry(bytes[i], bytes[i + 1]);
            // A code without a character is dropped.
            if (entry != nullptr && entry->utf8Length != 0 &&
                !output.write(entry->utf8, static_cast<int>(entry->utf8Length)))
                return output.finish(true);
        }
        i += size;
    }
    return output.finish(false);
}

int utf8ToShiftJis(const char* source, int length, char* destination, int capacity) {
    if (destination != nullptr && capacity <= 0)
        return -1;
    const u8* bytes = asBytes(source);
    const int n = resolveLength(source, length);
    ConversionOutput output(destination, capacity);
    for (int i = 0; i < n && bytes[i] != 0 && output.hasRoom();) {
        const int size = utf8SequenceLength(bytes[i]);
        // The table holds no sequence longer than three bytes, and a cut one cannot match.
        if (size == 0 || size > 3 || size > n - i)
            return output.finish(true);
        const ShiftJisUtf8Entry* entry = findUtf8Entry(bytes + i, size);
        if (entry == nullptr)
            return output.finish(true);
        // A single-byte entry has a lead of 0 and keeps its code in `second`, so only that byte is
        // written.
        const u8 code[2] = {entry->lead, entry->second};
        const bool written = entry->lead != 0 ? output.write(code, 2) : output.write(code + 1, 1);
        if (!written)
            return output.finish(true);
        i += size;
    }
    return output.finish(false);
}

// The whole text is examined once here; feed relies on the result and never detects again.
void MultiByteScanner::setText(const char* text) {
    mEncoding = detectTextEncoding(text, -1);
    mLeadByte = 0;
    mLastByte = 0;
    mCharLength = 0;
    mRemaining = 0;
}

void MultiByteScanner::feed(const char* text, int position) {
    const u8 byte = asBytes(text)[position];
    if (mRemaining == 0) {
        if (mEncoding == kTextEncodingShiftJis) {
            // A new character is looked for only when none is under way, so a second byte that
            // falls in the lead range is not taken for another lead.
            if ((byte >= 0x80 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC)) {
                mCharLength = 2;
                mRemaining = 2;
                mLeadByte = byte;
            }
        } else if (mEncoding == kTextEncodingUtf8WithSignature || mEncoding == kTextEncodingUtf8) {
            const int size = utf8SequenceLength(byte);
            if (size >= 2) {
                mCharLength = size;
                mRemaining = size;
                mLeadByte = byte;
            }
        }
    }
    mLastByte = byte;
    // The lead byte itself is counted off in the same call. For 82 A0, mRemaining is 1 after 82
    // and 0 after A0; the next single byte then clears the lead and the length.
    if (mRemaining > 0) {
        --mRemaining;
    } else {
        mLeadByte = 0;
        mCharLength = 0;
    }
}

bool MultiByteScanner::isAtLeadByte() const {
    switch (mEncoding) {
    case kTextEncodingShiftJis:
    case kTextEncodingUtf8WithSignature:
    case kTextEncodingUtf8:
        // Exactly one byte of the character has been fed: after E3 of a three-byte character
        // mRemaining is 2, which is 3 - 1, and after the next byte it is 1.
        return mRemaining > 0 && mRemaining == mCharLength - 1 && mLastByte == mLeadByte;
    case kTextEncodingAscii:
        return mLastByte == mLeadByte;
    default:
        return false;
    }
}
