// The vtable slots of our declarations of the web view runtime's interfaces against the slot
// numbers of the runtime's public binary interface (IUnknown's three methods are slots 0-2).
// A method declared out of order would call the wrong function of the real runtime.
#if defined(_WIN32)
#include "win32/webview2_abi.hpp"
#include "win32/webview2_options_abi.hpp"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <string>

namespace {

// The slot a pointer to a virtual member function designates. GCC's ABI (also on MinGW)
// represents it as 1 + the byte offset of the slot in the vtable.
template <class C, class F>
std::ptrdiff_t slot(F C::*method) {
  // GCC's ABI stores a pointer to member function as two words. The first is the function address,
  // or for a virtual method the slot value. The second is a this adjustment. The assertion stops
  // the build on a compiler whose member pointers have another size, where reading the first word
  // would mean nothing.
  static_assert(sizeof(method) == 2 * sizeof(std::ptrdiff_t));
  std::ptrdiff_t words[2];
  std::memcpy(words, &method, sizeof words);
  // Subtracting the 1 gives the byte offset, and dividing by the pointer size gives the slot. With
  // 8-byte pointers, slot 3 is stored as 25, and (25 - 1) / 8 = 3. With 4-byte pointers it is
  // stored as 13, and (13 - 1) / 4 = 3. A pointer to a non-virtual member would hold an address
  // instead, and the result would be meaningless.
  return (words[0] - 1) / static_cast<std::ptrdiff_t>(sizeof(void*));
}

// One row of the table. It holds the qualified method name, printed when the row fails, the slot
// our declaration puts the method in, and the slot the runtime's interface gives it.
struct SlotCase {
  std::string method;
  std::ptrdiff_t declared;
  std::ptrdiff_t abi;
};

// Stringizes both names into the label, so a failing row reads as, for example,
// ICoreWebView2::Navigate. It takes the member pointer from the wv2 declarations. The method must
// be a virtual member of that class, or slot() reads a word that is not a slot.
#define QLMK_SLOT(interface, method, abi) \
  SlotCase { #interface "::" #method, slot(&wv2::interface::method), abi }

TEST(WebView2Abi, MethodsSitInTheRuntimesSlots) {
  // Every interface's own methods start at slot 3, after IUnknown's three. An interface derived
  // from another continues after all of its bases' slots, which is why the ICoreWebView2_4 rows
  // sit in the seventies and the ICoreWebView2Frame7 rows in the thirties. Rows need no order,
  // since each is checked alone. A declared method with no row here is not checked at all.
  const SlotCase cases[] = {
      QLMK_SLOT(ICoreWebView2Environment, CreateCoreWebView2Controller, 3),
      QLMK_SLOT(ICoreWebView2Environment, CreateWebResourceResponse, 4),
      QLMK_SLOT(ICoreWebView2EnvironmentOptions, get_AdditionalBrowserArguments, 3),
      QLMK_SLOT(ICoreWebView2EnvironmentOptions, get_TargetCompatibleBrowserVersion, 7),
      QLMK_SLOT(ICoreWebView2EnvironmentOptions, put_AllowSingleSignOnUsingOSPrimaryAccount, 10),
      QLMK_SLOT(ICoreWebView2Controller, put_IsVisible, 4),
      QLMK_SLOT(ICoreWebView2Controller, put_Bounds, 6),
      QLMK_SLOT(ICoreWebView2Controller, MoveFocus, 12),
      QLMK_SLOT(ICoreWebView2Controller, add_AcceleratorKeyPressed, 19),
      QLMK_SLOT(ICoreWebView2Controller, remove_AcceleratorKeyPressed, 20),
      QLMK_SLOT(ICoreWebView2Controller, NotifyParentWindowPositionChanged, 23),
      QLMK_SLOT(ICoreWebView2Controller, Close, 24),
      QLMK_SLOT(ICoreWebView2Controller, get_CoreWebView2, 25),
      QLMK_SLOT(ICoreWebView2, get_Settings, 3),
      QLMK_SLOT(ICoreWebView2, get_Source, 4),
      QLMK_SLOT(ICoreWebView2, Navigate, 5),
      QLMK_SLOT(ICoreWebView2, NavigateToString, 6),
      QLMK_SLOT(ICoreWebView2, add_NavigationStarting, 7),
      QLMK_SLOT(ICoreWebView2, add_ContentLoading, 9),
      QLMK_SLOT(ICoreWebView2, remove_ContentLoading, 10),
      QLMK_SLOT(ICoreWebView2, add_NavigationCompleted, 15),
      QLMK_SLOT(ICoreWebView2, remove_NavigationCompleted, 16),
      QLMK_SLOT(ICoreWebView2, add_FrameNavigationStarting, 17),
      QLMK_SLOT(ICoreWebView2, add_ProcessFailed, 25),
      QLMK_SLOT(ICoreWebView2, AddScriptToExecuteOnDocumentCreated, 27),
      QLMK_SLOT(ICoreWebView2, ExecuteScript, 29),
      QLMK_SLOT(ICoreWebView2, Reload, 31),
      QLMK_SLOT(ICoreWebView2, PostWebMessageAsJson, 32),
      QLMK_SLOT(ICoreWebView2, add_WebMessageReceived, 34),
      QLMK_SLOT(ICoreWebView2, add_NewWindowRequested, 44),
      QLMK_SLOT(ICoreWebView2, add_WebResourceRequested, 55),
      QLMK_SLOT(ICoreWebView2, AddWebResourceRequestedFilter, 57),
      QLMK_SLOT(ICoreWebView2_4, add_FrameCreated, 73),
      QLMK_SLOT(ICoreWebView2_4, remove_FrameCreated, 74),
      QLMK_SLOT(ICoreWebView2_4, add_DownloadStarting, 75),
      QLMK_SLOT(ICoreWebView2FrameCreatedEventHandler, Invoke, 3),
      QLMK_SLOT(ICoreWebView2FrameCreatedEventArgs, get_Frame, 3),
      QLMK_SLOT(ICoreWebView2Frame, add_Destroyed, 8),
      QLMK_SLOT(ICoreWebView2Frame, remove_Destroyed, 9),
      QLMK_SLOT(ICoreWebView2Frame2, add_WebMessageReceived, 22),
      QLMK_SLOT(ICoreWebView2Frame2, remove_WebMessageReceived, 23),
      QLMK_SLOT(ICoreWebView2Frame3, add_PermissionRequested, 24),
      QLMK_SLOT(ICoreWebView2Frame3, remove_PermissionRequested, 25),
      QLMK_SLOT(ICoreWebView2Frame4, PostSharedBufferToScript, 26),
      QLMK_SLOT(ICoreWebView2Frame5, get_FrameId, 27),
      QLMK_SLOT(ICoreWebView2Frame6, add_ScreenCaptureStarting, 28),
      QLMK_SLOT(ICoreWebView2Frame6, remove_ScreenCaptureStarting, 29),
      QLMK_SLOT(ICoreWebView2Frame7, add_FrameCreated, 30),
      QLMK_SLOT(ICoreWebView2Frame7, remove_FrameCreated, 31),
      QLMK_SLOT(ICoreWebView2FrameChildFrameCreatedEventHandler, Invoke, 3),
      QLMK_SLOT(ICoreWebView2FrameDestroyedEventHandler, Invoke, 3),
      QLMK_SLOT(ICoreWebView2FrameWebMessageReceivedEventHandler, Invoke, 3),
      QLMK_SLOT(ICoreWebView2_4, remove_DownloadStarting, 76),
      QLMK_SLOT(ICoreWebView2DownloadStartingEventHandler, Invoke, 3),
      QLMK_SLOT(ICoreWebView2DownloadStartingEventArgs, get_DownloadOperation, 3),
      QLMK_SLOT(ICoreWebView2DownloadStartingEventArgs, get_ResultFilePath, 6),
      QLMK_SLOT(ICoreWebView2DownloadOperation, get_Uri, 9),
      QLMK_SLOT(ICoreWebView2_10, add_BasicAuthenticationRequested, 97),
      QLMK_SLOT(ICoreWebView2_10, remove_BasicAuthenticationRequested, 98),
      QLMK_SLOT(ICoreWebView2Settings, put_IsWebMessageEnabled, 6),
      QLMK_SLOT(ICoreWebView2Settings, put_IsBuiltInErrorPageEnabled, 20),
      QLMK_SLOT(ICoreWebView2Settings2, put_UserAgent, 22),
      QLMK_SLOT(ICoreWebView2Settings3, put_AreBrowserAcceleratorKeysEnabled, 24),
      QLMK_SLOT(ICoreWebView2Deferral, Complete, 3),
      QLMK_SLOT(ICoreWebView2NavigationStartingEventArgs, get_Uri, 3),
      QLMK_SLOT(ICoreWebView2NavigationStartingEventArgs, get_IsRedirected, 5),
      QLMK_SLOT(ICoreWebView2NavigationStartingEventArgs, put_Cancel, 8),
      QLMK_SLOT(ICoreWebView2NavigationStartingEventArgs, get_NavigationId, 9),
      QLMK_SLOT(ICoreWebView2ContentLoadingEventArgs, get_IsErrorPage, 3),
      QLMK_SLOT(ICoreWebView2ContentLoadingEventArgs, get_NavigationId, 4),
      QLMK_SLOT(ICoreWebView2ContentLoadingEventHandler, Invoke, 3),
      QLMK_SLOT(ICoreWebView2NavigationCompletedEventArgs, get_IsSuccess, 3),
      QLMK_SLOT(ICoreWebView2NavigationCompletedEventArgs, get_WebErrorStatus, 4),
      QLMK_SLOT(ICoreWebView2NavigationCompletedEventArgs, get_NavigationId, 5),
      QLMK_SLOT(ICoreWebView2NavigationCompletedEventArgs2, get_HttpStatusCode, 6),
      QLMK_SLOT(ICoreWebView2NavigationCompletedEventHandler, Invoke, 3),
      QLMK_SLOT(ICoreWebView2NewWindowRequestedEventArgs, put_NewWindow, 4),
      QLMK_SLOT(ICoreWebView2NewWindowRequestedEventArgs, put_Handled, 6),
      QLMK_SLOT(ICoreWebView2NewWindowRequestedEventArgs, get_IsUserInitiated, 8),
      QLMK_SLOT(ICoreWebView2NewWindowRequestedEventArgs, GetDeferral, 9),
      QLMK_SLOT(ICoreWebView2WebMessageReceivedEventArgs, get_Source, 3),
      QLMK_SLOT(ICoreWebView2WebMessageReceivedEventArgs, get_WebMessageAsJson, 4),
      QLMK_SLOT(ICoreWebView2WebResourceRequest, get_Method, 5),
      QLMK_SLOT(ICoreWebView2WebResourceRequestedEventArgs, get_Request, 3),
      QLMK_SLOT(ICoreWebView2WebResourceRequestedEventArgs, put_Response, 5),
      QLMK_SLOT(ICoreWebView2ProcessFailedEventArgs, get_ProcessFailedKind, 3),
      QLMK_SLOT(ICoreWebView2AcceleratorKeyPressedEventArgs, get_KeyEventKind, 3),
      QLMK_SLOT(ICoreWebView2AcceleratorKeyPressedEventArgs, get_VirtualKey, 4),
      QLMK_SLOT(ICoreWebView2AcceleratorKeyPressedEventArgs, put_Handled, 8),
      QLMK_SLOT(ICoreWebView2BasicAuthenticationRequestedEventArgs, get_Uri, 3),
      QLMK_SLOT(ICoreWebView2BasicAuthenticationRequestedEventArgs, get_Challenge, 4),
      QLMK_SLOT(ICoreWebView2BasicAuthenticationRequestedEventArgs, get_Cancel, 6),
      QLMK_SLOT(ICoreWebView2BasicAuthenticationRequestedEventArgs, put_Cancel, 7),
      QLMK_SLOT(ICoreWebView2NavigationStartingEventHandler, Invoke, 3),
      QLMK_SLOT(ICoreWebView2BasicAuthenticationRequestedEventHandler, Invoke, 3),
      QLMK_SLOT(ICoreWebView2AcceleratorKeyPressedEventHandler, Invoke, 3),
  };
  // EXPECT rather than ASSERT keeps the loop going, so one run reports every misplaced method,
  // each labelled by its name.
  for (const SlotCase& c : cases) EXPECT_EQ(c.declared, c.abi) << c.method;
}

// This code and the runtime share the memory of these structs. A size that differs by even one
// field would shift everything the runtime reads or writes after it.
TEST(WebView2Abi, PhysicalKeyStatusHasTheRuntimesLayout) {
  EXPECT_EQ(sizeof(wv2::COREWEBVIEW2_PHYSICAL_KEY_STATUS), 24u);
  EXPECT_EQ(sizeof(wv2::EventRegistrationToken), 8u);
}

}  // namespace
#endif
