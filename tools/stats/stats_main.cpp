// norr-stats: reads the statistics site's access logs into a database, each line once, and
// writes an HTML report of it.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tools/stats/calendar.h"
#include "tools/stats/log_ingest.h"
#include "tools/stats/report_writer.h"
#include "tools/stats/stats_store.h"

using namespace norr::stats;

namespace {

// The defaults named in this text are not taken from the code: 92 days and +00:00 repeat the
// initial values in Options and must be changed together with them.
const char kUsage[] =
    "usage: norr-stats --db FILE [--log FILE ...] [--report DIR] [--utc-offset +HH:MM]\n"
    "  --db FILE          the statistics database (created when missing)\n"
    "  --log FILE         an access log of the statistics site (norr_stats format), plain or\n"
    "                     .gz; rotated copies may be named too: each line is counted once\n"
    "  --report DIR       write the HTML report into DIR (index.html and a page per game\n"
    "                     and downloader version)\n"
    "  --utc-offset OFS   time zone of the report's days (default +00:00; China: +08:00)\n"
    "  --keep-days N      keep the requests of the last N days (back from the newest one)\n"
    "                     as they are; older ones become daily totals without machine ids\n"
    "                     (default 92; 0 keeps every request)\n"
    "The report gives pages to the 30 games with the most requests and to 15 downloader\n"
    "versions of each; the rest of each kind is summed under \"(other)\".\n";

// The initial values apply when an option is not given. An empty db is refused by ParseOptions,
// and an empty reportDir means that no report is written.
struct Options {
  std::string db;
  std::vector<std::string> logs;
  std::string reportDir;
  int64_t offsetMs = 0;
  int64_t keepDays = 92;
};

// Returns the exit code for a wrong command line, so callers can report and leave in one
// statement. It differs from the 1 of a run that failed.
int Usage(const std::string& problem) {
  std::fprintf(stderr, "norr-stats: %s\n%s", problem.c_str(), kUsage);
  return 2;
}

// 0 when parsed, else the exit code.
int ParseOptions(int argc, char** argv, Options* pOptions) {
  // Each option but help takes the next argument as its value. A repeated --log adds a file, while
  // for the others the last one given wins.
  for (int i = 1; i < argc; ++i) {
    const std::string name = argv[i];
    if (name == "--help" || name == "-h") {
      std::fputs(kUsage, stdout);
      // Negative marks a request for help, which main turns into exit code 0; a plain 0 would let
      // the run go on.
      return -1;
    }
    if (i + 1 >= argc) return Usage(name + " needs a value");
    const std::string value = argv[++i];
    if (name == "--db") {
      pOptions->db = value;
    } else if (name == "--log") {
      pOptions->logs.push_back(value);
    } else if (name == "--report") {
      pOptions->reportDir = value;
    } else if (name == "--keep-days") {
      char* end = nullptr;
      const long long days = std::strtoll(value.c_str(), &end, 10);
      // strtoll stops at the first character it can't use, so "92d" leaves end at 'd' and is
      // refused. An empty value needs its own test, as end is then already at the terminator. A
      // number too large for long long comes back as the largest one and fails the upper bound,
      // which also keeps the day arithmetic of FoldOlderThan far from overflow.
      if (value.empty() || *end != '\0' || days < 0 || days > 100000)
        return Usage("--keep-days takes a number of days, not \"" + value + "\"");
      pOptions->keepDays = days;
    } else if (name == "--utc-offset") {
      const std::optional<int64_t> offset = ParseUtcOffset(value);
      if (!offset) return Usage("--utc-offset takes +HH:MM, not \"" + value + "\"");
      pOptions->offsetMs = *offset;
    } else {
      return Usage("unknown option " + name);
    }
  }
  if (pOptions->db.empty()) return Usage("--db is required");
  return 0;
}

int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// A log that can't be read is reported and passed over, so the others are still ingested; the
// false result later becomes exit code 1.
bool IngestAll(StatsStore& store, const std::vector<std::string>& logs) {
  bool allRead = true;
  for (const std::string& log : logs) {
    const IngestResult result = IngestLog(store, log);
    if (!result.ok) {
      std::fprintf(stderr, "norr-stats: %s\n", result.message.c_str());
      allRead = false;
      continue;
    }
    // A log can succeed and still bring a message, which goes to stderr and does not count as
    // failure.
    if (!result.message.empty()) std::fprintf(stderr, "norr-stats: %s\n", result.message.c_str());
    // Malformed lines are new lines too: 90 added and 10 malformed print as 100 new lines, 10
    // malformed.
    std::printf("%s: %lld new lines, %lld malformed\n", log.c_str(),
                static_cast<long long>(result.added + result.malformed),
                static_cast<long long>(result.malformed));
  }
  return allRead;
}

// The order matters: folding counts back from the newest request, so the logs go in first, and the
// report then reads what folding left. A failed log stops neither of the later steps.
int Run(const Options& options) {
  StatsStore store(options.db);
  bool ok = IngestAll(store, options.logs);
  const int64_t folded = store.FoldOlderThan(options.keepDays, options.offsetMs);
  if (folded > 0)
    std::printf("folded %lld requests older than %lld days into daily totals\n",
                static_cast<long long>(folded), static_cast<long long>(options.keepDays));
  if (!options.reportDir.empty()) {
    const ReportResult report = WriteReport(store.Db(), options.reportDir, options.offsetMs, NowMs(),
                                            ReportLimits{}, options.keepDays);
    if (report.ok) {
      std::printf("report: %d pages in %s\n", report.pages, options.reportDir.c_str());
    } else {
      std::fprintf(stderr, "norr-stats: report not complete: %s\n", report.message.c_str());
      ok = false;
    }
  }
  return ok ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  const int parsed = ParseOptions(argc, argv, &options);
  if (parsed != 0) return parsed < 0 ? 0 : parsed;
  // SqliteError is a std::exception, so a database failure ends with its message and exit code 1.
  // Leaving Run this way still destroys the store and closes the database.
  try {
    return Run(options);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "norr-stats: %s\n", error.what());
    return 1;
  }
}
