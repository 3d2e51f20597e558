#include "log_address.hpp"

#include <gtest/gtest.h>

#include <string_view>

namespace {

struct LogCase {
  std::string_view uri;
  std::string_view logged;
};

class AddressForLog : public testing::TestWithParam<LogCase> {};

TEST_P(AddressForLog, KeepsSchemeHostAndPathOnly) {
  EXPECT_EQ(toolkit::address_for_log(GetParam().uri), GetParam().logged);
}

INSTANTIATE_TEST_SUITE_P(
    Addresses, AddressForLog,
    testing::Values(
        LogCase{"https://svc.test/dashboard", "https://svc.test/dashboard"},
        // query, fragment and user information are dropped; the port stays with the host
        LogCase{"https://svc.test:8443/a/b?token=secret#frag", "https://svc.test:8443/a/b"},
        LogCase{"https://user:pass@svc.test/page", "https://svc.test/page"},
        LogCase{"https://alice@svc.test/?q=1", "https://svc.test/"},
        LogCase{"HTTPS://SVC.TEST/Path?Q#F", "https://svc.test/Path"},
        LogCase{"http://other.test#only-fragment", "http://other.test/"},
        LogCase{"mailto:someone@example.com?subject=private", "mailto:someone@example.com"},
        LogCase{"file:///home/u/doc.txt?x", "file:///home/u/doc.txt"},
        LogCase{"about:blank#x", "about:blank"},
        // what does not parse is not written back
        LogCase{"https://exa mple.com/?q=secret", "(an address that does not parse)"},
        LogCase{"", "(an address that does not parse)"}));

}  // namespace
