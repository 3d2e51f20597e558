// The POSIX file layer: error texts, the per-user data folder, folder creation, whole-file
// reads and atomic replacement.
#if !defined(_WIN32)

#include <gtest/gtest.h>

#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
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
    auto dir = toolkit::os::user_state_dir();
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

// Sets the process's file-creation mask for one scope.
class Umask {
 public:
  explicit Umask(mode_t mask) : old_(::umask(mask)) {}
  ~Umask() { ::umask(old_); }
  Umask(const Umask&) = delete;
  Umask& operator=(const Umask&) = delete;

 private:
  mode_t old_;
};

mode_t mode_of(const fs::path& path) {
  struct stat st{};
  if (::lstat(path.c_str(), &st) != 0) return static_cast<mode_t>(-1);
  return st.st_mode & 07777;
}

TEST(CreateDirAllTest, CreatedFoldersArePrivateAndExistingOnesKeepTheirMode) {
  TempDir tmp{"qm-os"};
  fs::create_directory(tmp.path() / "shared");
  ASSERT_EQ(::chmod((tmp.path() / "shared").c_str(), 0755), 0);
  {
    // Even a permissive mask leaves the folders this layer creates to their owner alone.
    Umask mask(0);
    ASSERT_TRUE(toolkit::os::create_dir_all(tmp.path() / "shared" / "a" / "b").has_value());
  }
  EXPECT_EQ(mode_of(tmp.path() / "shared" / "a"), 0700u);
  EXPECT_EQ(mode_of(tmp.path() / "shared" / "a" / "b"), 0700u);
  EXPECT_EQ(mode_of(tmp.path() / "shared"), 0755u);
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

// What the reader refuses: links as the last component, files that are not regular (a FIFO
// without a writer would block an ordinary open for good), and files over the cap. A link to
// a folder in the middle of the path is followed: only the file itself must not be a link.
TEST(ReadFileTest, RefusesLinksSpecialFilesAndFilesOverTheCap) {
  TempDir tmp{"qm-os"};
  write_text(tmp.path() / "record", "12345");
  fs::create_symlink(tmp.path() / "record", tmp.path() / "link");
  fs::create_symlink(tmp.path() / "nowhere", tmp.path() / "dangling");
  fs::create_directory(tmp.path() / "real");
  write_text(tmp.path() / "real" / "inner", "inner");
  fs::create_directory_symlink(tmp.path() / "real", tmp.path() / "via");
  ASSERT_EQ(::mkfifo((tmp.path() / "fifo").c_str(), 0600), 0) << std::strerror(errno);

  struct Case {
    const char* name;
    fs::path file;
    std::size_t cap;
    std::optional<std::string> content;  // nothing: refused with `code`
    int code = 0;
  };
  const Case cases[] = {
      {"a regular file within the cap", tmp.path() / "record", 5, "12345"},
      {"a file one byte over the cap", tmp.path() / "record", 4, std::nullopt, EFBIG},
      {"a cap of nothing", tmp.path() / "record", 0, std::nullopt, EFBIG},
      {"a symbolic link to a file", tmp.path() / "link", 100, std::nullopt, ELOOP},
      {"a dangling symbolic link", tmp.path() / "dangling", 100, std::nullopt, ELOOP},
      {"a link to a folder earlier in the path", tmp.path() / "via" / "inner", 100, "inner"},
      {"a FIFO without a writer", tmp.path() / "fifo", 100, std::nullopt, EINVAL},
      {"a character device", "/dev/zero", 100, std::nullopt, EINVAL},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = toolkit::os::read_file(c.file, c.cap);
    if (c.content) {
      ASSERT_TRUE(got.has_value()) << got.error().text();
      EXPECT_EQ(*got, *c.content);
    } else {
      ASSERT_FALSE(got.has_value()) << "read " << got->size() << " bytes";
      EXPECT_EQ(got.error().code, c.code);
      EXPECT_EQ(got.error().text(), OsError::from_errno(c.code).text());
    }
  }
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

// Names in the pattern of the replacement's temporary files, for `file` = "record.json".
fs::path temp_of(const fs::path& dir, const std::string& tail) { return dir / (".record.json.tmp-" + tail); }

void age(const fs::path& file, long seconds) {
  struct timespec times[2] = {};
  ::clock_gettime(CLOCK_REALTIME, &times[0]);
  times[0].tv_sec -= seconds;
  times[1] = times[0];
  ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << file;
}

// A process that ends between creating its temporary file and renaming it leaves the file
// behind; the next replacement of the same file removes such leftovers once they are old
// enough that no replacement can still be writing them, and nothing else.
TEST(ReplaceFileTest, RemovesStaleTemporaryFilesOfTheSameFileOnly) {
  TempDir tmp{"qm-os"};
  const fs::path& dir = tmp.path();
  struct Entry {
    fs::path path;
    long age_seconds;
    bool removed;
  };
  const Entry entries_before[] = {
      {temp_of(dir, "4242-0-77"), 3600, true},
      {temp_of(dir, "1-2-3"), 61, true},
      {temp_of(dir, "4243-1-78"), 0, false},        // young: maybe a replacement under way
      {temp_of(dir, "4242-0-77.keep"), 3600, false},  // not the pattern
      {temp_of(dir, "4242-0"), 3600, false},
      {temp_of(dir, "x-0-77"), 3600, false},
      {dir / ".other.json.tmp-4242-0-77", 3600, false},  // another file's
      {dir / "record.json.tmp-4242-0-77", 3600, false},
      {dir / "notes.txt", 3600, false},
  };
  for (const auto& e : entries_before) {
    write_text(e.path, "left over");
    age(e.path, e.age_seconds);
  }
  // Only regular files are ours: a link in the pattern stays, and so does what it points to.
  write_text(dir / "target", "kept");
  fs::create_symlink(dir / "target", temp_of(dir, "9-9-9"));

  ASSERT_TRUE(toolkit::os::replace_file(dir / "record.json", "new").has_value());
  EXPECT_EQ(slurp(dir / "record.json"), "new");
  for (const auto& e : entries_before) {
    SCOPED_TRACE(e.path.filename().string());
    EXPECT_EQ(fs::exists(fs::symlink_status(e.path)), !e.removed);
  }
  EXPECT_TRUE(fs::is_symlink(temp_of(dir, "9-9-9")));
  EXPECT_EQ(slurp(dir / "target"), "kept");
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
