#pragma once

// The sub-folder and extension the save tests store their files under: the test mode's log.
inline constexpr const char* kSub = ".\\SystemSetting\\Log";
inline constexpr const char* kExt = "tmlog";
