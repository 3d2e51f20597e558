// A window's top-level navigations paired by the engine's navigation id: which completion
// changes what, in the orders the Windows web view runtime documents (a second navigation's
// start before the first's completion; a download reported before or after the failed
// completion; a page stopping its own load) and in orders it does not.
#include "window/navigation_pairing.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

using toolkit::CompletionMeaning;
using toolkit::LoadError;
using toolkit::NavigationPairing;

constexpr const char* kA = "https://svc.example/a";
constexpr const char* kB = "https://svc.example/b";

// One event of the runtime, as the glue reports it.
struct Step {
  enum Kind { Start, Redirect, Own, Loading, ErrorPageLoading, Download, Done } kind;
  toolkit::NavigationId id = 0;
  const char* uri = "";
  std::optional<LoadError> failure = std::nullopt;
};

struct Expect {
  CompletionMeaning meaning;
  std::string uri;
  bool download = false;
  bool server_document_loaded = false;
};

// Plays `steps`; returns the verdict of each completion, in order.
std::vector<toolkit::CompletionVerdict> play(NavigationPairing& p, const std::vector<Step>& steps) {
  std::vector<toolkit::CompletionVerdict> out;
  for (const Step& s : steps) {
    switch (s.kind) {
      case Step::Start: p.started(s.id, s.uri, false, false); break;
      case Step::Redirect: p.started(s.id, s.uri, false, true); break;
      case Step::Own: p.started(s.id, s.uri, true, false); break;
      case Step::Loading: p.content_loading(s.id, false); break;
      case Step::ErrorPageLoading: p.content_loading(s.id, true); break;
      case Step::Download: p.download_starting(); break;
      case Step::Done: out.push_back(p.completed(s.id, s.failure)); break;
    }
  }
  return out;
}

TEST(NavigationPairing, EachCompletionIsAnsweredByItsOwnId) {
  using S = Step;
  const auto aborted = LoadError::ConnectionClosed;
  const auto cancelled = LoadError::Cancelled;
  const auto refused = LoadError::ConnectionRefused;
  const auto stays = CompletionMeaning::DocumentStays;
  const auto failed = CompletionMeaning::Failed;
  const auto ok = CompletionMeaning::Succeeded;
  const auto stale = CompletionMeaning::NotCurrent;
  struct Case {
    const char* name;
    std::vector<Step> steps;
    std::vector<Expect> verdicts;
  };
  const Case cases[] = {
      {"a load that succeeds", {{S::Start, 1, kA}, {S::Loading, 1}, {S::Done, 1}}, {{ok, kA, false, true}}},
      {"the service cannot be reached", {{S::Start, 1, kA}, {S::Done, 1, "", refused}}, {{failed, kA}}},
      {"a redirect keeps the id and names the address",
       {{S::Start, 1, kA}, {S::Redirect, 1, kB}, {S::Done, 1, "", refused}}, {{failed, kB}}},
      // The documented overlap: the second's start comes before the first's completion.
      {"overtaken, aborted", {{S::Start, 1, kA}, {S::Start, 2, kB}, {S::Done, 1, "", aborted}, {S::Done, 2}},
       {{stale, ""}, {ok, kB}}},
      {"overtaken, cancelled", {{S::Start, 1, kA}, {S::Start, 2, kB}, {S::Done, 1, "", cancelled}, {S::Done, 2}},
       {{stale, ""}, {ok, kB}}},
      {"overtaken after loading, a connectivity failure",
       {{S::Start, 1, kA}, {S::Loading, 1}, {S::Start, 2, kB}, {S::Done, 1, "", refused}, {S::Done, 2, "", refused}},
       {{stale, ""}, {failed, kB}}},
      {"the second ends before the first", {{S::Start, 1, kA}, {S::Start, 2, kB}, {S::Done, 2}, {S::Done, 1, "", refused}},
       {{ok, kB}, {stale, ""}}},
      // window.stop(): the document loaded, then the load ends as aborted.
      {"a page that stops its own load", {{S::Start, 1, kA}, {S::Loading, 1}, {S::Done, 1, "", aborted}},
       {{stays, kA, false, true}}},
      {"aborted before any document", {{S::Start, 1, kA}, {S::Done, 1, "", aborted}}, {{stays, kA}}},
      {"download reported first", {{S::Start, 1, kA}, {S::Download}, {S::Done, 1, "", aborted}}, {{stays, kA, true}}},
      {"download reported after the completion", {{S::Start, 1, kA}, {S::Done, 1, "", aborted}, {S::Download}},
       {{stays, kA}}},
      {"download, then another failure kind", {{S::Start, 1, kA}, {S::Download}, {S::Done, 1, "", refused}},
       {{stays, kA, true}}},
      {"a download of the loaded page is not the navigation's",
       {{S::Start, 1, kA}, {S::Loading, 1}, {S::Download}, {S::Done, 1, "", refused}}, {{failed, kA, false, true}}},
      {"the runtime's error page does not hide the failure",
       {{S::Start, 1, kA}, {S::ErrorPageLoading, 1}, {S::Done, 1, "", refused}}, {{failed, kA}}},
      {"a cancelled navigation", {{S::Start, 1, kA}, {S::Done, 1, "", cancelled}}, {{stays, kA}}},
      {"the runtime's error page is no document of the server, and no download's",
       {{S::Start, 1, kA}, {S::ErrorPageLoading, 1}, {S::Done, 1, "", aborted}, {S::Download}}, {{stays, kA}}},
      {"an unknown failure kind is judged, not kept", {{S::Start, 1, kA}, {S::Done, 1, "", LoadError::Other}},
       {{failed, kA}}},
      // Orders the documentation does not describe.
      {"a completion twice", {{S::Start, 1, kA}, {S::Done, 1, "", refused}, {S::Done, 1, "", refused}},
       {{failed, kA}, {stale, ""}}},
      {"a completion of an id never started", {{S::Start, 1, kA}, {S::Done, 7, "", refused}, {S::Done, 1}},
       {{stale, ""}, {ok, kA}}},
      {"a completion before any start", {{S::Done, 1, "", refused}}, {{stale, ""}}},
      {"a redirect of another id starts anew", {{S::Start, 1, kA}, {S::Redirect, 2, kB}, {S::Done, 1, "", refused}},
       {{stale, ""}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NavigationPairing pairing;
    const auto verdicts = play(pairing, c.steps);
    ASSERT_EQ(verdicts.size(), c.verdicts.size());
    for (std::size_t i = 0; i < verdicts.size(); ++i) {
      EXPECT_EQ(verdicts[i].meaning, c.verdicts[i].meaning) << i;
      if (c.verdicts[i].meaning == stale) continue;
      EXPECT_EQ(verdicts[i].uri, c.verdicts[i].uri) << i;
      EXPECT_EQ(verdicts[i].download, c.verdicts[i].download) << i;
      EXPECT_EQ(verdicts[i].server_document_loaded, c.verdicts[i].server_document_loaded) << i;
    }
  }
}

TEST(NavigationPairing, DownloadBelongsToTheCurrentNavigationBeforeItsDocument) {
  NavigationPairing p;
  EXPECT_FALSE(p.download_starting());  // no navigation yet
  p.started(1, kA, false, false);
  EXPECT_TRUE(p.download_starting());
  p.started(2, kB, false, false);
  p.content_loading(2, false);
  EXPECT_FALSE(p.download_starting());  // a download of the shown page: no navigation's
  p.completed(2, std::nullopt);
  EXPECT_FALSE(p.download_starting());
  p.started(3, kA, false, false);
  p.completed(3, LoadError::ConnectionClosed);
  EXPECT_TRUE(p.download_starting());  // reported after the completion
}

TEST(NavigationPairing, TheFirstServiceDocumentIsNamedOnce) {
  NavigationPairing p;
  p.started(1, "data:text/html,ours", true, false);
  EXPECT_FALSE(p.content_loading(1, false));  // the page of ours
  p.started(2, kA, false, false);
  EXPECT_FALSE(p.content_loading(2, true));  // the runtime's error page
  EXPECT_FALSE(p.service_document_started());
  p.started(3, kA, false, false);
  EXPECT_FALSE(p.content_loading(2, false));  // not the current navigation
  EXPECT_TRUE(p.content_loading(3, false));
  EXPECT_TRUE(p.service_document_started());
  p.started(4, kB, false, false);
  EXPECT_FALSE(p.content_loading(4, false));  // only the first
}

// The page of ours: its own navigation completes like any other, and is marked as ours.
TEST(NavigationPairing, ThePageOfOursIsMarkedOwn) {
  NavigationPairing p;
  p.started(1, kA, false, false);
  p.started(2, "data:text/html,ours", true, false);
  p.content_loading(2, false);
  const auto stale = p.completed(1, LoadError::ConnectionRefused);
  EXPECT_EQ(stale.meaning, CompletionMeaning::NotCurrent);
  const auto own = p.completed(2, std::nullopt);
  EXPECT_EQ(own.meaning, CompletionMeaning::Succeeded);
  EXPECT_TRUE(own.own);
  p.started(3, "data:text/html,ours", true, false);
  p.content_loading(3, false);
  const auto stopped = p.completed(3, LoadError::ConnectionClosed);
  EXPECT_EQ(stopped.meaning, CompletionMeaning::DocumentStays);
  EXPECT_FALSE(stopped.server_document_loaded);
}

}  // namespace
