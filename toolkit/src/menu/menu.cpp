#include "toolkit/menu.hpp"

#include "text/ascii.hpp"

#include <array>
#include <cctype>

namespace toolkit {

namespace {

enum class Modifier { Ctrl, Shift, Alt, Super };

struct ModifierName {
  std::string_view name;
  Modifier modifier;
};

constexpr std::array<ModifierName, 7> kModifierNames = {{
    {"CmdOrCtrl", Modifier::Ctrl},
    {"CommandOrControl", Modifier::Ctrl},
    {"Ctrl", Modifier::Ctrl},
    {"Control", Modifier::Ctrl},
    {"Shift", Modifier::Shift},
    {"Alt", Modifier::Alt},
    {"Super", Modifier::Super},
}};

const ModifierName* find_modifier(std::string_view token) {
  for (const auto& entry : kModifierNames) {
    if (ascii::iequals(entry.name, token)) return &entry;
  }
  return nullptr;
}

bool& flag_of(Accelerator& accel, Modifier modifier) {
  switch (modifier) {
    case Modifier::Ctrl: return accel.ctrl;
    case Modifier::Shift: return accel.shift;
    case Modifier::Alt: return accel.alt;
    case Modifier::Super: break;
  }
  return accel.super;
}

// The key in its stored form: an upper-case letter, a digit, "[" or "]".
std::optional<std::string> key_of(std::string_view token) {
  if (token.size() != 1) return std::nullopt;
  const unsigned char c = static_cast<unsigned char>(token[0]);
  if (std::isalpha(c)) return std::string(1, static_cast<char>(std::toupper(c)));
  if (std::isdigit(c) || c == '[' || c == ']') return std::string(1, static_cast<char>(c));
  return std::nullopt;
}

std::unexpected<std::string> parse_error(std::string_view text, std::string_view what) {
  return std::unexpected("invalid accelerator \"" + std::string(text) + "\": " + std::string(what));
}

// The menu facility's look of each predefined kind on Windows.
struct LookRow {
  PredefinedKind kind;
  std::string_view label;
  bool ctrl, shift, alt;
  std::string_view key;  // empty: no accelerator
};

constexpr std::array<LookRow, 17> kLooks = {{
    {PredefinedKind::Separator, "", false, false, false, ""},
    {PredefinedKind::About, "&About", false, false, false, ""},
    {PredefinedKind::Services, "Services", false, false, false, ""},
    {PredefinedKind::Hide, "&Hide", true, false, false, "H"},
    {PredefinedKind::HideOthers, "Hide Others", true, false, true, "H"},
    {PredefinedKind::ShowAll, "Show All", false, false, false, ""},
    {PredefinedKind::Quit, "&Exit", false, false, false, ""},
    {PredefinedKind::Undo, "Undo", true, false, false, "Z"},
    {PredefinedKind::Redo, "Redo", true, false, false, "Y"},
    {PredefinedKind::Cut, "Cu&t", true, false, false, "X"},
    {PredefinedKind::Copy, "&Copy", true, false, false, "C"},
    {PredefinedKind::Paste, "&Paste", true, false, false, "V"},
    {PredefinedKind::SelectAll, "Select &All", true, false, false, "A"},
    {PredefinedKind::Fullscreen, "Toggle Full Screen", false, false, false, ""},
    {PredefinedKind::Minimize, "&Minimize", true, false, false, "M"},
    {PredefinedKind::Maximize, "Ma&ximize", false, false, false, ""},
    {PredefinedKind::CloseWindow, "Close", false, false, true, "F4"},
}};

}  // namespace

std::expected<Accelerator, std::string> Accelerator::parse(std::string_view text) {
  if (text.empty()) return parse_error(text, "empty text");

  Accelerator accel;
  std::size_t start = 0;
  while (true) {
    const std::size_t plus = text.find('+', start);
    const bool last = plus == std::string_view::npos;
    const std::string_view token = text.substr(start, last ? std::string_view::npos : plus - start);

    if (last) {
      if (token.empty()) return parse_error(text, "missing key after the last \"+\"");
      if (find_modifier(token)) return parse_error(text, "missing key after modifier \"" + std::string(token) + "\"");
      auto key = key_of(token);
      if (!key) return parse_error(text, "unknown key \"" + std::string(token) + "\"");
      accel.key = std::move(*key);
      return accel;
    }

    if (token.empty()) return parse_error(text, "empty modifier");
    const ModifierName* modifier = find_modifier(token);
    if (!modifier) return parse_error(text, "unknown modifier \"" + std::string(token) + "\"");
    bool& flag = flag_of(accel, modifier->modifier);
    if (flag) return parse_error(text, "repeated modifier \"" + std::string(token) + "\"");
    flag = true;
    start = plus + 1;
  }
}

std::string Accelerator::display() const {
  std::string out;
  if (ctrl) out += "Ctrl+";
  if (shift) out += "Shift+";
  if (alt) out += "Alt+";
  if (super) out += "Windows+";
  out += key;
  return out;
}

PredefinedLook predefined_look(PredefinedKind kind) {
  for (const auto& row : kLooks) {
    if (row.kind != kind) continue;
    PredefinedLook look{row.label, std::nullopt};
    if (!row.key.empty()) {
      look.accelerator = Accelerator{.ctrl = row.ctrl, .shift = row.shift, .alt = row.alt, .super = false,
                                     .key = std::string(row.key)};
    }
    return look;
  }
  return {};
}

std::expected<CustomItem, std::string> CustomItem::make(std::string id, std::string label,
                                                        std::optional<std::string_view> accelerator) {
  CustomItem item{std::move(id), std::move(label), std::nullopt, true};
  if (accelerator) {
    auto parsed = Accelerator::parse(*accelerator);
    if (!parsed) return std::unexpected(std::move(parsed.error()));
    item.accelerator = std::move(*parsed);
  }
  return item;
}

}  // namespace toolkit
