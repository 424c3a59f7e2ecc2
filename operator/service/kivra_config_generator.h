#pragma once

#include "port/sys/types.h"

// Hands the service manager its configuration upload.
class QelKivraConfigGenerator {
public:
    virtual ~QelKivraConfigGenerator() = default;
    virtual s32 getSize(s32 id) = 0;
    // Nonzero when the buffer was filled.
    virtual s32 generate(s32 id, u8* buffer, s32 size) = 0;
};
