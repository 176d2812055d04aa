#pragma once
#include <atomic>
#include <cstdint>
#include <string>

#include "platform.h"

namespace norr::p2sp {

// MD5 of a whole file as lowercase hex; empty on a read error or once `generation` moved away
// from `wanted` (the task was stopped: nobody wants the result, and a shutdown must not wait
// for it).
std::string Md5OfFile(const PathString& path, const std::atomic<uint64_t>& generation,
                      uint64_t wanted);

}  // namespace norr::p2sp
