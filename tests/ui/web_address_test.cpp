// Which addresses may be handed to the shell.
#include "web_address.h"

#include <gtest/gtest.h>

TEST(WebAddress, OnlyHttpAndHttpsAddressesPass) {
  struct Case {
    const wchar_t* address;
    bool web;
  } cases[] = {
      {L"http://example.com/", true},
      {L"https://example.com/a?b=c", true},
      {L"HTTP://EXAMPLE.COM", true},
      {L"hTtPs://x", true},
      {L"http://", false},
      {L"https://", false},
      {L"", false},
      {L"file:///C:/Windows/system32/calc.exe", false},
      {L"C:\\Windows\\system32\\calc.exe", false},
      {L"calc.exe", false},
      {L"\\\\server\\share\\setup.exe", false},
      {L"ftp://example.com/", false},
      {L"javascript:alert(1)", false},
      {L" http://example.com", false},
      {L"httpx://example.com", false},
      {L"http:/example.com", false},
      {L"http://example.com/\" -evil", false},
      {L"http://example.com/\r\nx", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.web, IsWebAddress(c.address)) << std::wstring(c.address).c_str();
  }
}
