#include "window/context_menu.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string_view>

namespace {

using toolkit::ContextMenuChoice;
using toolkit::ContextMenuItem;
using toolkit::NavigationScope;
using toolkit::Url;

NavigationScope svc_scope() { return NavigationScope{{{"https", "svc.test"}}}; }

std::optional<Url> address(std::string_view text) {
  auto url = Url::parse(text);
  return url ? std::optional<Url>(*url) : std::nullopt;
}

struct Case {
  ContextMenuItem item;
  std::string_view address;  // empty: the engine gave none
  ContextMenuChoice choice;
};

TEST(ContextMenuChoice, EachItemFollowsTheLinkRuleOrIsNotOffered) {
  using enum ContextMenuItem;
  using C = ContextMenuChoice;
  const Case cases[] = {
      // Open Link: the service's stays the engine's; another site's goes to the default
      // browser, and so does what the hook hands off (mail, phone) or refuses (file).
      {OpenLink, "https://svc.test/report", C::Keep},
      {OpenLink, "https://svc.test:9443/x", C::Keep},
      {OpenLink, "https://other.test/x", C::HandOff},
      {OpenLink, "http://svc.test/x", C::HandOff},
      {OpenLink, "https://sub.svc.test/x", C::HandOff},
      {OpenLink, "mailto:a@b.c", C::HandOff},
      {OpenLink, "file:///etc/passwd", C::HandOff},
      // New windows: the new-window rule for every address (it hands off what it refuses).
      {OpenLinkInNewWindow, "https://svc.test/report", C::NewWindow},
      {OpenLinkInNewWindow, "https://other.test/x", C::NewWindow},
      {OpenImageInNewWindow, "https://svc.test/logo.png", C::NewWindow},
      {OpenImageInNewWindow, "https://cdn.other.test/logo.png", C::NewWindow},
      {OpenMediaInNewWindow, "https://svc.test/clip.webm", C::NewWindow},
      // Downloads: the service's through the download rules; another site's not offered.
      {DownloadLink, "https://svc.test/files/report.pdf", C::Download},
      {DownloadLink, "https://other.test/files/report.pdf", C::Remove},
      {DownloadLink, "http://svc.test/files/report.pdf", C::Remove},
      {DownloadImage, "https://svc.test/logo.png", C::Download},
      {DownloadImage, "https://cdn.other.test/logo.png", C::Remove},
      {DownloadImage, "data:image/png;base64,AAAA", C::Remove},
      {DownloadMedia, "https://svc.test/clip.webm", C::Download},
      {DownloadMedia, "https://other.test/clip.webm", C::Remove},
      // The frame's address is not reported: never offered.
      {OpenFrameInNewWindow, "https://svc.test/", C::Remove},
      // No address from the engine: nothing to act on.
      {OpenLink, "", C::Remove},
      {OpenLinkInNewWindow, "", C::Remove},
      {DownloadLink, "", C::Remove},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(toolkit::context_menu_choice(c.item, address(c.address), svc_scope()), c.choice)
        << "item " << static_cast<int>(c.item) << " on '" << c.address << "'";
  }
}

TEST(ContextMenuChoice, WithoutAScopeEveryAddressGoesToTheWindowsHooks) {
  // No scope: the window's hooks decide everything; downloads are not offered for an address
  // no scope vouches for.
  const NavigationScope none;
  const auto url = address("https://svc.test/x");
  EXPECT_EQ(toolkit::context_menu_choice(ContextMenuItem::OpenLink, url, none), ContextMenuChoice::HandOff);
  EXPECT_EQ(toolkit::context_menu_choice(ContextMenuItem::OpenLinkInNewWindow, url, none), ContextMenuChoice::NewWindow);
  EXPECT_EQ(toolkit::context_menu_choice(ContextMenuItem::DownloadLink, url, none), ContextMenuChoice::Remove);
}

}  // namespace
