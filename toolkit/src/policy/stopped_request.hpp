// How the page-process module and the window speak of a top-level request the module stopped.
#pragma once

#include <string_view>

namespace toolkit {

// The name of the message the page process sends the window for each stopped top-level
// request; its parameters are the address as text and whether the request is a server
// redirect ("(sb)").
inline constexpr std::string_view kTopLevelRefusedMessage = "toolkit.top-level-refused";
// The message the page-process module sends the window when it starts serving a page: the
// window knows the module is in force there.
inline constexpr std::string_view kPageFilterReadyMessage = "toolkit.page-filter-ready";

// A stopped top-level request is sent here instead: an address of the toolkit's own scheme,
// answered with an error at once, so the load fails with no request leaving and the current
// page stays. (Cancelling the request outright makes the engine commit an empty document in
// place of the current page.) The judge refuses it, silently, wherever it shows up.
inline constexpr std::string_view kStoppedRequestScheme = "toolkit-stopped";
inline constexpr std::string_view kStoppedRequestAddress = "toolkit-stopped:refused";
bool is_stopped_request(std::string_view uri);

}  // namespace toolkit
