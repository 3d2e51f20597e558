// Whether the Windows tests run under Wine, where some system functions are known to differ
// from Windows'.
#pragma once

#if defined(_WIN32)
#include <windows.h>
#endif

namespace test_support {

inline bool under_wine() {
#if defined(_WIN32)
  HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
  return ntdll != nullptr && ::GetProcAddress(ntdll, "wine_get_version") != nullptr;
#else
  return false;
#endif
}

}  // namespace test_support
