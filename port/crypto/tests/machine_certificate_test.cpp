#include "port/crypto/machine_certificate.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace {

class CertificateStore : public ::testing::Test {
protected:
    void SetUp() override {
        const char* base = std::getenv("TMPDIR");
        std::string templ = std::string(base && *base ? base : "/tmp") + "/certstore-XXXXXX";
        ASSERT_NE(mkdtemp(templ.data()), nullptr);
        mFolder = templ;
        mPath = mFolder + "/store.txt";
    }
    void TearDown() override {
        std::error_code ignored;
        std::filesystem::remove_all(mFolder, ignored);
    }
    void write(const std::string& text) {
        std::ofstream out(mPath);
        out << text;
    }

    std::string mFolder;
    std::string mPath;
};

TEST_F(CertificateStore, FirstCertificateOfTheIssuerGivesItsName) {
    write("# machine store\n"
          "[certificate]\n"
          "issuer=CN=Other CA\n"
          "name=999:WRONG\n"
          "\n"
          "[certificate]\n"
          "issuer=CN=Machine CA, O=Maker\n"
          "name= 12345:ABC \n"
          "[certificate]\n"
          "issuer=CN=Machine CA\n"
          "name=second\n");
    std::string name;
    ASSERT_TRUE(port::findCertificateDisplayName(mPath, "Machine CA", name));
    EXPECT_EQ(name, "12345:ABC");
}

TEST_F(CertificateStore, RefusesWhatHoldsNoMatchingNamedCertificate) {
    const struct {
        const char* text;
    } cases[] = {
        {""},
        {"[certificate]\nissuer=CN=Other CA\nname=1:A\n"},
        {"[certificate]\nissuer=CN=Machine CA\n"},     // no name
        {"issuer=CN=Machine CA\nname=1:A\n"},          // outside a section
        {"[other]\nissuer=CN=Machine CA\nname=1:A\n"}, // not a certificate
    };
    for (const auto& c : cases) {
        write(c.text);
        std::string name = "untouched";
        EXPECT_FALSE(port::findCertificateDisplayName(mPath, "Machine CA", name)) << c.text;
        EXPECT_EQ(name, "untouched");
    }
    std::string name;
    EXPECT_FALSE(port::findCertificateDisplayName(mFolder + "/missing.txt", "Machine CA", name));
    EXPECT_FALSE(port::findCertificateDisplayName("", "Machine CA", name));
}

TEST_F(CertificateStore, LongNamesAreCut) {
    write("[certificate]\nissuer=CN=Machine CA\nname=" + std::string(200, 'x') + "\n");
    std::string name;
    ASSERT_TRUE(port::findCertificateDisplayName(mPath, "Machine CA", name));
    EXPECT_EQ(name, std::string(port::kCertificateNameMax, 'x'));
}

TEST(CertificateStoreSetting, NamesTheStoreFile) {
    ::setenv(port::kMachineCertificateStoreSetting, "/some/store.txt", 1);
    EXPECT_EQ(port::machineCertificateStorePath(), "/some/store.txt");
    ::unsetenv(port::kMachineCertificateStoreSetting);
    EXPECT_EQ(port::machineCertificateStorePath(), "");
}

} // namespace
