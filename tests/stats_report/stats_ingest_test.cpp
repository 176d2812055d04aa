// norr-stats on the site's logs: every request counted once, across runs, rotation and
// compression, and a report of them.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <zlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "journey_queries.h"
#include "month_generator.h"
#include "site_client.h"
#include "tools/stats/report_labels.h"
#include "tools/stats/report_model.h"

namespace fs = std::filesystem;

namespace norr::stats {
namespace {

// Midnight UTC falls exactly on a multiple of 86400000 ms (day 20423 since 1970), so the per-day
// checks group the generated month by whole calendar days.
const int64_t kMonthStartMs = 1764547200000;  // 2025-12-01 00:00 UTC

class StatsIngest : public ::testing::Test {
 protected:
  // The folder name joins the test's name and the process id, so tests running at the same time
  // don't share a database. It is emptied first because a failed test leaves its folder behind and
  // a later process may get the same id.
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    m_dir = fs::temp_directory_path() /
            ("norr-stats-" + std::string(info->name()) + "-" + std::to_string(::getpid()));
    fs::remove_all(m_dir);
    fs::create_directories(m_dir);
  }
  // After a failure the logs, the database and the report stay on disk for inspection.
  void TearDown() override {
    if (!HasFailure()) fs::remove_all(m_dir);
  }

  std::string Path(const std::string& name) const { return (m_dir / name).string(); }

  // Runs norr-stats on the test's database; its output is kept for the failure message.
  int Run(const std::vector<std::string>& logs, const std::string& extra = "") {
    // File names are relative to the test's folder and quoted here. The extra text goes to the
    // shell as it is, so the caller quotes any paths in it.
    std::string command =
        std::string("'") + NORR_STATS_BINARY + "' --db '" + Path("stats.db") + "'";
    for (const std::string& log : logs) command += " --log '" + Path(log) + "'";
    // The second redirection sends error messages to the same file, which is how a test can look
    // for them in m_output.
    command += " " + extra + " > '" + Path("out.txt") + "' 2>&1";
    const int status = std::system(command.c_str());
    std::ifstream in(Path("out.txt"));
    std::stringstream text;
    text << in.rdbuf();
    m_output = text.str();
    // An ordinary exit gives the exit code, anything else -1, so a check for 0 or 1 can't pass by
    // accident.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  // Writes the half-open range [from, to); the lines bring their own newlines. By default the file
  // is replaced. With std::ios::app the earlier bytes stay as they are and the log grows as a live
  // one does.
  void Write(const std::string& name, const std::vector<std::string>& lines, size_t from, size_t to,
             std::ios::openmode mode = std::ios::trunc) {
    std::ofstream out(Path(name), std::ios::binary | mode);
    for (size_t i = from; i < to; ++i) out << lines[i];
  }

  // Replaces the plain log with a compressed one, as logrotate does: the source is deleted, so a
  // later run can find its lines only in the compressed file. A failed ASSERT here leaves only
  // this helper, not the calling test.
  void Gzip(const std::string& from, const std::string& to) {
    std::ifstream in(Path(from), std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    const std::string bytes = text.str();
    gzFile out = gzopen(Path(to).c_str(), "wb");
    ASSERT_NE(out, nullptr);
    ASSERT_EQ(gzwrite(out, bytes.data(), static_cast<unsigned>(bytes.size())),
              static_cast<int>(bytes.size()));
    gzclose(out);
    fs::remove(Path(from));
  }

  // Gives -1 when the query fails or has no row. A NULL reads as 0, so a SUM over no rows gives 0
  // and not -1. With several rows the last one wins.
  int64_t QueryInt(const std::string& sql) {
    int64_t value = -1;
    Query(sql, [&](sqlite3_stmt* row) { value = sqlite3_column_int64(row, 0); });
    return value;
  }

  // Returns nothing because the ASSERT macros need a void function; results leave through onRow.
  // The row is valid only during that call, so callbacks copy what they keep.
  template <typename RowFunction>
  void Query(const std::string& sql, RowFunction onRow) {
    sqlite3* db = nullptr;
    // Opened read-only, so that a check can't create the database that norr-stats failed to make.
    ASSERT_EQ(sqlite3_open_v2(Path("stats.db").c_str(), &db, SQLITE_OPEN_READONLY, nullptr),
              SQLITE_OK);
    sqlite3_stmt* stmt = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr), SQLITE_OK)
        << sqlite3_errmsg(db);
    while (sqlite3_step(stmt) == SQLITE_ROW) onRow(stmt);
    sqlite3_finalize(stmt);
    sqlite3_close(db);
  }

  int64_t Requests() { return QueryInt("SELECT COUNT(*) FROM requests"); }

  // A file that can't be opened reads as an empty string, in which a search finds nothing.
  std::string ReadFile(const std::string& name) const {
    std::ifstream in(Path(name), std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  // Copies the column, since SQLite's pointer lasts only until the next step. NULL becomes an
  // empty string and can't be told from one.
  static std::string Text(sqlite3_stmt* row, int column) {
    const unsigned char* text = sqlite3_column_text(row, column);
    return text != nullptr ? reinterpret_cast<const char*>(text) : "";
  }

  void ExpectFigures(const test::MonthFigures& expected);

  fs::path m_dir;
  std::string m_output;
};

// Builds one tab-separated log line with the time in seconds and three decimals: 1764547200001 ms
// becomes "1764547200.001". The padding to three digits matters, as ".1" would mean 100 ms.
std::string LogLineOf(int64_t timeMs, const std::string& uri) {
  char stamp[32];
  std::snprintf(stamp, sizeof(stamp), "%lld.%03lld", static_cast<long long>(timeMs / 1000),
                static_cast<long long>(timeMs % 1000));
  return std::string(stamp) + "\t192.0.2.7\t" + test::EscapeLikeNginx(uri) + "\t200\n";
}

TEST_F(StatsIngest, TheJourneyOfOneDownload) {
  std::vector<std::string> lines;
  // Starts an hour into the month and puts the requests a minute apart, so each has a time of its
  // own.
  int64_t t = kMonthStartMs + 3600000;
  for (const test::JourneyRequest& request : test::JourneyRequests()) {
    lines.push_back(LogLineOf(t, request.uri));
    t += 60000;
  }
  Write("stats.log", lines, 0, lines.size());
  ASSERT_EQ(Run({"stats.log"}, "--report '" + Path("report") + "'"), 0) << m_output;

  std::vector<std::string> kinds;
  // With a single log, the offset of the line gives back the order in which the requests were
  // written.
  Query("SELECT kind FROM requests ORDER BY line_offset",
        [&](sqlite3_stmt* row) { kinds.push_back(Text(row, 0)); });
  std::vector<std::string> expected;
  for (const test::JourneyRequest& request : test::JourneyRequests())
    expected.push_back(request.kind);
  EXPECT_EQ(kinds, expected);
  EXPECT_EQ(QueryInt("SELECT minutes FROM requests WHERE kind = 'dlsuccess'"), 83);
  // 3 << 20 KiB is 3145728 KiB, the same size the report has to show below as 3.00 GiB.
  EXPECT_EQ(QueryInt("SELECT size_kib FROM requests WHERE kind = 'dlsuccess'"), 3 << 20);
  EXPECT_EQ(
      QueryInt("SELECT COUNT(*) FROM requests WHERE game = '" + std::string(test::kJourneyGuid) +
               "' AND machine = '" + test::kJourneyMid + "'"),
      7);
  EXPECT_EQ(QueryInt("SELECT setup_from FROM requests WHERE kind = 'setupbox'"), 1);
  EXPECT_EQ(QueryInt("SELECT COUNT(*) FROM requests WHERE kind = 'uuiderror' AND game = 'star'"
                     " AND os_tag = '81' AND error_tag = '1813E1'"),
            1);

  // The report: the index and the one game's pages, with the journey's figures; the setupbox
  // and uuiderror sent to its path count for it.
  EXPECT_TRUE(fs::exists(Path("report/" + PageFileName(test::kJourneyGuid, "", true))));
  // The journey names a GUID on this path, so the path's own name gets no page.
  EXPECT_FALSE(fs::exists(Path("report/" + PageFileName("star", "", true))));
  const std::string html =
      ReadFile("report/" + PageFileName(test::kJourneyGuid, test::kJourneyVersion, false));
  // With one finished download the median is that download's own 83 minutes.
  EXPECT_NE(html.find("83 min"), std::string::npos);  // the median download time
  EXPECT_NE(html.find("3.00 GiB"), std::string::npos);
  EXPECT_NE(html.find("installer run (from=1): 1 (100.0%)"), std::string::npos);
  EXPECT_NE(html.find("1813E1"), std::string::npos);
  // A finished report leaves no temporary file beside its pages.
  for (const auto& entry : fs::directory_iterator(Path("report"))) {
    EXPECT_NE(entry.path().extension(), ".tmp") << entry.path();
  }

  // Again over the same log: nothing new.
  ASSERT_EQ(Run({"stats.log", "stats.log"}), 0) << m_output;
  // The log was named twice in one run, after an earlier run had read it whole; there is still one
  // row for each line.
  EXPECT_EQ(Requests(), static_cast<int64_t>(lines.size()));
}

// Where setupbox and uuiderror count is decided on everything read so far: under the path's
// own name until a GUID comes to it, for the GUID most of the path's requests name once one
// does (a stray request naming another GUID moves nothing), under the path again once no GUID
// has more than half of them.
TEST_F(StatsIngest, AStatisticsPathCountsForItsOneGame) {
  const std::string report = "--report '" + Path("report") + "'";
  const std::vector<test::JourneyRequest> journey = test::JourneyRequests();
  std::vector<std::string> lines;
  int64_t t = kMonthStartMs;
  for (const test::JourneyRequest& request : journey) {
    lines.push_back(LogLineOf(t += 60000, request.uri));
  }
  const std::string other = "{0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0}";
  const auto otherGames = [&] {
    return LogLineOf(t += 60000, std::string(test::kJourneyBase) + "?action=dlsuccess&game=" + other +
                                     "&dlsize=1024&dltime=5&ver=2");
  };
  lines.push_back(otherGames());
  const std::string starPage = PageFileName("star", "", true);
  const std::string guidPage = PageFileName(test::kJourneyGuid, "", true);

  Write("stats.log", lines, 0, 1);  // the game hall's setupbox alone
  ASSERT_EQ(Run({"stats.log"}, report), 0) << m_output;
  EXPECT_TRUE(fs::exists(Path("report/" + starPage)));
  EXPECT_NE(ReadFile("report/index.html").find(starPage), std::string::npos);

  Write("stats.log", lines, 1, journey.size(), std::ios::app);
  ASSERT_EQ(Run({"stats.log"}, report), 0) << m_output;
  EXPECT_FALSE(fs::exists(Path("report/" + starPage)));
  EXPECT_EQ(ReadFile("report/index.html").find(starPage), std::string::npos);
  std::string html = ReadFile("report/" + guidPage);
  EXPECT_NE(html.find("installer run (from=1): 1 (100.0%)"), std::string::npos);
  EXPECT_NE(html.find("1813E1"), std::string::npos);

  // One request of another game on the path: its own page, and the path stays the journey's.
  Write("stats.log", lines, journey.size(), lines.size(), std::ios::app);
  ASSERT_EQ(Run({"stats.log"}, report), 0) << m_output;
  EXPECT_FALSE(fs::exists(Path("report/" + starPage)));
  EXPECT_TRUE(fs::exists(Path("report/" + PageFileName(other, "", true))));
  EXPECT_NE(ReadFile("report/" + guidPage).find("1813E1"), std::string::npos);

  // As many of the other game's as the journey's: neither has most, the path keeps its own.
  const int64_t journeys = QueryInt("SELECT COUNT(*) FROM requests WHERE site_path = 'star' AND game = '" +
                                    std::string(test::kJourneyGuid) + "'");
  ASSERT_GT(journeys, 1);
  lines.clear();
  for (int64_t i = 1; i < journeys; ++i) lines.push_back(otherGames());
  Write("stats.log", lines, 0, lines.size(), std::ios::app);
  ASSERT_EQ(Run({"stats.log"}, report), 0) << m_output;
  EXPECT_TRUE(fs::exists(Path("report/" + starPage)));
  html = ReadFile("report/" + guidPage);
  EXPECT_EQ(html.find("1813E1"), std::string::npos);
  EXPECT_NE(html.find("href=\"" + starPage + "\""), std::string::npos);  // where they count
  EXPECT_NE(ReadFile("report/" + starPage).find("1813E1"), std::string::npos);
}

// Compares the whole database with the figures the generator kept while it made the lines. A line
// lost, or counted twice by a repeated run, changes at least one of these counts.
void StatsIngest::ExpectFigures(const test::MonthFigures& expected) {
  std::map<test::PageKey, test::KindFigures> byPage;
  // Pixel and unknown requests are left out here and compared on their own further down.
  Query(
      "SELECT game, version, kind, COUNT(*), COALESCE(SUM(minutes), 0),"
      " COALESCE(SUM(size_kib), 0) FROM requests"
      " WHERE kind NOT IN ('pixel', 'unknown') GROUP BY game, version, kind",
      [&](sqlite3_stmt* row) {
        test::KindFigures& figures = byPage[{Text(row, 0), Text(row, 1), Text(row, 2)}];
        figures.count = sqlite3_column_int64(row, 3);
        // Minutes and sizes are taken for finished downloads only; for the other kinds the fields
        // keep their defaults, and the expected figures must do the same.
        if (Text(row, 2) == "dlsuccess") {
          figures.minutes = sqlite3_column_int64(row, 4);
          figures.kib = sqlite3_column_int64(row, 5);
        }
      });
  // The maps are compared whole first, which also catches pages nobody expected. The loop after it
  // names the entries that differ. It has to come second, because byPage[key] adds an empty entry
  // for a missing key.
  EXPECT_TRUE(byPage == expected.byPage);
  for (const auto& [key, figures] : expected.byPage) {
    EXPECT_TRUE(byPage[key] == figures) << key.game << " " << key.version << " " << key.kind;
  }

  // Integer division turns the time into a UTC day number, 20423 for the first day of the month.
  // Days without a request have no entry, in keeping with the expected maps.
  const auto perDay = [&](const char* kind) {
    std::map<int64_t, int64_t> days;
    Query(std::string("SELECT time_ms / 86400000, COUNT(*) FROM requests WHERE kind = '") + kind +
              "' GROUP BY 1",
          [&](sqlite3_stmt* row) {
            days[sqlite3_column_int64(row, 0)] = sqlite3_column_int64(row, 1);
          });
    return days;
  };
  EXPECT_EQ(perDay("dlsuccess"), expected.finishedPerDay);
  EXPECT_EQ(perDay("pixel"), expected.pixelsPerDay);

  std::map<std::pair<std::string, std::string>, int64_t> errors;
  Query("SELECT error_tag, os_tag, COUNT(*) FROM requests WHERE kind = 'uuiderror' GROUP BY 1, 2",
        [&](sqlite3_stmt* row) {
          errors[{Text(row, 0), Text(row, 1)}] = sqlite3_column_int64(row, 2);
        });
  EXPECT_EQ(errors, expected.identityErrors);

  std::map<int64_t, int64_t> hall;
  Query("SELECT setup_from, COUNT(*) FROM requests WHERE kind = 'setupbox' GROUP BY 1",
        [&](sqlite3_stmt* row) {
          hall[sqlite3_column_int64(row, 0)] = sqlite3_column_int64(row, 1);
        });
  EXPECT_EQ(hall, expected.hallByFrom);

  // Requests without a machine id are not counted as a machine. The sets hold each id once for a
  // game, however many requests it sent.
  std::map<std::string, std::set<std::string>> machines;
  Query("SELECT DISTINCT game, machine FROM requests WHERE machine != ''",
        [&](sqlite3_stmt* row) { machines[Text(row, 0)].insert(Text(row, 1)); });
  EXPECT_EQ(machines, expected.machinesByGame);

  EXPECT_EQ(QueryInt("SELECT COUNT(*) FROM requests WHERE kind = 'unknown'"), expected.unknown);
  // Malformed lines are recorded twice over, as rows and as a counter for each log; both have to
  // agree with the generator after repeated runs.
  EXPECT_EQ(QueryInt("SELECT COUNT(*) FROM malformed_lines"), expected.malformed);
  EXPECT_EQ(QueryInt("SELECT SUM(malformed) FROM log_files"), expected.malformed);
}

// The site started by the publisher's script, stopped whatever the test does.
class SiteRun {
 public:
  explicit SiteRun(std::string state) : m_state(std::move(state)) {}
  // Runs also when a failed ASSERT leaves the test early, so no server stays behind. After a
  // normal end the site has already been stopped and this second stop's result is ignored.
  ~SiteRun() { Serve("stop '" + m_state + "'"); }
  // Runs the script through the shell and returns its exit code, or -1 when it did not exit
  // normally. The caller quotes the paths in args.
  static int Serve(const std::string& args) {
    const std::string command =
        std::string("sh '") + NORR_SERVE_SCRIPT + "' " + args + " > /dev/null 2>&1";
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

 private:
  std::string m_state;
};

TEST_F(StatsIngest, TheSitesOwnLogAcrossReopening) {
  // The usual place is tried as well as the search path, which often lacks /usr/sbin for ordinary
  // users.
  if (!fs::exists("/usr/sbin/nginx") && std::system("command -v nginx > /dev/null") != 0) {
    GTEST_SKIP() << "no nginx";
  }
  fs::create_directories(Path("root"));
  const std::string state = Path("site");
  const int port = test::FreeLoopbackPort();
  ASSERT_GT(port, 0);
  // Made before the start, so that a start that fails halfway is cleaned up too.
  SiteRun site(state);
  ASSERT_EQ(SiteRun::Serve("start '" + Path("root") + "' 127.0.0.1:" + std::to_string(port) + " '" +
                           state + "'"),
            0);

  // The journey as the program sends it, and a machine id the site has to escape; halfway
  // the log is moved away and the site reopens its logs, as logrotate does.
  std::vector<test::JourneyRequest> requests = test::JourneyRequests();
  // The id holds a quote and a two-byte UTF-8 letter, sent unescaped. The site writes them escaped
  // in its log, and the query for this id below shows that norr-stats gets the original bytes
  // back.
  requests.insert(
      requests.begin() + 2,
      {"/stats/star?action=setupbox&from=0&mid=odd\"mid\xC3\xA9&ver=1.2.0.1027", "setupbox"});
  std::vector<std::string> expected;
  for (size_t i = 0; i < requests.size(); ++i) {
    // After the rename nginx still writes to the moved file through its open handle; only the
    // reopening creates a new stats.log. The script must have finished before the next request, or
    // that line could land in either file.
    if (i == requests.size() / 2) {
      fs::rename(state + "/stats.log", state + "/stats.log.1");
      ASSERT_EQ(SiteRun::Serve("reopen '" + state + "'"), 0);
    }
    const int status = test::SendGet(port, requests[i].uri);
    EXPECT_TRUE(status == 204 || status == 200) << requests[i].uri << ": " << status;
    expected.push_back(requests[i].kind);
  }
  // Stopped before the logs are read, so nothing is still being written to them.
  ASSERT_EQ(SiteRun::Serve("stop '" + state + "'"), 0);

  // The second round reads the same two logs again and must find the same rows.
  for (int run = 0; run < 2; ++run) {
    ASSERT_EQ(Run({"site/stats.log", "site/stats.log.1"}), 0) << m_output;
    std::vector<std::string> kinds;
    // Requests sent quickly can share a millisecond. The comparison gives 1 for the rotated log
    // and 0 for the new one, so DESC puts the older file first on a tie, and the offset then
    // orders lines within one file.
    Query(
        "SELECT kind FROM requests ORDER BY time_ms,"
        " log_id = (SELECT id FROM log_files WHERE path LIKE '%.1') DESC, line_offset",
        [&](sqlite3_stmt* row) { kinds.push_back(Text(row, 0)); });
    EXPECT_EQ(kinds, expected);
    EXPECT_EQ(QueryInt("SELECT SUM(malformed) FROM log_files"), 0);
    EXPECT_EQ(QueryInt("SELECT COUNT(*) FROM requests WHERE machine = 'odd\"mid\xC3\xA9'"), 1);
    // Still 7, as in the single journey: the added request carries a different machine id.
    EXPECT_EQ(
        QueryInt("SELECT COUNT(*) FROM requests WHERE game = '" + std::string(test::kJourneyGuid) +
                 "' AND machine = '" + test::kJourneyMid + "'"),
        7);
  }
}

TEST_F(StatsIngest, AMonthAcrossRotationAndCompression) {
  const test::GeneratedMonth month = test::GenerateMonth(20251201, kMonthStartMs, 30, 3000);
  const std::vector<std::string>& lines = month.lines;
  // Cuts the month into stages. With 10000 lines, 4000 are read live, 2000 more are appended
  // before the rotation, and the rest go to the new log, except the last line, which arrives in
  // two halves.
  const size_t firstRead = lines.size() * 2 / 5, rotated = lines.size() * 3 / 5;
  ASSERT_GT(lines.size(), 9000u);

  // Read part of the live log.
  Write("stats.log", lines, 0, firstRead);
  ASSERT_EQ(Run({"stats.log"}), 0) << m_output;
  const int64_t afterFirst = Requests();

  // More lines arrive, then logrotate renames the log and nginx opens a new one; the next
  // run names both.
  Write("stats.log", lines, firstRead, rotated, std::ios::app);
  // The appended lines have not been read when the name changes. The next run has to carry on in
  // the renamed log where it stopped, and start at the beginning of the new file that now has the
  // old name.
  fs::rename(Path("stats.log"), Path("stats.log.1"));
  // The last line is kept back for the half-written case below.
  Write("stats.log", lines, rotated, lines.size() - 1);
  ASSERT_EQ(Run({"stats.log", "stats.log.1"}), 0) << m_output;
  const int64_t afterRotation = Requests();
  EXPECT_GT(afterRotation, afterFirst);

  // The rotated log compressed and renamed again, and a line half written when the run
  // comes: nothing new, and the half line waits.
  Gzip("stats.log.1", "stats.log.2.gz");
  const std::string& last = lines.back();
  // This half has no newline, the only sign that a line is complete. Counting it now would give a
  // malformed line, and its second half another.
  Write("stats.log", {last.substr(0, last.size() / 2)}, 0, 1, std::ios::app);
  ASSERT_EQ(Run({"stats.log", "stats.log.2.gz"}), 0) << m_output;
  EXPECT_EQ(Requests(), afterRotation);

  // The second half starts at the byte where the first ended, so the file now holds the line
  // exactly as generated.
  Write("stats.log", {last.substr(last.size() / 2)}, 0, 1, std::ios::app);
  // The compressed log comes first and is named twice; neither order nor repetition may change the
  // counts.
  ASSERT_EQ(Run({"stats.log.2.gz", "stats.log", "stats.log.2.gz"}), 0) << m_output;
  ExpectFigures(month.figures);

  // And once more, as a cron job would: nothing changes.
  ASSERT_EQ(Run({"stats.log", "stats.log.2.gz"}), 0) << m_output;
  ExpectFigures(month.figures);
  // The logs' line counters add up to the generated lines, so the log that was read under three
  // names was not counted again under a new one.
  EXPECT_EQ(QueryInt("SELECT SUM(lines) FROM log_files"), static_cast<int64_t>(lines.size()));
}

TEST_F(StatsIngest, ACompressedLogNeverReadPlainCountsOnce) {
  const test::GeneratedMonth month = test::GenerateMonth(7, kMonthStartMs, 30, 400);
  Write("stats.log.1", month.lines, 0, month.lines.size());
  // The plain file is gone before the first run, so the compressed bytes are the only source. The
  // second run must recognise them as already read.
  Gzip("stats.log.1", "stats.log.1.gz");
  ASSERT_EQ(Run({"stats.log.1.gz"}), 0) << m_output;
  ASSERT_EQ(Run({"stats.log.1.gz"}), 0) << m_output;
  ExpectFigures(month.figures);
}

TEST_F(StatsIngest, ADamagedCompressedLogGivesWhatItHoldsAndTheRestLater) {
  const test::GeneratedMonth month = test::GenerateMonth(11, kMonthStartMs, 30, 800);
  Write("whole", month.lines, 0, month.lines.size());
  Gzip("whole", "whole.gz");
  const auto size = fs::file_size(Path("whole.gz"));
  fs::copy_file(Path("whole.gz"), Path("cut.gz"));
  // Cuts the compressed stream in the middle. What comes before the cut can still be decompressed,
  // but the end of the stream is missing.
  fs::resize_file(Path("cut.gz"), size / 2);

  // A damaged log is no failure: the run exits with 0 and keeps the lines it could recover, more
  // than none and fewer than all.
  EXPECT_EQ(Run({"cut.gz"}), 0) << m_output;
  const int64_t fromCut = QueryInt("SELECT SUM(lines) FROM log_files");
  EXPECT_GT(fromCut, 0);
  EXPECT_LT(fromCut, static_cast<int64_t>(month.lines.size()));

  // The whole log begins with the lines already taken from the cut one, and only those after them
  // may be added. The cut log, now shorter than what has been read, must add nothing.
  ASSERT_EQ(Run({"whole.gz", "cut.gz"}), 0) << m_output;
  ExpectFigures(month.figures);
}

TEST_F(StatsIngest, AnOverlongLineIsSkippedWhole) {
  const std::string setup = LogLineOf(kMonthStartMs, "/stats/a?action=setupbox&from=1&mid=&ver=1");
  const std::string overlong =
      LogLineOf(kMonthStartMs + 1,
                "/stats/a?action=setupbox&from=0&mid=" + std::string(100000, 'x') + "&ver=1");
  // The first and third lines are identical, yet both count: a repeat is known by its place in the
  // log and not by its text.
  Write("stats.log", {setup, overlong, setup}, 0, 3);
  ASSERT_EQ(Run({"stats.log"}), 0) << m_output;
  ASSERT_EQ(Run({"stats.log"}), 0) << m_output;
  EXPECT_EQ(Requests(), 2);
  // The long line is kept once, shortened to at most 1024 characters, although two runs saw the
  // log.
  EXPECT_EQ(QueryInt("SELECT COUNT(*) FROM malformed_lines WHERE length(text) <= 1024"), 1);
  // The position lies after all three lines, so the long one was passed over up to its newline and
  // its tail was not taken for a line of its own.
  EXPECT_EQ(QueryInt("SELECT position FROM log_files"),
            static_cast<int64_t>(2 * setup.size() + overlong.size()));
}

// What a flood of crafted requests can make of the report: 20 000 distinct versions of one
// game and 20 000 distinct statistics paths (each a game of its own) give the pages of the
// games and versions the report shows, the rest summed as "(other)": at most
// (30 + 1) * (15 + 2) + 1 pages of at most 64 KiB each, whatever the number of distinct values.
TEST_F(StatsIngest, ThousandsOfDistinctVersionsAndPathsGiveABoundedReport) {
  const std::string guid = test::kJourneyGuid;
  std::vector<std::string> lines;
  for (int i = 0; i < 20000; ++i) {
    const std::string n = std::to_string(i);
    lines.push_back(LogLineOf(kMonthStartMs + i, "/stats/p" + n + "?action=setupbox&from=1&mid=m" + n +
                                                    "&ver=9." + n));
    lines.push_back(LogLineOf(kMonthStartMs + i, "/stats/star?action=dlsuccess&name=" + guid +
                                                    "&from=3&mid=m" + n + "&ver=1." + n +
                                                    "&dlsizepct=100&dlsize=" + std::to_string(1000 + i) +
                                                    "&dltime=" + std::to_string(i) + "&"));
    lines.push_back(LogLineOf(kMonthStartMs + i, "/stats/star?action=uuiderror&name=x&mid=&ver=1.0&w=81&e=" +
                                                    n + "E1"));
  }
  Write("stats.log", lines, 0, lines.size());
  ASSERT_EQ(Run({"stats.log"}, "--report '" + Path("report") + "'"), 0) << m_output;
  EXPECT_EQ(Requests(), static_cast<int64_t>(lines.size()));

  const uintmax_t kMostPageBytes = 64 * 1024;
  const size_t kMostPages = (30 + 1) * (15 + 2) + 1;
  size_t pages = 0;
  uintmax_t largest = 0;
  for (const auto& entry : fs::directory_iterator(Path("report"))) {
    ++pages;
    largest = std::max(largest, entry.file_size());
  }
  EXPECT_LE(pages, kMostPages);
  EXPECT_LE(largest, kMostPageBytes);
  std::printf("report: %zu pages, the largest %ju bytes\n", pages, largest);

  // Every request is still counted: the game's finished downloads all appear on its page, the
  // versions and paths beyond the shown ones under "(other)".
  const std::string all = ReadFile("report/" + PageFileName(guid, "", true));
  EXPECT_NE(all.find("20,000"), std::string::npos);
  EXPECT_NE(all.find(PageFileName(guid, kOtherLabel, false)), std::string::npos);
  EXPECT_TRUE(fs::exists(Path("report/" + PageFileName(kOtherLabel, "", true))));
  const std::string index = ReadFile("report/index.html");
  EXPECT_NE(index.find(kOtherLabel), std::string::npos);
}

// Raw requests are kept for the last --keep-days days (back from the newest); older ones become
// daily totals that the report counts as before.
TEST_F(StatsIngest, OldRequestsAreFoldedIntoDailyTotals) {
  const std::string guid = test::kJourneyGuid;
  const int64_t kDayMs = 86400000;
  std::vector<std::string> lines;
  for (int day = 0; day < 200; ++day) {
    for (int i = 0; i < 3; ++i) {
      lines.push_back(LogLineOf(kMonthStartMs + day * kDayMs + i * 1000,
                                "/stats/star?action=dlsuccess&name=" + guid + "&from=7&mid=m" +
                                    std::to_string(i) + "&ver=1.2&dlsizepct=100&dlsize=3145728&dltime=7&"));
    }
    lines.push_back(LogLineOf(kMonthStartMs + day * kDayMs + 5000, "/stats/star?action=setupbox&from=1&mid=&ver=1.2"));
  }
  const size_t firstPart = 150 * 4;
  Write("stats.log", lines, 0, firstPart);
  const std::string report = "--report '" + Path("report") + "' --keep-days 30";
  ASSERT_EQ(Run({"stats.log"}, report), 0) << m_output;
  EXPECT_NE(m_output.find("folded 480 requests"), std::string::npos) << m_output;
  EXPECT_EQ(Requests(), 30 * 4);
  EXPECT_EQ(QueryInt("SELECT MIN(time_ms) FROM requests"), kMonthStartMs + 120 * kDayMs);
  // Equal requests of one day are one row: a dlsuccess row and a setupbox row a day.
  EXPECT_EQ(QueryInt("SELECT COUNT(*) FROM daily_totals"), 120 * 2);
  EXPECT_EQ(QueryInt("SELECT SUM(count) FROM daily_totals"), 120 * 4);

  Write("stats.log", lines, firstPart, lines.size(), std::ios::app);
  ASSERT_EQ(Run({"stats.log"}, report), 0) << m_output;
  EXPECT_EQ(Requests(), 30 * 4);
  EXPECT_EQ(QueryInt("SELECT SUM(count) FROM daily_totals"), 170 * 4);
  const std::string html = ReadFile("report/" + PageFileName(guid, "", true));
  EXPECT_NE(html.find(">600<"), std::string::npos) << "every finished download still counts";
  EXPECT_NE(html.find("installer run (from=1): 200 (100.0%)"), std::string::npos);
  EXPECT_NE(html.find("the last 30 days"), std::string::npos);
}

TEST_F(StatsIngest, BadInputIsRefusedClearly) {
  // The time offset and the from value make the lines differ while their length stays the same, so
  // the logs below can't be told apart by size alone.
  const auto setup = [](int64_t ms, int from) {
    return LogLineOf(kMonthStartMs + ms,
                     "/stats/a?action=setupbox&from=" + std::to_string(from) + "&mid=&ver=1");
  };
  Write("stats.log", {setup(0, 1), setup(1, 1)}, 0, 2);
  ASSERT_EQ(Run({"stats.log"}), 0) << m_output;

  // A log that begins like the one read but does not hold what was read from it is left
  // alone, a missing one is named; the other logs are still read.
  Write("other.log", {setup(0, 1), setup(2, 0), setup(3, 0)}, 0, 3);
  Write("more.log", {setup(4, 0)}, 0, 1);
  // The readable log is named last, which shows that the run goes on after both failures and still
  // reports them with exit code 1.
  EXPECT_EQ(Run({"other.log", "missing.log", "more.log"}), 1) << m_output;
  EXPECT_NE(m_output.find("missing.log"), std::string::npos) << m_output;
  EXPECT_NE(m_output.find("other.log"), std::string::npos) << m_output;
  // Two from stats.log and one from more.log; the three lines of other.log add nothing, not even
  // those after the shared first line.
  EXPECT_EQ(Requests(), 3);

  // Not a database, no database, nonsense options: a message and a failure, nothing else.
  Write("not.db", {std::string("plain text, not SQLite\n")}, 0, 1);
  const std::string binary = NORR_STATS_BINARY;
  // In turn: a file that is not a database, no --db at all, an offset out of range, an unknown
  // option, a database in a folder that does not exist, and a report where no folder can be
  // created.
  for (const std::string& args :
       {"--db '" + Path("not.db") + "' --log '" + Path("more.log") + "'",
        "--log '" + Path("more.log") + "'", "--db '" + Path("x.db") + "' --utc-offset 25",
        "--db '" + Path("x.db") + "' --bogus 1", "--db '" + Path("dir") + "/no/such/x.db'",
        "--db '" + Path("x.db") + "' --report /proc/norr-stats-report"}) {
    // Called directly because Run() always adds a valid --db of its own.
    const int status = std::system(("'" + binary + "' " + args + " > /dev/null 2>&1").c_str());
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) != 0) << args;
  }
  // The 22 characters and the newline written above: the refused file was neither replaced nor
  // extended.
  EXPECT_EQ(fs::file_size(Path("not.db")), 23u);
}

}  // namespace
}  // namespace norr::stats
