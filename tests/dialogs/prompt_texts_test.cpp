// The game hall prompts' message rule.
#include "dialogs/prompt_texts.h"

#include <gtest/gtest.h>

namespace {

TEST(HallPromptMessage, EmptyIsReplacedYuanSignCutsAndFiftyCharactersAtMost) {
  const std::wstring sixty(60, L'字');
  struct Case {
    const char* name;
    std::wstring in;
    std::wstring out;
  } cases[] = {
      {"empty", L"", kHallPromptDefaultMessage},
      {"three parts", L"第一部分\xFFE5第二部分\xFFE5第三部分", L"第一部分"},
      {"sixty characters", sixty, std::wstring(50, L'字')},
      {"yuan sign first", L"\xFFE5后面", L""},
      {"short text kept", L"确定吗？", L"确定吗？"},
      // Cut first, then counted: the part before the sign is short.
      {"cut before counting", std::wstring(20, L'a') + L"\xFFE5" + sixty, std::wstring(20, L'a')},
      // A surrogate pair across the 50th character is not split.
      {"surrogate pair", std::wstring(49, L'a') + L"\xD83D\xDE00" + L"b", std::wstring(49, L'a')},
  };
  for (const Case& c : cases) EXPECT_EQ(c.out, MakeHallPromptMessage(c.in)) << c.name;
}

TEST(HallPromptMessage, TheDefaultTextComesThroughTheRuleWhole) {
  // Were it longer or held the cut mark, a prompt without a text would show a cut default.
  EXPECT_EQ(kHallPromptDefaultMessage, MakeHallPromptMessage(kHallPromptDefaultMessage));
}

}  // namespace
