#pragma once

#include <string>

namespace port {

// The user's locale name as the environment gives it (LC_ALL, else LC_MESSAGES, else LANG), such as
// "ja_JP.UTF-8"; empty when none is set.
std::string userLocaleName();

} // namespace port
