/*
 * Downloads one body into memory with libcurl. The constructor starts a thread in Run, which
 * reuses a single easy handle for every redirect hop, collects the answer through OnBody and hands
 * either the bytes or an error text to done. The destructor raises m_cancel, which OnProgress
 * reports to curl, and then joins the thread.
 */
#include "seed_fetch.h"

#include <curl/curl.h>

#include <memory>
#include <string>
#include <vector>

#include "redirect_step.h"
#include "source_error.h"
#include "transfer.h"

namespace norr::p2sp {
namespace {

struct Body {
  std::vector<char> bytes;
  bool tooLarge = false;
};

// Returning less than it was given makes curl end the transfer with a write error; tooLarge lets
// Run tell this case from others. Exactly kMaxBytes still passes.
size_t OnBody(char* data, size_t size, size_t count, void* user) {
  Body* body = static_cast<Body*>(user);
  if (body->bytes.size() + size * count > SeedFetch::kMaxBytes) {
    body->tooLarge = true;
    return 0;
  }
  body->bytes.insert(body->bytes.end(), data, data + size * count);
  return size * count;
}

int OnProgress(void* cancel, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  return static_cast<std::atomic<bool>*>(cancel)->load() ? 1 : 0;
}

struct EasyDeleter {
  void operator()(CURL* e) const { curl_easy_cleanup(e); }
};

}  // namespace

// The strings and done move into the thread's closure, so the references Run receives stay valid
// until it returns. done must not destroy this object: the thread would be joining itself.
SeedFetch::SeedFetch(std::string url, std::string proxy, std::string caFile, Done done)
    : m_thread([this, url = std::move(url), proxy = std::move(proxy), caFile = std::move(caFile),
                done = std::move(done)] { Run(url, proxy, caFile, done); }) {}

SeedFetch::~SeedFetch() {
  m_cancel = true;
  if (m_thread.joinable()) m_thread.join();
}

void SeedFetch::Run(const std::string& url, const std::string& proxy, const std::string& caFile,
                    const Done& done) {
  std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
  if (!easy) {
    done({}, "cannot start a transfer");
    return;
  }
  Body body;
  char error[CURL_ERROR_SIZE] = {};
  CURL* e = easy.get();
  SetHttpOnlyRequest(e);
  SetTrustedCertificates(e, caFile);
  curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT, 15L);
  // Counts per curl_easy_perform, so a chain of redirects may take longer than 60 seconds in
  // total.
  curl_easy_setopt(e, CURLOPT_TIMEOUT, 60L);
  curl_easy_setopt(e, CURLOPT_ERRORBUFFER, error);
  curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, OnBody);
  curl_easy_setopt(e, CURLOPT_WRITEDATA, &body);
  curl_easy_setopt(e, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(e, CURLOPT_XFERINFOFUNCTION, OnProgress);
  curl_easy_setopt(e, CURLOPT_XFERINFODATA, &m_cancel);
  // Redirects hop by hop, as the download's own requests follow them.
  std::string at = url, via;
  std::vector<std::string> visited;
  CURLcode result;
  long status = 0;
  for (;;) {
    curl_easy_setopt(e, CURLOPT_URL, at.c_str());
    via = SetProxy(e, at, proxy);
    // Drops what the previous hop sent, so a redirect's own page is not mixed into the torrent.
    body = Body();
    result = curl_easy_perform(e);
    if (m_cancel) return;  // nobody waits for it any more
    curl_easy_getinfo(e, CURLINFO_RESPONSE_CODE, &status);
    char* location = nullptr;
    if (result != CURLE_OK || !IsRedirectStatus(status) ||
        curl_easy_getinfo(e, CURLINFO_REDIRECT_URL, &location) != CURLE_OK || !location)
      break;
    const RedirectStep step = NextRedirect(at, location, visited);
    if (!step.follow) {
      done({}, step.refusal);
      return;
    }
    visited.push_back(at);
    at = step.url;
  }
  // Comes before the check of result, because an oversized body also fails as a curl write error,
  // which would hide the reason.
  if (body.tooLarge) {
    done({}, "larger than a torrent can be");
  } else if (result != CURLE_OK) {
    long osErrno = 0;
    curl_easy_getinfo(e, CURLINFO_OS_ERRNO, &osErrno);
    done({}, DescribeTransportError(result, osErrno, error));
  } else if (status == 407) {
    done({}, DescribeProxyRefusal(status, via));
  } else if (status != 200) {
    done({}, "HTTP " + std::to_string(status));
  } else {
    done(std::move(body.bytes), {});
  }
}

}  // namespace norr::p2sp
