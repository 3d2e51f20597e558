#include "menu/menu_text.hpp"

#include <cctype>

namespace toolkit {

std::string gtk_mnemonic_label(std::string_view label) {
  std::string out;
  out.reserve(label.size() + 2);
  for (std::size_t i = 0; i < label.size(); ++i) {
    const char c = label[i];
    if (c == '_') {
      out += "__";
    } else if (c == '&') {
      if (i + 1 >= label.size()) break;
      if (label[i + 1] == '&') {
        out += '&';
      } else {
        out += '_';
        out += label[i + 1] == '_' ? std::string_view("__") : std::string_view(&label[i + 1], 1);
      }
      ++i;
    } else {
      out += c;
    }
  }
  return out;
}

namespace {

std::optional<std::string> key_name(std::string_view key) {
  if (key.size() == 1) {
    const unsigned char c = static_cast<unsigned char>(key[0]);
    if (std::isalpha(c)) return std::string(1, static_cast<char>(std::tolower(c)));
    if (std::isdigit(c)) return std::string(1, static_cast<char>(c));
    if (c == '[') return "bracketleft";
    if (c == ']') return "bracketright";
    return std::nullopt;
  }
  // Function keys: "F1" .. "F24".
  if (key.size() <= 3 && (key[0] == 'F' || key[0] == 'f')) {
    int n = 0;
    for (char d : key.substr(1)) {
      if (!std::isdigit(static_cast<unsigned char>(d))) return std::nullopt;
      n = n * 10 + (d - '0');
    }
    if (n >= 1 && n <= 24 && key[1] != '0') return "F" + std::to_string(n);
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> gtk_accelerator_name(const Accelerator& accelerator) {
  auto key = key_name(accelerator.key);
  if (!key) return std::nullopt;
  std::string out;
  if (accelerator.ctrl) out += "<Control>";
  if (accelerator.shift) out += "<Shift>";
  if (accelerator.alt) out += "<Alt>";
  if (accelerator.super) out += "<Super>";
  return out + *key;
}

}  // namespace toolkit
