#include "port/crypto/machine_certificate.h"

#include "tests/support/scoped_env.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <string>

namespace {

class CertificateStore : public ::testing::Test {
protected:
    void write(const std::string& text) { ASSERT_TRUE(mFolder.write("store.txt", text)); }

    TempFolder mFolder{"certstore"};
    std::string mPath = mFolder.path("store.txt");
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
        {"[certificate]\nissuer=CN=Machine CA\n"},           // no name
        {"[certificate]\nissuer=CN=Machine CA\nname=\n"},    // an empty name
        {"[certificate]\nissuer=CN=Machine CA\nname= \t\n"}, // a name of blanks
        {"issuer=CN=Machine CA\nname=1:A\n"},                // outside a section
        {"[other]\nissuer=CN=Machine CA\nname=1:A\n"},       // not a certificate
    };
    for (const auto& c : cases) {
        write(c.text);
        std::string name = "untouched";
        EXPECT_FALSE(port::findCertificateDisplayName(mPath, "Machine CA", name)) << c.text;
        EXPECT_EQ(name, "untouched");
    }
    std::string name;
    EXPECT_FALSE(port::findCertificateDisplayName(mFolder.path("missing.txt"), "Machine CA", name));
    EXPECT_FALSE(port::findCertificateDisplayName("", "Machine CA", name));
}

TEST_F(CertificateStore, AnEmptyNameGivesWayToTheNextCertificate) {
    write(std::string("[certificate]\nissuer=CN=Machine CA\nname=\0hidden\n"
                      "[certificate]\nissuer=CN=Machine CA\nname=7:B\n",
                      92));
    std::string name;
    ASSERT_TRUE(port::findCertificateDisplayName(mPath, "Machine CA", name));
    EXPECT_EQ(name, "7:B");
}

TEST_F(CertificateStore, LongNamesAreCut) {
    write("[certificate]\nissuer=CN=Machine CA\nname=" + std::string(200, 'x') + "\n");
    std::string name;
    ASSERT_TRUE(port::findCertificateDisplayName(mPath, "Machine CA", name));
    EXPECT_EQ(name, std::string(port::kCertificateNameMax, 'x'));
}

TEST(CertificateStoreSetting, NamesTheStoreFile) {
    ScopedEnv setting(port::kMachineCertificateStoreSetting, "/some/store.txt");
    EXPECT_EQ(port::machineCertificateStorePath(), "/some/store.txt");
    setting.unset();
    EXPECT_EQ(port::machineCertificateStorePath(), "");
}

} // namespace
