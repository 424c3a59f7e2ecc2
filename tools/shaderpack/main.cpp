// shaderpack: writes the project's shader package and its compiled root cache from the package
// table into a run-data folder.

#include "engine/app/shell/app_classes.h"
#include "engine/core/classes/core_classes.h"
#include "engine/render/execution/render_system.h"
#include "tools/shaderpack/run_data.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace {

constexpr const char* kUsage =
    "usage: shaderpack TABLE OUTDIR\n"
    "Writes OUTDIR/nativePC/system/app_shader/AppShaderPackage.mfx and the archive\n"
    "OUTDIR/nativePC/sa/DX9/root.arc holding the compiled package sc\\DX9\\root.\n";

} // namespace

int main(int argc, char** argv) {
    // A request for help prints to stdout with status 0, while a wrong argument count prints the
    // same text to stderr with status 2, so a script can tell the two apart.
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (argc != 3) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    registerCoreClasses();
    registerAppClasses();
    registerRenderClasses();
    std::string report, error;
    // The report reaches stdout only after success. On failure the error text goes to stderr with
    // status 1, which stays distinct from the usage error's 2.
    if (!shaderpack::writeRunData(argv[1], argv[2], report, error)) {
        std::fprintf(stderr, "shaderpack: %s\n", error.c_str());
        return 1;
    }
    std::fputs(report.c_str(), stdout);
    return 0;
}
