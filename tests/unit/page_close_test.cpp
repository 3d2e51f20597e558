#include "window/page_close.hpp"

#include <gtest/gtest.h>

namespace {

using toolkit::PageClose;
using Action = PageClose::Action;

TEST(PageClose, AClosedPageThatAgreesClosesTheWindow) {
  PageClose close;
  EXPECT_EQ(close.user_close(true), Action::AskPage);
  EXPECT_TRUE(close.asking());
  EXPECT_EQ(close.engine_close(), Action::CloseNow);
}

TEST(PageClose, StayKeepsTheWindowAndTheNextCloseAsksAgain) {
  PageClose close;
  ASSERT_EQ(close.user_close(true), Action::AskPage);
  EXPECT_EQ(close.page_stayed(), Action::Nothing);
  EXPECT_FALSE(close.asking());
  EXPECT_EQ(close.user_close(true), Action::AskPage);
  EXPECT_EQ(close.engine_close(), Action::CloseNow);
}

TEST(PageClose, APageCannotKeepTheUserFromQuitting) {
  {
    SCOPED_TRACE("a second close while the page is asked");
    PageClose close;
    ASSERT_EQ(close.user_close(true), Action::AskPage);
    EXPECT_EQ(close.user_close(true), Action::CloseNow);
  }
  {
    SCOPED_TRACE("the engine finds the asked page unresponsive");
    PageClose close;
    ASSERT_EQ(close.user_close(true), Action::AskPage);
    EXPECT_EQ(close.engine_responsive(true), Action::Nothing);
    EXPECT_EQ(close.engine_responsive(false), Action::CloseNow);
  }
  {
    SCOPED_TRACE("a page already stuck is not asked");
    PageClose close;
    EXPECT_EQ(close.user_close(false), Action::CloseNow);
  }
}

TEST(PageClose, ThePagesOwnCloseOrStuckStateWithoutAUserCloseClosesNothing) {
  PageClose close;
  EXPECT_EQ(close.engine_close(), Action::Nothing);  // window.close() in a client window
  EXPECT_EQ(close.engine_responsive(false), Action::Nothing);
  ASSERT_EQ(close.user_close(true), Action::AskPage);
  ASSERT_EQ(close.page_stayed(), Action::Nothing);
  EXPECT_EQ(close.engine_close(), Action::Nothing) << "after Stay the page's own close is not the user's";
}

}  // namespace
