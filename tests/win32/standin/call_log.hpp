// The stand-in runtime's record of what the client does with it: one line per call into the
// stand-in, "Interface::Method" followed by its arguments, appended to the file named by the
// environment variable QLMK_STANDIN_LOG (nothing is written when it is unset).
//
// Arguments are written after one blank each: texts as JSON strings (UTF-16 arguments are
// converted to UTF-8; a null text is written as null), whole numbers in decimal. Lines the
// stand-in writes about itself (events it raised, control files it finished) start with
// "standin:" so they never look like a call.
#pragma once

#include <windows.h>

#include <concepts>
#include <string>
#include <string_view>

namespace standin {

// JSON string literal of a UTF-8 text; bytes that are not valid UTF-8 become U+FFFD.
std::string quote(std::string_view utf8);
// JSON string literal of a UTF-16 text; a null pointer gives `null`.
std::string quote(const wchar_t* text);
std::string to_utf8(std::wstring_view text);
std::wstring to_utf16(std::string_view text);

// One argument as written in the log.
struct LogArg {
  std::string text;

  LogArg(const wchar_t* value) : text(quote(value)) {}  // NOLINT: implicit on purpose
  LogArg(wchar_t* value) : text(quote(value)) {}
  LogArg(const std::wstring& value) : text(quote(value.c_str())) {}
  LogArg(std::string_view value) : text(quote(value)) {}
  LogArg(const char* value) : text(quote(std::string_view(value))) {}
  template <std::integral T>
  LogArg(T value) : text(std::to_string(value)) {}
  LogArg(const RECT& r)
      : text("[" + std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) + "," +
             std::to_string(r.bottom) + "]") {}
  LogArg(double value) : text(std::to_string(value)) {}
};

// Appends one line (a newline is added) to the log file; safe from any thread.
void write_line(std::string_view line);

// Records a call of the client: `name` is "Interface::Method".
template <typename... Args>
void log_call(std::string_view name, const Args&... args) {
  std::string line(name);
  ((line += ' ', line += LogArg(args).text), ...);
  write_line(line);
}

// Records something the stand-in itself did ("standin:" + what).
template <typename... Args>
void log_note(std::string_view what, const Args&... args) {
  std::string line = "standin:";
  line += what;
  ((line += ' ', line += LogArg(args).text), ...);
  write_line(line);
}

}  // namespace standin
