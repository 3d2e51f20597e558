#include "menu/menu_text.hpp"

#include <cctype>
#include <utility>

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

// The letter a label's '&' marks, lower-cased; 0 for none.
char marked_letter(std::string_view label) {
  for (std::size_t i = 0; i + 1 < label.size(); ++i) {
    if (label[i] != '&') continue;
    if (label[i + 1] == '&') {
      ++i;
      continue;
    }
    return static_cast<char>(std::tolower(static_cast<unsigned char>(label[i + 1])));
  }
  return 0;
}

}  // namespace

std::vector<std::string> gtk_menu_title_labels(const std::vector<std::string>& titles) {
  std::string taken;
  for (const std::string& title : titles) {
    if (const char c = marked_letter(title)) taken += c;
  }
  std::vector<std::string> out;
  out.reserve(titles.size());
  for (const std::string& title : titles) {
    if (marked_letter(title) != 0) {
      out.push_back(gtk_mnemonic_label(title));
      continue;
    }
    std::string label = gtk_mnemonic_label(title);  // escapes '_' (and a literal "&&")
    for (std::size_t i = 0; i < label.size(); ++i) {
      const auto c = static_cast<unsigned char>(label[i]);
      if (label[i] == '_') {
        ++i;  // an escaped '_'
        continue;
      }
      if (!std::isalnum(c)) continue;
      const char lower = static_cast<char>(std::tolower(c));
      if (taken.find(lower) != std::string::npos) continue;
      taken += lower;
      label.insert(i, 1, '_');
      break;
    }
    out.push_back(std::move(label));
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
