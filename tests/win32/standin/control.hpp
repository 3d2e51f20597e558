// The test's hand on the stand-in runtime: numbered JSON files dropped into the folder named by
// the environment variable QLMK_STANDIN_CONTROL. Each file holds one object whose "event" says
// what the stand-in should play into the client (see standin.cpp for the events it knows).
// A test writes "<number>.json.tmp" and renames it to "<number>.json", so a file is whole when
// it is seen; the stand-in takes files in the order of their numbers and renames each to
// "<number>.json.done" once it has been read.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace standin {

struct ControlCommand {
  std::string name;     // the file name without ".json", e.g. "0003"
  nlohmann::json body;  // the file's object; null when the file was not a JSON object
  std::string error;    // why the body is null
};

class ControlFolder {
 public:
  explicit ControlFolder(std::wstring folder) : folder_(std::move(folder)) {}
  // The folder named by QLMK_STANDIN_CONTROL, if set.
  static std::optional<ControlFolder> from_environment();

  // Every control file that has arrived since the last call, in the order of their numbers.
  std::vector<ControlCommand> take() const;

 private:
  std::wstring folder_;
};

// The number a control file name starts with; files are ordered by it (then by name).
long long control_number(std::string_view name);

}  // namespace standin
