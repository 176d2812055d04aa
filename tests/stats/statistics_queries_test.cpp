#include "stats/statistics_queries.h"

#include <gtest/gtest.h>

#include "stats/os_tag.h"

namespace norr {
namespace {

const std::wstring kGuid = L"{6F1C2A3B-0D4E-4F50-8A61-72B3C4D5E6F7}";

TEST(StatisticsQueries, ExactTexts) {
  const struct {
    std::wstring actual;
    const wchar_t* expected;
  } cases[] = {
      {BuildSetupBoxQuery(0, L"MID1", L"1.2.0.1027"),
       L"?action=setupbox&from=0&mid=MID1&ver=1.2.0.1027"},
      {BuildSetupBoxQuery(1, L"", L"1.2.0.1027"), L"?action=setupbox&from=1&mid=&ver=1.2.0.1027"},
      // 3 GiB, 60 000 ms: dlsize in KiB, from and dltime in minutes, the trailing "&".
      {BuildDownloadSuccessQuery(kGuid, L"M", L"1.2.0.1027", 100, 3221225472ULL, 60000),
       L"?action=dlsuccess&name={6F1C2A3B-0D4E-4F50-8A61-72B3C4D5E6F7}&from=1&mid=M"
       L"&ver=1.2.0.1027&dlsizepct=100&dlsize=3145728&dltime=1&"},
      {BuildDownloadSuccessQuery(L"G", L"M", L"V", 100, 1023, 59999),
       L"?action=dlsuccess&name=G&from=0&mid=M&ver=V&dlsizepct=100&dlsize=0&dltime=0&"},
      // Above 2^31 KiB the low 32 bits print as a negative "%ld".
      {BuildDownloadSuccessQuery(L"G", L"M", L"V", 100, 2199023255552ULL, 0),
       L"?action=dlsuccess&name=G&from=0&mid=M&ver=V&dlsizepct=100&dlsize=-2147483648&dltime=0&"},
      {BuildIdentityErrorQuery(L"0123456789abcdef0123456789abcdef", L"", L"1.2.0.1027", L"81",
                               L"1813E1"),
       L"?action=uuiderror&name=0123456789abcdef0123456789abcdef&mid=&ver=1.2.0.1027&w=81"
       L"&e=1813E1"},
      {BuildStartupEventQuery(kGuid, L"M", L"V"),
       L"?action=1&game={6F1C2A3B-0D4E-4F50-8A61-72B3C4D5E6F7}&mid=M&ver=V"},
      {BuildDownloadEventQuery(0, 37, 123456, 0, 0, L"G", L"M", L"V"),
       L"?action=37&tg=123456&game=G&mid=M&ver=V"},
      // A partial download past 4 GiB: the whole count, never a wrapped or negative one.
      {BuildDownloadEventQuery(0, 93, 5905580032ULL, 0, 0, L"G", L"M", L"V"),
       L"?action=93&tg=5905580032&game=G&mid=M&ver=V"},
      {BuildDownloadEventQuery(1, 40, 9, 0, 0, L"G", L"M", L"V"), L"?action=40&game=G&mid=M&ver=V"},
      {BuildDownloadEventQuery(2, 41, 9, 0, 0, L"G", L"M", L"V"), L"?action=41&game=G&mid=M&ver=V"},
      {BuildDownloadEventQuery(4, 42, 9, 0, 0, L"G", L"M", L"V"),
       L"?action=42&cg=0&cwdm=0&game=G&mid=M&ver=V"},
      {BuildDownloadEventQuery(6, 100, 9, 3, 4, L"G", L"M", L"V"),
       L"?action=100&cg=3&cwdm=4&game=G&mid=M&ver=V"},
      {BuildDownloadEventQuery(-1, 5, 9, 0, 0, L"G", L"M", L"V"), L""},
  };
  for (const auto& c : cases) EXPECT_EQ(std::wstring(c.expected), c.actual);
}

TEST(StatisticsQueries, MinutesTruncateTowardZero) {
  EXPECT_EQ(0, DownloadMinutes(59999));
  EXPECT_EQ(1, DownloadMinutes(60000));
  EXPECT_EQ(2, DownloadMinutes(120000));
  // Rounding down would give -1 here; integer division cuts toward zero.
  EXPECT_EQ(0, DownloadMinutes(-59999));
  EXPECT_EQ(-1, DownloadMinutes(-60000));
}

TEST(OsTag, CodesFromPlatformAndVersion) {
  // Code 0 means that the version is not listed. Minor numbers must match for most entries: 4.10
  // and 4.90 on platform 1 have codes, while 4.20 between them has none. The platform counts too,
  // so 6.1 is 8 on platform 2 and 0 on platform 3.
  const struct {
    OsVersion version;
    int code;
  } cases[] = {
      {{0, 3, 1}, 1},  {{1, 4, 0}, 2},  {{1, 4, 10}, 2}, {{1, 4, 90}, 3},
      {{1, 4, 20}, 0}, {{2, 3, 51}, 4}, {{2, 4, 0}, 4},  {{2, 5, 0}, 5},
      {{2, 5, 1}, 6},  {{2, 5, 2}, 0},  {{2, 6, 0}, 7},  {{2, 6, 1}, 8},
      {{2, 6, 2}, 9},  {{2, 6, 3}, 0},  {{2, 10, 0}, 0}, {{3, 6, 1}, 0},
  };
  for (const auto& c : cases)
    EXPECT_EQ(c.code, GetOsCode(c.version))
        << c.version.nPlatformId << " " << c.version.nMajor << "." << c.version.nMinor;
}

TEST(OsTag, ServicePackAndTag) {
  // The service pack is the high byte of the low word: 0x300 gives 3, and 0xFF has only a low byte
  // and gives 0.
  EXPECT_EQ(1, ServicePackFromCsdVersion(0x100));
  EXPECT_EQ(3, ServicePackFromCsdVersion(0x300));
  EXPECT_EQ(2, ServicePackFromCsdVersion(0xABCD0200));  // only the low word counts
  EXPECT_EQ(0, ServicePackFromCsdVersion(0xFF));
  // The system code comes first and the service pack second. A code of 0 is still printed, so the
  // tag keeps its two digits.
  EXPECT_EQ(L"81", FormatOsTag(8, 1));
  EXPECT_EQ(L"63", FormatOsTag(6, 3));
  EXPECT_EQ(L"90", FormatOsTag(9, 0));
  EXPECT_EQ(L"02", FormatOsTag(0, 2));
}

}  // namespace
}  // namespace norr
