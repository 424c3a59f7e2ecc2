#pragma once

#include <string>

// The machine's certificate store. On the cabinet the platform installs the machine's certificate;
// here the store is a text file named by the setting (environment variable)
// "MACHINE_CERTIFICATE_STORE". One certificate per section:
//
//   [certificate]
//   issuer=CN=Some Authority, O=Some Maker
//   name=12345:ABC
//
// "issuer" is the issuer's distinguished name, "name" the certificate's simple display name.
// Blank lines and lines starting with '#' or ';' are ignored; a key outside a section is ignored.
namespace port {

inline constexpr const char* kMachineCertificateStoreSetting = "MACHINE_CERTIFICATE_STORE";
// Display names are cut to this many characters.
inline constexpr size_t kCertificateNameMax = 127;

// The store's path from the setting; empty when the setting is unset (no store).
std::string machineCertificateStorePath();

// The display name of the first certificate (in file order) whose issuer contains `issuerPart`
// (exact bytes). False when the store cannot be read, no certificate matches or the matching one
// has no name. Any thread.
bool findCertificateDisplayName(const std::string& storePath, const char* issuerPart,
                                std::string& displayName);

} // namespace port
