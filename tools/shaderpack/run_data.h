#pragma once

// The shader pack's run: the table read and named, the files written into a run-data folder
// under the resource manager's folder names.

#include <string>

namespace shaderpack {

// Where the files go inside the run-data folder ("mfx" and "arc" are native resources).
inline constexpr const char* kPackageFile = "nativePC/system/app_shader/AppShaderPackage.mfx";
inline constexpr const char* kCacheArchiveFile = "nativePC/sa/DX9/root.arc";
// The member of the archive: the compiled package of the root cache.
inline constexpr const char* kCompiledPackagePath = "sc\\DX9\\root";

// Reads the table at `tablePath` and writes the package and the root cache archive under
// `outFolder` (folders made as needed; each file written whole or not at all). False with
// `error` naming the table's line or the file.
bool writeRunData(const std::string& tablePath, const std::string& outFolder, std::string& report,
                  std::string& error);

} // namespace shaderpack
