// Closing a client window asks its page first, as a browser does: the page's own beforeunload
// runs, and where it asks, the engine's leave-page question decides. Plain C++, no GUI
// dependency; a backend feeds it what the user did and what the engine reported.
//
//  - The user's close (the title bar, the Close item, Alt+F4, the Exit item) asks the page: the
//    backend has the engine run the page's beforeunload (WebKitGTK webkit_web_view_try_close).
//  - The engine says the page agreed (no handler, no question, or the user chose Leave): the
//    window closes. A close the engine reports without our asking (a page's own
//    window.close() in a client window) closes nothing.
//  - The engine says the question was answered Stay: the window stays, and the next close asks
//    again.
//  - A page cannot keep the user from quitting: a second close while the page is still being
//    asked (its question is up, or its handler never returns), or the engine's word that the
//    page is unresponsive while it is asked, closes the window without the page.
#pragma once

namespace toolkit {

class PageClose {
 public:
  enum class Action {
    Nothing,   // the window stays as it is
    AskPage,   // have the engine run the page's beforeunload (and its question)
    CloseNow,  // close the window, without the page
  };

  // The user asks to close the window; `page_responsive` is the engine's word on the page's
  // process at that moment (a page the engine already finds stuck is not asked).
  Action user_close(bool page_responsive);
  // The engine reports the page's close: after our asking, the page agreed.
  Action engine_close();
  // The engine says the page's answer came back without a close (the user chose Stay).
  Action page_stayed();
  // The engine's word on the page's process: responsive or not.
  Action engine_responsive(bool responsive);

  bool asking() const { return asking_; }

 private:
  bool asking_ = false;
};

}  // namespace toolkit
