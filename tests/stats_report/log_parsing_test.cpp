// Reading a line of the statistics site's log back into the request the program sent.
#include <gtest/gtest.h>

#include "tools/stats/log_line.h"
#include "tools/stats/request_target.h"
#include "tools/stats/text_codec.h"

namespace norr::stats {
namespace {

// The fields are separated by tabs; seconds with three decimals become whole milliseconds, so
// 1765670400.123 is read as 1765670400123.
TEST(LogLine, ReadsTheFourFields) {
  const std::optional<LogLine> line =
      ParseLogLine("1765670400.123\t10.1.2.3\t/stats/star?action=setupbox&from=1\t200");
  ASSERT_TRUE(line);
  EXPECT_EQ(line->timeMs, 1765670400123);
  EXPECT_EQ(line->client, "10.1.2.3");
  EXPECT_EQ(line->uri, "/stats/star?action=setupbox&from=1");
  EXPECT_EQ(line->status, 200);
  // A log carried through Windows, and a request sent through a proxy.
  EXPECT_TRUE(ParseLogLine("1765670400.123\t::1\t/x\t404\r"));
  EXPECT_EQ(ParseLogLine("1.000\t1.2.3.4\thttp://h/stats/a?action=1\t200")->uri,
            "http://h/stats/a?action=1");
}

TEST(LogLine, RefusesWhatIsNotOfTheSiteFormat) {
  // Most rows are a good line with a single defect, so each one tests a rule of its own. The stamp
  // needs digits before the point and exactly three after it, the client must not be empty, the
  // address must begin with a slash or be absolute, and the status has three digits.
  const char* const cases[] = {
      "",
      "garbage",
      "1765670400.123\t10.1.2.3\t/stats/x\t200\textra",  // a field too many
      "1765670400.123\t10.1.2.3\t/stats/x",              // one too few
      "1765670400\t10.1.2.3\t/stats/x\t200",             // $time_local-like stamps
      "1765670400.12\t10.1.2.3\t/stats/x\t200",
      "17656704a0.123\t10.1.2.3\t/stats/x\t200",
      ".123\t10.1.2.3\t/stats/x\t200",
      "1765670400.123\t\t/stats/x\t200",
      "1765670400.123\t10.1.2.3\tstats/x\t200",
      "1765670400.123\t10.1.2.3\t/stats/x\t20",
      "1765670400.123\t10.1.2.3\t/stats/x\t2o0",
      "10.1.2.3 - - [14/Dec/2025:00:00:00 +0000] \"GET /stats/x HTTP/1.1\" 200 0",  // combined
  };
  // The failing text is printed, since the rows have no names.
  for (const char* text : cases) EXPECT_FALSE(ParseLogLine(text)) << text;
}

TEST(LogText, UndoesNginxEscapingOnly) {
  // In these literals a doubled backslash is one character in the log. A backslash, an x and two
  // hex digits become one byte, in either letter case; anything else stays as it was, even at the
  // end of the text.
  const struct {
    const char* logged;
    const char* original;
  } cases[] = {
      {"/stats/a?mid=\\x22x\\x22", "/stats/a?mid=\"x\""},
      {"a\\x5Cb", "a\\b"},
      {"\\xE6\\x98\\x9F", "\xE6\x98\x9F"},  // UTF-8 bytes of a raw Chinese name
      {"tab\\x09here", "tab\there"},
      {"\\xZZ \\x4 \\ \\", "\\xZZ \\x4 \\ \\"},  // not an escape: kept as logged
      {"end\\x", "end\\x"},
  };
  for (const auto& c : cases) EXPECT_EQ(UnescapeLogText(c.logged), c.original) << c.logged;
}

TEST(LogText, PercentDecodingIsLenient) {
  // A plus sign is not turned into a space. A percent sign without two hex digits is kept and
  // reading goes on with the very next character, so "%%41" gives a percent sign followed by "A".
  const struct {
    const char* encoded;
    const char* decoded;
  } cases[] = {
      {"%7B6B29%7d", "{6B29}"}, {"a+b", "a+b"}, {"100%", "100%"},
      {"%G1%2", "%G1%2"},       {"%%41", "%A"}, {"%E6%98%9F", "\xE6\x98\x9F"},
  };
  for (const auto& c : cases) EXPECT_EQ(PercentDecode(c.encoded), c.decoded) << c.encoded;
}

TEST(LogText, InvalidUtf8BecomesReplacementCharacters) {
  const std::string replacement = "\xEF\xBF\xBD";
  // Each bad byte gets its own replacement character: the sequence cut short after two bytes
  // yields two, and the four bytes for a value above U+10FFFF yield four.
  const struct {
    std::string input;
    std::string repaired;
  } cases[] = {
      {"\xE6\x98\x9F ok", "\xE6\x98\x9F ok"},
      {"\xC0\x80", replacement + replacement},                    // overlong NUL
      {"\xED\xA0\x80", replacement + replacement + replacement},  // a surrogate
      {"x\xE6\x98", "x" + replacement + replacement},             // cut short
      {"\xF4\x90\x80\x80", replacement + replacement + replacement + replacement},
  };
  for (const auto& c : cases) EXPECT_EQ(RepairUtf8(c.input), c.repaired);
  // Escaping also replaces the control character 0x01. Ampersands produced by the escaping are not
  // escaped a second time.
  EXPECT_EQ(HtmlEscape("<a href='x'>\"&\"</a>\x01"),
            "&lt;a href=&#39;x&#39;&gt;&quot;&amp;&quot;&lt;/a&gt;" + replacement);
}

TEST(LogText, DigitGroups) {
  const struct {
    // The sign is not counted as a digit, so -100 gets no comma after the minus.
    int64_t value;
    const char* text;
  } cases[] = {{0, "0"}, {999, "999"}, {1000, "1,000"}, {-1234567, "-1,234,567"}, {-100, "-100"}};
  for (const auto& c : cases) EXPECT_EQ(GroupDigits(c.value), c.text);
}

TEST(RequestTarget, SplitsBeforeDecoding) {
  // Splitting first keeps %26 and %3D inside the value; decoding first would turn x into two
  // parameters, x=a and b=c. A name without "=" gets an empty value, and the empty pieces from
  // "&&" and the final "&" are dropped.
  const RequestTarget target = ParseRequestTarget(
      "/stats/%E6%98%9F?action=dlsuccess&name=%7BG%7D&x=a%26b%3Dc&flag&&dltime=5&");
  EXPECT_EQ(target.path, "/stats/\xE6\x98\x9F");
  EXPECT_TRUE(target.hasQuery);
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"action", "dlsuccess"}, {"name", "{G}"}, {"x", "a&b=c"}, {"flag", ""}, {"dltime", "5"}};
  EXPECT_EQ(target.params, expected);
  // A missing name gives a null pointer, so the test stops here rather than dereference it on the
  // next line.
  ASSERT_NE(FindParam(target, "x"), nullptr);
  EXPECT_EQ(*FindParam(target, "x"), "a&b=c");
  EXPECT_EQ(FindParam(target, "tg"), nullptr);
}

TEST(RequestTarget, PathsWithoutQueryAndAbsoluteForms) {
  EXPECT_FALSE(ParseRequestTarget("/static/a/161.3002.gif").hasQuery);
  EXPECT_EQ(ParseRequestTarget("http://site:8080/stats/a?action=1").path, "/stats/a");
  // With no path after the host, the path becomes "/", and the question mark ends the host name.
  EXPECT_EQ(ParseRequestTarget("https://site?action=1").path, "/");
  // A bare question mark adds no empty parameter.
  EXPECT_EQ(ParseRequestTarget("/stats/a?").params.size(), 0u);
}

}  // namespace
}  // namespace norr::stats
