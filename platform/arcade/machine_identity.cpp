/*
 * Reads the machine's number and name out of the display name found for its certificate. Both
 * functions repeat the lookup on each call and split the result at a colon, so "1234:ABC" gives
 * 1234 and "ABC".
 */
#include "platform/arcade/download_decryptor.h"

#include "port/crypto/machine_certificate.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace {

bool machineDisplayName(std::string& name) {
    return port::findCertificateDisplayName(port::machineCertificateStorePath(), kMachineAuthorityIssuer,
                                            name);
}

} // namespace

u32 kivraMachineNumber() {
    std::string name;
    if (!machineDisplayName(name) || name.find(':') == std::string::npos)
        return 0;
    u64 number = 0;
    // Stops at the first non-digit, so "A12:X" yields 0, the same answer as a failed lookup.
    for (char c : name) {
        if (c < '0' || c > '9')
            break;
        // Saturate: a number past 32 bits is no machine number of ours, but must not wrap to one.
        number = std::min<u64>(number * 10 + static_cast<u64>(c - '0'), 0xFFFFFFFFull);
    }
    return static_cast<u32>(number);
}

s32 kivraMachineName(char* buffer, u32 bufferSize) {
    if (!buffer || bufferSize == 0)
        return 0;
    std::string name;
    if (!machineDisplayName(name))
        return 0;
    const size_t colon = name.find(':');
    const std::string part = colon == std::string::npos ? name : name.substr(colon + 1);
    // Leaves room for the terminator: a 4-byte buffer gets "ABC" from "12:ABCDEF", and the call
    // still returns 1.
    const size_t copied = std::min<size_t>(part.size(), bufferSize - 1);
    std::memcpy(buffer, part.data(), copied);
    buffer[copied] = '\0';
    return 1;
}
