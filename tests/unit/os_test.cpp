// The POSIX file layer: error texts, the per-user data folder, folder creation, whole-file
// reads and atomic replacement.
#if !defined(_WIN32)

#include <gtest/gtest.h>

#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <expected>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <stdexcept>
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

std::set<std::string> entries(const fs::path& dir) {
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.insert(e.path().filename().string());
  return names;
}

// Sets or unsets environment variables for one scope and restores them afterwards.
class EnvGuard {
 public:
  void set(const char* name, std::optional<std::string> value) {
    if (!saved_.contains(name)) {
      const char* old = std::getenv(name);
      saved_.emplace(name, old ? std::optional<std::string>(old) : std::nullopt);
    }
    if (value) {
      ::setenv(name, value->c_str(), 1);
    } else {
      ::unsetenv(name);
    }
  }
  ~EnvGuard() {
    for (const auto& [name, value] : saved_) {
      if (value) {
        ::setenv(name.c_str(), value->c_str(), 1);
      } else {
        ::unsetenv(name.c_str());
      }
    }
  }

 private:
  std::map<std::string, std::optional<std::string>> saved_;
};

TEST(OsErrorTest, TextIsSystemMessageThenCode) {
  EXPECT_EQ(OsError::from_errno(ENOENT).text(), "No such file or directory (os error 2)");
  EXPECT_EQ(OsError::from_errno(EACCES).text(), "Permission denied (os error 13)");
  OsError custom{"Access is denied.", 5};
  EXPECT_EQ(custom.text(), "Access is denied. (os error 5)");
  OsError from = OsError::from_errno(ENOTDIR);
  EXPECT_EQ(from.code, ENOTDIR);
  EXPECT_EQ(from.message, "Not a directory");
}

TEST(RoamingDataDirTest, FollowsStateFolderRules) {
  struct Case {
    const char* name;
    std::optional<std::string> xdg_state_home;
    std::optional<std::string> home;
    std::optional<std::string> expected;  // nothing: the password database decides
  };
  const Case cases[] = {
      {"state home wins", "/xdg/state", "/home/u", "/xdg/state"},
      {"state home with trailing slash kept", "/xdg/state/", "/home/u", "/xdg/state/"},
      {"empty state home ignored", "", "/home/u", "/home/u/.local/state"},
      {"relative state home ignored", "rel/state", "/home/u", "/home/u/.local/state"},
      {"unset state home", std::nullopt, "/home/u", "/home/u/.local/state"},
      {"no home at all", std::nullopt, std::nullopt, std::nullopt},
      {"empty home", std::nullopt, "", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EnvGuard env;
    env.set("XDG_STATE_HOME", c.xdg_state_home);
    env.set("HOME", c.home);
    auto dir = toolkit::os::roaming_data_dir();
    if (c.expected) {
      ASSERT_TRUE(dir.has_value());
      EXPECT_EQ(dir->string(), *c.expected);
    } else if (dir) {
      // Without $HOME the user's entry in the password database names the home folder.
      EXPECT_TRUE(dir->is_absolute()) << *dir;
      EXPECT_EQ(dir->filename(), "state");
      EXPECT_EQ(dir->parent_path().filename(), ".local");
      EXPECT_NE(dir->string(), "/.local/state");
    }
  }
}

TEST(CreateDirAllTest, CreatesMissingAncestorsAndAcceptsExisting) {
  TempDir tmp{"qm-os"};
  fs::path deep = tmp.path() / "a" / "b" / "c";
  ASSERT_TRUE(toolkit::os::create_dir_all(deep).has_value());
  EXPECT_TRUE(fs::is_directory(deep));

  // An existing folder is success and stays as it was.
  write_text(deep / "keep.txt", "kept");
  ASSERT_TRUE(toolkit::os::create_dir_all(deep).has_value());
  ASSERT_TRUE(toolkit::os::create_dir_all(tmp.path() / "a").has_value());
  EXPECT_EQ(slurp(deep / "keep.txt"), "kept");

  // A symbolic link to a folder counts as the folder.
  fs::create_directory_symlink(deep, tmp.path() / "link");
  EXPECT_TRUE(toolkit::os::create_dir_all(tmp.path() / "link").has_value());
  EXPECT_TRUE(toolkit::os::create_dir_all(tmp.path() / "link" / "d").has_value());
  EXPECT_TRUE(fs::is_directory(deep / "d"));
}

TEST(CreateDirAllTest, FileInTheWayIsAnError) {
  TempDir tmp{"qm-os"};
  write_text(tmp.path() / "file", "x");
  struct Case {
    const char* name;
    fs::path dir;
    int code;
  };
  const Case cases[] = {
      {"the folder itself is a file", tmp.path() / "file", EEXIST},
      {"an ancestor is a file", tmp.path() / "file" / "sub" / "deeper", ENOTDIR},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto made = toolkit::os::create_dir_all(c.dir);
    ASSERT_FALSE(made.has_value());
    EXPECT_EQ(made.error().code, c.code);
    EXPECT_EQ(made.error().text(), OsError::from_errno(c.code).text());
  }
  EXPECT_EQ(slurp(tmp.path() / "file"), "x");
}

TEST(ReadFileTest, ReadsWholeContentOrReportsTheError) {
  TempDir tmp{"qm-os"};
  std::string binary("a\0b\xff\r\n", 6);
  std::string big(100000, 'q');
  big[77777] = 'Z';
  write_text(tmp.path() / "binary", binary);
  write_text(tmp.path() / "big", big);
  write_text(tmp.path() / "empty", "");
  constexpr std::size_t kLimit = std::size_t{1} << 20;

  EXPECT_EQ(toolkit::os::read_file(tmp.path() / "binary", kLimit).value(), binary);
  EXPECT_EQ(toolkit::os::read_file(tmp.path() / "big", kLimit).value(), big);
  EXPECT_EQ(toolkit::os::read_file(tmp.path() / "empty", kLimit).value(), "");
  // The limit is inclusive: exactly max_bytes reads, one byte more is refused.
  EXPECT_EQ(toolkit::os::read_file(tmp.path() / "big", big.size()).value(), big);
  auto too_big = toolkit::os::read_file(tmp.path() / "big", big.size() - 1);
  ASSERT_FALSE(too_big.has_value());
  EXPECT_EQ(too_big.error().code, EFBIG);

  auto missing = toolkit::os::read_file(tmp.path() / "missing", kLimit);
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().code, ENOENT);
  auto folder = toolkit::os::read_file(tmp.path(), kLimit);
  ASSERT_FALSE(folder.has_value());
  EXPECT_EQ(folder.error().code, EISDIR);
}

TEST(ReplaceFileTest, CreatesOrReplacesWholeFilePrivately) {
  TempDir tmp{"qm-os"};
  fs::path file = tmp.path() / "record.json";
  ASSERT_TRUE(toolkit::os::replace_file(file, "first, longer content").has_value());
  EXPECT_EQ(slurp(file), "first, longer content");
  ASSERT_TRUE(toolkit::os::replace_file(file, "second").has_value());
  EXPECT_EQ(slurp(file), "second");
  ASSERT_TRUE(toolkit::os::replace_file(file, "").has_value());
  EXPECT_EQ(slurp(file), "");
  // No temporary file is left behind.
  EXPECT_EQ(entries(tmp.path()), std::set<std::string>{"record.json"});

  struct stat st{};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
}

TEST(ReplaceFileTest, FailureKeepsOldContentAndLeavesNoTemporary) {
  TempDir tmp{"qm-os"};
  write_text(tmp.path() / "not-a-folder", "old bytes");

  // The parent is a file: the temporary file cannot even be created.
  auto no_dir = toolkit::os::replace_file(tmp.path() / "not-a-folder" / "x.json", "new");
  ASSERT_FALSE(no_dir.has_value());
  EXPECT_EQ(no_dir.error().code, ENOTDIR);

  // The target is a non-empty folder: the final rename fails after everything was written.
  fs::create_directory(tmp.path() / "target");
  write_text(tmp.path() / "target" / "inside", "old bytes");
  auto onto_dir = toolkit::os::replace_file(tmp.path() / "target", "new");
  ASSERT_FALSE(onto_dir.has_value());
  EXPECT_EQ(onto_dir.error().code, EISDIR);
  EXPECT_EQ(slurp(tmp.path() / "target" / "inside"), "old bytes");

  EXPECT_EQ(slurp(tmp.path() / "not-a-folder"), "old bytes");
  EXPECT_EQ(entries(tmp.path()), (std::set<std::string>{"not-a-folder", "target"}));
}

// Caps the size of files this process may write, so that a write fails part way even for
// root; SIGXFSZ is ignored so that the write reports EFBIG instead of ending the process.
class FileSizeCap {
 public:
  explicit FileSizeCap(rlim_t bytes) {
    ::getrlimit(RLIMIT_FSIZE, &old_limit_);
    old_handler_ = ::signal(SIGXFSZ, SIG_IGN);
    rlimit cap = old_limit_;
    cap.rlim_cur = bytes;
    ok_ = ::setrlimit(RLIMIT_FSIZE, &cap) == 0;
  }
  ~FileSizeCap() {
    ::setrlimit(RLIMIT_FSIZE, &old_limit_);
    ::signal(SIGXFSZ, old_handler_);
  }
  bool ok() const { return ok_; }

 private:
  rlimit old_limit_{};
  sighandler_t old_handler_ = SIG_DFL;
  bool ok_ = false;
};

TEST(ReplaceFileTest, FailedWriteKeepsOldContent) {
  TempDir tmp{"qm-os"};
  fs::path file = tmp.path() / "record.json";
  write_text(file, "old record");
  std::string big(64 * 1024, 'n');

  std::expected<void, OsError> replaced;
  {
    FileSizeCap cap(4096);
    ASSERT_TRUE(cap.ok());
    replaced = toolkit::os::replace_file(file, big);
  }
  ASSERT_FALSE(replaced.has_value());
  EXPECT_EQ(replaced.error().code, EFBIG);
  EXPECT_EQ(replaced.error().text(), OsError::from_errno(EFBIG).text());
  EXPECT_EQ(slurp(file), "old record");
  EXPECT_EQ(entries(tmp.path()), std::set<std::string>{"record.json"});

  // With the cap lifted the same replacement goes through.
  ASSERT_TRUE(toolkit::os::replace_file(file, big).has_value());
  EXPECT_EQ(slurp(file), big);
}

}  // namespace

#endif  // !_WIN32
