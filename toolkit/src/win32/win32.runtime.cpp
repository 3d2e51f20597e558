/*
 * Gathers the loader's inputs and passes them to decide_loader_inputs. The inputs are environment
 * variables, every value under the WebView2 policy keys, the application user model id and the
 * executable path. WebViewRuntime::load then reads each channel's registration in search order, at
 * machine level before user level. It lets find_webview_runtime try installs through a probe that
 * loads the client library and looks up its environment entry points. The probe writes the
 * accepted library and function pointers into the runtime being built, so create_environment is
 * only usable on what load returned. create_environment calls whichever entry point was found,
 * wrapping non-empty browser arguments in a COM options object.
 */
#include "win32/win32.runtime.hpp"

#include <objbase.h>

#include <array>
#include <cstring>
#include <optional>
#include <vector>

#include "platform/webview_loader.hpp"
#include "platform/webview_runtime.hpp"
#include "win32/webview2_options_abi.hpp"
#include "win32/win32.com_object.hpp"
#include "win32/win32.text.hpp"

namespace toolkit::win32 {
namespace {

// Where the installer records a channel, in the order they are tried ("first at the machine
// level, and then per user": CreateCoreWebView2EnvironmentWithOptions).
struct ClientKeyPlace {
  HKEY root;
  // Put before the channel's client key to form the subkey path.
  const wchar_t* prefix;
  // Joined after the channel's name in RuntimeRegistration::place, so a place reads "<channel> per
  // machine" or "<channel> per user".
  const char* name;
};
// Order matters: load reads both places for each channel, machine first, so registrations arrive
// in the search order the loader keeps.
const std::array<ClientKeyPlace, 2> kClientKeyPlaces{{
    {HKEY_LOCAL_MACHINE, L"SOFTWARE\\WOW6432Node\\", "per machine"},
    {HKEY_CURRENT_USER, L"Software\\", "per user"},
}};

// Uses two queries: the first reports the type and byte size, the second reads into a buffer of
// that size. Non-text types, a missing value or a failed read give nullopt.
std::optional<std::string> read_string_value(HKEY key, const wchar_t* name) {
  DWORD type = 0;
  DWORD size = 0;
  if (RegQueryValueExW(key, name, nullptr, &type, nullptr, &size) != ERROR_SUCCESS) {
    return std::nullopt;
  }
  if (type != REG_SZ && type != REG_EXPAND_SZ) return std::nullopt;
  // One wide character more than reported, so a value stored without its terminator still ends in
  // a null. For example, 8 bytes give room for 5 characters.
  std::wstring value(size / sizeof(wchar_t) + 1, L'\0');
  size = static_cast<DWORD>(value.size() * sizeof(wchar_t));
  if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(value.data()), &size) !=
      ERROR_SUCCESS) {
    return std::nullopt;
  }
  // Trims to the bytes the second query wrote, then drops trailing terminators. For example, "1.2"
  // stored as 8 bytes becomes 4 characters, and then 3 once its null is popped.
  value.resize(size / sizeof(wchar_t));
  while (!value.empty() && value.back() == L'\0') value.pop_back();
  return to_utf8(value);
}

// Always returns a registration with its place set, even when the key cannot be opened. Only
// version and location stay empty, so every searched place can still be reported. KEY_WOW64_64KEY
// opens the 64-bit view, so the path is read as written whatever the process's bitness.
RuntimeRegistration read_registration(const ClientKeyPlace& place, const RuntimeChannel& channel) {
  RuntimeRegistration found;
  found.place = std::string(channel.name) + " " + place.name;
  std::wstring path = place.prefix + to_wide(channel.client_key);
  HKEY key = nullptr;
  if (RegOpenKeyExW(place.root, path.c_str(), 0, KEY_QUERY_VALUE | KEY_WOW64_64KEY, &key) !=
      ERROR_SUCCESS) {
    return found;
  }
  found.version = read_string_value(key, L"pv");
  found.location = read_string_value(key, L"location");
  RegCloseKey(key);
  return found;
}

// A variable's value; nullopt when it is not set or empty.
std::optional<std::string> environment_variable(std::string_view name) {
  const std::wstring wide = to_wide(name);
  // The first call reports the size including the terminator. 0 means unset and 1 means empty, and
  // both give nullopt.
  const DWORD size = GetEnvironmentVariableW(wide.c_str(), nullptr, 0);
  if (size <= 1) return std::nullopt;
  std::wstring value(size, L'\0');
  const DWORD got = GetEnvironmentVariableW(wide.c_str(), value.data(), size);
  // A zero result, or one that reaches the buffer's size, means the value did not arrive whole,
  // and it is treated as unset.
  if (got == 0 || got >= size) return std::nullopt;
  value.resize(got);
  return to_utf8(value);
}

// Every value under one setting's policy key. Text (REG_SZ, and REG_EXPAND_SZ with its
// variables expanded, as that type asks), numbers (REG_DWORD); any other type is kept as
// "neither", for the loader's decision to name it.
void read_policy(HKEY root, PolicyRoot which, const LoaderSettingNames& setting, std::vector<PolicyValue>& out) {
  // The key path is kWebViewPolicyKey, a backslash, then the setting's policy name. A missing key
  // adds nothing to `out`, which is only appended to.
  const std::wstring path = to_wide(std::string(kWebViewPolicyKey) + "\\" + std::string(setting.policy));
  HKEY key = nullptr;
  if (RegOpenKeyExW(root, path.c_str(), 0, KEY_QUERY_VALUE | KEY_WOW64_64KEY, &key) != ERROR_SUCCESS) return;
  for (DWORD index = 0;; ++index) {
    std::array<wchar_t, 16384> name{};  // the longest value name the registry allows
    DWORD name_size = static_cast<DWORD>(name.size());
    DWORD type = 0;
    DWORD data_size = 0;
    // This first call passes no data buffer, only to learn the data's size. ERROR_MORE_DATA still
    // reports that size, so it goes on like success.
    LONG status = RegEnumValueW(key, index, name.data(), &name_size, nullptr, &type, nullptr, &data_size);
    if (status == ERROR_NO_MORE_ITEMS) break;
    // Any other error ends the enumeration.
    if (status != ERROR_SUCCESS && status != ERROR_MORE_DATA) break;
    // Zero-filled, with two spare wide characters beyond the data, so text values end in nulls
    // even when stored without them.
    std::vector<BYTE> data(data_size + 2 * sizeof(wchar_t), 0);
    // The first call replaced name_size with the name's length, so it must be reset to the
    // buffer's capacity.
    name_size = static_cast<DWORD>(name.size());
    DWORD size = data_size;
    // A value that changed or vanished between the two calls is skipped; enumeration goes on at
    // the next index.
    if (RegEnumValueW(key, index, name.data(), &name_size, nullptr, &type, data.data(), &size) != ERROR_SUCCESS) {
      continue;
    }
    // Starts with empty data, which is the "neither" case. Only text and 4-byte numbers fill it
    // in.
    PolicyValue value{which, setting.setting, to_utf8(std::wstring_view(name.data(), name_size)), {}};
    if (type == REG_SZ || type == REG_EXPAND_SZ) {
      std::wstring text(size / sizeof(wchar_t), L'\0');
      std::memcpy(text.data(), data.data(), text.size() * sizeof(wchar_t));
      while (!text.empty() && text.back() == L'\0') text.pop_back();
      if (type == REG_EXPAND_SZ) {
        // With no buffer, the call returns the length needed including the terminator. On failure,
        // the unexpanded text is kept.
        const DWORD needed = ExpandEnvironmentStringsW(text.c_str(), nullptr, 0);
        if (needed > 0) {
          std::wstring expanded(needed, L'\0');
          const DWORD wrote = ExpandEnvironmentStringsW(text.c_str(), expanded.data(), needed);
          if (wrote > 0 && wrote <= needed) {
            // The count written includes the terminator, so one less is kept. A 4-character
            // expansion reports 5.
            expanded.resize(wrote - 1);
            text = std::move(expanded);
          }
        }
      }
      value.data = to_utf8(text);
    } else if (type == REG_DWORD && size == sizeof(DWORD)) {
      DWORD number = 0;
      std::memcpy(&number, data.data(), sizeof number);
      value.data = static_cast<std::uint32_t>(number);
    }
    out.push_back(std::move(value));
  }
  RegCloseKey(key);
}

// GetModuleFileNameW returns the buffer's size when the path was cut short, so the buffer doubles
// (260, 520, 1040, ...) until the result fits. An empty string means failure.
std::string executable_path() {
  std::wstring path(MAX_PATH, L'\0');
  while (true) {
    const DWORD got = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (got == 0) return {};
    if (got < path.size()) {
      path.resize(got);
      return to_utf8(path);
    }
    path.resize(path.size() * 2);
  }
}

// The process's application user model id: a packaged application's, else one the process set
// for itself; nullopt when it has neither. Both functions are looked up, as older systems lack
// them.
std::optional<std::string> app_user_model_id() {
  using PackagedFn = LONG(WINAPI*)(UINT32*, PWSTR);
  if (HMODULE kernel = GetModuleHandleW(L"kernel32.dll")) {
    if (auto packaged = reinterpret_cast<PackagedFn>(
            reinterpret_cast<void*>(GetProcAddress(kernel, "GetCurrentApplicationUserModelId")))) {
      UINT32 length = 0;
      // With no buffer, the call reports ERROR_INSUFFICIENT_BUFFER and the length including the
      // terminator. A length of 1 would be an empty id. Any other answer falls through to the
      // shell32 lookup.
      if (packaged(&length, nullptr) == ERROR_INSUFFICIENT_BUFFER && length > 1) {
        std::wstring id(length, L'\0');
        if (packaged(&length, id.data()) == ERROR_SUCCESS) {
          // The length includes the terminator, which is dropped.
          id.resize(length > 0 ? length - 1 : 0);
          if (!id.empty()) return to_utf8(id);
        }
      }
    }
  }
  using ExplicitFn = HRESULT(WINAPI*)(PWSTR*);
  // Only the system directory is searched for shell32.dll.
  HMODULE shell = LoadLibraryExW(L"shell32.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  if (shell == nullptr) return std::nullopt;
  std::optional<std::string> found;
  if (auto set = reinterpret_cast<ExplicitFn>(
          reinterpret_cast<void*>(GetProcAddress(shell, "GetCurrentProcessExplicitAppUserModelID")))) {
    PWSTR id = nullptr;
    if (SUCCEEDED(set(&id)) && id != nullptr && *id != L'\0') found = to_utf8(id);
    // The returned string is task memory and is freed whether or not it was used. The library is
    // released only after `found` holds its own copy.
    if (id != nullptr) CoTaskMemFree(id);
  }
  FreeLibrary(shell);
  return found;
}

// For each setting, reads its variable, then machine policies, then user policies. So
// readings.policies lists each setting's machine values before its user values. Which input wins
// is left to decide_loader_inputs.
LoaderReadings read_loader_inputs() {
  LoaderReadings readings;
  for (const LoaderSettingNames& setting : loader_settings()) {
    if (auto value = environment_variable(setting.variable)) readings.variables.emplace_back(setting.setting, *value);
    read_policy(HKEY_LOCAL_MACHINE, PolicyRoot::machine, setting, readings.policies);
    read_policy(HKEY_CURRENT_USER, PolicyRoot::user, setting, readings.policies);
  }
  readings.app_user_model_id = app_user_model_id();
  readings.executable_path = executable_path();
  return readings;
}

// COM convention for returned strings: CoTaskMemAlloc memory including the terminator, which the
// caller frees. Returns null when allocation fails.
wchar_t* task_copy(const std::wstring& text) {
  const std::size_t bytes = (text.size() + 1) * sizeof(wchar_t);
  auto* copy = static_cast<wchar_t*>(CoTaskMemAlloc(bytes));
  if (copy != nullptr) std::memcpy(copy, text.c_str(), bytes);
  return copy;
}

// The environment options the loader hands the runtime when its inputs carry browser
// arguments: the arguments, and otherwise the options' documented defaults (no language, no
// single sign-on). The version is the oldest runtime the client is written for: the first
// release SDK's (1.0.622.22 "requires WebView2 Runtime version 86.0.616.0 or later").
class EnvironmentOptions final
    : public ComObject<EnvironmentOptions, wv2::ICoreWebView2EnvironmentOptions,
                       wv2::IID_ICoreWebView2EnvironmentOptions> {
 public:
  explicit EnvironmentOptions(std::wstring arguments) : arguments_(std::move(arguments)) {}
  // Each getter hands out a fresh task-memory copy through get, or E_POINTER for a null out
  // pointer.
  HRESULT STDMETHODCALLTYPE get_AdditionalBrowserArguments(LPWSTR* value) override { return get(arguments_, value); }
  // Each setter takes null as the empty string.
  HRESULT STDMETHODCALLTYPE put_AdditionalBrowserArguments(LPCWSTR value) override { return put(arguments_, value); }
  HRESULT STDMETHODCALLTYPE get_Language(LPWSTR* value) override { return get(language_, value); }
  HRESULT STDMETHODCALLTYPE put_Language(LPCWSTR value) override { return put(language_, value); }
  HRESULT STDMETHODCALLTYPE get_TargetCompatibleBrowserVersion(LPWSTR* value) override { return get(version_, value); }
  HRESULT STDMETHODCALLTYPE put_TargetCompatibleBrowserVersion(LPCWSTR value) override { return put(version_, value); }
  HRESULT STDMETHODCALLTYPE get_AllowSingleSignOnUsingOSPrimaryAccount(BOOL* allow) override {
    if (allow == nullptr) return E_POINTER;
    *allow = single_sign_on_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_AllowSingleSignOnUsingOSPrimaryAccount(BOOL allow) override {
    single_sign_on_ = allow;
    return S_OK;
  }

 private:
  friend class ComObject<EnvironmentOptions, wv2::ICoreWebView2EnvironmentOptions,
                         wv2::IID_ICoreWebView2EnvironmentOptions>;
  // Private, with ComObject as friend, so instances are destroyed only through ComObject's
  // reference counting (Release in create_environment), never by delete.
  ~EnvironmentOptions() = default;
  static HRESULT get(const std::wstring& field, LPWSTR* value) {
    if (value == nullptr) return E_POINTER;
    *value = task_copy(field);
    return *value != nullptr ? S_OK : E_OUTOFMEMORY;
  }
  static HRESULT put(std::wstring& field, LPCWSTR value) {
    field = value != nullptr ? value : L"";
    return S_OK;
  }
  std::wstring arguments_;
  std::wstring language_;
  std::wstring version_ = L"86.0.616.0";
  BOOL single_sign_on_ = FALSE;
};

}  // namespace

std::expected<WebViewRuntime, std::string> WebViewRuntime::load() {
  const LoaderInputs inputs = decide_loader_inputs(read_loader_inputs());
  std::vector<RuntimeRegistration> found;
  // With a refusal or a fixed-version folder, the registry is not searched and `found` stays
  // empty. Otherwise it holds two registrations per channel, machine then user.
  if (!inputs.refused && !inputs.browser_executable_folder) {
    for (const RuntimeChannel& channel : runtime_channel_search_order(inputs.least_stable_first)) {
      for (const ClientKeyPlace& place : kClientKeyPlaces) found.push_back(read_registration(place, channel));
    }
  }

  // Each runtime in turn, until one has a client library that loads and can make environments.
  WebViewRuntime runtime;
  // The probe find_webview_runtime runs on each candidate install. nullopt accepts the install and
  // records it in `runtime`; a string names why it was passed over.
  auto fault_of = [&runtime](const RuntimeInstall& install) -> std::optional<std::string> {
    const std::wstring library = to_wide(install.client_library);
    const DWORD attributes = GetFileAttributesW(library.c_str());
    // A missing path or a directory is rejected before any load is tried, as "no <path>".
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
      return "no " + install.client_library;
    }
    // Only this absolute path, never the search path.
    HMODULE module = LoadLibraryExW(library.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (module == nullptr) {
      return install.client_library + " does not load: " + last_error_text(GetLastError());
    }
    // Either export is enough. When both exist, create_environment prefers the internal one.
    auto internal = reinterpret_cast<wv2::CreateEnvironmentInternalFn>(
        reinterpret_cast<void*>(GetProcAddress(module, wv2::kCreateEnvironmentInternalExport)));
    auto with_options = reinterpret_cast<wv2::CreateEnvironmentWithOptionsFn>(
        reinterpret_cast<void*>(GetProcAddress(module, wv2::kCreateEnvironmentWithOptionsExport)));
    if (internal == nullptr && with_options == nullptr) {
      // Unloaded again only when neither entry point exists.
      FreeLibrary(module);
      return install.client_library + " has no environment entry point";
    }
    // The library stays loaded for the life of the process.
    runtime.client_library_ = library;
    runtime.create_internal_ = internal;
    runtime.create_with_options_ = with_options;
    return std::nullopt;
  };
  // The error string from the search becomes load's error, unchanged.
  auto install = find_webview_runtime(inputs, found, fault_of);
  if (!install) return std::unexpected(install.error());
  if (inputs.browser_executable_folder) runtime.fixed_folder_ = to_wide(*inputs.browser_executable_folder);
  if (inputs.user_data_folder) runtime.user_data_folder_ = to_wide(*inputs.user_data_folder);
  // Empty when the inputs carry no arguments, which create_environment takes to mean no options
  // object.
  runtime.browser_arguments_ = to_wide(inputs.additional_browser_arguments);
  return runtime;
}

HRESULT WebViewRuntime::create_environment(
    const std::wstring& user_data_folder,
    wv2::ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) const {
  // The loader's inputs' profile folder overrides the caller's whenever it is set.
  const std::wstring& folder = user_data_folder_.empty() ? user_data_folder : user_data_folder_;
  // Options only to carry browser arguments: without them the runtime takes its defaults, as
  // with no options at all.
  EnvironmentOptions* options = browser_arguments_.empty() ? nullptr : new EnvironmentOptions(browser_arguments_);
  HRESULT hr;
  if (create_internal_ != nullptr) {
    // The runtime kind the entry point takes: 0 for an installed runtime, 1 for a fixed version.
    const int kind = fixed_folder_.empty() ? 0 : 1;
    hr = create_internal_(true, kind, folder.c_str(), options, handler);
  } else {
    // A null folder asks for an installed runtime; a folder asks for that fixed version.
    hr = create_with_options_(fixed_folder_.empty() ? nullptr : fixed_folder_.c_str(), folder.c_str(), options,
                              handler);
  }
  if (options != nullptr) options->Release();
  return hr;
}

}  // namespace toolkit::win32
