// The stand-in runtime's library entry points: the names a loader looks up in the runtime's
// client library.
#include <objbase.h>

#include <string>

#include "call_log.hpp"
#include "references.hpp"
#include "standin.hpp"
#include "win32/webview2_options_abi.hpp"

// The process ends (or the library is unloaded): the last word on the objects the stand-in
// handed out, once the client has done with them.
BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_DETACH) standin::note_references("exit", -1);
  return TRUE;
}

namespace {

// Which copy of the stand-in the client loaded (a test installs it in several places: channels,
// a fixed-version folder), and what the options the client passed say, read through their
// interface as the runtime reads them ("options getters": ICoreWebView2EnvironmentOptions; the
// strings are the caller's CoTaskMemAlloc copies, freed here).
void note_library_and_options(IUnknown* options) {
  HMODULE self = nullptr;
  GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                     reinterpret_cast<LPCWSTR>(&note_library_and_options), &self);
  wchar_t path[MAX_PATH * 4] = {};
  GetModuleFileNameW(self, path, MAX_PATH * 4);
  standin::log_note("library", path);
  if (options == nullptr) return;
  wv2::ICoreWebView2EnvironmentOptions* read = nullptr;
  if (FAILED(options->QueryInterface(wv2::IID_ICoreWebView2EnvironmentOptions, reinterpret_cast<void**>(&read))) ||
      read == nullptr) {
    standin::log_note("options", "not ICoreWebView2EnvironmentOptions");
    return;
  }
  auto text = [](HRESULT hr, LPWSTR value) {
    std::wstring copy = SUCCEEDED(hr) && value != nullptr ? std::wstring(value) : std::wstring(L"<failed>");
    if (value != nullptr) CoTaskMemFree(value);
    return copy;
  };
  LPWSTR value = nullptr;
  HRESULT hr = read->get_AdditionalBrowserArguments(&value);
  const std::wstring arguments = text(hr, value);
  value = nullptr;
  hr = read->get_Language(&value);
  const std::wstring language = text(hr, value);
  value = nullptr;
  hr = read->get_TargetCompatibleBrowserVersion(&value);
  const std::wstring version = text(hr, value);
  BOOL single_sign_on = FALSE;
  read->get_AllowSingleSignOnUsingOSPrimaryAccount(&single_sign_on);
  read->Release();
  standin::log_note("options", arguments, language, version, single_sign_on ? 1 : 0);
}

}  // namespace

// The SDK loader's entry point.
extern "C" __declspec(dllexport) HRESULT STDMETHODCALLTYPE CreateCoreWebView2EnvironmentWithOptions(
    PCWSTR browser_folder, PCWSTR user_data_folder, IUnknown* options,
    wv2::ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) {
  standin::log_call("CreateCoreWebView2EnvironmentWithOptions", browser_folder, user_data_folder,
                    options ? "options" : "no-options");
  note_library_and_options(options);
  return standin::create_environment(handler);
}

// The entry point of the runtime's client library, as the toolkit's loader calls it.
extern "C" __declspec(dllexport) HRESULT STDMETHODCALLTYPE CreateWebViewEnvironmentWithOptionsInternal(
    bool check_running_instance, int runtime_kind, PCWSTR user_data_folder, IUnknown* options,
    wv2::ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) {
  standin::log_call("CreateWebViewEnvironmentWithOptionsInternal", check_running_instance ? 1 : 0, runtime_kind,
                    user_data_folder, options ? "options" : "no-options");
  note_library_and_options(options);
  return standin::create_environment(handler);
}

// For tests in the client's own process: plays one event (a control file's JSON object, UTF-8)
// at once on the calling thread, which must be the UI thread. Returns 0 when it was played.
extern "C" __declspec(dllexport) int StandinPlay(const char* command_json) {
  if (!command_json) return 1;
  const nlohmann::json command = nlohmann::json::parse(command_json, nullptr, false);
  if (!command.is_object()) return 1;
  return standin::play(command).empty() ? 0 : 1;
}
