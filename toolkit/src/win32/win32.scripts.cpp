// Scripts for every new document of a web view. The runtime adds them asynchronously and
// says so in a completion: a navigation started before that completion may create its
// document without them, so whoever needs them in the next document waits for all of them.
#include <memory>
#include <string>
#include <utility>

#include "win32/win32.internal.hpp"

namespace toolkit::win32 {

namespace {

struct PendingScripts {
  std::size_t left = 0;
  bool finished = false;
  std::function<void(std::expected<void, std::string>)> done;

  void fail(const std::string& what, HRESULT hr) {
    if (finished) return;
    finished = true;
    done(std::unexpected("cannot add the " + what + " script: " + last_error_text(static_cast<DWORD>(hr))));
  }
  void one_added() {
    if (finished || --left > 0) return;
    finished = true;
    done({});
  }
};

}  // namespace

void add_document_scripts(Win32WebWindow& window, std::vector<DocumentScript> scripts,
                          std::function<void(std::expected<void, std::string>)> done) {
  auto pending = std::make_shared<PendingScripts>();
  pending->left = scripts.size();
  pending->done = std::move(done);
  if (scripts.empty()) {
    pending->finished = true;
    pending->done({});
    return;
  }
  App::Impl& app = window.app;
  Win32WebWindow* const target = &window;
  for (DocumentScript& script : scripts) {
    auto added = make_handler<wv2::ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler,
                              wv2::IID_ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler, HRESULT,
                              LPCWSTR>(
        [&app, target, pending, what = script.what](HRESULT hr, LPCWSTR) -> HRESULT {
          // The window may have closed while the runtime worked: nothing is waiting then.
          if (!app.windows.contains(target) || target->hwnd == nullptr) return S_OK;
          if (FAILED(hr)) {
            pending->fail(what, hr);
          } else {
            pending->one_added();
          }
          return S_OK;
        });
    const HRESULT hr = window.webview->AddScriptToExecuteOnDocumentCreated(to_wide(script.text).c_str(), added.get());
    if (FAILED(hr)) {
      pending->fail(script.what, hr);
      return;
    }
  }
}

}  // namespace toolkit::win32
