// How the page-process module and the window speak of a top-level request the module stopped.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace toolkit {

// The name of the message the page process sends the window for each stopped top-level
// request; its parameters are the address as text and whether the request is a server
// redirect ("(sb)").
inline constexpr std::string_view kTopLevelRefusedMessage = "toolkit.top-level-refused";
// The message the page-process module sends the window when it starts serving a page: the
// window knows the module is in force there.
inline constexpr std::string_view kPageFilterReadyMessage = "toolkit.page-filter-ready";

// A stopped request is sent here instead: an address of the toolkit's own scheme, answered
// with an error at once, so the load fails with no request leaving and the current page stays.
// (Cancelling the request outright makes the engine commit an empty document in place of the
// current page.) The judge refuses it wherever it shows up; where the engine reports the main
// frame's load failing there, the address the request stood for (its query) is judged.
inline constexpr std::string_view kStoppedRequestScheme = "toolkit-stopped";
inline constexpr std::string_view kStoppedRequestAddress = "toolkit-stopped:refused";
bool is_stopped_request(std::string_view uri);
// The stopped request's address for a request to `uri`: kStoppedRequestAddress, a "?", and
// `uri` with every byte but ASCII letters, digits and "-._~" percent-encoded.
std::string stopped_request_address(std::string_view uri);
// The address a stopped request's address names, if it is one and names one.
std::optional<std::string> stopped_request_names(std::string_view stopped);

}  // namespace toolkit
