/*
 * Decides what a context-menu item does by looking the item up in a fixed table. Each row holds
 * one choice for an address inside the window's navigation scope and one for an address outside
 * it.
 */
#include "window/context_menu.hpp"

#include <array>

namespace toolkit {

namespace {

struct Row {
  ContextMenuItem item;
  ContextMenuChoice in_scope;
  ContextMenuChoice elsewhere;
};

// The new-window rows give the same choice both ways because the new-window rule does its own
// filtering. The frame row is removed both ways.
constexpr std::array<Row, 8> kRows = {{
    {ContextMenuItem::OpenLink, ContextMenuChoice::Keep, ContextMenuChoice::HandOff},
    {ContextMenuItem::OpenLinkInNewWindow, ContextMenuChoice::NewWindow, ContextMenuChoice::NewWindow},
    {ContextMenuItem::DownloadLink, ContextMenuChoice::Download, ContextMenuChoice::Remove},
    {ContextMenuItem::OpenImageInNewWindow, ContextMenuChoice::NewWindow, ContextMenuChoice::NewWindow},
    {ContextMenuItem::DownloadImage, ContextMenuChoice::Download, ContextMenuChoice::Remove},
    {ContextMenuItem::OpenMediaInNewWindow, ContextMenuChoice::NewWindow, ContextMenuChoice::NewWindow},
    {ContextMenuItem::DownloadMedia, ContextMenuChoice::Download, ContextMenuChoice::Remove},
    {ContextMenuItem::OpenFrameInNewWindow, ContextMenuChoice::Remove, ContextMenuChoice::Remove},
}};

}  // namespace

ContextMenuChoice context_menu_choice(ContextMenuItem item, const std::optional<Url>& address,
                                      const NavigationScope& scope) {
  // A missing address removes the item before the table is consulted, even for Open Link.
  if (!address) return ContextMenuChoice::Remove;
  for (const Row& row : kRows) {
    // Example: DownloadLink with an address outside the scope gives `elsewhere`, which is Remove.
    if (row.item == item) return scope.contains(*address) ? row.in_scope : row.elsewhere;
  }
  // An item with no row in the table is not offered.
  return ContextMenuChoice::Remove;
}

}  // namespace toolkit
