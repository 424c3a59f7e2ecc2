/*
 * Looks for a live resource by key first, and falls back to a file check when no key or instance
 * turns up.
 */
#include "game/shell/resource_presence.h"

#include "engine/app/resource/resource_manager.h"
#include "engine/core/text/dv_string.h"
#include "port/sys/filesystem.h"

bool resourceAvailable(sResource& resources, DvDTI* type, const char* path) {
    u64 key = 0;
    if (sResource::makeKey(type, path, &key)) {
        // find hands out a reference of its own.
        if (cResource* live = resources.find(key)) {
            // Only presence matters, so the reference goes back before returning; kept, each call
            // would leave one behind.
            resources.release(live);
            return true;
        }
    }
    DvString file;
    resources.buildFilePath(file, type, path);
    const char* text = file.text();
    // A null or empty path counts as absent, without asking the file system.
    return text != nullptr && *text != '\0' && port::fileAttributes(text) != port::kInvalidFileAttributes;
}
