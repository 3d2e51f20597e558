/*
 * Tests the download path. The name helpers clean a suggested name, number it and choose the
 * download folder. stage_download makes a private folder inside the download folder, the engine
 * writes there, and then place_download or discard_download ends the staging. Outside Windows,
 * files, links, folders and FIFOs are planted under the target name to check that placing never
 * follows or replaces them. DownloadGuard is checked for per-document verdicts and for its count
 * of downloads made without a gesture, which new_document resets, and the last test covers the
 * download bar's size, status and progress texts.
 */
#include "platform/downloads.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#ifndef _WIN32
#include <sys/stat.h>  // mkfifo
#endif

#include "temp_dir.hpp"

namespace {

using toolkit::DownloadFailure;
using toolkit::DownloadGuard;
using toolkit::DownloadRequest;
using toolkit::DownloadState;
using toolkit::DownloadVerdict;
using toolkit::NavigationScope;
using toolkit::Url;

// One suggested name and the exact result expected from safe_download_name.
struct NameCase {
  std::string_view suggested;
  std::string_view safe;
};

class SafeDownloadName : public testing::TestWithParam<NameCase> {};

TEST_P(SafeDownloadName, KeepsOnlyAPlainFileName) {
  EXPECT_EQ(toolkit::safe_download_name(GetParam().suggested), GetParam().safe);
}

// In "../../.bashrc" the path parts and the leading dot go, leaving "bashrc". Names left with
// nothing, such as "...", " . " or "dir/", become "download". Control bytes are dropped, so in
// "\x1b[31m" only the escape byte goes and "[31m" stays. The characters ? < > : | * become "_",
// trailing dots and spaces are trimmed, and the UTF-8 bytes of é pass unchanged.
INSTANTIATE_TEST_SUITE_P(
    Cases, SafeDownloadName,
    testing::Values(NameCase{"export.csv", "export.csv"}, NameCase{"Report 2024 (final).pdf", "Report 2024 (final).pdf"},
                    NameCase{"../../.bashrc", "bashrc"}, NameCase{"/etc/passwd", "passwd"},
                    NameCase{"..\\..\\boot.ini", "boot.ini"}, NameCase{".hidden", "hidden"},
                    NameCase{"...", "download"}, NameCase{"", "download"}, NameCase{" . ", "download"},
                    NameCase{"dir/", "download"}, NameCase{"a\nb\tc\x7f.txt", "abc.txt"},
                    NameCase{"in\x1b[31mred.txt", "in[31mred.txt"}, NameCase{"what?.txt", "what_.txt"},
                    NameCase{"a<b>c:d|e*.txt", "a_b_c_d_e_.txt"}, NameCase{"trailing. ", "trailing"},
                    NameCase{"r\xc3\xa9sum\xc3\xa9.pdf", "r\xc3\xa9sum\xc3\xa9.pdf"}));

TEST(SafeDownloadNameLength, LongNamesAreCutAtACharacterBoundaryKeepingTheExtension) {
  std::string long_ascii(300, 'a');
  const std::string cut = toolkit::safe_download_name(long_ascii + ".csv");
  // With 300 'a's plus ".csv", the result is exactly the limit and still ends in ".csv", so the
  // cut falls inside the stem.
  EXPECT_EQ(cut.size(), toolkit::kMaxDownloadNameBytes);
  EXPECT_TRUE(cut.ends_with("aaa.csv"));

  std::string accents;
  for (int i = 0; i < 150; ++i) accents += "\xc3\xa9";  // 300 bytes of two-byte characters
  const std::string cut_accents = toolkit::safe_download_name(accents + ".txt");
  EXPECT_LE(cut_accents.size(), toolkit::kMaxDownloadNameBytes);
  EXPECT_TRUE(cut_accents.ends_with(".txt"));
  // Every character whole: the part before the extension is an even number of bytes, each
  // pair the same character.
  const std::string stem = cut_accents.substr(0, cut_accents.size() - 4);
  ASSERT_EQ(stem.size() % 2, 0u);
  for (std::size_t i = 0; i < stem.size(); i += 2) EXPECT_EQ(stem.substr(i, 2), "\xc3\xa9");

  // An "extension" too long to be one is cut as part of the name.
  const std::string odd = toolkit::safe_download_name("x." + std::string(300, 'y'));
  EXPECT_EQ(odd.size(), toolkit::kMaxDownloadNameBytes);
  // The leading "x." survives, which shows that the 300-byte tail was cut from its end like any
  // name rather than kept as an extension.
  EXPECT_TRUE(odd.starts_with("x.yyy"));
}

TEST(NumberedDownloadName, PutsTheNumberBeforeTheExtension) {
  struct Case {
    std::string_view name;
    unsigned n;
    std::string_view numbered;
  };
  // A number of 0 adds nothing. The number goes before the last dot only, so "archive.tar.gz"
  // becomes "archive.tar (2).gz". A name whose only dot is its first character, like ".profile",
  // is numbered at its end.
  for (const Case& c : {Case{"report.csv", 0, "report.csv"}, Case{"report.csv", 1, "report (1).csv"},
                        Case{"report.csv", 12, "report (12).csv"}, Case{"archive.tar.gz", 2, "archive.tar (2).gz"},
                        Case{"README", 3, "README (3)"}, Case{".profile", 1, ".profile (1)"}}) {
    EXPECT_EQ(toolkit::numbered_download_name(c.name, c.n), c.numbered) << c.name << " " << c.n;
  }
}

TEST(DownloadFolder, TheDesktopsFolderElseDownloadsInTheHomeFolderNeverTheHomeFolderItself) {
  // The first argument is the desktop's folder and the second the home folder. An absent or empty
  // folder, or one that is the home folder itself even when written with a trailing "/" or "/./",
  // falls back to "Downloads" under home.
  EXPECT_EQ(toolkit::download_folder("/home/u/Téléchargements", "/home/u"), "/home/u/Téléchargements");
  EXPECT_EQ(toolkit::download_folder(std::nullopt, "/home/u"), "/home/u/Downloads");
  EXPECT_EQ(toolkit::download_folder("", "/home/u"), "/home/u/Downloads");
  EXPECT_EQ(toolkit::download_folder("/home/u", "/home/u"), "/home/u/Downloads");
  EXPECT_EQ(toolkit::download_folder("/home/u/", "/home/u"), "/home/u/Downloads");
  EXPECT_EQ(toolkit::download_folder("/home/u/./", "/home/u/"), "/home/u/Downloads");
}

std::string read_all(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_file(const std::filesystem::path& path, std::string_view text) {
  // The temporary stream is closed at the end of the statement, so the file is complete before the
  // next line reads or moves it.
  std::ofstream(path, std::ios::binary) << text;
}

// Every name in `folder`, hidden ones included.
std::set<std::string> names_in(const std::filesystem::path& folder) {
  std::set<std::string> names;
  // directory_iterator skips "." and "..", so an empty set means the folder holds nothing at all,
  // the staging folder included.
  for (const auto& entry : std::filesystem::directory_iterator(folder)) names.insert(entry.path().filename().string());
  return names;
}

// A download as the engine leaves it at the end: the file it was given, and its own files.
void engine_writes(const toolkit::StagedDownload& staged, std::string_view content) {
  write_file(staged.file(), content);
  // This second file beside the download lets tests check that placing removes everything in the
  // staging folder, not only the downloaded file.
  write_file(staged.file().string() + ".wkdownload~", "the engine's backup");
}

TEST(StageDownload, AFolderOfItsOwnMadeNewInsideTheDownloadFolder) {
  test_support::TempDir temp("qm-downloads");
  const auto folder = temp.path() / "not" / "there";
  // The folder does not exist yet; stage_download has to create it along with the staging folder
  // inside it.
  auto first = toolkit::stage_download(folder, "export.csv");
  ASSERT_TRUE(first) << first.error();
  auto second = toolkit::stage_download(folder, "export.csv");
  ASSERT_TRUE(second) << second.error();
  EXPECT_EQ(first->folder, folder);
  EXPECT_EQ(first->staging.parent_path(), folder);
  EXPECT_TRUE(first->staging.filename().string().starts_with(toolkit::kStagingPrefix));
  EXPECT_NE(first->staging, second->staging) << "one folder a download";
  EXPECT_TRUE(std::filesystem::is_directory(first->staging));
  EXPECT_TRUE(std::filesystem::is_empty(first->staging));
  EXPECT_EQ(first->file(), first->staging / "export.csv");
#ifndef _WIN32
  // Nobody else may put anything in it.
  EXPECT_EQ(std::filesystem::status(first->staging).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_all);
#endif

  // The name is cleaned before it is used: nothing lands outside the private folder.
  auto escaped = toolkit::stage_download(folder, "../../escape.txt");
  ASSERT_TRUE(escaped) << escaped.error();
  EXPECT_EQ(escaped->file(), escaped->staging / "escape.txt");

  // A folder that cannot be made (a file is in the way).
  write_file(temp.path() / "file", "x");
  // A regular file used as a parent makes folder creation fail, and the error text has to name
  // that step.
  auto blocked = toolkit::stage_download(temp.path() / "file" / "sub", "a.txt");
  ASSERT_FALSE(blocked);
  EXPECT_NE(blocked.error().find("cannot create the folder"), std::string::npos) << blocked.error();
}

TEST(PlaceDownload, TheFinishedFileTakesTheFirstFreeNameAndTheFolderGoes) {
  test_support::TempDir temp("qm-downloads");
  const auto folder = temp.path();
  // The user's two files take the first two names, so the download has to land at "export (2).csv"
  // without touching either one.
  write_file(folder / "export.csv", "the user's own file");
  write_file(folder / "export (1).csv", "another of the user's files");
  auto staged = toolkit::stage_download(folder, "export.csv");
  ASSERT_TRUE(staged) << staged.error();
  // likely_download_path predicts the final name before the engine writes anything; here it
  // matches what place_download picks because nothing in the folder changes in between.
  EXPECT_EQ(toolkit::likely_download_path(*staged), folder / "export (2).csv");
  engine_writes(*staged, "downloaded");
  auto placed = toolkit::place_download(*staged);
  ASSERT_TRUE(placed) << placed.error();
  EXPECT_EQ(*placed, folder / "export (2).csv");
  EXPECT_EQ(read_all(*placed), "downloaded");
  EXPECT_EQ(read_all(folder / "export.csv"), "the user's own file");
  EXPECT_EQ(read_all(folder / "export (1).csv"), "another of the user's files");
  EXPECT_EQ(names_in(folder), (std::set<std::string>{"export.csv", "export (1).csv", "export (2).csv"}))
      << "the private folder and the engine's files are gone";
}

TEST(PlaceDownload, AFailedMoveLeavesNothingAndReportsWhere) {
  test_support::TempDir temp("qm-downloads");
  auto staged = toolkit::stage_download(temp.path(), "a.txt");
  ASSERT_TRUE(staged) << staged.error();
  engine_writes(*staged, "downloaded");
  std::vector<std::filesystem::path> tried;
  // The injected mover decides each outcome. The first name answers file_exists, so the next
  // numbered name is tried; the second answers permission_denied, which ends the search.
  auto denied = toolkit::place_download(
      *staged, [&](const std::filesystem::path& from, const std::filesystem::path& to) -> std::expected<void, std::error_code> {
        EXPECT_EQ(from, staged->file());
        tried.push_back(to);
        if (tried.size() == 1) return std::unexpected(std::make_error_code(std::errc::file_exists));
        return std::unexpected(std::make_error_code(std::errc::permission_denied));
      });
  ASSERT_FALSE(denied);
  // The error names the file it was trying when it failed, not the first name it tried.
  EXPECT_NE(denied.error().find("a (1).txt"), std::string::npos) << denied.error();
  // Exactly two attempts are made: an error other than file_exists stops the numbering.
  EXPECT_EQ(tried, (std::vector<std::filesystem::path>{temp.path() / "a.txt", temp.path() / "a (1).txt"}));
  EXPECT_TRUE(names_in(temp.path()).empty()) << "the private folder went with the failure";
}

TEST(DiscardDownload, RemovesThePrivateFolderAndAllInIt) {
  test_support::TempDir temp("qm-downloads");
  auto staged = toolkit::stage_download(temp.path() / "Downloads", "big.bin");
  ASSERT_TRUE(staged) << staged.error();
  // A partial file the engine could leave mid-download; it must go with the staging folder.
  write_file(staged->file().string() + ".wkdownload", "partial");
  toolkit::discard_download(*staged);
  EXPECT_TRUE(names_in(temp.path() / "Downloads").empty());
  toolkit::discard_download(toolkit::StagedDownload{});  // nothing staged: nothing removed
  // The download folder itself survives both calls; only staging folders are removed.
  EXPECT_TRUE(std::filesystem::exists(temp.path() / "Downloads"));
}

#ifndef _WIN32
// What may be planted under a name in the download folder, and how to tell it is unchanged.
struct Planted {
  std::string_view what;
  // plant puts something under the name `at`, using `outside` for any link target; still_there
  // then checks that neither the thing nor its target changed.
  std::function<void(const std::filesystem::path& at, const std::filesystem::path& outside)> plant;
  std::function<void(const std::filesystem::path& at, const std::filesystem::path& outside)> still_there;
};

std::vector<Planted> planted_things() {
  namespace fs = std::filesystem;
  return {
      {"a file of the user's", [](const fs::path& at, const fs::path&) { write_file(at, "mine"); },
       [](const fs::path& at, const fs::path&) { EXPECT_EQ(read_all(at), "mine"); }},
      {"a link to a file elsewhere",
       [](const fs::path& at, const fs::path& outside) {
         write_file(outside / "victim", "precious");
         fs::create_symlink(outside / "victim", at);
       },
       [](const fs::path& at, const fs::path& outside) {
         // read_symlink shows the link still points at the same target, and the victim's content
         // shows nothing was written through the link.
         EXPECT_EQ(fs::read_symlink(at), outside / "victim");
         EXPECT_EQ(read_all(outside / "victim"), "precious");
       }},
      {"a dangling link",
       [](const fs::path& at, const fs::path& outside) { fs::create_symlink(outside / "autostart.desktop", at); },
       [](const fs::path& at, const fs::path& outside) {
         EXPECT_TRUE(fs::is_symlink(at));
         // A file created through the dangling link would make its target exist; symlink_status
         // counts even a bare link as existing.
         EXPECT_FALSE(fs::exists(fs::symlink_status(outside / "autostart.desktop")));
       }},
      {"a link to a folder elsewhere",
       [](const fs::path& at, const fs::path& outside) {
         fs::create_directory(outside / "elsewhere");
         fs::create_directory_symlink(outside / "elsewhere", at);
       },
       [](const fs::path& at, const fs::path& outside) {
         EXPECT_TRUE(fs::is_symlink(at));
         // The linked folder stays empty, so nothing was written into it through the link.
         EXPECT_TRUE(fs::is_empty(outside / "elsewhere"));
       }},
      {"a folder", [](const fs::path& at, const fs::path&) { fs::create_directory(at); },
       [](const fs::path& at, const fs::path&) {
         // symlink_status is used rather than status, so a link left in place of the folder would
         // not pass as a folder.
         EXPECT_TRUE(fs::is_directory(fs::symlink_status(at)));
         EXPECT_TRUE(fs::is_empty(at));
       }},
      {"a FIFO", [](const fs::path& at, const fs::path&) { ASSERT_EQ(::mkfifo(at.c_str(), 0600), 0); },
       [](const fs::path& at, const fs::path&) { EXPECT_TRUE(fs::is_fifo(fs::symlink_status(at))); }},
  };
}

TEST(PlaceDownload, NothingPlantedUnderTheNameIsFollowedOrReplaced) {
  for (const Planted& planted : planted_things()) {
    SCOPED_TRACE(std::string(planted.what));
    // A fresh TempDir for each kind, so nothing from an earlier kind is left to occupy a name.
    test_support::TempDir temp("qm-downloads");
    const auto folder = temp.path() / "Downloads";
    const auto outside = temp.path() / "home";
    std::filesystem::create_directories(folder);
    std::filesystem::create_directories(outside);
    planted.plant(folder / "report.csv", outside);
    auto staged = toolkit::stage_download(folder, "report.csv");
    ASSERT_TRUE(staged) << staged.error();
    // The planted entry takes "report.csv" whatever its kind, so both the prediction and the
    // placement move on to "report (1).csv".
    EXPECT_EQ(toolkit::likely_download_path(*staged), folder / "report (1).csv");
    engine_writes(*staged, "downloaded");
    auto placed = toolkit::place_download(*staged);
    ASSERT_TRUE(placed) << placed.error();
    EXPECT_EQ(*placed, folder / "report (1).csv");
    EXPECT_EQ(read_all(*placed), "downloaded");
    planted.still_there(folder / "report.csv", outside);
    // Exactly these two names remain: no staging folder and no engine file is left behind.
    EXPECT_EQ(names_in(folder), (std::set<std::string>{"report.csv", "report (1).csv"}));
  }
}

TEST(MoveWithoutReplacing, RefusesEveryNameThatHoldsSomethingAndChangesNothing) {
  for (const Planted& planted : planted_things()) {
    SCOPED_TRACE(std::string(planted.what));
    test_support::TempDir temp("qm-downloads");
    write_file(temp.path() / "from", "moving");
    planted.plant(temp.path() / "to", temp.path());
    // Every planted kind counts as taken, even a dangling link or a FIFO, so the move fails with
    // file_exists and leaves the source in place.
    auto moved = toolkit::move_without_replacing(temp.path() / "from", temp.path() / "to");
    ASSERT_FALSE(moved);
    EXPECT_EQ(moved.error(), std::errc::file_exists) << moved.error().message();
    EXPECT_EQ(read_all(temp.path() / "from"), "moving");
    planted.still_there(temp.path() / "to", temp.path());
  }
  test_support::TempDir temp("qm-downloads");
  write_file(temp.path() / "from", "moving");
  // With a free destination the move succeeds, and afterwards "from" is gone.
  ASSERT_TRUE(toolkit::move_without_replacing(temp.path() / "from", temp.path() / "to"));
  EXPECT_EQ(names_in(temp.path()), std::set<std::string>{"to"});
  EXPECT_EQ(read_all(temp.path() / "to"), "moving");
}
#endif

// Only https on svc.test is in scope. In the cases below the port makes no difference, but the
// scheme and the exact host do.
NavigationScope service_scope() { return NavigationScope{{{"https", "svc.test"}}}; }

Url url(std::string_view text) {
  auto parsed = Url::parse(text);
  // Records a test failure that names the text when it does not parse.
  EXPECT_TRUE(parsed) << text;
  return *parsed;
}

// The three flags fill DownloadRequest in this order after the address.
struct GuardCase {
  std::string_view what;
  std::string_view address;
  bool from_scope_document;
  bool gesture;
  bool sandboxed;
  DownloadVerdict verdict;
};

class DownloadRules : public testing::TestWithParam<GuardCase> {};

TEST_P(DownloadRules, FirstDownloadOfADocument) {
  const GuardCase& c = GetParam();
  // A fresh guard for each case, so every decision is the first of its document.
  DownloadGuard guard(service_scope());
  EXPECT_EQ(guard.decide(DownloadRequest{url(c.address), c.from_scope_document, c.gesture, c.sandboxed}), c.verdict)
      << c.what;
}

constexpr auto P = DownloadVerdict::Proceed;
constexpr auto R = DownloadVerdict::Refuse;

// In these cases a sandboxed frame is refused even with a gesture or a service blob. A gesture
// admits another site, a data address or a frame of unknown origin. Without a gesture, only the
// service's own https or blob addresses from a scope document proceed.
INSTANTIATE_TEST_SUITE_P(
    Cases, DownloadRules,
    testing::Values(
        GuardCase{"service attachment", "https://svc.test/files/a.pdf", true, false, false, P},
        GuardCase{"service blob export", "blob:https://svc.test/5d1c", true, false, false, P},
        GuardCase{"service attachment on another port", "https://svc.test:8443/a", true, false, false, P},
        GuardCase{"frame of unknown origin, no gesture", "https://svc.test/files/a.pdf", false, false, false, R},
        GuardCase{"frame of unknown origin, gesture", "https://svc.test/files/a.pdf", false, true, false, P},
        GuardCase{"other site, no gesture", "https://other.test/a.exe", true, false, false, R},
        GuardCase{"other site, gesture", "https://other.test/a.exe", true, true, false, P},
        GuardCase{"other site's blob, no gesture", "blob:https://other.test/77", true, false, false, R},
        GuardCase{"data address, no gesture", "data:text/csv,a,b", true, false, false, R},
        GuardCase{"data address, gesture", "data:text/csv,a,b", false, true, false, P},
        GuardCase{"plain http service host, no gesture", "http://svc.test/a", true, false, false, R},
        GuardCase{"subdomain, no gesture", "https://x.svc.test/a", true, false, false, R},
        GuardCase{"sandboxed frame, gesture", "https://svc.test/a", true, true, true, R},
        GuardCase{"sandboxed frame, service blob", "blob:https://svc.test/1", true, false, true, R}));

TEST(DownloadGuardCount, OneDownloadWithoutAGestureThenTheUserDecidesOncePerDocument) {
  DownloadGuard guard(service_scope());
  const DownloadRequest quiet{url("https://svc.test/a.csv"), true, false, false};
  const DownloadRequest clicked{url("https://svc.test/b.csv"), true, true, false};
  // The first quiet download proceeds. The clicked one in between does not use up the allowance,
  // so the second quiet one asks, and later ones keep asking until allow_several is called.
  EXPECT_EQ(guard.decide(quiet), P);
  EXPECT_FALSE(guard.asked_user());
  EXPECT_EQ(guard.decide(clicked), P) << "a gesture's download is not counted";
  EXPECT_EQ(guard.decide(quiet), DownloadVerdict::AskUser);
  EXPECT_TRUE(guard.asked_user());
  EXPECT_EQ(guard.decide(quiet), DownloadVerdict::AskUser);

  // allow_several clears asked_user and lets further quiet downloads from the scope proceed, while
  // the scope and frame rules still apply.
  guard.allow_several();
  EXPECT_FALSE(guard.asked_user());
  EXPECT_EQ(guard.decide(quiet), P);
  EXPECT_EQ(guard.decide(quiet), P);
  // Allowing several does not let other sites or unknown frames in.
  EXPECT_EQ(guard.decide(DownloadRequest{url("https://other.test/x"), true, false, false}), R);
  EXPECT_EQ(guard.decide(DownloadRequest{url("https://svc.test/x"), false, false, false}), R);

  // A new document starts again: one without asking, and the permission is gone.
  guard.new_document();
  EXPECT_EQ(guard.decide(quiet), P);
  EXPECT_EQ(guard.decide(quiet), DownloadVerdict::AskUser);
}

TEST(DownloadGuardLinks, BlobAndDataLinksMayStartOnlyWhereADownloadCouldProceed) {
  DownloadGuard guard(service_scope());
  struct Case {
    std::string_view address;
    bool gesture;
    bool may;
  };
  // A blob of the service may start without a gesture, while another site's blob or a data address
  // needs one. An https address or about:blank gives false here even with a gesture.
  for (const Case& c : {Case{"blob:https://svc.test/1", false, true}, Case{"blob:https://other.test/1", false, false},
                        Case{"blob:https://other.test/1", true, true}, Case{"data:text/csv,a", false, false},
                        Case{"data:text/csv,a", true, true}, Case{"https://svc.test/a", true, false},
                        Case{"about:blank", true, false}}) {
    EXPECT_EQ(guard.may_start_from_link(url(c.address), c.gesture), c.may) << c.address << " " << c.gesture;
  }
}

TEST(DownloadBarTexts, SizesAndStatusLines) {
  struct SizeCase {
    std::uint64_t bytes;
    std::string_view text;
  };
  // Units step by 1000 with one decimal. 1536 gives "1.5 kB" and 999'949 gives "999.9 kB". 999'999
  // would round to "1000.0 kB" and is shown as "1.0 MB", so rounding happens before the unit is
  // chosen.
  for (const SizeCase& c : {SizeCase{0, "0 bytes"}, SizeCase{1, "1 byte"}, SizeCase{999, "999 bytes"},
                            SizeCase{1000, "1.0 kB"}, SizeCase{1536, "1.5 kB"}, SizeCase{999'949, "999.9 kB"},
                            SizeCase{999'999, "1.0 MB"}, SizeCase{12'345'678, "12.3 MB"},
                            SizeCase{2'000'000'000, "2.0 GB"}}) {
    EXPECT_EQ(toolkit::format_download_size(c.bytes), c.text) << c.bytes;
  }
  EXPECT_EQ(toolkit::download_status_text(DownloadState::Running, 1'200'000, 3'400'000), "1.2 MB of 3.4 MB");
  // With a total that is absent or zero, only the amount so far is shown; Done shows just the
  // size.
  EXPECT_EQ(toolkit::download_status_text(DownloadState::Running, 1'200'000, std::nullopt), "1.2 MB");
  EXPECT_EQ(toolkit::download_status_text(DownloadState::Running, 10, 0), "10 bytes");
  EXPECT_EQ(toolkit::download_status_text(DownloadState::Done, 3'400'000, 3'400'000), "3.4 MB");
  EXPECT_EQ(toolkit::download_status_text(DownloadState::Cancelled, 5, 10), "Cancelled");
  EXPECT_EQ(toolkit::download_status_text(DownloadState::Failed, 5, 10, DownloadFailure::Network),
            "Failed: the connection was lost");
  EXPECT_EQ(toolkit::download_status_text(DownloadState::Failed, 5, 10, DownloadFailure::Destination),
            "Failed: the file could not be written");
  // The failure reason is optional; without one the text is the bare "Failed".
  EXPECT_EQ(toolkit::download_status_text(DownloadState::Failed, 5, 10), "Failed");

  // There is no fraction unless the total is known and above zero. More bytes than the total, such
  // as 150 of 100, is capped at 1.0.
  EXPECT_EQ(toolkit::download_fraction(5, std::nullopt), std::nullopt);
  EXPECT_EQ(toolkit::download_fraction(5, 0), std::nullopt);
  EXPECT_DOUBLE_EQ(*toolkit::download_fraction(25, 100), 0.25);
  EXPECT_DOUBLE_EQ(*toolkit::download_fraction(150, 100), 1.0);
}

}  // namespace
