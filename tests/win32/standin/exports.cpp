// The stand-in runtime's library entry points: the names a loader looks up in the runtime's
// client library.
#include "call_log.hpp"
#include "references.hpp"
#include "standin.hpp"

// The process ends (or the library is unloaded): the last word on the objects the stand-in
// handed out, once the client has done with them.
BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_DETACH) standin::note_references("exit", -1);
  return TRUE;
}

// The SDK loader's entry point.
extern "C" __declspec(dllexport) HRESULT STDMETHODCALLTYPE CreateCoreWebView2EnvironmentWithOptions(
    PCWSTR browser_folder, PCWSTR user_data_folder, IUnknown* options,
    wv2::ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) {
  standin::log_call("CreateCoreWebView2EnvironmentWithOptions", browser_folder, user_data_folder,
                    options ? "options" : "no-options");
  return standin::create_environment(handler);
}

// The entry point of the runtime's client library, as the toolkit's loader calls it.
extern "C" __declspec(dllexport) HRESULT STDMETHODCALLTYPE CreateWebViewEnvironmentWithOptionsInternal(
    bool check_running_instance, int runtime_kind, PCWSTR user_data_folder, IUnknown* options,
    wv2::ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) {
  standin::log_call("CreateWebViewEnvironmentWithOptionsInternal", check_running_instance ? 1 : 0, runtime_kind,
                    user_data_folder, options ? "options" : "no-options");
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
