#pragma once
// The fixture of the tests that run stamped copies of the program: a fresh loopback service,
// a private desktop for the copies' shortcuts, and the configuration documents it served
// removed afterwards.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "private_desktop.h"
#include "program_process.h"
#include "test_server_client.h"

class ProgramCopiesTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(0, norr_test::TestServerPort()) << "test server port file missing";
    norr_test::ResetServer();
    const std::wstring desktop = norr_test::MakeScratchDir(L"copies-desktop");
    m_desktop.reset(new CPrivateDesktop(desktop.substr(0, desktop.size() - 1)));
  }
  void TearDown() override {
    norr_test::ResetServer();
    for (const std::wstring& ini : m_served) DeleteFileW(ini.c_str());
  }
  void ServeReadyDocument(const wchar_t* guid) { m_served.push_back(ServeProgramDocument(guid)); }

 private:
  std::vector<std::wstring> m_served;
  std::unique_ptr<CPrivateDesktop> m_desktop;  // the copies' shortcuts stay in the run
};
