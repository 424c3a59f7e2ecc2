/*
 * Takes the user's locale from the first of three environment variables that is set and not empty.
 */
#include "port/sys/user_language.h"

#include <cstdlib>

namespace port {

std::string userLocaleName() {
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(name);
        if (value != nullptr && *value != 0)
            return value;
    }
    return {};
}

} // namespace port
