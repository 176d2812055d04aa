#pragma once
// Why a task's sources failed and why the task did, in words: for logs and for norr-get.
#include <cstdint>
#include <string>
#include <vector>

namespace norr::p2sp {

struct SourceReport {
  std::string url;
  std::string lastError;  // empty while the source has not failed
  uint32_t errors = 0;    // failures so far: a new value means a new error
  uint64_t retryAtMs = 0; // on the engine's clock (NowMs); not before then
  bool givenUp = false;
};

struct TaskReport {
  std::string failure;  // why the task failed; empty while it has not
  std::vector<SourceReport> sources;
};

}  // namespace norr::p2sp
