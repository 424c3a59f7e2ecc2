#include "port/crypto/machine_certificate.h"

#include <cstdlib>
#include <cstring>
#include <fstream>

namespace port {
namespace {

std::string trimmed(const std::string& text) {
    size_t begin = text.find_first_not_of(" \t\r");
    if (begin == std::string::npos)
        return {};
    size_t end = text.find_last_not_of(" \t\r");
    return text.substr(begin, end - begin + 1);
}

struct Certificate {
    bool open = false;
    std::string issuer;
    std::string name;
    bool hasName = false;
};

bool matches(const Certificate& c, const char* issuerPart) {
    return c.open && c.hasName && c.issuer.find(issuerPart) != std::string::npos;
}

} // namespace

std::string machineCertificateStorePath() {
    const char* path = std::getenv(kMachineCertificateStoreSetting);
    return path ? std::string(path) : std::string();
}

bool findCertificateDisplayName(const std::string& storePath, const char* issuerPart,
                                std::string& displayName) {
    if (storePath.empty() || !issuerPart)
        return false;
    std::ifstream in(storePath);
    if (!in)
        return false;
    Certificate current;
    std::string line;
    auto take = [&]() {
        if (!matches(current, issuerPart))
            return false;
        displayName = current.name.substr(0, kCertificateNameMax);
        return true;
    };
    while (std::getline(in, line)) {
        std::string text = trimmed(line);
        if (text.empty() || text[0] == '#' || text[0] == ';')
            continue;
        if (text[0] == '[') {
            if (take())
                return true;
            current = Certificate{};
            current.open = text == "[certificate]";
            continue;
        }
        size_t equals = text.find('=');
        if (!current.open || equals == std::string::npos)
            continue;
        std::string key = trimmed(text.substr(0, equals));
        std::string value = trimmed(text.substr(equals + 1));
        if (key == "issuer") {
            current.issuer = value;
        } else if (key == "name") {
            // The name is a C string for its callers; an empty one names nothing.
            current.name = value.substr(0, value.find('\0'));
            current.hasName = !current.name.empty();
        }
    }
    return take();
}

} // namespace port
