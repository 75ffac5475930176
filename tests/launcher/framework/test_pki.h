// The loopback TLS services' certificate authority: made once per test program by the fixture
// script (never checked in) and trusted by OpenSSL (SSL_CERT_FILE) and curl (CURL_CA_BUNDLE).
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <stdexcept>
#include <string>

#include "temp_files.h"

namespace zel_test {

inline const std::filesystem::path &TestPki() {
  static TempDir dir("test-pki");
  static const bool made = [] {
    const std::string command = std::string("sh '") + DVH_TEST_SOURCE_DIR + "/fixtures/tls/make_test_pki.sh' '" +
                                dir.path().string() + "' >/dev/null";
    if (std::system(command.c_str()) != 0) throw std::runtime_error("cannot make the test PKI");
    const std::string ca = (dir.path() / "ca.pem").string();
    ::setenv("SSL_CERT_FILE", ca.c_str(), 1);
    ::setenv("CURL_CA_BUNDLE", ca.c_str(), 1);
    return true;
  }();
  (void)made;
  return dir.path();
}

}  // namespace zel_test
