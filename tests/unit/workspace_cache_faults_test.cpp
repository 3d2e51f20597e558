// The workspace file under faults of the system around it: a file system that refuses the
// write, a writer killed part way, two writers and a reader at the same time. Whatever happens,
// the stored record stays whole: a refused write leaves it as it was, and a reader sees the
// old record or a new one, never a mix of two.
#if !defined(_WIN32)

#include <gtest/gtest.h>

#include <grp.h>
#include <pwd.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <expected>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "temp_dir.hpp"
#include "workspace_cache.hpp"

namespace {

namespace fs = std::filesystem;
using quillmark::WorkspaceCache;
using test_support::slurp;
using test_support::TempDir;

// Records of different lengths, so that a file holding parts of two of them cannot pass for
// either.
const WorkspaceCache kOld{7, "Old Depot", std::nullopt};
const WorkspaceCache kShort{1, "A", std::nullopt};
const WorkspaceCache kLong{-2, std::string(500, 'b'), std::string(500, 'l')};

std::string text_of(const WorkspaceCache& record) { return *quillmark::format_workspace_cache(record); }

std::set<std::string> entries(const fs::path& dir) {
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.insert(e.path().filename().string());
  return names;
}

// ---------------------------------------------------------------------------------------------
// Child processes. A child reports one text back through a pipe, or the reason why this machine
// cannot set up what it needs.

struct ChildReport {
  bool skipped = false;
  std::string text;
};

void write_fully(int fd, const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n <= 0 && errno != EINTR) return;
    if (n > 0) done += static_cast<std::size_t>(n);
  }
}

// Runs `body` in a forked child; its result (or, unexpected, a reason to skip) comes back.
ChildReport in_child(const std::function<std::expected<std::string, std::string>()>& body) {
  int fds[2];
  if (::pipe(fds) != 0) return {true, "pipe failed"};
  pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fds[0]);
    auto result = body();
    write_fully(fds[1], (result ? "R" : "S") + (result ? *result : result.error()));
    ::_exit(0);
  }
  ::close(fds[1]);
  std::string out;
  char buf[4096];
  for (;;) {
    ssize_t n = ::read(fds[0], buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    out.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || out.empty()) {
    return {false, "child failed (status " + std::to_string(status) + "): " + out};
  }
  return {out[0] == 'S', out.substr(1)};
}

bool write_text_file(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  return static_cast<bool>(out.flush());
}

// A private mount namespace for the calling (child) process: directly as root, else through a
// user namespace in which this user is root. Mounts made afterwards stay in this process.
std::expected<void, std::string> private_mounts() {
  if (::unshare(CLONE_NEWNS) != 0) {
    const uid_t uid = ::getuid();
    const gid_t gid = ::getgid();
    if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) {
      return std::unexpected("no private mount namespace here: " + std::string(std::strerror(errno)));
    }
    if (!write_text_file("/proc/self/setgroups", "deny") ||
        !write_text_file("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") ||
        !write_text_file("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1")) {
      return std::unexpected(std::string("cannot map this user into a user namespace"));
    }
  }
  if (::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
    return std::unexpected("cannot make the mounts private: " + std::string(std::strerror(errno)));
  }
  return {};
}

std::expected<void, std::string> mount_tmpfs(const fs::path& dir, const char* options) {
  if (::mount("qm-faults", dir.c_str(), "tmpfs", 0, options) != 0) {
    return std::unexpected("cannot mount a tmpfs: " + std::string(std::strerror(errno)));
  }
  return {};
}

// ---------------------------------------------------------------------------------------------
// Writes the file system refuses. Each case stores kOld, makes the folder refuse writes, and
// writes kLong; it reports the writer's error, the file's bytes and the folder's entries after
// the attempt.

struct Outcome {
  std::string error;
  std::string bytes;
  std::set<std::string> names;
};

// One line per item; names cannot hold a line feed here.
std::string encode(const Outcome& o) {
  std::string text = o.error + "\n" + std::to_string(o.bytes.size()) + "\n" + o.bytes + "\n";
  for (const auto& name : o.names) text += name + "\n";
  return text;
}

Outcome decode(const std::string& text) {
  Outcome o;
  std::size_t at = text.find('\n');
  o.error = text.substr(0, at);
  std::size_t size_end = text.find('\n', at + 1);
  std::size_t size = std::stoul(text.substr(at + 1, size_end - at - 1));
  o.bytes = text.substr(size_end + 1, size);
  std::size_t pos = size_end + 1 + size + 1;
  while (pos < text.size()) {
    std::size_t end = text.find('\n', pos);
    o.names.insert(text.substr(pos, end - pos));
    pos = end + 1;
  }
  return o;
}

std::string attempt_error(const fs::path& file) {
  auto written = quillmark::write_workspace_cache(file, kLong);
  return written ? std::string("(written)") : written.error();
}

// The folder belongs to this user and is not writable for the writer: as root the writer runs
// as the unprivileged user "nobody" (root ignores permission bits), otherwise the folder loses
// its write permission.
std::expected<Outcome, std::string> read_only_folder_as_unprivileged_user(const fs::path& dir) {
  const fs::path file = dir / "workspace.json";
  if (auto stored = quillmark::write_workspace_cache(file, kOld); !stored) return std::unexpected(stored.error());
  fs::permissions(dir.parent_path(), fs::perms(0755));
  fs::permissions(dir, fs::perms(0555));
  ChildReport child = in_child([&]() -> std::expected<std::string, std::string> {
    if (::geteuid() == 0) {
      const passwd* nobody = ::getpwnam("nobody");
      const uid_t uid = nobody ? nobody->pw_uid : 65534;
      const gid_t gid = nobody ? nobody->pw_gid : 65534;
      if (::setgroups(0, nullptr) != 0 || ::setresgid(gid, gid, gid) != 0 || ::setresuid(uid, uid, uid) != 0) {
        return std::unexpected("cannot become an unprivileged user: " + std::string(std::strerror(errno)));
      }
    }
    return attempt_error(file);
  });
  fs::permissions(dir, fs::perms(0700));
  if (child.skipped) return std::unexpected(child.text);
  return Outcome{child.text, slurp(file), entries(dir)};
}

// In a child with a tmpfs of its own mounted on `dir`: stores kOld, applies `fault`, attempts the
// write. The outcome is taken inside the child, where the mount exists.
std::expected<Outcome, std::string> on_own_tmpfs(const fs::path& dir, const char* options,
                                                 const std::function<std::expected<void, std::string>()>& fault) {
  ChildReport child = in_child([&]() -> std::expected<std::string, std::string> {
    if (auto ns = private_mounts(); !ns) return std::unexpected(ns.error());
    if (auto mounted = mount_tmpfs(dir, options); !mounted) return std::unexpected(mounted.error());
    const fs::path file = dir / "workspace.json";
    if (auto stored = quillmark::write_workspace_cache(file, kOld); !stored) {
      return "(could not store the old record: " + stored.error() + ")\n0\n\n";
    }
    if (auto broken = fault(); !broken) return "(" + broken.error() + ")\n0\n\n";
    Outcome o{attempt_error(file), slurp(file), entries(dir)};
    return encode(o);
  });
  if (child.skipped) return std::unexpected(child.text);
  return decode(child.text);
}

std::expected<Outcome, std::string> read_only_mount(const fs::path& dir) {
  return on_own_tmpfs(dir, "size=1m,mode=0700", [&]() -> std::expected<void, std::string> {
    if (::mount(nullptr, dir.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) != 0) {
      return std::unexpected("remount read-only failed: " + std::string(std::strerror(errno)));
    }
    return {};
  });
}

// A tiny tmpfs filled to the last block by another file.
std::expected<Outcome, std::string> full_disk(const fs::path& dir) {
  return on_own_tmpfs(dir, "size=64k,mode=0700", [&]() -> std::expected<void, std::string> {
    std::FILE* filler = std::fopen((dir / "filler").c_str(), "wb");
    if (filler == nullptr) return std::unexpected(std::string("cannot create the filler"));
    std::setvbuf(filler, nullptr, _IONBF, 0);
    const std::string block(4096, 'f');
    while (std::fwrite(block.data(), 1, block.size(), filler) == block.size()) {
    }
    const int err = errno;
    std::fclose(filler);
    if (err != ENOSPC) return std::unexpected("filling stopped with " + std::string(std::strerror(err)));
    return {};
  });
}

struct RefusalCase {
  const char* name;
  std::expected<Outcome, std::string> (*run)(const fs::path& dir);
  std::string error;
  std::set<std::string> names;
};

TEST(WorkspaceCacheFaultTest, RefusedWriteReportsTheSystemErrorAndKeepsTheRecord) {
  const RefusalCase cases[] = {
      {"read-only folder, unprivileged writer", read_only_folder_as_unprivileged_user,
       "Permission denied (os error 13)", {"workspace.json"}},
      {"read-only mount", read_only_mount, "Read-only file system (os error 30)", {"workspace.json"}},
      {"full disk", full_disk, "No space left on device (os error 28)", {"filler", "workspace.json"}},
  };
  std::vector<std::string> skipped;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir tmp{"qm-faults"};
    const fs::path dir = tmp.path() / "com.orrinworks.quillmark";
    fs::create_directory(dir);
    auto outcome = c.run(dir);
    if (!outcome) {
      skipped.push_back(std::string(c.name) + ": " + outcome.error());
      continue;
    }
    EXPECT_EQ(outcome->error, c.error);
    EXPECT_EQ(outcome->bytes, text_of(kOld));
    EXPECT_EQ(outcome->names, c.names);  // no temporary file left behind
  }
  if (!skipped.empty()) {
    std::string reasons;
    for (const auto& s : skipped) reasons += "\n  " + s;
    GTEST_SKIP() << "cases this machine cannot set up:" << reasons;
  }
}

// ---------------------------------------------------------------------------------------------
// Writers killed part way, and writers racing each other.

// Writes the two records by turns until killed; says so once the first write is done.
[[noreturn]] void write_by_turns(const fs::path& file, int ready_fd) {
  for (unsigned i = 0;; ++i) {
    if (!quillmark::write_workspace_cache(file, i % 2 == 0 ? kShort : kLong)) ::_exit(3);
    if (i == 0) {
      (void)::write(ready_fd, "r", 1);
      ::close(ready_fd);
    }
  }
}

// Names which whole record a text is, or nothing for anything else.
std::optional<std::string> which_record(const std::optional<WorkspaceCache>& read) {
  if (!read) return std::nullopt;
  if (*read == kOld) return "old";
  if (*read == kShort) return "short";
  if (*read == kLong) return "long";
  return std::nullopt;
}

TEST(WorkspaceCacheFaultTest, WriterKilledAtRandomMomentsLeavesAWholeRecord) {
  TempDir tmp{"qm-faults"};
  const fs::path file = tmp.path() / "com.orrinworks.quillmark" / "workspace.json";
  ASSERT_TRUE(quillmark::write_workspace_cache(file, kOld).has_value());
  const std::set<std::string> whole = {text_of(kOld), text_of(kShort), text_of(kLong)};

  const unsigned seed = std::random_device{}();
  SCOPED_TRACE("random seed " + std::to_string(seed));
  std::mt19937 random(seed);
  std::uniform_int_distribution<int> pause_us(0, 3000);

  for (int round = 0; round < 300; ++round) {
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    pid_t writer = ::fork();
    ASSERT_GE(writer, 0);
    if (writer == 0) {
      ::close(ready[0]);
      write_by_turns(file, ready[1]);
    }
    ::close(ready[1]);
    // Wait until the writer has written once, then kill it at a random moment of what follows.
    char byte = 0;
    while (::read(ready[0], &byte, 1) < 0 && errno == EINTR) {
    }
    ::close(ready[0]);
    std::this_thread::sleep_for(std::chrono::microseconds(pause_us(random)));
    ::kill(writer, SIGKILL);
    int status = 0;
    ::waitpid(writer, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the writer stopped by itself in round " << round << ", status " << status;

    const std::string bytes = slurp(file);
    ASSERT_TRUE(whole.contains(bytes)) << "round " << round << " left: " << bytes;
    ASSERT_TRUE(which_record(quillmark::read_workspace_cache(file)).has_value()) << "round " << round;
  }
}

// Child processes still running when a test ends early are stopped before its scratch folder
// goes, so that none of them writes into a folder that is being removed.
struct Writers {
  std::vector<pid_t> running;
  ~Writers() {
    for (pid_t pid : running) {
      if (pid <= 0) continue;
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    }
  }
};

TEST(WorkspaceCacheFaultTest, TwoWritersAndAReaderNeverSeeAMix) {
  TempDir tmp{"qm-faults"};
  const fs::path file = tmp.path() / "com.orrinworks.quillmark" / "workspace.json";
  constexpr int kWrites = 400;  // each writer's share; bounds the test

  Writers writers;
  for (const WorkspaceCache* record : {&kShort, &kLong}) {
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      for (int i = 0; i < kWrites; ++i) {
        if (auto written = quillmark::write_workspace_cache(file, *record); !written) {
          std::fprintf(stderr, "write %d failed: %s\n", i, written.error().c_str());
          ::_exit(1);
        }
      }
      ::_exit(0);
    }
    writers.running.push_back(pid);
  }

  // Read while either writer runs. Before the first write completes there is nothing; after it,
  // every read must give one of the two records whole.
  std::set<std::string> seen;
  int reads = 0;
  std::vector<int> statuses;
  while (statuses.size() < 2) {
    auto read = quillmark::read_workspace_cache(file);
    ++reads;
    auto which = which_record(read);
    if (which) {
      seen.insert(*which);
    } else {
      ASSERT_TRUE(seen.empty()) << "read " << reads << " found no whole record after "
                                << (seen.contains("short") ? "short" : "long") << ": " << slurp(file);
    }
    for (pid_t& pid : writers.running) {
      int status = 0;
      if (pid > 0 && ::waitpid(pid, &status, WNOHANG) == pid) {
        statuses.push_back(status);
        pid = -pid;
      }
    }
  }
  for (int status : statuses) {
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a writer failed, status " << status;
  }
  // The last write decides what stays: one of the two records, whole.
  EXPECT_TRUE(which_record(quillmark::read_workspace_cache(file)).has_value()) << slurp(file);
}

}  // namespace

#endif  // !_WIN32
