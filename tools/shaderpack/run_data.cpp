/*
 * Builds the run data from a table text: the shader package and, inside an archive, the compiled
 * programs that go with it. writeRunData parses and names the table, checks the package bytes, and
 * writes them to a staging folder, where RunDataSession loads them so that buildPrograms can
 * compute keys against the loaded package. The staging folder is then removed, and the final files
 * are written after everything has been built in memory.
 */
#include "tools/shaderpack/run_data.h"

#include "engine/app/resource/resource_manager.h"
#include "engine/render/shader/shader_file.h"
#include "engine/render/shader/shader_system.h"
#include "tools/common/archive_write.h"
#include "tools/common/file_read.h"
#include "tools/common/file_write.h"
#include "tools/shaderpack/name_search.h"
#include "tools/shaderpack/package_build.h"
#include "tools/shaderpack/package_table.h"
#include "tools/shaderpack/program_build.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>

namespace shaderpack {

namespace {

bool writeOutput(const std::filesystem::path& path, const std::vector<u8>& bytes, std::string& error) {
    std::error_code code;
    std::filesystem::create_directories(path.parent_path(), code);
    if (code) {
        error = path.parent_path().string() + ": cannot make the folder: " + code.message();
        return false;
    }
    return tools::writeFileWhole(path.string(), bytes.data(), bytes.size(), error);
}

// The game's view of the run data: the resource manager rooted at the folder, the shader system
// over the package written there. Puts the current directory back when it goes.
class RunDataSession {
public:
    // The current directory is saved before the move, and the move comes before the two systems
    // are made, because they find their files relative to it.
    explicit RunDataSession(const std::filesystem::path& folder)
        : mPrevious(std::filesystem::current_path()) {
        std::error_code code;
        std::filesystem::create_directories(folder / "resource", code);
        std::filesystem::current_path(folder, code);
        mResources = std::make_unique<sResource>();
        mShaders = std::make_unique<sShader2>(sShader2::kGamePackage, false);
    }
    // Undoes the constructor backwards: shader system, resource manager, then directory. A
    // destructor must not throw, hence the error_code form.
    ~RunDataSession() {
        mShaders.reset();
        mResources.reset();
        std::error_code ignored;
        std::filesystem::current_path(mPrevious, ignored);
    }
    RunDataSession(const RunDataSession&) = delete;
    RunDataSession& operator=(const RunDataSession&) = delete;

    const sShader2& shaders() const { return *mShaders; }

private:
    std::filesystem::path mPrevious;
    std::unique_ptr<sResource> mResources;
    std::unique_ptr<sShader2> mShaders;
};

} // namespace

bool writeRunData(const std::string& tablePath, const std::string& outFolder, std::string& report,
                  std::string& error) {
    std::string text;
    if (!tools::readFileWhole(tablePath, text, error))
        return false;
    PackageTable table;
    const NameSuffixFinder finder;
    if (!parsePackageTable(text, tablePath, table, error) || !nameObjects(table, finder, tablePath, error))
        return false;
    const std::vector<u8> package = writeShaderPackage(makePackageSpec(table));
    // validate returns null for a good package and otherwise the reason as text.
    if (const char* reason = rShader2::validate(package.data(), static_cast<u32>(package.size()))) {
        error = tablePath + ": the written package does not load: " + reason;
        return false;
    }
    std::error_code code;
    // Made absolute first, since the session changes the current directory and a relative path
    // would then point elsewhere.
    const std::filesystem::path out = std::filesystem::absolute(outFolder, code);
    if (code) {
        error = outFolder + ": " + code.message();
        return false;
    }
    // The keys come from the shader system over the new package, loaded from a folder of its own
    // so that the run data changes only once everything is built.
    const std::filesystem::path staging = out / ".shaderpack-staging";
    std::vector<BuiltProgram> programs;
    bool built = writeOutput(staging / kPackageFile, package, error);
    // The inner scope ends the session before remove_all, so the process has left the staging
    // folder and released the package when the folder goes.
    if (built) {
        const RunDataSession session(staging);
        // Index 0 holds an object that has no table line, so 11 lines must load as 12 objects.
        built = session.shaders().objectCount() == table.objects.size() + 1;
        if (!built)
            error = (staging / kPackageFile).string() + ": the shader system does not load it";
        else
            built = buildPrograms(table, session.shaders(), tablePath, programs, error);
    }
    // Runs on failure too, which is why `built` is tested after it.
    std::filesystem::remove_all(staging, code);
    if (!built)
        return false;
    const std::vector<u8> compiled =
        writeCompiledShaderPackage(makeCompiledPackageSpec(table.version, programs));
    std::vector<u8> archive;
    const tools::ArchiveMember member{kCompiledPackagePath, tools::archiveClassId("rShaderPackage"), 2,
                                      std::string(compiled.begin(), compiled.end()), kCompiledPackagePath};
    // The resource manager expects its resource folder beside the native one.
    std::filesystem::create_directories(out / "resource", code);
    // The order matters: the archive is put together in memory first, so a failure there leaves
    // both output files as they were. The package is written before the archive.
    if (!tools::buildArchive({member}, archive, error) || !writeOutput(out / kPackageFile, package, error) ||
        !writeOutput(out / kCacheArchiveFile, archive, error))
        return false;
    report = (out / kPackageFile).string() + ": " + std::to_string(table.objects.size() + 1) + " objects, " +
             std::to_string(package.size()) + " bytes\n";
    report += (out / kCacheArchiveFile).string() + ": " + kCompiledPackagePath + " with " +
              std::to_string(programs.size()) + " programs, " + std::to_string(compiled.size()) + " bytes\n";
    return true;
}

} // namespace shaderpack
