#pragma once
// One HTTP request for one span, on its own easy handle (one TCP connection at a time).
#include <curl/curl.h>

#include <cstdint>
#include <string>
#include <vector>

#include "response_check.h"

namespace norr::p2sp {

class DownloadTask;

enum class TransferOutcome {
  Running,
  Redirected,  // answered a redirect the engine refuses (why in refusal)
  ReachedEnd,  // stopped on purpose at the end of its (maybe shortened) span
  Rejected,    // the response was refused before anything was written
  Stalled,
  LocalError,  // writing the file failed
  Differs,     // a sample's bytes differ from those on disk
};

// What every request of the engine shares: only http and https, no signals, and the engine's
// user agent. Redirects are not followed by libcurl: the caller follows them hop by hop
// (NextRedirect), each checked and through the proxy for its own URL.
void SetHttpOnlyRequest(CURL* easy);
// The proxy for url: `option` when set ("direct" for none), else the system's. Returns the
// proxy set ("" when none, or when libcurl takes it from the environment).
std::string SetProxy(CURL* easy, const std::string& url, const std::string& option);
// The same with the proxy chosen already: a URL, "direct", or "" for libcurl's own rule.
std::string ApplyProxy(CURL* easy, const std::string& proxy);
// "http://user:password@host:port": the proxy's URL names its own credentials.
bool ProxyUrlHasCredentials(const std::string& proxy);
// Certificates of https sources are checked against caFile's, or the system's when "".
void SetTrustedCertificates(CURL* easy, const std::string& caFile);

struct Transfer {
  Transfer(DownloadTask* owner, int transferId, int mirrorIndex);
  ~Transfer();
  Transfer(const Transfer&) = delete;
  Transfer& operator=(const Transfer&) = delete;

  DownloadTask* task;  // not owned
  int id;
  int mirror;
  uint64_t epoch = 0;              // the task's start-over count when this transfer began
  uint64_t capSerial = 0;          // its host's connection cap when it began (MirrorPool)
  CURL* easy = nullptr;            // owned
  curl_slist* headers = nullptr;   // owned
  RangeRequest request;
  ResponseHead head;
  bool decided = false;
  ResponseDecision decision;
  TransferOutcome outcome = TransferOutcome::Running;
  uint64_t writePos = 0;           // file offset of the next body byte
  std::vector<char> buffer;        // body bytes not yet written, starting at bufferBegin
  uint64_t bufferBegin = 0;
  uint64_t startedMs = 0;
  uint64_t lastByteMs = 0;
  uint64_t bodyBytes = 0;
  // A sample compares what the mirror serves now with these bytes of the partial file
  // instead of writing anything.
  bool sample = false;
  // Its bytes go to the swarm in whole pieces instead of into the file.
  bool feedsSwarm = false;
  uint64_t feedEnd = UINT64_MAX;  // a feed's request cut short here: the rest went to another
  bool audit = false;  // fetches a piece the swarm holds, for the mirror's word on the torrent
  std::vector<char> expected;
  // Held back by the task's rate limit (libcurl keeps the bytes it offered): no stall.
  bool paused = false;
  uint64_t pausedAtMs = 0;
  std::string proxy;  // the proxy it goes through, when the engine chose one
  std::vector<std::string> proxyCandidates;  // the list it was chosen from
  char error[CURL_ERROR_SIZE] = {};
  std::string url;  // the one asked now: the mirror's, or where it redirected
  std::vector<std::string> redirectedFrom;
  bool awaitsProxy = false;  // redirected, its proxy for the new URL not known yet
  std::string refusal;
};

// Feeds one header line into head; a new status line starts a new head (redirects).
void ParseHeaderLine(const std::string& line, ResponseHead* head);

}  // namespace norr::p2sp
