// The stand-in web view runtime (tests only): see standin.cpp for what it does.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "win32/webview2_abi.hpp"

namespace standin {

// Starts creating an environment on the calling thread, which becomes the UI thread; the
// handler is invoked later from that thread's message loop.
HRESULT create_environment(wv2::ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler);

// Plays one engine event into the client's handlers at once, as a control file would (same
// object form). Returns an empty text, or why nothing was played.
std::string play(const nlohmann::json& command);

}  // namespace standin
