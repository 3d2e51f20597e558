// The rule that keeps the main window on the service, and the hand-off of other addresses to
// the system's default handler.
#pragma once

#include <cstdio>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "default_browser.hpp"
#include "toolkit/os.hpp"
#include "toolkit/url.hpp"
#include "toolkit/window.hpp"

namespace quillmark {

// Receives the serialised text of an address that leaves the client.
using Opener = std::function<void(std::string_view)>;

// The service host: the host of config::kServiceOrigin as the URL parser writes it (lower
// case, ASCII, without the port). Nothing when the origin does not parse.
const std::optional<std::string>& service_host();

// The service as a navigation scope: scheme "https" with the service host (nothing when the
// origin does not parse). The window's top-level document loads only these addresses from the
// network; is_service_url is this scope's test.
const toolkit::NavigationScope& service_scope();

// True for an address of the service: scheme exactly "https", a host, and that host equal to
// the service host byte for byte. Port, user information, path, query and fragment are not
// looked at; subdomains, a trailing dot and IP addresses do not match.
bool is_service_url(const toolkit::Url& url);

// The schemes whose addresses may be handed to the default handler: http, https, mailto, tel.
bool may_leave_client(std::string_view scheme);

// What open_in_default_browser does, with the system call and the error stream passed in:
// calls `handler` once and, when it fails, writes open_failure_line to `err`.
using DefaultHandler = std::function<std::expected<void, toolkit::os::OsError>(std::string_view)>;
void open_with(std::string_view url, const DefaultHandler& handler, std::FILE* err);

// The failure line written by open_in_default_browser, line feed included.
std::string open_failure_line(const toolkit::os::OsError& error);

// Navigation hook of the main window: true allows the navigation. A service address is
// allowed; any other address is refused, and handed to `open` first when its scheme may
// leave the client.
//
// Addresses that do not parse: the client's rule is that such a navigation is refused and
// nothing is opened. The toolkit parses every address before it asks this hook and refuses
// an unparsable navigation itself, so the hook only ever sees parsed addresses.
bool handle_navigation(const toolkit::Url& url, const Opener& open = Opener(open_in_default_browser));

// New-window hook of the main window: true lets the web view handle the request its own
// way, false denies it. Same rule as navigation; the features are not looked at. A request
// whose address does not parse is denied by the toolkit without asking the hook.
bool handle_new_window(const toolkit::Url& url, const toolkit::NewWindowFeatures& features,
                       const Opener& open = Opener(open_in_default_browser));

}  // namespace quillmark
