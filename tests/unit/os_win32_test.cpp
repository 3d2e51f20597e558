// The Windows file and folder layer: error texts, the roaming folder, folder creation, reads
// and atomic replacements with the sharing another copy of the client relies on.
#if defined(_WIN32)

#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "temp_dir.hpp"
#include "toolkit/os.hpp"

namespace {

namespace fs = std::filesystem;
using test_support::slurp;
using test_support::TempDir;
using test_support::write_text;
using toolkit::os::OsError;

constexpr std::size_t kLimit = std::size_t{1} << 20;

// A handle to `file` held open by "another opener" for the length of a test.
class OpenHandle {
 public:
  OpenHandle(const fs::path& file, DWORD access, DWORD share)
      : h_(::CreateFileW(file.c_str(), access, share, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL, nullptr)) {}
  ~OpenHandle() {
    if (valid()) ::CloseHandle(h_);
  }
  OpenHandle(const OpenHandle&) = delete;
  OpenHandle& operator=(const OpenHandle&) = delete;
  bool valid() const { return h_ != INVALID_HANDLE_VALUE; }
  HANDLE get() const { return h_; }

 private:
  HANDLE h_;
};

std::vector<std::string> names_in(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
  return names;
}

TEST(OsErrorWin32Test, SystemMessageTrimmedWithCode) {
  for (unsigned long code : {ERROR_FILE_NOT_FOUND, ERROR_PATH_NOT_FOUND, ERROR_ACCESS_DENIED,
                             ERROR_ALREADY_EXISTS, ERROR_FILE_TOO_LARGE}) {
    const OsError error = OsError::from_win32(code);
    EXPECT_EQ(error.code, static_cast<int>(code));
    ASSERT_FALSE(error.message.empty()) << code;
    // FormatMessageW ends its texts with a line break; none may remain.
    const char last = error.message.back();
    EXPECT_TRUE(last != ' ' && last != '\n' && last != '\r' && last != '\t') << error.message;
    EXPECT_EQ(error.text(), error.message + " (os error " + std::to_string(code) + ")");
  }
  // A code the system has no text for still gives a line of the same form.
  const OsError unknown = OsError::from_win32(0x2FFFFFFF);
  EXPECT_FALSE(unknown.message.empty());
  EXPECT_EQ(unknown.text(), unknown.message + " (os error 805306367)");
}

TEST(RoamingDataDirWin32Test, IsTheUsersExistingAppDataFolder) {
  auto dir = toolkit::os::user_state_dir();
  ASSERT_TRUE(dir.has_value());
  EXPECT_TRUE(dir->is_absolute()) << dir->string();
  EXPECT_TRUE(fs::is_directory(*dir)) << dir->string();
  // The process environment names the same folder as APPDATA.
  wchar_t appdata[MAX_PATH] = {};
  DWORD n = ::GetEnvironmentVariableW(L"APPDATA", appdata, MAX_PATH);
  ASSERT_GT(n, 0u);
  ASSERT_LT(n, static_cast<DWORD>(MAX_PATH));
  EXPECT_TRUE(fs::equivalent(*dir, fs::path(appdata))) << dir->string();
}

TEST(CreateDirAllWin32Test, CreatesChainsAndReportsWhatIsInTheWay) {
  TempDir tmp{"qm-os"};
  const fs::path nested = tmp.path() / "a" / "b" / "c";
  ASSERT_TRUE(toolkit::os::create_dir_all(nested).has_value());
  EXPECT_TRUE(fs::is_directory(nested));
  EXPECT_TRUE(toolkit::os::create_dir_all(nested).has_value()) << "an existing folder is success";

  write_text(tmp.path() / "file", "in the way");
  auto onto_file = toolkit::os::create_dir_all(tmp.path() / "file");
  ASSERT_FALSE(onto_file.has_value());
  EXPECT_EQ(onto_file.error().code, ERROR_ALREADY_EXISTS);
  EXPECT_EQ(onto_file.error().text(), OsError::from_win32(ERROR_ALREADY_EXISTS).text());

  auto below_file = toolkit::os::create_dir_all(tmp.path() / "file" / "sub");
  ASSERT_FALSE(below_file.has_value());
  EXPECT_EQ(slurp(tmp.path() / "file"), "in the way");
}

TEST(ReadFileWin32Test, ReadsWholeContentWithinTheLimit) {
  TempDir tmp{"qm-os"};
  std::string binary("a\0b\xff\r\n", 6);
  std::string big(100000, 'q');
  big[77777] = 'Z';
  write_text(tmp.path() / "binary", binary);
  write_text(tmp.path() / "big", big);
  write_text(tmp.path() / "empty", "");

  EXPECT_EQ(toolkit::os::read_file(tmp.path() / "binary", kLimit).value(), binary);
  EXPECT_EQ(toolkit::os::read_file(tmp.path() / "big", kLimit).value(), big);
  EXPECT_EQ(toolkit::os::read_file(tmp.path() / "empty", kLimit).value(), "");
  EXPECT_EQ(toolkit::os::read_file(tmp.path() / "big", big.size()).value(), big);
  auto too_big = toolkit::os::read_file(tmp.path() / "big", big.size() - 1);
  ASSERT_FALSE(too_big.has_value());
  EXPECT_EQ(too_big.error().code, ERROR_FILE_TOO_LARGE);

  auto missing = toolkit::os::read_file(tmp.path() / "missing", kLimit);
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().code, ERROR_FILE_NOT_FOUND);
  auto folder = toolkit::os::read_file(tmp.path(), kLimit);
  ASSERT_FALSE(folder.has_value());
  EXPECT_EQ(folder.error().code, ERROR_ACCESS_DENIED);
}

TEST(ReadFileWin32Test, ReadsWhileAnotherOpenerWritesAndSharesEverything) {
  TempDir tmp{"qm-os"};
  const fs::path file = tmp.path() / "record.json";
  write_text(file, "{\"company_id\":1}");
  OpenHandle writer(file, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE);
  ASSERT_TRUE(writer.valid());
  EXPECT_EQ(toolkit::os::read_file(file, kLimit).value(), "{\"company_id\":1}");
}

TEST(ReplaceFileWin32Test, CreatesThenReplacesLeavingNoTemporaryFile) {
  TempDir tmp{"qm-os"};
  const fs::path file = tmp.path() / "record.json";
  ASSERT_TRUE(toolkit::os::replace_file(file, "first, longer content").has_value());
  EXPECT_EQ(slurp(file), "first, longer content");
  ASSERT_TRUE(toolkit::os::replace_file(file, "second").has_value());
  EXPECT_EQ(slurp(file), "second");
  EXPECT_EQ(names_in(tmp.path()), std::vector<std::string>{"record.json"});
}

TEST(ReplaceFileWin32Test, ReplacesWhileAReaderSharingDeleteHoldsTheFile) {
  TempDir tmp{"qm-os"};
  const fs::path file = tmp.path() / "record.json";
  write_text(file, "old");
  {
    // What another copy of the client holds while it reads: all three kinds of sharing.
    OpenHandle reader(file, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE);
    ASSERT_TRUE(reader.valid());
    auto replaced = toolkit::os::replace_file(file, "new");
    ASSERT_TRUE(replaced.has_value()) << replaced.error().text();
    // The reader still sees the content it opened.
    char buf[8] = {};
    DWORD got = 0;
    ASSERT_TRUE(::ReadFile(reader.get(), buf, sizeof buf, &got, nullptr));
    EXPECT_EQ(std::string(buf, got), "old");
  }
  EXPECT_EQ(slurp(file), "new");
  EXPECT_EQ(names_in(tmp.path()), std::vector<std::string>{"record.json"});
}

TEST(ReplaceFileWin32Test, FailuresKeepTheOldStateAndLeaveNoTemporaryFile) {
  TempDir tmp{"qm-os"};
  // A holder that refuses delete sharing: the file cannot be replaced.
  const fs::path locked = tmp.path() / "locked.json";
  write_text(locked, "kept");
  {
    OpenHandle holder(locked, GENERIC_READ, FILE_SHARE_READ);
    ASSERT_TRUE(holder.valid());
    auto refused = toolkit::os::replace_file(locked, "lost");
    ASSERT_FALSE(refused.has_value());
    EXPECT_NE(refused.error().code, 0);
  }
  EXPECT_EQ(slurp(locked), "kept");

  // A folder where the file should be.
  fs::create_directory(tmp.path() / "workspace.json");
  auto onto_folder = toolkit::os::replace_file(tmp.path() / "workspace.json", "x");
  ASSERT_FALSE(onto_folder.has_value());
  EXPECT_TRUE(fs::is_directory(tmp.path() / "workspace.json"));

  // A missing folder: nothing is written anywhere.
  auto no_folder = toolkit::os::replace_file(tmp.path() / "missing" / "record.json", "x");
  ASSERT_FALSE(no_folder.has_value());
  EXPECT_EQ(no_folder.error().code, ERROR_PATH_NOT_FOUND);

  // None of our temporary files (".<name>.tmp-...") is left. (Wine's ReplaceFileW leaves a
  // scratch file of its own, "rf<hex>.tmp", after the refused replacement.)
  for (const auto& name : names_in(tmp.path())) EXPECT_NE(name.front(), '.') << name;
  EXPECT_TRUE(fs::exists(tmp.path() / "locked.json"));
}

}  // namespace

#endif  // _WIN32
