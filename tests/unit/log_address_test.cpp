// Addresses in diagnostic lines keep scheme, host and path, never what can carry a token.
#include "url/log_address.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(AddressForLog, KeepsSchemeHostAndPathOnly) {
  struct Case {
    const char* uri;
    const char* logged;
  };
  const std::vector<Case> cases = {
      {"https://app.example.test/desktop/start", "https://app.example.test/desktop/start"},
      {"https://app.example.test/sign-in?token=s3cret&next=%2F", "https://app.example.test/sign-in"},
      {"https://app.example.test/cb#access_token=s3cret", "https://app.example.test/cb"},
      {"https://user:s3cret@app.example.test:8443/a/b?x=1#y", "https://app.example.test:8443/a/b"},
      {"HTTPS://APP.example.test", "https://app.example.test/"},
      {"http://127.0.0.1:8080/p?q", "http://127.0.0.1:8080/p"},
      {"file:///C:/Users/me/report.pdf?x", "file:///C:/Users/me/report.pdf"},
      {"mailto:someone@example.test?subject=s3cret", "mailto:"},
      {"data:text/html;base64,czNjcmV0", "data:"},
      {"not an address?token=s3cret", "(an address that does not parse)"},
      {"", "(an address that does not parse)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.uri);
    const std::string logged = toolkit::address_for_log(c.uri);
    EXPECT_EQ(logged, c.logged);
    EXPECT_EQ(logged.find("s3cret"), std::string::npos);
  }
}

}  // namespace
