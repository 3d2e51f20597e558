// The menu bar of a client window and its accelerators, built from the toolkit's menu model,
// and what the menu's commands do.
#include <algorithm>
#include <array>
#include <chrono>
#include <string>

#include "win32/win32.internal.hpp"
#include "window/find_in_page.hpp"
#include "window/webview_defaults.hpp"

namespace toolkit::win32 {

namespace {

// Menu command ids start here; command `kFirstCommand + i` is app.menu_commands[i].
constexpr WORD kFirstCommand = 100;

using MenuCommand = std::variant<std::string, PredefinedKind>;

// The menu's activatable entries in order: command `kFirstCommand + i` is entry i.
void fill_menu_commands(App::Impl& app) {
  if (!app.menu_commands.empty()) return;
  for (const Submenu& submenu : app.menu.submenus) {
    for (const MenuEntry& entry : submenu.items) {
      if (const auto* custom = std::get_if<CustomItem>(&entry)) {
        app.menu_commands.emplace_back(std::in_place_index<0>, custom->id);
      } else if (const PredefinedKind kind = std::get<PredefinedItem>(entry).kind; kind != PredefinedKind::Separator) {
        app.menu_commands.emplace_back(std::in_place_index<1>, kind);
      }
    }
  }
}

std::optional<WORD> command_of(const App::Impl& app, const MenuCommand& item) {
  for (std::size_t i = 0; i < app.menu_commands.size(); ++i) {
    if (app.menu_commands[i] == item) return static_cast<WORD>(kFirstCommand + i);
  }
  return std::nullopt;
}

// Control down, the letter's key down and up, Control up: the focused control (the web view)
// performs its own command for the keystroke.
void send_control_key(WORD virtual_key) {
  std::array<INPUT, 4> inputs{};
  const std::array<std::pair<WORD, DWORD>, 4> keys{{
      {VK_CONTROL, 0}, {virtual_key, 0}, {virtual_key, KEYEVENTF_KEYUP}, {VK_CONTROL, KEYEVENTF_KEYUP}}};
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    inputs[i].type = INPUT_KEYBOARD;
    inputs[i].ki.wVk = keys[i].first;
    inputs[i].ki.dwFlags = keys[i].second;
  }
  SendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT));
}

void run_predefined(Win32WebWindow& window, PredefinedKind kind) {
  switch (kind) {
    case PredefinedKind::Undo:
    case PredefinedKind::Redo:
    case PredefinedKind::Cut:
    case PredefinedKind::Copy:
    case PredefinedKind::Paste:
    case PredefinedKind::SelectAll:
      // The keystroke is the item's own accelerator.
      if (auto look = predefined_look(kind); look.accelerator) {
        if (auto key = windows_virtual_key(look.accelerator->key)) send_control_key(*key);
      }
      break;
    case PredefinedKind::Hide:
      if (window.hwnd) ShowWindow(window.hwnd, SW_HIDE);
      break;
    case PredefinedKind::Minimize:
      if (window.hwnd) ShowWindow(window.hwnd, SW_MINIMIZE);
      break;
    case PredefinedKind::Maximize:
      if (window.hwnd) ShowWindow(window.hwnd, SW_SHOWMAXIMIZED);
      break;
    case PredefinedKind::CloseWindow:
      if (window.hwnd) SendMessageW(window.hwnd, WM_CLOSE, 0, 0);
      break;
    case PredefinedKind::Quit:
      window.app.exit(0);
      break;
    // About (without details), Services, Hide Others, Show All and Toggle Full Screen do
    // nothing here, and no menu event is sent for them.
    default:
      break;
  }
}

}  // namespace

HMENU build_menu_bar(App::Impl& app) {
  fill_menu_commands(app);
  HMENU bar = CreateMenu();
  std::size_t index = 0;
  for (const Submenu& submenu : app.menu.submenus) {
    HMENU popup = CreatePopupMenu();
    for (const MenuEntry& entry : submenu.items) {
      if (const auto* custom = std::get_if<CustomItem>(&entry)) {
        const UINT flags = MF_STRING | (custom->enabled ? 0u : MF_GRAYED);
        AppendMenuW(popup, flags, kFirstCommand + index++,
                    to_wide(windows_menu_text(custom->label, custom->accelerator)).c_str());
        continue;
      }
      const PredefinedKind kind = std::get<PredefinedItem>(entry).kind;
      if (kind == PredefinedKind::Separator) {
        AppendMenuW(popup, MF_SEPARATOR, 0, nullptr);
        continue;
      }
      const PredefinedLook look = predefined_look(kind);
      AppendMenuW(popup, MF_STRING, kFirstCommand + index++,
                  to_wide(windows_menu_text(look.label, look.accelerator)).c_str());
    }
    AppendMenuW(bar, MF_POPUP, reinterpret_cast<UINT_PTR>(popup), to_wide(submenu.title).c_str());
  }
  return bar;
}

HACCEL build_accelerators(App::Impl& app) {
  fill_menu_commands(app);
  std::vector<ACCEL> table;
  for (const MenuKeyBinding& binding : app.key_bindings) {
    auto command = command_of(app, binding.item);
    if (!command) continue;
    BYTE flags = FVIRTKEY;
    if (binding.ctrl) flags |= FCONTROL;
    if (binding.shift) flags |= FSHIFT;
    if (binding.alt) flags |= FALT;
    table.push_back(ACCEL{flags, binding.virtual_key, *command});
  }
  if (table.empty()) return nullptr;
  return CreateAcceleratorTableW(table.data(), static_cast<int>(table.size()));
}

void run_menu_command(Win32WebWindow& window, WORD command) {
  if (command < kFirstCommand) return;
  App::Impl& app = window.app;
  const std::size_t index = command - kFirstCommand;
  if (index >= app.menu_commands.size()) return;
  const MenuCommand item = app.menu_commands[index];  // the handlers may close the window
  if (const auto* id = std::get_if<std::string>(&item)) {
    for (const MenuEventHandler& handler : app.menu_event_handlers) handler(app, *id);
    return;
  }
  run_predefined(window, std::get<PredefinedKind>(item));
}

namespace {

void carry_out(Win32WebWindow& window, const std::vector<AcceleratorGate::Decision>& decisions) {
  std::vector<WORD> run;
  for (const AcceleratorGate::Decision& decision : decisions) {
    auto waiting = window.waiting_keys.find(decision.sequence);
    if (waiting == window.waiting_keys.end()) continue;
    if (decision.verdict == AcceleratorGate::Verdict::Run) run.push_back(waiting->second);
    window.waiting_keys.erase(waiting);
  }
  // Last: a command may close the window.
  App::Impl& app = window.app;
  const HWND hwnd = window.hwnd;
  for (WORD command : run) {
    if (hwnd == nullptr || app.find_by_hwnd(hwnd) != &window) return;
    run_menu_command(window, command);
  }
}

}  // namespace

void connect_keys(Win32WebWindow& window) {
  // The web view keeps the keys typed into it and offers those with Ctrl or Alt here before
  // the page sees them. A menu shortcut goes on to the page all the same (page first): the
  // page's key report says whether a page handler cancelled it, and the menu command runs only
  // when it did not (accelerator_gate.hpp). A key typed inside an iframe is reported by the
  // frame's document on the frame's own object (connect_frames, win32.frames.cpp).
  // The virtual key is the layout's: a Latin letter's own key, and under a layout without Latin
  // letters (Cyrillic) the key at the US position, as browsers match shortcuts.
  auto pressed = make_handler<wv2::ICoreWebView2AcceleratorKeyPressedEventHandler,
                              wv2::IID_ICoreWebView2AcceleratorKeyPressedEventHandler, wv2::ICoreWebView2Controller*,
                              wv2::ICoreWebView2AcceleratorKeyPressedEventArgs*>(
      [&window](wv2::ICoreWebView2Controller*, wv2::ICoreWebView2AcceleratorKeyPressedEventArgs* args) -> HRESULT {
        wv2::COREWEBVIEW2_KEY_EVENT_KIND kind{};
        UINT virtual_key = 0;
        if (FAILED(args->get_KeyEventKind(&kind)) || FAILED(args->get_VirtualKey(&virtual_key))) return S_OK;
        if (kind != wv2::COREWEBVIEW2_KEY_EVENT_KIND_KEY_DOWN && kind != wv2::COREWEBVIEW2_KEY_EVENT_KIND_SYSTEM_KEY_DOWN) {
          return S_OK;
        }
        // The zoom and find keys act as in any web view of the runtime's: the browser keys are
        // switched off for the menu's shortcuts, so these few are let through one by one where the
        // runtime can (ICoreWebView2AcceleratorKeyPressedEventArgs2, 1.0.2210.55); on a runtime
        // that switches its keys off (Settings3, 1.0.864.35) but cannot switch one back on, the
        // window steps the zoom factor itself (zoom_key_handler), and the find keys do nothing.
        const bool ctrl = GetKeyState(VK_CONTROL) < 0;
        const bool shift = GetKeyState(VK_SHIFT) < 0;
        const bool alt = GetKeyState(VK_MENU) < 0;
        const auto zoom =
            zoom_action_of_key({.character = zoom_character_of_virtual_key(virtual_key), .ctrl = ctrl, .shift = shift, .alt = alt});
        if (zoom || is_find_virtual_key(virtual_key, ctrl, shift, alt)) {
          auto args2 = ComPtr<wv2::ICoreWebView2AcceleratorKeyPressedEventArgs>::from(args)
                           .query<wv2::ICoreWebView2AcceleratorKeyPressedEventArgs2>(
                               wv2::IID_ICoreWebView2AcceleratorKeyPressedEventArgs2);
          switch (zoom_key_handler(window.browser_keys_off, static_cast<bool>(args2))) {
            case ZoomKeyHandler::Engine:
              break;
            case ZoomKeyHandler::EngineForThisKey:
              args2->put_IsBrowserAcceleratorKeyEnabled(TRUE);
              break;
            case ZoomKeyHandler::Client: {
              double factor = 1.0;
              if (zoom && window.controller && SUCCEEDED(window.controller->get_ZoomFactor(&factor))) {
                window.controller->put_ZoomFactor(next_zoom_level(factor, *zoom));
              }
              break;
            }
          }
          return S_OK;
        }
        // A held key's repeats go to the page as repeats and never run a window command.
        wv2::COREWEBVIEW2_PHYSICAL_KEY_STATUS status{};
        if (SUCCEEDED(args->get_PhysicalKeyStatus(&status)) && status.WasKeyDown) return S_OK;
        auto key = accelerator_key_of_virtual_key(static_cast<std::uint16_t>(virtual_key));
        if (!key) return S_OK;
        const KeyPress press{.code = key_code_of_us_key(*key).value_or(""), .character = {},
                             .ctrl = GetKeyState(VK_CONTROL) < 0, .shift = GetKeyState(VK_SHIFT) < 0,
                             .alt = GetKeyState(VK_MENU) < 0, .meta = false, .repeat = false};
        auto accelerator = accelerator_of(press);
        if (!accelerator) return S_OK;
        const MenuKeyBinding* binding =
            find_menu_key_binding(window.app.key_bindings, static_cast<std::uint16_t>(virtual_key), press.ctrl,
                                  press.shift, press.alt);
        if (binding == nullptr) return S_OK;  // the page's key
        auto command = command_of(window.app, binding->item);
        if (!command) return S_OK;
        const AcceleratorGate::Sequence sequence =
            window.key_gate.pressed(*accelerator, runs_without_page(binding->item));
        window.waiting_keys[sequence] = *command;
        std::erase_if(window.waiting_keys, [&window](const auto& entry) { return !window.key_gate.waiting(entry.first); });
        return S_OK;  // not handled: the page gets the key
      });
  wv2::EventRegistrationToken token{};
  window.controller->add_AcceleratorKeyPressed(pressed.get(), &token);
  connect_frames(window);
}

void page_answered_key(Win32WebWindow& window, std::string_view report_json) {
  auto report = parse_key_report(report_json);
  if (!report) return;
  // A repeat's report: the repeat was never a press of the menu's (see connect_keys).
  if (report->press.repeat) return;
  // This engine never hands a key back: the report alone says whether the page took it.
  carry_out(window, [&]() -> std::vector<AcceleratorGate::Decision> {
    auto decision = window.key_gate.report(
        report->accelerator, report->prevented ? AcceleratorGate::Answer::Handled : AcceleratorGate::Answer::Unhandled);
    if (!decision) return {};
    return {*decision};
  }());
}

bool release_keys_of_unresponsive_page(Win32WebWindow& window) {
  // The engine says this every few seconds while the page stays stuck, and never says when it
  // answers again: the presses waiting now may run without the page (the ways out only); later
  // presses wait for the page or for the engine's next word.
  auto decisions = window.key_gate.engine_responsive(false);
  (void)window.key_gate.engine_responsive(true);
  App::Impl& app = window.app;
  const HWND hwnd = window.hwnd;
  carry_out(window, decisions);
  return hwnd != nullptr && app.find_by_hwnd(hwnd) == &window;
}

}  // namespace toolkit::win32
