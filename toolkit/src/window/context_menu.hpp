// What the web view's context menu offers on a link, an image or a media element, under the
// window's link rule. The engine's own action for these items loads the address in the window,
// opens a window without the user's gesture or sends a download request, whatever the address:
// each item here either keeps the engine's action, is replaced by one that goes through the
// window's rules with the user's choice as the gesture, or is not offered. Plain C++.
#pragma once

#include <optional>

#include "toolkit/url.hpp"
#include "toolkit/window.hpp"

namespace toolkit {

// The context menu items that act on the address under the pointer.
enum class ContextMenuItem {
  OpenLink,
  OpenLinkInNewWindow,
  DownloadLink,
  OpenImageInNewWindow,
  DownloadImage,
  OpenMediaInNewWindow,  // a video's or an audio's address
  DownloadMedia,
  OpenFrameInNewWindow,  // the engine does not say which frame's address
};

enum class ContextMenuChoice {
  Keep,       // the engine's own action: it stays in the window and follows the window's rules
  HandOff,    // refused in the window, handed to the window's navigation hook as the user's choice
  NewWindow,  // the window's new-window rule, with the user's gesture
  Download,   // a download through the download rules, with the user's gesture
  Remove,     // not offered
};

// The choice for `item` on `address` (nothing when the engine gave no address, or it does
// not parse), for a window whose top-level document stays within `scope`:
//   - Open Link: an address of the scope stays the engine's; any other is handed off.
//   - Open ... in New Window: the new-window rule (which hands off what it refuses).
//   - Download ...: an address of the scope downloads through the download rules; any other
//     is not offered (its site receives nothing).
//   - Open Frame in New Window: not offered (the engine does not name the frame's address).
ContextMenuChoice context_menu_choice(ContextMenuItem item, const std::optional<Url>& address,
                                      const NavigationScope& scope);

}  // namespace toolkit
