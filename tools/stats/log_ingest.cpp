#include "tools/stats/log_ingest.h"

#include "digest/file_md5.h"
#include "digest/md5.h"
#include "tools/stats/log_source.h"
#include "tools/stats/text_codec.h"

namespace norr::stats {
namespace {

// Longer lines are no request the site logs; their start is kept with the malformed ones.
const size_t kMaxLine = 16 * 1024;
const size_t kMalformedKept = 1024;

std::string Md5Hex(const std::string& bytes) {
  uint8_t digest[CMd5::kDigestSize];
  Md5Digest(bytes.data(), bytes.size(), digest);
  return HexDigest(digest, sizeof(digest));
}

bool IsWholeLine(const std::string& line) { return !line.empty() && line.back() == '\n'; }

enum class Continuation { kContinues, kEndsBefore, kDiffers };

// The line the log ended with last time must still be where it was. A copy that ends before
// it (an older copy, a compressed one cut short) has nothing new.
Continuation CheckContinuation(LogSource& source, const LogProgress& progress) {
  if (!source.SeekTo(progress.checkOffset)) return Continuation::kEndsBefore;
  std::string line;
  if (!source.NextLine(&line, kMaxLine)) return Continuation::kEndsBefore;
  if (source.Offset() != progress.position || Md5Hex(line) != progress.checkDigest) {
    return Continuation::kDiffers;
  }
  return Continuation::kContinues;
}

void StoreLine(StatsStore& store, uint64_t offset, const std::string& line, LogProgress* pProgress,
               IngestResult* pResult) {
  const int64_t logId = pProgress->id;
  ++pProgress->lines;
  std::optional<LogLine> parsed;
  if (IsWholeLine(line)) parsed = ParseLogLine(std::string_view(line).substr(0, line.size() - 1));
  if (!parsed) {
    store.AddMalformed(logId, offset, RepairUtf8(line.substr(0, kMalformedKept)));
    ++pResult->malformed;
    ++pProgress->malformed;
    return;
  }
  const StatsEvent event = ClassifyRequest(ParseRequestTarget(UnescapeLogText(parsed->uri)));
  store.AddRequest(logId, offset, *parsed, event);
  ++pResult->added;
}

void ReadNewLines(StatsStore& store, LogSource& source, LogProgress* pProgress,
                  IngestResult* pResult) {
  std::string line;
  for (;;) {
    const uint64_t offset = source.Offset();
    if (!source.NextLine(&line, kMaxLine)) break;
    StoreLine(store, offset, line, pProgress, pResult);
    pProgress->position = source.Offset();
    pProgress->checkOffset = offset;
    pProgress->checkDigest = Md5Hex(line);
  }
  store.SaveLog(pProgress);
}

}  // namespace

std::string LogIdentity(const std::string& firstLine) {
  return IsWholeLine(firstLine) ? Md5Hex(firstLine) : std::string();
}

IngestResult IngestLog(StatsStore& store, const std::string& path) {
  IngestResult result;
  LogSource source;
  std::string error;
  if (!source.Open(path, &error)) return {false, path + ": " + error};
  std::string firstLine;
  source.NextLine(&firstLine, kMaxLine);
  const std::string identity = LogIdentity(firstLine);
  if (identity.empty()) {
    // zlib's messages name the file already.
    if (!source.Error().empty()) return {false, source.Error()};
    return result;  // nothing whole in it yet
  }
  // One transaction from reading the log's progress to saving it: the lines and how far they
  // go are stored together or not at all, and a second run at the same time waits.
  Transaction transaction(store.Db());
  LogProgress progress;
  if (std::optional<LogProgress> known = store.FindLog(identity)) {
    progress = *known;
    switch (CheckContinuation(source, progress)) {
      case Continuation::kContinues:
        break;
      case Continuation::kEndsBefore:
        return result;
      case Continuation::kDiffers:
        return {false, path + ": begins like a log read before (" + progress.path +
                           ") but does not hold what was read from it; left alone"};
    }
  } else {
    progress.identity = identity;
    progress.path = path;
    store.SaveLog(&progress);  // its id, for the lines
    source.SeekTo(0);
  }
  progress.path = path;
  ReadNewLines(store, source, &progress, &result);
  transaction.Commit();
  if (!source.Error().empty()) {
    result.message = source.Error() + " (read up to there)";
  }
  return result;
}

}  // namespace norr::stats
