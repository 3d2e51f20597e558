// The windows an application has made, in the order it made them: the lookups every backend
// needs and the rule that the process ends with the last of the client's own windows (plain
// popups do not keep it running).
//
// `Window` has `label()` and a `client_window` flag; the list owns its windows.
#pragma once

#include <algorithm>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

namespace toolkit {

template <class Window>
class WindowList {
 public:
  Window& add(std::unique_ptr<Window> window) {
    windows_.push_back(std::move(window));
    return *windows_.back();
  }

  Window* find(std::string_view label) const {
    return find_if([label](const Window& window) { return window.label() == label; });
  }

  template <class Predicate>
  Window* find_if(Predicate matches) const {
    for (const auto& window : windows_) {
      if (matches(std::as_const(*window))) return window.get();
    }
    return nullptr;
  }

  // Whether `window` is still one of the list's (it may have closed while the engine worked).
  bool contains(const Window* window) const {
    return std::ranges::any_of(windows_, [window](const auto& owned) { return owned.get() == window; });
  }

  // Drops `gone` (destroying it). True when that leaves none of the client's windows: the
  // caller ends the event loop.
  bool remove(const Window* gone) {
    std::erase_if(windows_, [gone](const auto& owned) { return owned.get() == gone; });
    return std::ranges::none_of(windows_, [](const auto& owned) { return owned->client_window; });
  }

  void clear() { windows_.clear(); }
  auto begin() const { return windows_.begin(); }
  auto end() const { return windows_.end(); }

 private:
  std::vector<std::unique_ptr<Window>> windows_;
};

}  // namespace toolkit
