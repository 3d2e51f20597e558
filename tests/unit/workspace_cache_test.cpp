// The workspace cache file: its location, its exact text, and the reading rules.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

#include "temp_dir.hpp"
#include "toolkit/os.hpp"
#include "workspace_cache.hpp"

namespace {

namespace fs = std::filesystem;
using quillmark::WorkspaceCache;
using test_support::slurp;
using test_support::TempDir;
using test_support::write_text;

constexpr std::int64_t kMaxId = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kMinId = std::numeric_limits<std::int64_t>::min();

std::string show(const std::optional<WorkspaceCache>& c) {
  if (!c) return "nothing";
  auto field = [](const auto& v) -> std::string {
    if (!v) return "absent";
    if constexpr (std::is_same_v<std::decay_t<decltype(*v)>, std::string>) {
      return "\"" + *v + "\"";
    } else {
      return std::to_string(*v);
    }
  };
  return "{" + field(c->company_id) + ", " + field(c->display_name) + ", " + field(c->logo_url) +
         "}";
}

#if defined(_WIN32)
TEST(WorkspaceCachePathTest, IdentifierFolderInsideRoamingFolder) {
  auto roaming = toolkit::os::user_state_dir();
  ASSERT_TRUE(roaming.has_value());
  // A user profile's roaming application-data folder: <profile>\AppData\Roaming.
  EXPECT_EQ(roaming->filename(), "Roaming");
  EXPECT_EQ(roaming->parent_path().filename(), "AppData");
  auto path = quillmark::workspace_cache_path();
  ASSERT_TRUE(path.has_value());
  EXPECT_EQ(*path, *roaming / "com.orrinworks.quillmark" / "workspace.json");
}
#else
TEST(WorkspaceCachePathTest, IdentifierFolderInsideStateFolder) {
  const char* old = std::getenv("XDG_STATE_HOME");
  std::optional<std::string> saved = old ? std::optional<std::string>(old) : std::nullopt;
  ::setenv("XDG_STATE_HOME", "/state/root", 1);
  auto path = quillmark::workspace_cache_path();
  if (saved) {
    ::setenv("XDG_STATE_HOME", saved->c_str(), 1);
  } else {
    ::unsetenv("XDG_STATE_HOME");
  }
  ASSERT_TRUE(path.has_value());
  EXPECT_EQ(path->string(), "/state/root/com.orrinworks.quillmark/workspace.json");
}
#endif

struct WriterCase {
  const char* name;
  WorkspaceCache record;
  std::string bytes;
};

const std::vector<WriterCase>& writer_cases() {
  static const std::vector<WriterCase> cases = {
      {"negative id, quote and line break, no logo",
       {-1, "Say \"hi\"\nthere", std::nullopt},
       R"({"company_id":-1,"display_name":"Say \"hi\"\nthere","logo_url":null})"},
      {"plain record with logo; solidus written as it is",
       {42, "North Depot", "https://cdn.example/logos/42.png?s=1&t=2"},
       R"({"company_id":42,"display_name":"North Depot","logo_url":"https://cdn.example/logos/42.png?s=1&t=2"})"},
      {"short escapes and backslash",
       {0, std::string("\b\t\n\f\r\\"), std::string("a\\\\b")},
       R"({"company_id":0,"display_name":"\b\t\n\f\r\\","logo_url":"a\\\\b"})"},
      {"other control characters as lower-case \\u00xx; DEL and non-ASCII raw",
       {7, std::string("\x00\x01\x0b\x0e\x1a\x1f", 6), std::string("\x7f\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80")},
       "{\"company_id\":7,\"display_name\":\"\\u0000\\u0001\\u000b\\u000e\\u001a\\u001f\","
       "\"logo_url\":\"\x7f\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80\"}"},
      {"extreme ids and empty texts",
       {kMaxId, "", ""},
       R"({"company_id":9223372036854775807,"display_name":"","logo_url":""})"},
      {"smallest id",
       {kMinId, "x", std::nullopt},
       R"({"company_id":-9223372036854775808,"display_name":"x","logo_url":null})"},
      {"absent id and name are written as null",
       {std::nullopt, std::nullopt, std::nullopt},
       R"({"company_id":null,"display_name":null,"logo_url":null})"},
      {"characters a JSON library might escape stay raw",
       {5, "</script> & 'q' \xe2\x80\xa8", "<>&'"},
       "{\"company_id\":5,\"display_name\":\"</script> & 'q' \xe2\x80\xa8\",\"logo_url\":\"<>&'\"}"},
  };
  return cases;
}

TEST(WorkspaceCacheWriterTest, ProducesExactBytes) {
  for (const auto& c : writer_cases()) {
    SCOPED_TRACE(c.name);
    auto text = quillmark::format_workspace_cache(c.record);
    ASSERT_TRUE(text.has_value());
    EXPECT_EQ(*text, c.bytes);
  }
}

TEST(WorkspaceCacheWriterTest, FileHoldsExactBytesAndReadsBack) {
  TempDir tmp{"qm-cache"};
  fs::path file = tmp.path() / "com.orrinworks.quillmark" / "workspace.json";
  for (const auto& c : writer_cases()) {
    SCOPED_TRACE(c.name);
    auto written = quillmark::write_workspace_cache(file, c.record);
    ASSERT_TRUE(written.has_value()) << written.error();
    EXPECT_EQ(slurp(file), c.bytes);
    auto back = quillmark::read_workspace_cache(file);
    EXPECT_EQ(back, std::optional<WorkspaceCache>(c.record)) << show(back);
  }
}

TEST(WorkspaceCacheWriterTest, RefusesTextsThatCouldNotBeReadBack) {
  TempDir tmp{"qm-cache"};
  fs::path file = tmp.path() / "workspace.json";
  write_text(file, R"({"company_id":1,"display_name":"old","logo_url":null})");
  const WorkspaceCache bad[] = {
      {1, std::string("\xff"), std::nullopt},
      {1, "ok", std::string("\xed\xa0\x80")},  // an encoded surrogate
      {1, std::string("\xc0\xaf"), std::nullopt},  // overlong
  };
  for (const auto& record : bad) {
    SCOPED_TRACE(show(record));
    EXPECT_FALSE(quillmark::format_workspace_cache(record).has_value());
    EXPECT_FALSE(quillmark::write_workspace_cache(file, record).has_value());
    EXPECT_EQ(slurp(file), R"({"company_id":1,"display_name":"old","logo_url":null})");
  }
}

TEST(WorkspaceCacheWriterTest, CreatesMissingFoldersAndKeepsExistingOnes) {
  TempDir tmp{"qm-cache"};
  fs::path dir = tmp.path() / "state" / "com.orrinworks.quillmark";
  fs::path file = dir / "workspace.json";
  ASSERT_TRUE(quillmark::write_workspace_cache(file, {1, "One", std::nullopt}).has_value());
  EXPECT_TRUE(fs::is_directory(dir));

  write_text(dir / "other.txt", "left alone");
  ASSERT_TRUE(quillmark::write_workspace_cache(file, {2, "Two", "logo"}).has_value());
  EXPECT_EQ(slurp(file), R"({"company_id":2,"display_name":"Two","logo_url":"logo"})");
  EXPECT_EQ(slurp(dir / "other.txt"), "left alone");
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"other.txt", "workspace.json"}));
}

TEST(WorkspaceCacheWriterTest, ReportsTheSystemErrorAndKeepsTheOldFile) {
  TempDir tmp{"qm-cache"};
  write_text(tmp.path() / "blocker", "not a folder");
  fs::path under_file = tmp.path() / "blocker" / "workspace.json";
  auto blocked = quillmark::write_workspace_cache(under_file, {1, "x", std::nullopt});
  ASSERT_FALSE(blocked.has_value());
#if defined(_WIN32)
  EXPECT_EQ(blocked.error(), toolkit::os::OsError::from_win32(183).text());  // already exists
#else
  EXPECT_EQ(blocked.error(), "File exists (os error 17)");
#endif

  // The file's own name taken by a folder: the replacement fails, nothing else changes.
  fs::create_directories(tmp.path() / "taken" / "workspace.json");
  auto taken = quillmark::write_workspace_cache(tmp.path() / "taken" / "workspace.json",
                                                {1, "x", std::nullopt});
  ASSERT_FALSE(taken.has_value());
#if defined(_WIN32)
  EXPECT_EQ(taken.error(), toolkit::os::OsError::from_win32(5).text());  // access denied
#else
  EXPECT_EQ(taken.error(), "Is a directory (os error 21)");
#endif
  EXPECT_EQ(slurp(tmp.path() / "blocker"), "not a folder");
  EXPECT_TRUE(fs::is_empty(tmp.path() / "taken" / "workspace.json"));
  EXPECT_EQ(std::distance(fs::directory_iterator(tmp.path() / "taken"), fs::directory_iterator()), 1);
}

struct ReaderCase {
  const char* name;
  std::string text;
  std::optional<WorkspaceCache> expected;
};

std::string deep_nesting(int depth) {
  return std::string(static_cast<std::size_t>(depth), '[') +
         std::string(static_cast<std::size_t>(depth), ']');
}

TEST(WorkspaceCacheReaderTest, FollowsTheReadingRules) {
  const std::optional<WorkspaceCache> none;
  auto rec = [](std::optional<std::int64_t> id, std::optional<std::string> name = std::nullopt,
                std::optional<std::string> logo = std::nullopt) {
    return std::optional<WorkspaceCache>(WorkspaceCache{id, std::move(name), std::move(logo)});
  };
  const ReaderCase cases[] = {
      // Whole-file shape.
      {"empty file", "", none},
      {"only whitespace", " \t\r\n", none},
      {"null", "null", none},
      {"number", "42", none},
      {"string", R"("x")", none},
      {"boolean", "true", none},
      {"byte-order mark", "\xEF\xBB\xBF{\"company_id\":1}", none},
      {"byte-order mark before an array", "\xEF\xBB\xBF[1,null,null]", none},
      {"JSON whitespace around", " \t\r\n{\"company_id\":1} \t\r\n", rec(1)},
      {"form feed before", "\f{\"company_id\":1}", none},
      {"vertical tab after", "{\"company_id\":1}\v", none},
      {"no-break space after", "{\"company_id\":1}\xc2\xa0", none},
      {"NUL after", std::string("{\"company_id\":1}\0", 17), none},
      {"NUL then garbage after", std::string("{\"company_id\":1}\0garbage", 24), none},
      {"raw NUL in a string", std::string("{\"display_name\":\"a\0b\"}", 23), none},
      {"second value after", R"({"company_id":1}{})", none},
      {"garbage after", R"({"company_id":1}x)", none},
      {"comment before", R"(/* c */{"company_id":1})", none},
      {"comment after", "{\"company_id\":1}// c", none},
      {"truncated write", R"({"company_id":1,"displ)", none},
      {"unterminated object", R"({"company_id":1)", none},
      {"trailing comma", R"({"company_id":1,})", none},
      {"single quotes", R"({'company_id':1})", none},
      // Object form.
      {"empty object", "{}", rec(std::nullopt)},
      {"only an id", R"({"company_id":42})", rec(42)},
      {"id null", R"({"company_id":null,"display_name":"A"})", rec(std::nullopt, "A")},
      {"id missing", R"({"display_name":"A","logo_url":"L"})", rec(std::nullopt, "A", "L")},
      {"members in any order", R"({"logo_url":"L","display_name":"A","company_id":-3})",
       rec(-3, "A", "L")},
      {"texts null", R"({"company_id":1,"display_name":null,"logo_url":null})", rec(1)},
      {"extra members of every kind are skipped",
       R"({"x":{"company_id":"nested","a":[1,{"b":null}]},"company_id":5,"y":[[]],"z":1.5e300,)"
       R"("w":"s","v":true,"u":null,"t":-18446744073709551617})",
       rec(5)},
      {"deeply nested extra member", "{\"deep\":" + deep_nesting(5000) + ",\"company_id\":9}",
       rec(9)},
      {"repeated unknown key", R"({"x":1,"x":2,"company_id":3})", rec(3)},
      {"keys compared after unescaping", R"({"company\u005fid":7,"display\u005Fname":"n"})",
       rec(7, "n")},
      {"keys are case-sensitive", R"({"Company_id":7,"company_ID":8})", rec(std::nullopt)},
      {"key with trailing NUL is another key", R"({"company_id\u0000":7})", rec(std::nullopt)},
      {"repeated company_id", R"({"company_id":1,"company_id":1})", none},
      {"repeated company_id, first null", R"({"company_id":null,"company_id":1})", none},
      {"repeated display_name", R"({"display_name":"a","company_id":1,"display_name":"a"})", none},
      {"repeated logo_url", R"({"logo_url":null,"logo_url":null})", none},
      {"repeat spelled with an escape", R"({"company_id":1,"company\u005fid":1})", none},
      // Value rules.
      {"largest id", R"({"company_id":9223372036854775807})", rec(kMaxId)},
      {"smallest id", R"({"company_id":-9223372036854775808})", rec(kMinId)},
      {"minus zero", R"({"company_id":-0})", rec(0)},
      {"id just above range", R"({"company_id":9223372036854775808})", none},
      {"id just below range", R"({"company_id":-9223372036854775809})", none},
      {"id beyond 64 bits", R"({"company_id":18446744073709551616})", none},
      {"id with fraction", R"({"company_id":12.0})", none},
      {"id with exponent", R"({"company_id":1e3})", none},
      {"id with upper-case exponent", R"({"company_id":1E0})", none},
      {"id with leading zero", R"({"company_id":012})", none},
      {"id with plus sign", R"({"company_id":+1})", none},
      {"id as string", R"({"company_id":"12"})", none},
      {"id as boolean", R"({"company_id":false})", none},
      {"id as object", R"({"company_id":{}})", none},
      {"id as array", R"({"company_id":[1]})", none},
      {"display name a number although the id is fine", R"({"company_id":1,"display_name":2})",
       none},
      {"display name a boolean", R"({"company_id":1,"display_name":true})", none},
      {"logo an object", R"({"company_id":1,"logo_url":{}})", none},
      {"logo an array", R"({"company_id":1,"logo_url":["x"]})", none},
      {"string escapes", R"({"display_name":"q\"b\\s\/u\u00e9\ud83d\ude00\b\f\n\r\t"})",
       rec(std::nullopt, "q\"b\\s/u\xc3\xa9\xf0\x9f\x98\x80\b\f\n\r\t")},
      {"raw non-ASCII and DEL", "{\"display_name\":\"\xe2\x82\xac\x7f\"}",
       rec(std::nullopt, "\xe2\x82\xac\x7f")},
      // far beyond what the client writes (500 bytes), within the reader's file size cap
      {"texts have no length limit of their own", "{\"display_name\":\"" + std::string(60000, 'n') + "\"}",
       rec(std::nullopt, std::string(60000, 'n'))},
      {"raw control character in a string", "{\"display_name\":\"a\tb\"}", none},
      {"invalid escape", R"({"display_name":"\x41"})", none},
      {"lone surrogate escape", R"({"display_name":"\ud800"})", none},
      // Encoding of the whole file.
      {"invalid UTF-8 in a text", "{\"company_id\":1,\"display_name\":\"\xff\"}", none},
      {"overlong UTF-8 in a skipped member", "{\"x\":\"\xc0\xaf\",\"company_id\":1}", none},
      {"encoded surrogate in a skipped key", "{\"\xed\xa0\x80\":1,\"company_id\":1}", none},
      {"truncated UTF-8 sequence", "{\"display_name\":\"\xe2\x82\"}", none},
      // Array form.
      {"array of three", R"([5,"Name","Logo"])", rec(5, "Name", "Logo")},
      {"array with nulls", "[5,null,null]", rec(5)},
      {"array of nulls", "[null,null,null]", rec(std::nullopt)},
      {"array with whitespace", " [ 5 , \"n\" , null ] ", rec(5, "n")},
      {"array of two", R"([5,"Name"])", none},
      {"array of four", R"([5,"Name",null,null])", none},
      {"empty array", "[]", none},
      {"array with a float id", R"([5.0,"Name",null])", none},
      {"array with a number as name", "[5,6,null]", none},
      {"array with a nested array", R"([5,"Name",[]])", none},
      {"array with a nested object first", R"([{"company_id":5},"Name",null])", none},
  };
  TempDir tmp{"qm-cache"};
  fs::path file = tmp.path() / "workspace.json";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    write_text(file, c.text);
    auto got = quillmark::read_workspace_cache(file);
    EXPECT_EQ(got, c.expected) << "got " << show(got) << ", want " << show(c.expected);
    EXPECT_EQ(quillmark::parse_workspace_cache(c.text), c.expected);
    EXPECT_EQ(slurp(file), c.text);  // reading never changes the file
  }
}

TEST(WorkspaceCacheReaderTest, MissingOrUnopenableFileReadsAsNothing) {
  TempDir tmp{"qm-cache"};
  EXPECT_FALSE(quillmark::read_workspace_cache(tmp.path() / "workspace.json").has_value());
  EXPECT_FALSE(quillmark::read_workspace_cache(tmp.path()).has_value());  // a folder
  EXPECT_FALSE(quillmark::read_workspace_cache(tmp.path() / "no" / "workspace.json").has_value());
}

// The reader does not trust what it finds at the path: a link (to a record that reads well
// elsewhere), a FIFO (which would hold an ordinary read until some writer came), and a file
// larger than any record of ours (here a good record padded with white space) all read as
// nothing; a good record at the cap still reads.
TEST(WorkspaceCacheReaderTest, LinksSpecialFilesAndOversizedFilesReadAsNothing) {
  TempDir tmp{"qm-cache"};
  const std::string record = R"({"company_id":7,"display_name":"Seven","logo_url":null})";
  write_text(tmp.path() / "elsewhere.json", record);
  const WorkspaceCache seven{7, "Seven", std::nullopt};
  ASSERT_EQ(quillmark::read_workspace_cache(tmp.path() / "elsewhere.json"), seven);

  const std::size_t cap = quillmark::kMaxWorkspaceFileBytes;
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> make;
    std::optional<WorkspaceCache> expected;
  };
  std::vector<Case> cases = {
#if !defined(_WIN32)
      // (Wine reports links it does not make, and Windows has no FIFOs in the file system.)
      {"a symbolic link to a good record",
       [&](const fs::path& f) { fs::create_symlink(tmp.path() / "elsewhere.json", f); }, std::nullopt},
      {"a FIFO", [](const fs::path& f) { ASSERT_EQ(::mkfifo(f.c_str(), 0600), 0); }, std::nullopt},
#endif
      {"a good record padded to one byte over the cap",
       [&](const fs::path& f) { write_text(f, record + std::string(cap - record.size() + 1, ' ')); }, std::nullopt},
      {"a good record padded to the cap",
       [&](const fs::path& f) { write_text(f, record + std::string(cap - record.size(), ' ')); }, seven},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path file = tmp.path() / "workspace.json";
    std::error_code ec;
    fs::remove(file, ec);
    c.make(file);
    EXPECT_EQ(quillmark::read_workspace_cache(file), c.expected);
  }
}

}  // namespace
