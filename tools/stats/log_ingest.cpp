#include "tools/stats/log_ingest.h"

#include <memory>

#include "download/file_md5.h"
#include "download/md5.h"
#include "tools/stats/log_source.h"
#include "tools/stats/text_codec.h"

namespace norr::stats {
namespace {

// Longer lines are no request the site logs; their start is kept with the malformed ones.
const size_t kMaxLine = 16 * 1024;
const size_t kMalformedKept = 1024;
// Progress is committed in steps, so a large first read that is stopped keeps what it did.
const int64_t kLinesPerCommit = 20000;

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

void StoreLine(StatsStore& store, uint64_t offset, const std::string& line,
               LogProgress* pProgress, IngestResult* pResult) {
  const std::string& identity = pProgress->identity;
  ++pProgress->lines;
  std::optional<LogLine> parsed;
  if (IsWholeLine(line)) parsed = ParseLogLine(std::string_view(line).substr(0, line.size() - 1));
  if (!parsed) {
    store.AddMalformed(identity, offset, RepairUtf8(line.substr(0, kMalformedKept)));
    ++pResult->malformed;
    ++pProgress->malformed;
    return;
  }
  const StatsEvent event = ClassifyRequest(ParseRequestTarget(UnescapeLogText(parsed->uri)));
  store.AddRequest(identity, offset, *parsed, event);
  ++pResult->added;
}

void ReadNewLines(StatsStore& store, LogSource& source, LogProgress* pProgress,
                  IngestResult* pResult) {
  std::string line;
  int64_t sinceCommit = 0;
  auto transaction = std::make_unique<Transaction>(store.Db());
  for (;;) {
    const uint64_t offset = source.Offset();
    if (!source.NextLine(&line, kMaxLine)) break;
    StoreLine(store, offset, line, pProgress, pResult);
    pProgress->position = source.Offset();
    pProgress->checkOffset = offset;
    pProgress->checkDigest = Md5Hex(line);
    if (++sinceCommit == kLinesPerCommit) {
      store.SaveLog(*pProgress);
      transaction->Commit();
      transaction = std::make_unique<Transaction>(store.Db());
      sinceCommit = 0;
    }
  }
  store.SaveLog(*pProgress);
  transaction->Commit();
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
    if (!source.Error().empty()) return {false, path + ": " + source.Error()};
    return result;  // nothing whole in it yet
  }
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
    source.SeekTo(0);
  }
  progress.path = path;
  ReadNewLines(store, source, &progress, &result);
  if (!source.Error().empty()) {
    result.message = path + ": read up to a damaged part: " + source.Error();
  }
  return result;
}

}  // namespace norr::stats
