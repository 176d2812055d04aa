// The engine's pure pieces: link grammar, byte ranges, progress map, response checks,
// MD5, the task record, windowed rates and UTF-16 conversion.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "engine/task_info.h"
#include "engine_link.h"
#include "md5_arbiter.h"
#include "progress_map.h"
#include "range_set.h"
#include "rate_window.h"
#include "response_check.h"
#include "resume_identity.h"
#include "task_status.h"
#include "utf.h"

using namespace norr::p2sp;

// Fields are split at the bars and their keys and the scheme are read in either case. Mirrors keep
// their spelling and order, while the MD5 comes back in lower case. A malformed value counts as
// absent: b2=12x gives size 0 and h1=123 gives no MD5. Empty fields, unknown keys and ftp sources
// are passed over, and a plain link is its own single mirror.
TEST(EngineLinkTest, ReadsMirrorsSizeHashAndCheckFlag) {
  struct Case {
    const char* link;
    std::vector<std::string> mirrors;
    uint64_t size;
    const char* md5;
    bool verify;
  } cases[] = {
      {"http://a/f.exe", {"http://a/f.exe"}, 0, "", false},
      {"PDOWN://abc|p2=5|B2=7|HTTP://a/x|https://b/x", {"HTTP://a/x", "https://b/x"}, 7, "", false},
      {"PDown://b7=1|http://a/x|h1=0123456789ABCDEF0123456789abcdef",
       {"http://a/x"}, 0, "0123456789abcdef0123456789abcdef", true},
      {"pdown://||http://a/x||b2=12x|h1=123|b7=0|", {"http://a/x"}, 0, "", false},
      {"pdown://ftp://a/x|opaque", {}, 0, "", false},
      {"", {}, 0, "", false},
  };
  for (const Case& c : cases) {
    EngineLink link = ParseEngineLink(c.link);
    EXPECT_EQ(link.mirrors, c.mirrors) << c.link;
    EXPECT_EQ(link.expectedSize, c.size) << c.link;
    EXPECT_EQ(link.md5Hex, c.md5) << c.link;
    EXPECT_EQ(link.verifyExisting, c.verify) << c.link;
  }
  // Escapes byte by byte: the space becomes %20 and the three UTF-8 bytes of the Chinese character
  // become three escapes, while the colon and slashes stay.
  EXPECT_EQ(EscapeUrl("http://a/b c/\xe4\xb8\xad"), "http://a/b%20c/%E4%B8%AD");
}

// The reason depends on the outer link first. A bare ftp link is told that its scheme is not
// supported, but an ftp source inside a pdown link gets the message about having no usable source.
// The texts are compared in full, so rewording one means changing it here too.
TEST(EngineLinkTest, SaysWhyALinkCannotBeUsed) {
  const struct {
    const char* link;
    const char* why;  // "" when usable
  } cases[] = {
      {"http://a/f.exe", ""},
      {"pdown://b2=5|HTTPS://a/x", ""},
      {"ftp://a/f.exe", "ftp:// is not supported: only http:// and https:// links are"},
      {"pdown://b2=5|h1=0123456789abcdef0123456789abcdef",
       "the link names no http:// or https:// source"},
      {"PDown://ftp://a/x", "the link names no http:// or https:// source"},
      {"setup.exe", "not a link: only http:// and https:// links are supported"},
      {"", "not a link: only http:// and https:// links are supported"},
  };
  for (const auto& c : cases) EXPECT_EQ(WhyLinkUnusable(c.link), c.why) << c.link;
}

// Ranges are half-open, so 10-20 and 20-25 touch without sharing a byte and become one. The adds
// leave 10-25 and 30-50, which is 15 + 20 = 35 bytes.
TEST(RangeSetTest, CoalescesAndReportsGaps) {
  RangeSet set;
  set.Add(10, 20);
  set.Add(30, 40);
  set.Add(20, 25);  // touches: merges
  set.Add(35, 50);  // overlaps
  set.Add(5, 5);    // empty: ignored
  EXPECT_EQ(set.Ranges(), (std::vector<ByteRange>{{10, 25}, {30, 50}}));
  EXPECT_EQ(set.TotalBytes(), 35u);
  EXPECT_TRUE(set.Contains(12, 25));
  EXPECT_FALSE(set.Contains(24, 31));
  // NextMissing gives the first byte not held at or after the start, capped by the limit. From 12
  // the held run ends at 25; 26 is itself missing; from 30 the run goes on to 50, so the limit 45
  // comes back, meaning nothing is missing before it.
  EXPECT_EQ(set.NextMissing(12, 100), 25u);
  EXPECT_EQ(set.NextMissing(26, 100), 26u);
  EXPECT_EQ(set.NextMissing(30, 45), 45u);
  EXPECT_EQ(set.Missing(60), (std::vector<ByteRange>{{0, 10}, {25, 30}, {50, 60}}));
  const struct {
    uint64_t begin, end;
    std::vector<ByteRange> missing;
  } within[] = {
      {0, 60, {{0, 10}, {25, 30}, {50, 60}}},
      {12, 24, {}},                  // inside one range
      {12, 32, {{25, 30}}},          // from inside a range into the next
      {26, 28, {{26, 28}}},          // inside a gap
      {8, 10, {{8, 10}}},            // up to a range's start
      {25, 30, {{25, 30}}},          // exactly a gap
      {40, 40, {}},                  // empty
      {45, 55, {{50, 55}}},
  };
  // MissingIn clips the gaps to the span asked for: 12-32 starts and ends in held bytes and yields
  // just 25-30, and 45-55 yields only its tail, 50-55.
  for (const auto& c : within)
    EXPECT_EQ(set.MissingIn(c.begin, c.end), c.missing) << c.begin << "-" << c.end;
  // Swallows both ranges and the gaps. The total must be 100, not 135: bytes already held are not
  // counted again.
  set.Add(0, 100);
  EXPECT_EQ(set.Count(), 1u);
  EXPECT_EQ(set.TotalBytes(), 100u);
}

namespace {
// A valid map of a 1 MiB file with two separate held ranges. Tests change single fields of it, so
// it must stay valid by itself. The quotes are part of the ETag and must survive the round trip.
ProgressMap SampleMap(uint64_t sequence) {
  ProgressMap map;
  map.sequence = sequence;
  map.fileSize = 1 << 20;
  map.pieceSize = 65536;
  map.sourceUrl = "http://a/f";
  map.etag = "\"abc\"";
  map.lastModified = "Tue, 14 Nov 2023 22:13:20 GMT";
  map.done = {{0, 4096}, {8192, 65536}};
  return map;
}
}  // namespace

// The file has two slots, and the sequence number picks the slot, so writing map 2 leaves map 1
// untouched. The loader takes the intact slot with the higher sequence; the third range, present
// only in map 2, shows which one was read.
TEST(ProgressMapTest, RoundTripsAndPrefersNewestIntactSlot) {
  std::vector<uint8_t> file(2 * kProgressSlotSize);
  for (uint64_t seq : {1, 2}) {
    ProgressMap map = SampleMap(seq);
    if (seq == 2) map.done.push_back({65536, 70000});
    auto slot = EncodeProgressSlot(map);
    std::memcpy(file.data() + ProgressSlotOffset(seq), slot.data(), slot.size());
  }
  auto loaded = DecodeProgressFile(file);
  ASSERT_TRUE(loaded);
  EXPECT_EQ(loaded->sequence, 2u);
  EXPECT_EQ(loaded->done.size(), 3u);
  EXPECT_EQ(loaded->etag, "\"abc\"");

  // A torn write of the newer slot leaves the older one in charge.
  file[ProgressSlotOffset(2) + 40] ^= 0xff;
  loaded = DecodeProgressFile(file);
  ASSERT_TRUE(loaded);
  EXPECT_EQ(loaded->sequence, 1u);

  // Zeros (a file the system extended but never wrote) are not a map.
  std::vector<uint8_t> zeros(2 * kProgressSlotSize);
  EXPECT_FALSE(DecodeProgressFile(zeros));
}

TEST(ProgressMapTest, RejectsRangesBeyondTheFileAndDropsOnlySmallestWhenFull) {
  ProgressMap map = SampleMap(1);
  // The second range ends one byte past the 1 MiB file. The encoder writes it as given; the
  // decoder then refuses the whole slot rather than only that range.
  map.done = {{0, 10}, {20, (1 << 20) + 1}};
  auto slot = EncodeProgressSlot(map);
  EXPECT_FALSE(DecodeProgressSlot(slot.data(), slot.size()));

  map.fileSize = 100000000;
  map.done.clear();
  // Gaps keep the 5000 ranges from merging. Number 7 covers 700-790, 90 bytes, and the others
  // cover 10 each, so it is the one that must survive when the slot overflows.
  for (uint64_t i = 0; i < 5000; ++i) map.done.push_back({i * 100, i * 100 + (i == 7 ? 90 : 10)});
  slot = EncodeProgressSlot(map);
  ASSERT_LE(slot.size(), kProgressSlotSize);
  auto loaded = DecodeProgressSlot(slot.data(), slot.size());
  ASSERT_TRUE(loaded);
  // Dropping ranges to fit is harmless to the file: a forgotten range is merely fetched again,
  // whereas a range wrongly claimed as held would leave a hole.
  EXPECT_LT(loaded->done.size(), 5000u);
  bool keptLargest = false;
  for (auto& r : loaded->done) keptLargest |= r.begin == 700 && r.end == 790;
  EXPECT_TRUE(keptLargest);
}

TEST(ResponseCheckTest, WritesOnlyWhatMatchesTheRequest) {
  // Like head below, but the answer is marked as a web page, which matters when the request did
  // not expect one.
  auto page = [](long status, const char* range, std::optional<uint64_t> length) {
    ResponseHead h;
    h.status = status;
    if (range) h.contentRange = range;
    h.contentLength = length;
    h.webPage = true;
    return h;
  };
  RangeRequest forPage{0, kOpenEnd};
  forPage.pageExpected = true;
  auto head = [](long status, const char* range, std::optional<uint64_t> length) {
    ResponseHead h;
    h.status = status;
    if (range) h.contentRange = range;
    h.contentLength = length;
    return h;
  };
  // The end in a Content-Range header is inclusive and the end column here is exclusive: bytes
  // 100-199 fills 100 to 200. A known size of 0 means that no size has been learned yet, as at a
  // probe.
  struct Case {
    const char* name;
    RangeRequest request;
    ResponseHead head;
    uint64_t known;
    Verdict verdict;
    uint64_t begin, end, total;
  } cases[] = {
      {"exact 206", {100, 200}, head(206, "bytes 100-199/1000", 100), 1000, Verdict::Write, 100, 200, 1000},
      {"shorter 206", {100, 200}, head(206, "bytes 100-149/1000", 50), 1000, Verdict::Write, 100, 150, 1000},
      {"probe learns size", {0, kOpenEnd}, head(206, "bytes 0-999/1000", 1000), 0, Verdict::Write, 0, 1000, 1000},
      {"206 shifted", {100, 200}, head(206, "bytes 101-199/1000", 99), 1000, Verdict::WrongRange, 0, 0, 0},
      {"206 longer", {100, 200}, head(206, "bytes 100-299/1000", 200), 1000, Verdict::WrongRange, 0, 0, 0},
      {"206 no range", {100, 200}, head(206, nullptr, 100), 1000, Verdict::WrongRange, 0, 0, 0},
      {"206 length lies", {100, 200}, head(206, "bytes 100-199/1000", 5), 1000, Verdict::WrongRange, 0, 0, 0},
      {"206 other size", {100, 200}, head(206, "bytes 100-199/2000", 100), 1000, Verdict::Mismatch, 0, 0, 2000},
      {"206 unknown total at probe", {0, kOpenEnd}, head(206, "bytes 0-9/*", 10), 0, Verdict::Mismatch, 0, 0, 0},
      {"200 from zero", {0, 500}, head(200, nullptr, 1000), 1000, Verdict::Write, 0, 500, 1000},
      {"200 unknown length", {0, kOpenEnd}, head(200, nullptr, std::nullopt), 0, Verdict::Write, 0, kOpenEnd, 0},
      {"200 mid-file", {100, 200}, head(200, nullptr, 1000), 1000, Verdict::NoRange, 0, 0, 0},
      {"200 other size", {0, 200}, head(200, nullptr, 999), 1000, Verdict::Mismatch, 0, 0, 999},
      {"500", {0, 200}, head(500, nullptr, 100), 1000, Verdict::Transient, 0, 0, 0},
      {"429", {0, 200}, head(429, nullptr, 0), 1000, Verdict::Transient, 0, 0, 0},
      {"404", {0, 200}, head(404, nullptr, 10), 1000, Verdict::Fatal, 0, 0, 0},
      {"416", {0, 200}, head(416, nullptr, 0), 1000, Verdict::Fatal, 0, 0, 0},
      {"416 shrunk file", {900, 1000}, head(416, "bytes */700", 0), 1000, Verdict::Mismatch, 0, 0, 700},
      {"416 emptied file", {900, 1000}, head(416, "bytes */0", 0), 1000, Verdict::Mismatch, 0, 0, 0},
      {"416 empty file at probe", {0, kOpenEnd}, head(416, "bytes */0", 180), 0, Verdict::Write, 0, 0, 0},
      {"416 same size", {900, 1000}, head(416, "bytes */1000", 0), 1000, Verdict::Fatal, 0, 0, 0},
      {"416 garbled", {900, 1000}, head(416, "bytes */x", 0), 1000, Verdict::Fatal, 0, 0, 0},
      {"HTML for a file", {0, kOpenEnd}, page(200, nullptr, 88), 0, Verdict::WebPage, 0, 0, 0},
      {"HTML part for a file", {0, 200}, page(206, "bytes 0-87/88", 88), 0, Verdict::WebPage, 0, 0, 0},
      {"HTML for a page", forPage, page(200, nullptr, 88), 0, Verdict::Write, 0, 88, 88},
      {"HTML error page", {0, 200}, page(503, nullptr, 88), 1000, Verdict::Transient, 0, 0, 0},
  };
  for (const Case& c : cases) {
    // A 206 must start at the byte asked for and may end sooner, never later. A 200 carries the
    // whole file, so it serves only a request from byte 0, and its write end is cut to the
    // request: 0-500 of 1000 bytes. An error status is judged before the page mark, so the HTML
    // page with a 503 stays Transient.
    ResponseDecision d = CheckResponse(c.request, c.head, c.known);
    EXPECT_EQ(d.verdict, c.verdict) << c.name;
    // In rows with another verdict the begin and end columns are filler and go unchecked.
    if (c.verdict == Verdict::Write) {
      EXPECT_EQ(d.writeBegin, c.begin) << c.name;
      EXPECT_EQ(d.writeEnd, c.end) << c.name;
    }
    // A mismatch names the size offered instead: the task weighs it against the others'.
    if (c.verdict == Verdict::Write || c.verdict == Verdict::Mismatch)
      EXPECT_EQ(d.totalSize, c.total) << c.name;
    // The expected flag comes from the case's name: it is true only for names containing "empt".
    // Renaming a case, or adding one with those letters, changes what is expected of it.
    EXPECT_EQ(d.emptyFile, std::string(c.name).find("empt") != std::string::npos) << c.name;
  }
  // A bare host, a last path segment with no extension, and html or php endings in either case all
  // count as pages. The query does not alter that.
  for (const char* url : {"http://h/", "http://h", "http://h/a/index.HTML?x=1", "http://h/get.php?id=7",
                          "http://h/download"})
    EXPECT_TRUE(NamesAWebPage(url)) << url;
  // Only the last path segment decides: .html in a directory, a query or a fragment does not make
  // a page of a .zip, .exe or .7z.
  for (const char* url : {"http://h/setup.exe", "http://h/a.html/game.zip?f=x.html", "http://h/x.7z#a.htm"})
    EXPECT_FALSE(NamesAWebPage(url)) << url;
  EXPECT_FALSE(ParseContentRange("bytes 5-4/10"));
  // The last byte is inclusive, so 0-9 needs a total of at least 10.
  EXPECT_FALSE(ParseContentRange("bytes 0-9/9"));
  EXPECT_FALSE(ParseContentRange("items 0-9/10"));
  EXPECT_EQ(ParseRetryAfter(" 7"), 7u);
  // Only the form in seconds is read; a date gives no value.
  EXPECT_FALSE(ParseRetryAfter("Wed, 21 Oct 2015 07:28:00 GMT"));
}

TEST(TaskRecordTest, FieldsSitAtTheirOffsetsLittleEndian) {
  uint8_t record[kTaskInfoRecordSize] = {};
  TaskStatus s;
  s.totalSize = 0x0102030405060708ull;
  s.downloaded = 0x1112131415161718ull;
  s.serverSpeed = 0x21222324;
  s.peerSpeed = 0;
  s.state = kStateLocalFailure;
  FillTaskInfoRecord(s, record);
  // The lowest byte comes first: the total size fills 8 to 15, from 0x08 up to 0x01. The server
  // speed fills 60 to 63 in the same way, and byte 69 holds the state, 6 for a local failure.
  EXPECT_EQ(record[8], 0x08);
  EXPECT_EQ(record[15], 0x01);
  EXPECT_EQ(record[16], 0x18);
  EXPECT_EQ(record[60], 0x24);
  EXPECT_EQ(record[63], 0x21);
  EXPECT_EQ(record[64], 0);
  EXPECT_EQ(record[69], 6);
  // Bytes just outside the fields set above, and the last one of the record. The record began as
  // zeros, so a field written too wide or one place off shows up here.
  for (size_t i : {size_t(0), size_t(7), size_t(24), size_t(59), size_t(68), size_t(70), size_t(595)})
    EXPECT_EQ(record[i], 0) << i;
}

// The engine writes the record and the program reads it, each with its own names for the
// offsets: they must agree.
static_assert(record::kTotalSize == task_info::kTotalSizeOffset &&
                  record::kDownloaded == task_info::kDownloadedOffset &&
                  record::kCheckedBytes == task_info::kCheckedOffset &&
                  record::kBytesToCheck == task_info::kToCheckOffset &&
                  record::kServerSpeed == task_info::kServerSpeedOffset &&
                  record::kPeerSpeed == task_info::kPeerSpeedOffset &&
                  record::kPhase == task_info::kPhaseOffset &&
                  record::kState == task_info::kStateOffset &&
                  record::kDigestFlags == task_info::kDigestFlagsOffset &&
                  record::kSha256 == task_info::kSha256Offset && record::kMd5 == task_info::kMd5Offset,
              "engine and program read the record alike");
// Checked while compiling: changing a size, a digest bit or the checking phase on one side alone
// stops the build. The casts let values of two different enums be compared.
static_assert(kTaskInfoRecordSize == kTaskInfoSize && kDigestSha256 == kTaskDigestSha256 &&
                  kDigestMd5 == kTaskDigestMd5 &&
                  static_cast<int>(kPhaseChecking) == static_cast<int>(kTaskPhaseChecking),
              "engine and program read the record alike");

namespace {
// Fills everything, whatever the state: both digests and bytesToCheck are set even when the record
// must not tell them. A zero read back therefore shows that the writer held the value back. The
// digests start at 0x80 and 0x40, so swapped or shifted ones differ.
TaskStatus StatusOf(uint64_t total, uint64_t done, uint8_t state, uint8_t phase, uint64_t checked,
                    uint8_t digestFlags) {
  TaskStatus s;
  s.totalSize = total;
  s.downloaded = done;
  s.serverSpeed = 0x01020304;
  s.peerSpeed = 0x0a0b0c0d;
  s.state = state;
  s.phase = phase;
  s.checkedBytes = checked;
  s.bytesToCheck = total;
  s.digestFlags = digestFlags;
  for (size_t i = 0; i < sizeof s.sha256; ++i) s.sha256[i] = static_cast<uint8_t>(0x80 + i);
  for (size_t i = 0; i < sizeof s.md5; ++i) s.md5[i] = static_cast<uint8_t>(0x40 + i);
  return s;
}
}  // namespace

// What the program reads back through its own readers, for every kind of moment: sizes above
// 4 GiB, the checking phase (only ever with state 0), digests (only ever with state 1).
TEST(TaskRecordTest, TheProgramReadsWhatTheEngineWrites) {
  constexpr uint64_t GiB = 1024ull * 1024 * 1024;
  // The status is what the engine holds, and the later columns are what the program may see. A
  // failed task with phase 1 reads as phase 0 with no check counts, and flags 0xfe come back as 2,
  // because only the two lowest bits have a meaning.
  const struct Case {
    const char* name;
    TaskStatus status;
    uint8_t phase;
    uint64_t checked, toCheck;
    uint8_t flags;
  } cases[] = {
      {"downloading past 4 GiB", StatusOf(5 * GiB + 3, 4 * GiB + 1, 0, 0, 0, 0), 0, 0, 0, 0},
      {"checking past 4 GiB", StatusOf(5 * GiB + 3, 5 * GiB + 3, 0, 1, 4 * GiB + 7, 0), 1,
       4 * GiB + 7, 5 * GiB + 3, 0},
      {"checking starts at 0", StatusOf(100, 100, 0, 1, 0, 0), 1, 0, 100, 0},
      {"a failed task is never checking", StatusOf(100, 100, 6, 1, 50, 0), 0, 0, 0, 0},
      {"finished with both digests", StatusOf(5 * GiB, 5 * GiB, 1, 0, 0, 3), 0, 0, 0, 3},
      {"finished with the SHA-256 only", StatusOf(100, 100, 1, 0, 0, 1), 0, 0, 0, 1},
      {"finished without digests", StatusOf(100, 100, 1, 0, 0, 0), 0, 0, 0, 0},
      {"digests of a running task are not told", StatusOf(100, 100, 0, 1, 100, 3), 1, 100, 100, 0},
      {"unknown flag bits are not told", StatusOf(100, 100, 1, 0, 0, 0xfe), 0, 0, 0, 2},
  };
  for (const Case& c : cases) {
    TaskInfoRecord r;
    std::memset(r.bytes, 0xee, sizeof r.bytes);  // a record used before
    FillTaskInfoRecord(c.status, r.bytes);
    EXPECT_EQ(GetTaskTotalSize(r), c.status.totalSize) << c.name;
    EXPECT_EQ(GetTaskDownloadedSize(r), c.status.downloaded) << c.name;
    EXPECT_EQ(GetTaskServerSpeed(r), 0x01020304u) << c.name;
    EXPECT_EQ(GetTaskPeerSpeed(r), 0x0a0b0c0du) << c.name;
    EXPECT_EQ(GetTaskState(r), c.status.state) << c.name;
    EXPECT_EQ(GetTaskPhase(r), c.phase) << c.name;
    EXPECT_EQ(GetTaskCheckedBytes(r), c.checked) << c.name;
    EXPECT_EQ(GetTaskBytesToCheck(r), c.toCheck) << c.name;
    EXPECT_EQ(GetTaskDigestFlags(r), c.flags) << c.name;
    uint8_t sha256[kTaskSha256Size] = {}, md5[kTaskMd5Size] = {};
    // The reader's return value must follow the flag, so a caller can tell an absent digest from
    // one that was copied.
    EXPECT_EQ(GetTaskSha256(r, sha256), (c.flags & kTaskDigestSha256) != 0) << c.name;
    EXPECT_EQ(GetTaskMd5(r, md5), (c.flags & kTaskDigestMd5) != 0) << c.name;
    if (c.flags & kTaskDigestSha256) {
      EXPECT_EQ(0, std::memcmp(sha256, c.status.sha256, sizeof sha256)) << c.name;
    }
    if (c.flags & kTaskDigestMd5) {
      EXPECT_EQ(0, std::memcmp(md5, c.status.md5, sizeof md5)) << c.name;
    }
    // The two digests lie side by side, SHA-256 first. One that is not told must be overwritten
    // with zeros, or the 0xee of the earlier use would pass for a digest.
    for (size_t at = record::kSha256; at < record::kMd5 + kTaskMd5Size; ++at) {
      const bool told = at < record::kMd5 ? (c.flags & kTaskDigestSha256) : (c.flags & kTaskDigestMd5);
      if (!told) {
        ASSERT_EQ(r.bytes[at], 0) << c.name << ": a digest not told is zeros, at " << at;
      }
    }
    // Bytes of no field are the caller's.
    const struct {
      // The spans between the fields: before the total size, between the check counts and the
      // speeds, the single byte after the digest flags, and all after the MD5. A new field must be
      // taken out of this list.
      size_t begin, end;
    } others[] = {{0, 8}, {40, 60}, {71, 72}, {120, kTaskInfoSize}};
    for (const auto& o : others)
      for (size_t at = o.begin; at < o.end; ++at) ASSERT_EQ(r.bytes[at], 0xee) << c.name << " at " << at;
  }
}

TEST(UtfTest, RoundTripsAndReplacesBrokenSequences) {
  // The emoji lies beyond the 16-bit range: two UTF-16 units, a surrogate pair, must become one
  // four-byte UTF-8 sequence and return as the same pair.
  std::u16string text = u"C:\\下载\\游戏.exe \U0001F600";
  std::string utf8 = Utf8FromUtf16(text.data(), text.size());
  EXPECT_EQ(Utf16FromUtf8(utf8), text);
  char16_t lone[] = {u'a', 0xd800, u'b'};
  // Half a surrogate pair becomes U+FFFD and its neighbours survive. The literal is split because
  // the escape \xbd would otherwise take the following b as another hex digit.
  EXPECT_EQ(Utf8FromUtf16(lone, 3), "a\xef\xbf\xbd" "b");
  EXPECT_EQ(Utf16FromUtf8("\xff" "a"), u"\xfffd" u"a");
}

// The rate follows the last seconds only: a burst long ago no longer counts, a span too short
// to judge gives no rate, and a total that starts again (a restarted task) never underflows.
TEST(RateWindowTest, BytesPerSecondOverTheLastSeconds) {
  // Samples are a time in ms and a running total; the window is 2000 ms. The argument of
  // BytesPerSecond is the shortest span, in ms, that it will judge.
  RateWindow rate(2000);
  rate.Add(0, 0);
  rate.Add(50, 1000000);  // too close to the previous sample: skipped
  EXPECT_EQ(0u, rate.BytesPerSecond(250));
  rate.Add(200, 20000);
  EXPECT_EQ(0u, rate.BytesPerSecond(250));
  // The same samples span 200 ms: too short for 250, enough for 100, and 20000 bytes in 0.2 s make
  // 100000 a second.
  EXPECT_EQ(100000u, rate.BytesPerSecond(100));
  // From here the total grows by 10 bytes per ms, which is 10000 a second. Were the early samples
  // still counted, the rate would come out higher.
  for (uint64_t ms = 300; ms <= 10000; ms += 100) rate.Add(ms, 20000 + (ms - 200) * 10);
  EXPECT_EQ(10000u, rate.BytesPerSecond(1000));  // the first fast 200 ms are out of the window
  // The total falls from 118000 to 5. Subtracting these unsigned values would wrap to a huge rate,
  // so the answer must be 0.
  rate.Add(10200, 5);
  EXPECT_EQ(0u, rate.BytesPerSecond(250));
  rate.Clear();
  // With no samples even a shortest span of 0 gives 0, with no division by an empty span.
  EXPECT_EQ(0u, rate.BytesPerSecond(0));
}

// Only the last path segment is compared, so scheme, host, port, directory, query and fragment may
// all differ. A slash in the query starts no new segment. A trailing slash leaves an empty name,
// which does not match setup.exe; when neither URL has a name, the whole URLs must be equal.
TEST(ResumeIdentityTest, AFileIsKnownByItsNameNotItsQuery) {
  struct Case {
    const char* recorded;
    const char* offered;
    bool same;
  } cases[] = {
      {"http://cdn/a/setup.exe?sign=1&t=2", "http://cdn/a/setup.exe?sign=9&t=8", true},
      {"http://cdn/a/setup.exe", "https://edge2:8443/b/setup.exe#x", true},
      {"http://cdn/a/setup.exe?x=/other.exe", "http://cdn/a/setup.exe", true},
      {"http://cdn/a/setup.exe", "http://cdn/a/patch.exe", false},
      {"http://cdn/a/setup.exe", "http://cdn/a/setup.exe/", false},
      {"http://cdn/?id=1", "http://cdn/?id=1", true},  // no name: only the same URL
      {"http://cdn/?id=1", "http://cdn/?id=2", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(MayServeRecordedFile(c.recorded, c.offered), c.same) << c.recorded << " " << c.offered;
  // The name stays as written in the URL, with %20 not decoded. A URL without a path gives an
  // empty name, not its host.
  EXPECT_EQ(UrlFileName("http://h:1/x/y%20z.bin?q=/a"), "y%20z.bin");
  EXPECT_EQ(UrlFileName("http://h"), "");
}

TEST(ResumeIdentityTest, SamplesSpreadOverTheHeldBytesEndsIncluded) {
  RangeSet held;
  held.Add(0, 1000);
  held.Add(5000, 6000);  // a gap: samples are placed in held bytes only
  // Asks for five samples of 100 bytes out of 2000 held. The first must start at the first held
  // byte and the last must end at the final one, 5900-6000, so a change at either end of the file
  // is seen.
  const std::vector<ByteRange> samples = ResumeSamples(held, 100, 5);
  ASSERT_EQ(samples.size(), 5u);
  EXPECT_EQ(samples.front(), (ByteRange{0, 100}));
  EXPECT_EQ(samples.back(), (ByteRange{5900, 6000}));
  EXPECT_TRUE(std::any_of(samples.begin(), samples.end(),
                          [](const ByteRange& r) { return r.begin >= 400 && r.end <= 1000; }))
      << "the middle of the first range too";
  for (size_t i = 0; i < samples.size(); ++i) {
    // Contains fails for a sample that reaches into the gap at 1000-5000, where there is nothing
    // on disk to compare.
    EXPECT_TRUE(held.Contains(samples[i].begin, samples[i].end));
    if (i) EXPECT_LE(samples[i - 1].end, samples[i].begin) << "in order, not overlapping";
  }
  // Less held than the samples would take: one sample of all of it.
  RangeSet little;
  little.Add(10, 50);
  // Only 40 bytes are held, fewer than a single sample, so the one returned is shorter than the
  // size asked for.
  EXPECT_EQ(ResumeSamples(little, 100, 5), (std::vector<ByteRange>{{10, 50}}));
  EXPECT_TRUE(ResumeSamples(RangeSet(), 100, 5).empty());
}

// Each case starts from 10-50 and 60-80. Removing 20-30 splits the first range in two; removing
// 40-70 trims ten bytes from each and leaves 40 of the 60.
TEST(RangeSetTest, RemovesSpansAcrossAndInsideRanges) {
  struct Case {
    const char* name;
    uint64_t begin, end;
    std::vector<ByteRange> left;
  } cases[] = {
      {"inside one", 20, 30, {{10, 20}, {30, 50}, {60, 80}}},
      {"across two", 40, 70, {{10, 40}, {70, 80}}},
      {"all", 0, 100, {}},
      {"in a gap", 50, 60, {{10, 50}, {60, 80}}},
      {"a whole range exactly", 60, 80, {{10, 50}}},
      {"empty span", 30, 30, {{10, 50}, {60, 80}}},
  };
  for (const Case& c : cases) {
    RangeSet s;
    s.Add(10, 50);
    s.Add(60, 80);
    s.Remove(c.begin, c.end);
    EXPECT_EQ(s.Ranges(), c.left) << c.name;
    // Sums the expected ranges, so the set's byte total is checked against them and cannot drift
    // from the ranges after a split or a trim.
    uint64_t total = 0;
    for (const ByteRange& r : c.left) total += r.Length();
    EXPECT_EQ(s.TotalBytes(), total) << c.name;
  }
}

// OnFailed takes the bytes each mirror wrote, the bytes left from an earlier run and which mirrors
// are usable, and answers with the index of the source to suspect next. The arbiter remembers whom
// it has named: the same arguments give the earlier run first and then mirror 1. OnPassed answers
// with the last suspect, the one without whose bytes the file came out right.
TEST(Md5ArbiterTest, SuspectsOneSourceAtATimeUntilTheMd5Passes) {
  // Mirror 1 wrote least, then 0; 2 wrote nothing. Bytes of an earlier run come first.
  Md5Arbiter a;
  // Mirror 1 wrote 300 bytes and mirror 0 wrote 500, so 1 is suspected first: the least has to be
  // fetched again. Mirror 2 wrote nothing and cannot be at fault.
  const std::vector<uint64_t> written = {500, 300, 0};
  const std::vector<bool> usable = {true, true, true};
  EXPECT_EQ(a.OnFailed(written, 100, usable), Md5Arbiter::kEarlierRun);
  EXPECT_EQ(a.OnFailed(written, 100, usable), 1);
  EXPECT_EQ(a.OnFailed({800, 0, 0}, 0, usable), 0) << "1 is cleared: its bytes were fetched anew";
  EXPECT_EQ(a.OnPassed(), 0) << "fetched without 0, the file passed";
  // After a pass it starts afresh.
  EXPECT_EQ(a.OnFailed(written, 0, usable), 1);
  EXPECT_EQ(a.OnPassed(), 1);
  // Nobody else can stand in for the only mirror, nor for one whose peers are given up.
  Md5Arbiter lone;
  // Suspecting a mirror means fetching its bytes from another one, so a suspect is named only if
  // some other mirror is usable.
  EXPECT_EQ(lone.OnFailed({900}, 0, {true}), Md5Arbiter::kNone);
  EXPECT_EQ(lone.OnFailed({900, 100}, 0, {true, false}), 1) << "1 given up: 0 still serves";
  // All the bytes are from mirror 0 and the only other mirror is given up, so there is nobody to
  // fetch them from.
  EXPECT_EQ(lone.OnFailed({1000, 0}, 0, {true, false}), Md5Arbiter::kNone);
  Md5Arbiter none;
  EXPECT_EQ(none.OnFailed({0, 0}, 0, {true, true}), Md5Arbiter::kNone);
  // A pass with no suspect pending blames nobody.
  EXPECT_EQ(none.OnPassed(), Md5Arbiter::kNone);
}

// SameResource ignores query and fragment but, unlike MayServeRecordedFile, insists on the same
// host. A changed validator counts against the recorded file only once the mirror has repeated it
// often enough, as nodes behind one address may each give their own.
TEST(ResumeIdentityTest, ValidatorsCountOnlyFromAMirrorThatGivesTheSameEachTime) {
  EXPECT_TRUE(SameResource("http://cdn/a/setup.exe?sign=1", "http://cdn/a/setup.exe?sign=2#x"));
  EXPECT_FALSE(SameResource("http://cdn/a/setup.exe", "http://edge/a/setup.exe"));
  const char* kOldTag = "\"5f-a\"";
  const char* kOldTime = "Mon, 04 Jan 2027 10:00:00 GMT";
  using Answer = std::pair<std::string, std::string>;
  const auto times = [](int n, Answer a) { return std::vector<Answer>(static_cast<size_t>(n), a); };
  // The cases are built around this constant, so it can be changed without rewriting them. It must
  // be at least 2 for the insertion below to stay within the list.
  const int stable = MirrorValidators::kStableAnswers;
  std::vector<Answer> balancer = times(stable, {"\"60-b\"", "Tue"});
  // Puts one different answer among the equal ones. The list still holds as many equal answers as
  // the stable case, so a mere count of them would wrongly report a contradiction.
  balancer.insert(balancer.begin() + 2, {"\"61-c\"", "Wed"});
  struct Case {
    const char* name;
    std::vector<Answer> answers;
    bool contradicts;
  } cases[] = {
      {"stable, both changed", times(stable, {"\"60-b\"", "Tue"}), true},
      {"too few alike", times(stable - 1, {"\"60-b\"", "Tue"}), false},
      {"a balancer's nodes", balancer, false},
      {"the same as recorded", times(stable, {kOldTag, kOldTime}), false},
      {"only the time differs", times(stable, {kOldTag, "Tue"}), false},
      {"only a time, changed", times(stable, {"", "Tue"}), true},
      {"none given", times(stable, {"", ""}), false},
  };
  // The ETag outranks the time: with the recorded tag, a changed time means nothing, while without
  // a tag the time alone decides. An answer that gives neither contradicts nothing.
  for (const Case& c : cases) {
    // A fresh object for each case, since the verdict depends on the whole run of answers fed to
    // it.
    MirrorValidators v;
    for (const auto& [etag, time] : c.answers) v.OnAnswer(etag, time);
    EXPECT_EQ(v.Contradicts(kOldTag, kOldTime), c.contradicts) << c.name;
  }
}
