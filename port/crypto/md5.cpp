#include "port/crypto/md5.h"

#include <nettle/md5.h>

namespace port {

void md5Digest(const void* data, size_t size, u8 (&digest)[kMd5DigestSize]) {
    md5_ctx context;
    md5_init(&context);
    if (size > 0)
        md5_update(&context, size, static_cast<const u8*>(data));
    md5_digest(&context, kMd5DigestSize, digest);
}

} // namespace port
