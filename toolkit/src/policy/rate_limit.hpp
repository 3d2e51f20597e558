// A few a second: what the engine reports is admitted at most `burst` times within any
// `period`, the rest dropped. Decided on the time each report arrives (a sliding window over
// the admitted ones); no timer runs.
#pragma once

#include <chrono>
#include <cstddef>
#include <deque>

namespace toolkit {

class RateLimit {
 public:
  using TimePoint = std::chrono::steady_clock::time_point;

  RateLimit(std::size_t burst, std::chrono::steady_clock::duration period) : burst_(burst), period_(period) {}

  // True when a report arriving at `now` is admitted; an admitted one counts.
  bool admit(TimePoint now) {
    while (!admitted_.empty() && now - admitted_.front() >= period_) admitted_.pop_front();
    if (admitted_.size() >= burst_) return false;
    admitted_.push_back(now);
    return true;
  }

 private:
  std::size_t burst_;
  std::chrono::steady_clock::duration period_;
  std::deque<TimePoint> admitted_;
};

}  // namespace toolkit
