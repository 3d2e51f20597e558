#include "win32/win32.runtime.hpp"

#include <array>
#include <optional>
#include <vector>

#include "platform/webview_runtime.hpp"
#include "win32/win32.text.hpp"

namespace toolkit::win32 {
namespace {

// Where the installer records the runtime, in the order they are tried.
struct ClientKeyPlace {
  HKEY root;
  const wchar_t* prefix;
  const char* name;
};
const std::array<ClientKeyPlace, 2> kClientKeyPlaces{{
    {HKEY_LOCAL_MACHINE, L"SOFTWARE\\WOW6432Node\\", "per machine"},
    {HKEY_CURRENT_USER, L"Software\\", "per user"},
}};

std::optional<std::string> read_string_value(HKEY key, const wchar_t* name) {
  DWORD type = 0;
  DWORD size = 0;
  if (RegQueryValueExW(key, name, nullptr, &type, nullptr, &size) != ERROR_SUCCESS) {
    return std::nullopt;
  }
  if (type != REG_SZ && type != REG_EXPAND_SZ) return std::nullopt;
  std::wstring value(size / sizeof(wchar_t) + 1, L'\0');
  size = static_cast<DWORD>(value.size() * sizeof(wchar_t));
  if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(value.data()), &size) !=
      ERROR_SUCCESS) {
    return std::nullopt;
  }
  value.resize(size / sizeof(wchar_t));
  while (!value.empty() && value.back() == L'\0') value.pop_back();
  return to_utf8(value);
}

RuntimeRegistration read_registration(const ClientKeyPlace& place) {
  RuntimeRegistration found;
  found.place = place.name;
  std::wstring path = place.prefix + to_wide(kWebViewRuntimeClientKey);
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

}  // namespace

std::expected<WebViewRuntime, std::string> WebViewRuntime::load() {
  std::vector<RuntimeRegistration> found;
  for (const ClientKeyPlace& place : kClientKeyPlaces) found.push_back(read_registration(place));

  // Each registered runtime in turn, until one has a client library that loads and can make
  // environments.
  WebViewRuntime runtime;
  auto fault_of = [&runtime](const RuntimeInstall& install) -> std::optional<std::string> {
    const std::wstring library = to_wide(install.client_library);
    const DWORD attributes = GetFileAttributesW(library.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
      return "no " + install.client_library;
    }
    // Only this absolute path, never the search path.
    HMODULE module = LoadLibraryExW(library.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (module == nullptr) {
      return install.client_library + " does not load: " + last_error_text(GetLastError());
    }
    auto internal = reinterpret_cast<wv2::CreateEnvironmentInternalFn>(
        reinterpret_cast<void*>(GetProcAddress(module, wv2::kCreateEnvironmentInternalExport)));
    auto with_options = reinterpret_cast<wv2::CreateEnvironmentWithOptionsFn>(
        reinterpret_cast<void*>(GetProcAddress(module, wv2::kCreateEnvironmentWithOptionsExport)));
    if (internal == nullptr && with_options == nullptr) {
      FreeLibrary(module);
      return install.client_library + " has no environment entry point";
    }
    // The library stays loaded for the life of the process.
    runtime.client_library_ = library;
    runtime.create_internal_ = internal;
    runtime.create_with_options_ = with_options;
    return std::nullopt;
  };
  auto install = find_webview_runtime(found, fault_of);
  if (!install) return std::unexpected(install.error());
  return runtime;
}

HRESULT WebViewRuntime::create_environment(
    const std::wstring& user_data_folder,
    wv2::ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) const {
  if (create_internal_ != nullptr) {
    constexpr int kInstalledRuntime = 0;
    return create_internal_(true, kInstalledRuntime, user_data_folder.c_str(), nullptr, handler);
  }
  return create_with_options_(nullptr, user_data_folder.c_str(), nullptr, handler);
}

}  // namespace toolkit::win32
