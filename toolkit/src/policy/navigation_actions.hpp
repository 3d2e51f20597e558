// The navigation actions a web view's engine reported last, each with its user gesture, for
// engines that report the gesture on the navigation action only.
//
// The user's gesture is a fact the engine reports on a navigation action. An engine may report
// nothing of it on what follows the action: the main frame's load the action started, a
// download of the action's address. Carrying the gesture there from the action to the same
// address is an inference, not a fact the engine gives; where no kept action matches, what
// follows counts as without a gesture (the safe side).
//
// One record per web view, fed once per navigation action, read by every rule that needs the
// gesture of what follows: the navigation judge (the load an action started) and the download
// rules (the download of an action's address). A reader's taking leaves the record as the
// other reader sees it.
#pragma once

#include <cstddef>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace toolkit {

class NavigationActions {
 public:
  // The actions kept; an older one is forgotten (what would have followed it counts as
  // without a gesture).
  static constexpr std::size_t kKept = 16;

  struct Action {
    std::string uri{};
    bool user_gesture = false;
  };

  // The engine reported a navigation action to `uri`, with or without the user's gesture.
  void reported(std::string uri, bool user_gesture);

  // A download of `uri` started: the gesture of the latest kept action to that address not
  // yet taken by a download, which then counts for no further download. None when there is
  // no such action.
  std::optional<bool> take_for_download(std::string_view uri);

  // The main frame started a load, which the engine does not tie to an action: the latest
  // action reported since the previous load started whose address `starts_load` accepts (the
  // actions the judge let start as a load). The actions reported until now count for no
  // later load.
  std::optional<Action> take_for_load(const std::function<bool(std::string_view uri)>& starts_load);

 private:
  struct Kept {
    Action action;
    bool downloaded = false;      // taken by a download
    bool before_a_load = false;   // reported before the latest load started
  };
  std::deque<Kept> kept_;
};

}  // namespace toolkit
