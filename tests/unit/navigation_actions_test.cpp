// The record of a web view's navigation actions and their gesture: a download takes the
// latest action to its address, a load the latest action it accepts since the previous load,
// each reader independently of the other, from the last few actions only.
#include "policy/navigation_actions.hpp"

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

using toolkit::NavigationActions;

enum class Op { Report, Download, Load };

struct Step {
  Op op;
  std::string uri{};
  bool gesture = false;
};

Step report(std::string uri, bool gesture) { return {Op::Report, std::move(uri), gesture}; }
Step download(std::string uri) { return {Op::Download, std::move(uri)}; }
Step load() { return {Op::Load}; }

// `count` actions without a gesture to `uri`.
std::vector<Step> reports(std::size_t count, const std::string& uri) { return std::vector<Step>(count, report(uri, false)); }

std::vector<Step> operator+(std::vector<Step> a, const std::vector<Step>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

struct Case {
  const char* name;
  std::vector<Step> steps;
  std::vector<std::string> read;  // what each download and load took, in order
};

// The loads of the test accept web addresses only, as the judge accepts the navigations
// that start freely.
bool web(std::string_view uri) { return uri.starts_with("https:"); }

std::string gesture_text(bool gesture) { return gesture ? "gesture" : "no gesture"; }

class Record : public testing::TestWithParam<Case> {};

TEST_P(Record, EachReaderTakesTheLatestMatchingActionItHasNotTaken) {
  NavigationActions actions;
  std::vector<std::string> read;
  for (const Step& step : GetParam().steps) {
    switch (step.op) {
      case Op::Report:
        actions.reported(step.uri, step.gesture);
        break;
      case Op::Download: {
        const auto gesture = actions.take_for_download(step.uri);
        read.push_back(gesture ? gesture_text(*gesture) : "none");
        break;
      }
      case Op::Load: {
        const auto action = actions.take_for_load(web);
        read.push_back(action ? action->uri + " " + gesture_text(action->user_gesture) : "none");
        break;
      }
    }
  }
  EXPECT_EQ(read, GetParam().read);
}

const std::string kA = "https://svc.test/a";
const std::string kB = "https://svc.test/b";
const std::string kData = "data:text/plain,x";
const std::size_t kKept = NavigationActions::kKept;

INSTANTIATE_TEST_SUITE_P(
    Cases, Record,
    testing::Values(
        // Downloads: by address, the latest action first; each action counts for one download.
        Case{"download_takes_the_latest_action_to_its_address",
             {report(kA, true), report(kB, false), report(kA, false), download(kA), download(kA), download(kA)},
             {"no gesture", "gesture", "none"}},
        Case{"download_of_an_address_no_action_was_to", {report(kA, true), download(kB)}, {"none"}},
        Case{"download_address_is_matched_whole", {report(kA + "#x", true), download(kA)}, {"none"}},
        // Loads: the latest action they accept, among those since the previous load.
        Case{"load_takes_the_latest_action_it_accepts",
             {report(kA, false), report(kB, true), report(kData, false), load()},
             {kB + " gesture"}},
        Case{"load_without_an_action_it_accepts", {report(kData, true), load()}, {"none"}},
        Case{"an_action_counts_for_one_load_only",
             {report(kA, true), load(), load(), report(kData, true), load()},
             {kA + " gesture", "none", "none"}},
        // The two readers do not take from each other.
        Case{"a_load_leaves_the_action_to_its_download",
             {report(kA, true), load(), download(kA)},
             {kA + " gesture", "gesture"}},
        Case{"a_download_leaves_the_action_to_the_load",
             {report(kA, false), report(kB, true), download(kB), load()},
             {"gesture", kB + " gesture"}},
        // Only the last few actions are kept: an older one counts as no action at all.
        Case{"download_of_the_oldest_action_kept",
             std::vector<Step>{report(kA, true)} + reports(kKept - 1, kB) + std::vector<Step>{download(kA)},
             {"gesture"}},
        Case{"download_of_an_action_no_longer_kept",
             std::vector<Step>{report(kA, true)} + reports(kKept, kB) + std::vector<Step>{download(kA)},
             {"none"}},
        Case{"load_of_an_action_no_longer_kept",
             std::vector<Step>{report(kA, true)} + reports(kKept, kData) + std::vector<Step>{load()},
             {"none"}}),
    [](const testing::TestParamInfo<Case>& param) { return std::string(param.param.name); });

}  // namespace
