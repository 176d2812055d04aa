// The HTTP side of a download: requests for spans, the checks on each response before a
// byte is written, and what a finished or failed request tells about its mirror.
#include "download_task.h"

#include <algorithm>
#include <cstdio>

#include "log.h"
#include "redirect_step.h"
#include "source_error.h"
#include "system_proxy.h"

namespace norr::p2sp {
namespace {

constexpr size_t kWriteBuffer = 256 * 1024;

size_t HeaderCallback(char* data, size_t size, size_t count, void* user) {
  Transfer* t = static_cast<Transfer*>(user);
  return t->task->OnHeader(*t, data, size * count);
}

size_t BodyCallback(char* data, size_t size, size_t count, void* user) {
  Transfer* t = static_cast<Transfer*>(user);
  return t->task->OnBody(*t, data, size * count);
}

// The first request of an unknown size asks for a piece only: its answer tells the size, and
// the rest is shared out without cutting a request short.
std::string RangeHeaderFor(const ByteRange& span, uint64_t probeBytes) {
  const uint64_t last = span.end == kOpenEnd ? span.begin + probeBytes - 1 : span.end - 1;
  return std::to_string(span.begin) + "-" + std::to_string(last);
}

}  // namespace

void DownloadTask::LaunchTransfers(uint64_t nowMs) {
  if (!m_samples.empty()) {
    StartSamples(nowMs);
    return;  // nothing is added to bytes that may belong to another file
  }
  if (m_joining) return;  // the torrent's check of the held pieces comes first
  if (m_swarm) {
    LaunchFeeds(nowMs);
    return;
  }
  int limit = std::clamp(m_options.connections, 1, kMaxConnections);
  while (static_cast<int>(m_transfers.size()) < limit) {
    if (!m_sizeKnown && !m_transfers.empty()) return;  // the first answer tells the size
    bool anyRange = m_mirrors->AnyUsableWithRange();
    if (m_sizeKnown && !anyRange) {
      // No mirror serves spans: one connection from offset 0 rewrites the whole file.
      if (!m_transfers.empty()) return;
      m_scheduler.Done().Clear();
      KeepFrontWithin();
      m_scheduler.HandOutWholeGaps();
    }
    int mirror = m_mirrors->Pick(nowMs, m_sizeKnown && anyRange);
    if (mirror < 0 || !ProxyReady(mirror)) return;
    std::optional<ByteRange> span =
        m_scheduler.Assign(m_nextTransferId, nowMs, m_mirrors->SpeedOf(mirror));
    if (!span) return;
    StartTransfer(mirror, *span, nowMs);
  }
}

void DownloadTask::StartSamples(uint64_t nowMs) {
  constexpr int kSampleTries = 3;
  // With every mirror given up the task fails and keeps its bytes for a later run.
  if (m_mirrors->AllDisabled()) return;
  if (m_sampleTries >= kSampleTries) {
    DistrustHeldBytes("the sources broke off the sample " + std::to_string(m_sampleTries) + " times");
    return;
  }
  if (!m_mirrors->AnyUsableWithRange()) {
    DistrustHeldBytes("no source serves parts of the file");
    return;
  }
  const int limit = std::clamp(m_options.connections, 1, kMaxConnections);
  for (const ByteRange& sample : std::vector<ByteRange>(m_samples)) {
    if (static_cast<int>(m_transfers.size()) >= limit) return;
    const bool asked = std::any_of(m_transfers.begin(), m_transfers.end(), [&](const auto& entry) {
      return entry.second->sample && entry.second->request.begin == sample.begin;
    });
    if (asked) continue;
    const int mirror = m_mirrors->Pick(nowMs, true);
    if (mirror < 0 || !ProxyReady(mirror)) return;
    std::vector<char> expected(static_cast<size_t>(sample.Length()));
    if (m_data->ReadAt(sample.begin, expected.data(), expected.size()) !=
        static_cast<long long>(expected.size())) {
      DistrustHeldBytes("the partial file cannot be read back");
      return;
    }
    if (Transfer* t = StartTransfer(mirror, sample, nowMs)) {
      t->sample = true;
      t->expected = std::move(expected);
    }
  }
}

// Bytes no sample vouched for may be another file's: they are dropped, and the log says why.
void DownloadTask::DistrustHeldBytes(const std::string& why) {
  Log("cannot compare the held bytes with the sources (" + why +
      "): not trusting them, starting over");
  AbortAllTransfers();
  WaitForJobs();
  StartOver();
}

bool DownloadTask::ProxyReady(int mirror) {
  return !m_options.proxy.empty() ||
         m_systemProxy->For(EscapeUrl(m_mirrors->Url(mirror))).has_value();
}

Transfer* DownloadTask::StartTransfer(int mirror, const ByteRange& span, uint64_t nowMs) {
  auto t = std::make_unique<Transfer>(this, m_nextTransferId++, mirror);
  Transfer* started = t.get();
  t->epoch = m_epoch;
  t->request.begin = span.begin;
  t->request.end = span.end;
  t->request.pageExpected = NamesAWebPage(m_mirrors->Url(mirror));
  t->startedMs = t->lastByteMs = nowMs;
  t->writePos = span.begin;
  t->easy = curl_easy_init();
  if (!t->easy) {
    m_scheduler.Release(t->id);
    return nullptr;
  }
  const std::string range = RangeHeaderFor(span, m_options.scheduler.probeBytes);
  const std::string url = EscapeUrl(m_mirrors->Url(mirror));
  CURL* e = t->easy;
  t->url = url;
  curl_easy_setopt(e, CURLOPT_URL, url.c_str());
  curl_easy_setopt(e, CURLOPT_RANGE, range.c_str());
  curl_easy_setopt(e, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_1);
  SetHttpOnlyRequest(e);
  curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(m_options.connectTimeoutMs));
  curl_easy_setopt(e, CURLOPT_TCP_KEEPALIVE, 1L);
  // Under a rate limit, small reads: the budget's debt after one is short.
  curl_easy_setopt(e, CURLOPT_BUFFERSIZE, static_cast<long>(m_budget->ReadSize()));
  curl_easy_setopt(e, CURLOPT_ERRORBUFFER, t->error);
  curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, HeaderCallback);
  curl_easy_setopt(e, CURLOPT_HEADERDATA, t.get());
  curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, BodyCallback);
  curl_easy_setopt(e, CURLOPT_WRITEDATA, t.get());
  curl_easy_setopt(e, CURLOPT_PRIVATE, t.get());
  // No If-Range: the nodes behind one mirror name the same bytes differently, and a changed
  // file shows in its size; the link's hash or the torrent proves the bytes.
  ChooseProxy(*t, nowMs);  // known: ProxyReady
  SetTrustedCertificates(e, m_options.caFile);
  if (t->headers) curl_easy_setopt(e, CURLOPT_HTTPHEADER, t->headers);
  if (curl_multi_add_handle(m_multi, e) != CURLM_OK) {
    m_scheduler.Release(t->id);
    return nullptr;
  }
  t->capSerial = m_mirrors->CapSerial(mirror);
  m_mirrors->OnStart(mirror);
  m_transfers[t->id] = std::move(t);
  return started;
}

bool DownloadTask::ChooseProxy(Transfer& t, uint64_t nowMs) {
  const std::optional<std::string> proxies =
      m_options.proxy.empty() ? m_systemProxy->For(t.url) : m_options.proxy;
  if (!proxies) return false;
  t.proxyCandidates = ProxyCandidates(*proxies);
  t.proxy = ApplyProxy(t.easy, t.proxyCandidates.empty()
                                   ? *proxies
                                   : m_proxyFailover.Choose(t.proxyCandidates, nowMs));
  return true;
}

// The same request (its span, its mirror) asked again where the answer points. The mirror's
// own URL stays what names the file and its held bytes.
bool DownloadTask::FollowRedirect(Transfer& t, uint64_t nowMs) {
  const RedirectStep step = NextRedirect(t.url, t.head.location, t.redirectedFrom);
  if (!step.follow) {
    t.outcome = TransferOutcome::Redirected;
    t.refusal = step.refusal;
    return false;
  }
  curl_multi_remove_handle(m_multi, t.easy);
  t.redirectedFrom.push_back(t.url);
  t.url = step.url;
  t.head = ResponseHead();
  t.error[0] = '\0';
  t.lastByteMs = nowMs;
  curl_easy_setopt(t.easy, CURLOPT_URL, t.url.c_str());
  t.awaitsProxy = !ChooseProxy(t, nowMs);
  if (!t.awaitsProxy && curl_multi_add_handle(m_multi, t.easy) != CURLM_OK) {
    t.outcome = TransferOutcome::Redirected;
    t.refusal = "cannot follow the redirect to " + t.url;
    return false;
  }
  return true;
}

void DownloadTask::ResumeRedirected(uint64_t nowMs) {
  std::vector<Transfer*> failed;
  for (auto& [id, t] : m_transfers) {
    if (!t->awaitsProxy || !ChooseProxy(*t, nowMs)) continue;
    t->awaitsProxy = false;
    t->lastByteMs = nowMs;
    if (curl_multi_add_handle(m_multi, t->easy) == CURLM_OK) continue;
    t->outcome = TransferOutcome::Redirected;
    t->refusal = "cannot follow the redirect to " + t->url;
    failed.push_back(t.get());
  }
  for (Transfer* t : failed) FinishTransfer(t, CURLE_OK);
}

// ---- responses ------------------------------------------------------------------------

size_t DownloadTask::OnHeader(Transfer& t, const char* data, size_t size) {
  ParseHeaderLine(std::string(data, size), &t.head);
  return size;
}

bool DownloadTask::Decide(Transfer& t) {
  t.decided = true;
  long status = 0;
  curl_easy_getinfo(t.easy, CURLINFO_RESPONSE_CODE, &status);
  t.head.status = status;
  uint64_t known = m_sizeKnown ? m_scheduler.Size() : 0;
  t.decision = CheckResponse(t.request, t.head, known);
  if (t.decision.verdict != Verdict::Write) {
    t.outcome = TransferOutcome::Rejected;
    return false;
  }
  if (t.decision.emptyFile) {
    m_scheduler.SetSize(0);
    m_sizeKnown = true;
    t.writePos = 0;
    return true;  // nothing to write: the body is the server's page about it
  }
  if (!m_sizeKnown && t.decision.totalSize) {
    m_scheduler.SetSize(t.decision.totalSize);
    m_sizeKnown = true;
  }
  if (!t.decision.rangeSupported) m_mirrors->OnNoRange(t.mirror);
  m_mirrors->OnGoodAnswer(t.mirror);
  if (t.decision.totalSize && t.epoch == m_epoch) m_servedHeldSize[t.mirror] = true;
  if (t.request.end == kOpenEnd && t.decision.rangeSupported) {
    // The probe got the piece it asked for and ends there, like any other request.
    t.request.end = t.decision.writeEnd;
    m_scheduler.SetEnd(t.id, t.decision.writeEnd);
  }
  CompareValidators(t);
  if (m_sourceUrl.empty()) {
    // Recorded in the progress map: the next run compares them where that mirror is stable.
    m_sourceUrl = m_mirrors->Url(t.mirror);
    m_source.etag = t.head.etag;
    m_source.lastModified = t.head.lastModified;
  }
  t.writePos = t.decision.writeBegin;
  return true;
}

size_t DownloadTask::OnBody(Transfer& t, const char* data, size_t size) {
  if (t.outcome != TransferOutcome::Running) return 0;
  // A redirect's page is not the file; where it points is asked once it ends.
  if (!t.decided && IsRedirectStatus(t.head.status) && !t.head.location.empty()) return size;
  if (!t.decided && !Decide(t)) return 0;
  if (HoldBack(t, size)) return CURL_WRITEFUNC_PAUSE;  // offered again once released
  t.lastByteMs = NowMs();
  t.bodyBytes += size;
  m_received += size;
  m_httpReceived += size;
  m_mirrors->OnBytes(t.mirror);
  if (t.sample) return CompareSample(t, data, size);
  uint64_t end = std::min(t.feedsSwarm ? std::min(t.request.end, t.feedEnd) : m_scheduler.EndOf(t.id),
                          t.decision.writeEnd);
  if (t.writePos >= end) {
    t.outcome = TransferOutcome::ReachedEnd;
    return 0;
  }
  size_t take = static_cast<size_t>(std::min<uint64_t>(size, end - t.writePos));
  if (t.feedsSwarm) {
    // Gathered into whole pieces at once: no write buffer in between.
    FeedSwarm(t, t.writePos, data, take);
    t.writePos += take;
    if (t.writePos < end || end == t.request.end) return size;
    t.outcome = TransferOutcome::ReachedEnd;
    return 0;
  }
  if (t.buffer.empty()) t.bufferBegin = t.writePos;
  t.buffer.insert(t.buffer.end(), data, data + take);
  t.writePos += take;
  bool atEnd = t.writePos >= end;
  if ((t.buffer.size() >= kWriteBuffer || atEnd) && !Flush(t)) return 0;
  if (atEnd && end < t.request.end) {
    t.outcome = TransferOutcome::ReachedEnd;  // the rest of its request belongs to another
    return 0;
  }
  return size;
}

size_t DownloadTask::CompareSample(Transfer& t, const char* data, size_t size) {
  const uint64_t offset = t.writePos - t.request.begin;
  const size_t take = static_cast<size_t>(std::min<uint64_t>(size, t.expected.size() - offset));
  if (!std::equal(data, data + take, t.expected.begin() + static_cast<ptrdiff_t>(offset))) {
    t.outcome = TransferOutcome::Differs;
    return 0;
  }
  t.writePos += take;
  return take == size ? size : 0;
}

void DownloadTask::OnSampleDone(const Transfer& t) {
  if (t.outcome == TransferOutcome::Differs) {
    Log("source " + m_mirrors->Url(t.mirror) +
        " serves other bytes than the partial file holds: starting over");
    StartOver();
  } else if (t.writePos == t.request.end) {
    m_samples.erase(std::remove_if(m_samples.begin(), m_samples.end(),
                                   [&](const ByteRange& r) { return r.begin == t.request.begin; }),
                    m_samples.end());
    if (m_samples.empty())
      Log("source " + m_mirrors->Url(t.mirror) + " serves the bytes the partial file holds");
  } else if (t.decided && t.decision.verdict == Verdict::Write) {
    ++m_sampleTries;  // it served, then broke off
  }
}

bool DownloadTask::Flush(Transfer& t) {
  if (t.buffer.empty() || !m_data) return true;
  uint64_t end = std::min<uint64_t>(t.bufferBegin + t.buffer.size(), m_scheduler.EndOf(t.id));
  if (end > t.bufferBegin) {
    // Held bytes are never written again (a duplicate's end-game copy): the front hasher may
    // have read them, and what it read must stay what the file holds.
    for (const ByteRange& gap : m_scheduler.Done().MissingIn(t.bufferBegin, end)) {
      const char* from = t.buffer.data() + (gap.begin - t.bufferBegin);
      if (!m_data->WriteAt(gap.begin, from, static_cast<size_t>(gap.Length()))) {
        t.outcome = TransferOutcome::LocalError;
        OnWriteFailed();
        t.buffer.clear();
        return false;
      }
      for (size_t m = 0; m < m_writtenBy.size(); ++m) {
        if (static_cast<int>(m) == t.mirror)
          m_writtenBy[m].Add(gap.begin, gap.end);
        else
          m_writtenBy[m].Remove(gap.begin, gap.end);
      }
    }
    m_scheduler.OnWritten(t.id, t.bufferBegin, end, NowMs());
  }
  t.buffer.clear();
  return true;
}

void DownloadTask::OnTransferDone(Transfer* t, CURLcode result) {
  if (result == CURLE_OK && t->outcome == TransferOutcome::Running && !t->decided &&
      IsRedirectStatus(t->head.status) && !t->head.location.empty() &&
      FollowRedirect(*t, NowMs()))
    return;
  FinishTransfer(t, result);
}

void DownloadTask::FinishTransfer(Transfer* t, CURLcode result) {
  uint64_t nowMs = NowMs();
  if (t->decided && t->decision.verdict == Verdict::Write && !t->sample &&
      t->outcome != TransferOutcome::LocalError)
    Flush(*t);
  if (t->bodyBytes && nowMs > t->startedMs + 200)
    m_mirrors->OnSpeedSample(t->mirror, t->bodyBytes * 1000 / (nowMs - t->startedMs));

  if (result == CURLE_OK && t->outcome == TransferOutcome::Running && !t->decided) {
    Decide(*t);  // a response without a body
    if (t->decision.verdict == Verdict::Write && t->decision.totalSize == 0 &&
        t->head.contentLength && *t->head.contentLength == 0 && t->request.begin == 0) {
      m_sizeKnown = true;  // an empty file
    }
  }

  int mirror = t->mirror;
  std::string error;  // what went wrong with the source, if anything did
  switch (t->outcome) {
    case TransferOutcome::Rejected:
      if (t->head.status == 407)
        error = DescribeProxyRefusal(407, t->proxy);  // not the mirror's answer
      else if (t->decision.verdict != Verdict::NoRange)
        error = DescribeRefusedResponse(t->decision.verdict, t->head);
      if (CapsConnections(*t, nowMs)) {
        error.clear();  // the connections that work go on: nothing failed
        break;
      }
      switch (t->decision.verdict) {
        case Verdict::Transient:
        case Verdict::WrongRange:
          m_mirrors->OnTransient(mirror, nowMs, t->head.retryAfterSeconds);
          break;
        case Verdict::NoRange:
          m_mirrors->OnNoRange(mirror);
          break;
        case Verdict::Mismatch:
          if (t->decision.totalSize || t->decision.emptyFile)
            m_offeredSize[mirror] = t->decision.totalSize;
          m_mirrors->OnFatal(mirror);
          break;
        default:
          m_mirrors->OnFatal(mirror);
      }
      break;
    case TransferOutcome::Redirected:
      error = t->refusal;
      m_mirrors->OnPermanentError(mirror, nowMs);
      break;
    case TransferOutcome::Stalled:
      error = "no data for " + std::to_string(m_options.stallTimeoutMs / 1000) + " s";
      m_mirrors->OnConnectionLost(mirror, nowMs, t->bodyBytes);
      break;
    case TransferOutcome::Running:
      if (result != CURLE_OK) {
        long osErrno = 0, connectStatus = 0;
        curl_easy_getinfo(t->easy, CURLINFO_OS_ERRNO, &osErrno);
        curl_easy_getinfo(t->easy, CURLINFO_HTTP_CONNECTCODE, &connectStatus);
        error = connectStatus >= 300 ? DescribeProxyRefusal(connectStatus, t->proxy)
                                     : DescribeTransportError(result, osErrno, t->error);
        // With a proxy the connection is to the proxy: the next on its list is tried, and
        // the mirror is not to blame.
        const bool proxyUnreachable =
            !t->proxy.empty() &&
            (result == CURLE_COULDNT_CONNECT || result == CURLE_COULDNT_RESOLVE_PROXY);
        if (proxyUnreachable &&
            m_proxyFailover.OnUnreachable(t->proxyCandidates, t->proxy, nowMs)) {
          error = DescribeUnreachableProxy(t->proxy, error,
                                           m_proxyFailover.Choose(t->proxyCandidates, nowMs));
        } else if (IsPermanentTransportError(result, connectStatus)) {
          m_mirrors->OnPermanentError(mirror, nowMs);
        } else {
          m_mirrors->OnConnectionLost(mirror, nowMs, t->bodyBytes);
        }
      } else if (m_sizeKnown == false && t->decided) {
        error = AdoptSizeFromEndOfBody(*t);
      } else if (t->bodyBytes == 0 && !m_scheduler.IsFinished(t->id)) {
        error = "answered with no data";
        m_mirrors->OnTransient(mirror, nowMs, std::nullopt);
      }
      break;
    default:
      break;
  }
  // A transfer discarded by an abort, or from before a start over, decides nothing.
  const bool counts = !m_aborting && t->epoch == m_epoch;
  const bool sizeRefused = t->outcome == TransferOutcome::Rejected &&
                           t->decision.verdict == Verdict::Mismatch && counts;
  if (t->sample && counts) OnSampleDone(*t);
  if (t->feedsSwarm) OnFeedEnded(*t);
  if (t->paused) --m_held;
  m_scheduler.Release(t->id);
  m_mirrors->OnEnd(mirror);
  curl_multi_remove_handle(m_multi, t->easy);
  m_transfers.erase(t->id);  // destroys t
  if (!error.empty()) {
    Log("source " + m_mirrors->Url(mirror) + ": " + error);
    m_mirrors->OnError(mirror, error);
    PublishReport();
  }
  if (sizeRefused) AdoptChangedSize();
}

// Bytes held from an earlier run came from m_sourceUrl, which named the file m_source then. The
// same mirror (its query aside) naming it otherwise now, answer after answer, has another file:
// a balancer's nodes differ from each other and never count as stable.
void DownloadTask::CompareValidators(const Transfer& t) {
  if (t.epoch != m_epoch || t.mirror >= static_cast<int>(m_validators.size())) return;
  MirrorValidators& v = m_validators[t.mirror];
  v.OnAnswer(t.head.etag, t.head.lastModified);
  if (m_validatorsRestarted || !m_sourceFromEarlierRun || m_sourceUrl.empty() ||
      !SameResource(m_sourceUrl, m_mirrors->Url(t.mirror)) ||
      !v.Contradicts(m_source.etag, m_source.lastModified))
    return;
  m_validatorsRestarted = true;
  Log("source " + m_mirrors->Url(t.mirror) + " names the file otherwise (" + t.head.etag + ", " +
      t.head.lastModified + ") than when the held bytes came (" + m_source.etag + ", " +
      m_source.lastModified + "): starting over");
  m_restartPending = true;
}

// A 503 or 429 beside connections to the same host that receive: the host takes no more.
bool DownloadTask::CapsConnections(const Transfer& t, uint64_t nowMs) {
  if (t.decision.verdict != Verdict::Transient || (t.head.status != 503 && t.head.status != 429))
    return false;
  int working = 0, open = 0;
  for (const auto& [id, other] : m_transfers) {
    if (other.get() == &t || !m_mirrors->SameHost(other->mirror, t.mirror)) continue;
    ++open;
    if (other->decided && other->decision.verdict == Verdict::Write) ++working;
  }
  const int before = m_mirrors->HostCap(t.mirror);
  if (!m_mirrors->OnCongested(t.mirror, nowMs, t.head.retryAfterSeconds, working, open,
                              t.capSerial))
    return false;
  if (m_mirrors->HostCap(t.mirror) != before)
    Log("source " + m_mirrors->Url(t.mirror) + ": HTTP " + std::to_string(t.head.status) +
        " beside " + std::to_string(working) + " working connections: at most " +
        std::to_string(m_mirrors->HostCap(t.mirror)) + " to its host now");
  return true;
}

// A body without a length ended. A chunked one marks its end; one that ends with its connection
// cannot tell a cut from the end, so it counts only once a second fetch ends at the same byte.
std::string DownloadTask::AdoptSizeFromEndOfBody(const Transfer& t) {
  if (!t.head.chunked && m_closedAt != t.writePos) {
    m_closedAt = t.writePos;
    return "the connection closed after " + std::to_string(t.writePos) +
           " bytes without a length: fetched again to be sure";
  }
  m_scheduler.SetSize(t.writePos);
  m_sizeKnown = true;
  return {};
}

// The file was replaced by one of another size: once every mirror that still serves names the
// same new size, and the link pins none, the bytes of the old file are dropped and the
// download starts over. Mirrors that disagree stay given up, as inconsistent. The size the
// first answer gave is not trusted over more mirrors agreeing on another: the download starts
// over with theirs, and the odd ones are given up.
void DownloadTask::AdoptChangedSize() {
  if (m_link.expectedSize || m_sizeRestarted) return;
  std::optional<uint64_t> offered;
  int offering = 0, holding = 0, unanswered = 0;
  for (int m = 0; m < m_mirrors->Count(); ++m) {
    if (m_offeredSize[m]) {
      if (offered && *offered != *m_offeredSize[m]) return;
      offered = m_offeredSize[m];
      ++offering;
    } else if (m_mirrors->Usable(m)) {
      ++(m_servedHeldSize[m] ? holding : unanswered);
    }
  }
  if (!offered) return;
  const bool replaced = holding == 0 && unanswered == 0;
  if (!replaced && (offering < 2 || offering <= holding)) return;
  if (!replaced) m_agreedSize = *offered;
  m_sizeRestarted = true;
  Log("every source serves " + std::to_string(*offered) + " bytes now, not " +
      std::to_string(m_scheduler.Size()) + ": starting over");
  AbortAllTransfers();
  WaitForJobs();
  StartOver();
  m_mirrors = std::make_unique<MirrorPool>(m_link.mirrors, m_options.mirror);
  PublishReport();
}

void DownloadTask::AbortAllTransfers() {
  // Discarded, whatever they saw: none of them may start another restart.
  m_aborting = true;
  while (!m_transfers.empty()) {
    Transfer* t = m_transfers.begin()->second.get();
    if (t->outcome == TransferOutcome::Running) t->outcome = TransferOutcome::ReachedEnd;
    FinishTransfer(t, CURLE_OK);
  }
  m_aborting = false;
}

void DownloadTask::CheckStalls(uint64_t nowMs) {
  std::vector<Transfer*> stalled;
  for (auto& [id, t] : m_transfers)
    // (A byte may have come after nowMs was read: a transfer released in this tick.)
    if (!t->paused && nowMs > t->lastByteMs + m_options.stallTimeoutMs) stalled.push_back(t.get());
  for (Transfer* t : stalled) {
    Log("connection to " + m_mirrors->Url(t->mirror) + " stalled");
    t->outcome = TransferOutcome::Stalled;
    FinishTransfer(t, CURLE_OPERATION_TIMEDOUT);
  }
}

}  // namespace norr::p2sp
