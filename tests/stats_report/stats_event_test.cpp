// The program's statistics requests, built by its own query functions, read back.
#include "tools/stats/stats_event.h"

#include <gtest/gtest.h>

#include "journey_queries.h"
#include "stats/statistics_queries.h"

namespace norr::stats {
namespace {

using test::kJourneyGuid;

StatsEvent Read(const std::string& uri) { return ClassifyRequest(ParseRequestTarget(uri)); }

TEST(StatsEvent, TheJourneyReadsAsItWasSent) {
  for (const test::JourneyRequest& request : test::JourneyRequests()) {
    const StatsEvent event = Read(request.uri);
    EXPECT_STREQ(EventKindName(event.kind), request.kind) << request.uri;
    if (event.kind == EventKind::kPixel) continue;
    EXPECT_EQ(event.version, test::kJourneyVersion) << request.uri;
    EXPECT_EQ(event.sitePath, "star") << request.uri;
    // The GUID where the request names one, else the path after /stats/.
    const bool named =
        event.kind != EventKind::kSetupBox && event.kind != EventKind::kIdentityError;
    EXPECT_EQ(event.game, named ? kJourneyGuid : "star") << request.uri;
  }
}

TEST(StatsEvent, FieldsOfEachKind) {
  const std::wstring guid = L"{6b29fc40-ca47-1067-b31d-00dd010662da}";  // lower case
  const auto uri = [](const std::wstring& query) { return "/stats/star" + test::Narrow(query); };

  const StatsEvent hall = Read(uri(BuildSetupBoxQuery(0, L"", L"1.2.0.1")));
  EXPECT_EQ(hall.setupFrom, 0);
  EXPECT_EQ(hall.machine, "");

  // 3 GiB in 83 min 59 s: whole minutes, size in KiB.
  const StatsEvent done =
      Read(uri(BuildDownloadSuccessQuery(guid, L"M", L"V", 100, 3ULL << 30, 83 * 60000 + 59999)));
  EXPECT_EQ(done.game, kJourneyGuid);
  EXPECT_EQ(done.minutes, 83);
  EXPECT_EQ(done.sizeKib, int64_t{3} << 20);
  EXPECT_EQ(done.percent, 100);

  // Above 2 TiB the KiB print negative: read back as the unsigned 32 bits.
  const uint64_t huge = (3ULL << 40) + 4096;
  EXPECT_EQ(Read(uri(BuildDownloadSuccessQuery(guid, L"M", L"V", 100, huge, 0))).sizeKib,
            static_cast<int64_t>(huge / 1024));

  const StatsEvent error =
      Read(uri(BuildIdentityErrorQuery(L"00ff", L"M", L"V", L"81", L"1813E1")));
  EXPECT_EQ(error.kind, EventKind::kIdentityError);
  EXPECT_EQ(error.osTag, "81");
  EXPECT_EQ(error.errorTag, "1813E1");
  EXPECT_EQ(error.fileMd5, "00ff");

  // tg carries the whole count of bytes done; programs before it sent the low 32 bits as
  // "%d" (3 GiB + 5 printed negative), which reads the same.
  for (const std::string& target :
       {uri(BuildDownloadEventQuery(0, 75, (3ULL << 30) + 5, 0, 0, guid, L"M", L"V")),
        uri(L"?action=75&tg=-1073741819&game=" + guid + L"&mid=M&ver=V")}) {
    const StatsEvent started = Read(target);
    EXPECT_EQ(started.kind, EventKind::kDownloadStarted) << target;
    EXPECT_EQ(started.percent, 75) << target;
    EXPECT_EQ(started.bytesDone, int64_t{3} * (1 << 30) + 5) << target;
  }
  EXPECT_EQ(Read(uri(BuildDownloadEventQuery(0, 93, 5905580032ULL, 0, 0, guid, L"M", L"V"))).bytesDone,
            int64_t{5905580032});
}

TEST(StatsEvent, DownloadEventKindsByShape) {
  const struct {
    int kind;
    EventKind expected;
  } cases[] = {
      {0, EventKind::kDownloadStarted}, {1, EventKind::kDownloadPaused},
      {2, EventKind::kDownloadPaused},  {4, EventKind::kDownloadProblem},
      {5, EventKind::kDownloadProblem}, {6, EventKind::kDownloadProblem},
  };
  for (const auto& c : cases) {
    const std::wstring query = BuildDownloadEventQuery(
        c.kind, 42, 9, 0, 0, L"{6B29FC40-CA47-1067-B31D-00DD010662DA}", L"M", L"V");
    const StatsEvent event = Read("/stats/g" + test::Narrow(query));
    EXPECT_EQ(event.kind, c.expected) << c.kind;
    EXPECT_EQ(event.percent, 42) << c.kind;
  }
}

TEST(StatsEvent, WhatAClientLibraryEncodesStillReads) {
  const StatsEvent event = Read(
      "/stats/%73tar?action=dlsuccess&name=%7B6B29FC40-CA47-1067-B31D-00DD010662DA%7D&from=7"
      "&mid=a%20b&ver=1.2.0.1027&dlsizepct=100&dlsize=1024&dltime=7&");
  EXPECT_EQ(event.kind, EventKind::kDownloadFinished);
  EXPECT_EQ(event.game, kJourneyGuid);
  EXPECT_EQ(event.sitePath, "star");
  EXPECT_EQ(event.machine, "a b");
  // A base that ends in the GUID itself: the same game as the GUID in the query.
  EXPECT_EQ(Read("/stats/6b29fc40-ca47-1067-b31d-00dd010662da/?action=setupbox&from=1").game,
            kJourneyGuid);
  // dltime missing: the minutes are in "from" too.
  EXPECT_EQ(Read("/stats/g?action=dlsuccess&name=x&from=12").minutes, 12);
}

TEST(StatsEvent, AnythingElseIsUnknownNotAnEvent) {
  const char* const cases[] = {
      "/stats/g?action=101&game=G",  // no percent
      "/stats/g?action=-1&game=G",
      "/stats/g?action=hello",
      "/stats/g?from=1",  // no action
      "/favicon.ico",
      "/statsx/g?action=setupbox&from=1",
      "/static/a/161.3002.gif.bak",
  };
  for (const char* uri : cases) EXPECT_EQ(Read(uri).kind, EventKind::kUnknown) << uri;
  EXPECT_EQ(Read("/static/a/161.3002.gif?t=1").kind, EventKind::kPixel);
  // Numbers that are not numbers are left out, not guessed.
  const StatsEvent bad = Read("/stats/g?action=dlsuccess&dlsize=12x&dltime=99999999999999999999");
  EXPECT_EQ(bad.kind, EventKind::kDownloadFinished);
  EXPECT_FALSE(bad.sizeKib);
  EXPECT_FALSE(bad.minutes);
}

TEST(StatsEvent, GuidNormalization) {
  EXPECT_EQ(NormalizeGuid("{6b29fc40-CA47-1067-b31d-00dd010662da}"), kJourneyGuid);
  EXPECT_EQ(NormalizeGuid("6b29fc40-ca47-1067-b31d-00dd010662da"), kJourneyGuid);
  for (const char* text :
       {"", "{}", "6b29fc40ca4710-67-b31d-00dd010662da", "{6b29fc40-ca47-1067-b31d-00dd010662dz}",
        "{6b29fc40-ca47-1067-b31d-00dd010662da", "0123456789abcdef"}) {
    EXPECT_FALSE(NormalizeGuid(text)) << text;
  }
}

}  // namespace
}  // namespace norr::stats
