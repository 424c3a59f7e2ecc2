#include "tools/shaderpack/run_data.h"

#include "engine/render/shader_file.h"
#include "tools/common/file_write.h"
#include "tools/shaderpack/name_search.h"
#include "tools/shaderpack/package_build.h"
#include "tools/shaderpack/package_table.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace shaderpack {

namespace {

bool readTable(const std::string& path, std::string& text, std::string& error) {
    errno = 0;
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = path + ": cannot open: " + std::strerror(errno ? errno : ENOENT);
        return false;
    }
    text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (in.bad()) {
        error = path + ": cannot read";
        return false;
    }
    return true;
}

bool writeOutput(const std::filesystem::path& path, const std::vector<u8>& bytes, std::string& error) {
    std::error_code code;
    std::filesystem::create_directories(path.parent_path(), code);
    if (code) {
        error = path.parent_path().string() + ": cannot make the folder: " + code.message();
        return false;
    }
    return tools::writeFileWhole(path.string(), bytes.data(), bytes.size(), error);
}

} // namespace

bool writeRunData(const std::string& tablePath, const std::string& outFolder, std::string& report,
                  std::string& error) {
    std::string text;
    if (!readTable(tablePath, text, error))
        return false;
    PackageTable table;
    const NameSuffixFinder finder;
    if (!parsePackageTable(text, tablePath, table, error) || !nameObjects(table, finder, tablePath, error))
        return false;
    const std::vector<u8> package = writeShaderPackage(makePackageSpec(table));
    if (const char* reason = rShader2::validate(package.data(), static_cast<u32>(package.size()))) {
        error = tablePath + ": the written package does not load: " + reason;
        return false;
    }
    const std::filesystem::path out(outFolder);
    if (!writeOutput(out / kPackageFile, package, error))
        return false;
    report = (out / kPackageFile).string() + ": " + std::to_string(table.objects.size() + 1) + " objects, " +
             std::to_string(package.size()) + " bytes\n";
    return true;
}

} // namespace shaderpack
