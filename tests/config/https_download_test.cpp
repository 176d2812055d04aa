// CHttpDownload over https under Wine, through TLS fronts of the configuration test server:
// a certificate of the test CA (trusted for the test) for 127.0.0.1 is accepted; one for
// another host name, or one from a CA nobody trusts, fails the request before anything
// reaches the server; an https request led to plain http by a redirect fails too.
//
// Wine's WinINet checks the chain to a trusted root and the host name, as Windows does.
#include <gtest/gtest.h>

#include <string>

#include "config/http_download.h"
#include "config/trusted_roots.h"
#include "test_server_client.h"
#include "trusted_root.h"

namespace norr {
namespace {

using norr_test::RequestCount;

std::wstring FrontUrl(const wchar_t* front, const std::wstring& path) {
  wchar_t state[MAX_PATH] = {};
  GetEnvironmentVariableW(L"NORR_TLS_FRONTS", state, MAX_PATH);
  std::string port = ReadWholeFile(std::wstring(state) + L"\\" + front + L".port");
  port.erase(port.find_last_not_of("\r\n") + 1);
  return L"https://127.0.0.1:" + std::wstring(port.begin(), port.end()) + path;
}

class HttpsDownloadTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(0, norr_test::TestServerPort()) << "test server port file missing";
    ASSERT_TRUE(m_root.IsTrusted());
    norr_test::ResetServer();
    m_dir = norr_test::MakeScratchDir(L"https");
    m_http.SetTimeouts(30000, 30000, 30000);
  }

  CTrustedTestRoot m_root{NORR_TEST_PKI_DIR L"ca.pem"};
  std::wstring m_dir;
  CHttpDownload m_http;
};

TEST_F(HttpsDownloadTest, OnlyACertificateForThisHostFromATrustedCaIsAccepted) {
  const struct {
    const wchar_t* front;
    bool bAccepted;
  } cases[] = {{L"server", true}, {L"wrong-host", false}, {L"rogue-server", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << std::string(c.front, c.front + wcslen(c.front)));
    norr_test::ResetServer();
    const std::wstring path = L"/_gen/5000/setup.exe";
    const std::wstring file = m_dir + c.front + L".bin";
    EXPECT_EQ(c.bAccepted, m_http.DownloadToFile(FrontUrl(c.front, path).c_str(), file.c_str()));
    EXPECT_EQ(c.bAccepted, norr_test::FileExists(file));
    uint64_t nLength = 0;
    EXPECT_EQ(c.bAccepted, m_http.QueryContentLength(FrontUrl(c.front, path).c_str(), &nLength));
    EXPECT_EQ(c.bAccepted ? 5000u : 0u, nLength);
    if (!c.bAccepted) EXPECT_EQ(0, RequestCount(path)) << "a request passed a refused certificate";
  }
}

// The program reads the trusted roots on a thread of its own while its first request runs:
// the request's check decides as before, whichever of the two gets to the store first.
TEST_F(HttpsDownloadTest, RootsReadBesideTheRequestChangeNoVerdict) {
  CTrustedRootsReader plain;
  EXPECT_FALSE(plain.StartFor(norr_test::ServerUrl(L"/x"))) << "nothing to check over http";
  const struct {
    const wchar_t* front;
    bool bAccepted;
  } cases[] = {{L"rogue-server", false}, {L"server", true}, {L"wrong-host", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << std::string(c.front, c.front + wcslen(c.front)));
    const std::wstring url = FrontUrl(c.front, L"/_gen/700/beside.bin");
    CTrustedRootsReader roots;
    EXPECT_TRUE(roots.StartFor(url));
    uint64_t nLength = 0;
    EXPECT_EQ(c.bAccepted, m_http.QueryContentLength(url.c_str(), &nLength));
    EXPECT_EQ(c.bAccepted ? 700u : 0u, nLength);
    roots.Wait();
  }
}

// A URL as a query value: its ":" and "/" escaped.
std::wstring QueryValue(const std::wstring& url) {
  std::wstring escaped;
  for (wchar_t c : url) escaped += c == L':' ? L"%3A" : c == L'/' ? L"%2F" : std::wstring(1, c);
  return escaped;
}

TEST_F(HttpsDownloadTest, RedirectsAreFollowedOnlyToHttps) {
  const std::wstring secure = FrontUrl(L"server", L"/_gen/300/secure.bin");
  EXPECT_TRUE(m_http.DownloadToFile(
      FrontUrl(L"server", L"/_gen/1/y?redirect=" + QueryValue(secure)).c_str(),
      (m_dir + L"secure.bin").c_str()));
  EXPECT_EQ(300u, norr_test::ReadFileBytes(m_dir + L"secure.bin").size());

  const std::wstring plain = norr_test::ServerUrl(L"/_gen/300/plain.bin");
  const std::wstring url = FrontUrl(L"server", L"/_gen/1/x?redirect=" + QueryValue(plain));
  EXPECT_FALSE(m_http.DownloadToFile(url.c_str(), (m_dir + L"led.bin").c_str()));
  EXPECT_FALSE(norr_test::FileExists(m_dir + L"led.bin"));
  EXPECT_EQ(0, RequestCount(L"/_gen/300/plain.bin")) << "a request went out over plain http";
}

}  // namespace
}  // namespace norr
