// Writes the generated month of the tests as a log, to look at a report of it:
//   stats_month_log SEED SESSIONS OUT
#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "month_generator.h"

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: stats_month_log SEED SESSIONS OUT\n");
    return 2;
  }
  const norr::stats::test::GeneratedMonth month =
      norr::stats::test::GenerateMonth(static_cast<uint32_t>(std::strtoul(argv[1], nullptr, 10)),
                                       1764547200000, 30, std::atoi(argv[2]));
  std::ofstream out(argv[3], std::ios::binary | std::ios::trunc);
  for (const std::string& line : month.lines) out << line;
  return out ? 0 : 1;
}
