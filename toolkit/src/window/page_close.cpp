#include "window/page_close.hpp"

namespace toolkit {

PageClose::Action PageClose::user_close(bool page_responsive) {
  if (asking_ || !page_responsive) return Action::CloseNow;  // a second close while the page is asked
  asking_ = true;
  return Action::AskPage;
}

PageClose::Action PageClose::engine_close() {
  if (!asking_) return Action::Nothing;  // the page's own window.close(): not the user's
  return Action::CloseNow;
}

PageClose::Action PageClose::page_stayed() {
  asking_ = false;
  return Action::Nothing;
}

PageClose::Action PageClose::engine_responsive(bool responsive) {
  if (responsive || !asking_) return Action::Nothing;
  return Action::CloseNow;
}

}  // namespace toolkit
