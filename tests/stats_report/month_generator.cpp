/*
 * Builds a synthetic log and, in the same pass, the figures a report of it must show.
 * GenerateMonth drives one MonthWriter: Session and Noise append lines and update the matching
 * counters together, and Finish sorts the lines by time and hands both over. A line added without
 * its counter, or the reverse, makes the expected figures wrong. The random draws come from one
 * engine seeded once, so adding, removing or reordering a draw changes everything generated after
 * it for the same seed.
 */
#include "month_generator.h"

#include <algorithm>
#include <cstdio>
#include <random>

#include "journey_queries.h"
#include "stats/statistics_queries.h"

namespace norr::stats::test {
namespace {

// 64-bit on purpose: 30 days are 2,592,000,000 ms, more than a 32-bit int holds, and the
// constructor multiplies an int by this.
const int64_t kMsPerDay = 86400000;

struct Game {
  std::string guid;
  std::string base;      // the statistics base's path
  std::string pathGame;  // what setupbox and uuiderror count under
  uint64_t size;
};

// The second game's base is a raw Chinese name (nginx escapes it); the third one's ends in its
// GUID, and its installer is over 2 TiB, so its dlsize prints negative.
const Game kGames[] = {
    {"{6B29FC40-CA47-1067-B31D-00DD010662DA}", "/stats/star", "star", 3ULL << 30},
    {"{0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0}", "/stats/\xE6\x9C\x88", "\xE6\x9C\x88", 700ULL << 20},
    {"{11111111-2222-3333-4444-555555555555}", "/stats/{11111111-2222-3333-4444-555555555555}",
     "{11111111-2222-3333-4444-555555555555}", (5ULL << 40) / 2},
};
const char* const kVersions[] = {"1.2.0.1027", "1.2.0.1100"};
const char* const kErrorTags[] = {"1813E1", "2E0", "1812E2"};
const char* const kOsTags[] = {"81", "60", "92", "00"};

// Widens byte by byte without decoding, so a two-byte UTF-8 character becomes two wide characters.
std::wstring Wide(const std::string& text) { return std::wstring(text.begin(), text.end()); }

// A finished log line with the time it sorts by, since sessions overlap and are written one after
// another.
struct Timed {
  int64_t timeMs;
  std::string text;
};

class MonthWriter {
 public:
  // Needs days of at least 1: Session draws its start from 0 to the span less 4 hours, and a
  // uniform distribution requires low <= high.
  MonthWriter(uint32_t seed, int64_t startMs, int days)
      : m_random(seed), m_startMs(startMs), m_spanMs(days * kMsPerDay) {}

  void Session();
  void Noise();
  GeneratedMonth Finish();

 private:
  int64_t Uniform(int64_t low, int64_t high) {
    return std::uniform_int_distribution<int64_t>(low, high)(m_random);
  }
  bool Chance(double p) { return std::bernoulli_distribution(p)(m_random); }
  std::string MachineId();
  // Appends a well-formed line. The milliseconds are padded to three digits, so 1764547200005
  // prints as 1764547200.005. The client address is drawn anew for each line, so it does not tie a
  // session's requests together; the machine id does.
  void Log(int64_t timeMs, const std::string& uri) {
    char stamp[32];
    std::snprintf(stamp, sizeof(stamp), "%lld.%03lld", static_cast<long long>(timeMs / 1000),
                  static_cast<long long>(timeMs % 1000));
    const std::string client =
        "10.0." + std::to_string(Uniform(0, 255)) + "." + std::to_string(Uniform(1, 254));
    m_lines.push_back(
        {timeMs, std::string(stamp) + "\t" + client + "\t" + EscapeLikeNginx(uri) + "\t200\n"});
  }
  // The expected side of a Log call; a page not met before starts from zeros.
  void Count(const std::string& game, const std::string& version, const char* kind,
             int64_t minutes = 0, int64_t kib = 0) {
    KindFigures& figures = m_figures.byPage[{game, version, kind}];
    ++figures.count;
    figures.minutes += minutes;
    figures.kib += kib;
  }
  // Some client libraries percent-encode the braces of the GUID.
  std::string Sent(const std::string& base, const std::wstring& query) {
    std::string uri = base + Narrow(query);
    // Encodes the braces of the base as well as those of the query, as the third game has a GUID
    // in both.
    if (m_encodeBraces) {
      std::string encoded;
      for (char c : uri) encoded += c == '{' ? "%7B" : c == '}' ? "%7D" : std::string(1, c);
      uri = encoded;
    }
    return uri;
  }

  std::mt19937 m_random;
  int64_t m_startMs;
  int64_t m_spanMs;
  // Drawn once per session, so its requests all come from the same kind of client.
  bool m_encodeBraces = false;
  std::vector<Timed> m_lines;
  MonthFigures m_figures;
};

std::string MachineIdText(std::mt19937& random) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string mid;
  for (int i = 0; i < 32; ++i) mid.push_back(kHex[random() % 16]);
  return mid;
}

std::string MonthWriter::MachineId() {
  if (Chance(0.05)) return std::string();       // the machine-id library was missing
  if (Chance(0.01)) return "odd\"mid\xC3\xA9";  // what nginx has to escape
  return MachineIdText(m_random);
}

void MonthWriter::Session() {
  const Game& game = kGames[Uniform(0, 2)];
  const std::string version = kVersions[Uniform(0, 1)];
  const std::string mid = MachineId();
  const std::wstring guid = Wide(game.guid), wmid = Wide(mid), ver = Wide(version);
  m_encodeBraces = Chance(0.3);
  // The 4 hours kept free hold the longest session: 1 min to the start, 80 min for two pauses and
  // resumes, 10 min for a problem and 45 min to the finish, about 136 min. No line falls after the
  // month.
  int64_t t = m_startMs + Uniform(0, m_spanMs - 4 * 3600000);
  if (Chance(0.03)) {
    if (!mid.empty()) m_figures.machinesByGame[game.pathGame].insert(mid);
    const std::string error = kErrorTags[Uniform(0, 2)], os = kOsTags[Uniform(0, 3)];
    Log(t, Sent(game.base, BuildIdentityErrorQuery(L"0123456789abcdef0123456789abcdef", wmid, ver,
                                                   Wide(os), Wide(error))));
    Count(game.pathGame, version, "uuiderror");
    ++m_figures.identityErrors[{error, os}];
    return;
  }
  // One draw decides both questions: below 0.4 is a setupbox with from=1, 0.4 to 0.7 one with
  // from=0, the rest a pixel, which carries no machine id or version.
  const double hall = std::uniform_real_distribution<double>(0, 1)(m_random);
  if (hall < 0.7) {
    const int from = hall < 0.4 ? 1 : 0;
    if (!mid.empty()) m_figures.machinesByGame[game.pathGame].insert(mid);
    Log(t, Sent(game.base, BuildSetupBoxQuery(from, wmid, ver)));
    Count(game.pathGame, version, "setupbox");
    ++m_figures.hallByFrom[from];
  } else {
    Log(t, "/static/a/161.3002.gif");
    ++m_figures.pixelsPerDay[t / kMsPerDay];
  }
  // The machine counts under the GUID as well as under the path. For the third game the two are
  // the same string, and the set keeps the id once.
  if (!mid.empty()) m_figures.machinesByGame[game.guid].insert(mid);
  t += Uniform(1000, 60000);
  Log(t, Sent(game.base, BuildDownloadEventQuery(0, 0, 0, 0, 0, guid, wmid, ver)));
  Count(game.guid, version, "started");
  int percent = 0;
  for (int64_t pauses = Uniform(0, 2); pauses > 0; --pauses) {
    // Drawn from the last percent upwards, so progress does not go back between pauses; the resume
    // below repeats the percent of its pause.
    percent = static_cast<int>(Uniform(percent, 99));
    // The cast keeps the low 32 bits, as the request carries them: 80% of 3 GiB is 2,576,980,320
    // bytes and becomes -1,717,986,976.
    const int done = static_cast<int>(game.size / 100 * percent);
    t += Uniform(60000, 1800000);
    Log(t, Sent(game.base,
                BuildDownloadEventQuery(Uniform(1, 2), percent, done, 0, 0, guid, wmid, ver)));
    Count(game.guid, version, "paused");
    t += Uniform(1000, 600000);
    Log(t, Sent(game.base, BuildDownloadEventQuery(0, percent, done, 0, 0, guid, wmid, ver)));
    Count(game.guid, version, "started");
  }
  // A problem does not end the session; the finish below is drawn independently.
  if (Chance(0.15)) {
    t += Uniform(60000, 600000);
    Log(t, Sent(game.base,
                BuildDownloadEventQuery(Uniform(4, 6), static_cast<int>(Uniform(percent, 100)), 0,
                                        0, 0, guid, wmid, ver)));
    Count(game.guid, version, "problem");
  }
  if (Chance(0.7)) {
    // No faster than 20 MiB/s, so a 3 GiB installer takes a few minutes at least.
    const int64_t fastestMs = static_cast<int64_t>(game.size / (20 << 20) * 1000);
    // The 3-hour cap wins over the speed limit: 2.5 TiB at 20 MiB/s would take 131,072 s, so the
    // third game's finishes all last exactly 3 hours.
    const int64_t downloadMs = std::min<int64_t>(
        fastestMs +
            static_cast<int64_t>(std::exponential_distribution<double>(1.0 / 2400000)(m_random)),
        3 * 3600000);
    t += downloadMs / 4 + 1000;
    Log(t, Sent(game.base, BuildDownloadSuccessQuery(guid, wmid, ver, 100, game.size, downloadMs)));
    // Counts the true size, 2,684,354,560 KiB for the third game, although the request prints it
    // as a negative 32-bit number.
    Count(game.guid, version, "dlsuccess", DownloadMinutes(downloadMs),
          static_cast<int64_t>(game.size / 1024));
    ++m_figures.finishedPerDay[t / kMsPerDay];
  }
}

// What else reaches a site's log: a browser's icon request, a torn line, another format.
void MonthWriter::Noise() {
  const int64_t t = m_startMs + Uniform(0, m_spanMs - 1);
  switch (Uniform(0, 3)) {
    case 0:
      Log(t, "/favicon.ico");
      ++m_figures.unknown;
      break;
    case 1:
      // Pushed directly, since Log would add the fields that make a line valid. It sorts by t, not
      // by the time in its text.
      m_lines.push_back({t, "1765670400.1\t10.0.0.1\t/stats/x?action=1\t200\n"});
      ++m_figures.malformed;
      break;
    case 2:
      m_lines.push_back({t, "10.0.0.1 - - [14/Dec/2025:00:00:00 +0000] \"GET / HTTP/1.1\" 200\n"});
      ++m_figures.malformed;
      break;
    default:
      m_lines.push_back({t, "\n"});
      ++m_figures.malformed;
  }
}

GeneratedMonth MonthWriter::Finish() {
  // Stable, so lines of the same millisecond keep the order they were generated in.
  std::stable_sort(m_lines.begin(), m_lines.end(),
                   [](const Timed& a, const Timed& b) { return a.timeMs < b.timeMs; });
  GeneratedMonth month;
  // Moves the texts out of m_lines, so Finish can be called only once.
  for (Timed& line : m_lines) month.lines.push_back(std::move(line.text));
  month.figures = m_figures;
  return month;
}

}  // namespace

std::string EscapeLikeNginx(const std::string& bytes) {
  std::string out;
  // Unsigned, or a byte such as 0xE6 would be sign-extended and print as FFFFFFE6 instead of E6.
  for (unsigned char c : bytes) {
    if (c == '"' || c == '\\' || c < 0x20 || c > 0x7e) {
      char escaped[8];
      std::snprintf(escaped, sizeof(escaped), "\\x%02X", c);
      out += escaped;
    } else {
      out.push_back(static_cast<char>(c));
    }
  }
  return out;
}

GeneratedMonth GenerateMonth(uint32_t seed, int64_t startMs, int days, int sessions) {
  MonthWriter writer(seed, startMs, days);
  for (int i = 0; i < sessions; ++i) {
    writer.Session();
    // Noise follows sessions 0, 40, 80 and so on: 100 sessions bring 3 such lines.
    if (i % 40 == 0) writer.Noise();
  }
  return writer.Finish();
}

}  // namespace norr::stats::test
