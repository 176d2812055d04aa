#pragma once
// When the whole-file digests of a download may advance, and when what they cover is no longer
// the file's: the bookkeeping of the front hasher, free of files and threads.
#include <cstdint>

#include "range_set.h"

namespace norr::p2sp {

// How far the front hasher goes before the engine hears from it: one task's catching up never
// holds the shared hasher for long, and a stop is heard between jobs too.
constexpr uint64_t kFrontJobBytes = 64ull * 1024 * 1024;
// How far the front must have moved before a job is worth a trip to the hasher.
constexpr uint64_t kFrontStepBytes = 8ull * 1024 * 1024;

// The end of the held bytes that start at byte 0: [0, front) is all held. `size` bounds it
// (0 while the size is not known: nothing is a front yet).
uint64_t FrontOf(const RangeSet& done, uint64_t size);

// Where the next job of a downloading task should stop, or 0 for no job now: the front moved
// a step past what is hashed, or it reached the end of the file.
uint64_t FrontJobTarget(uint64_t front, uint64_t hashed, uint64_t size);

// Where a job of the finishing check stops: the rest of the file, a bounded part at a time.
uint64_t FinishJobTarget(uint64_t hashed, uint64_t size);

// What the end of a front job means. Only a job posted as the check of the whole file brings
// the digests and the flush that may finish the task: a job posted while downloading may also
// reach the last byte, and end after the task began its check, and then the check still runs.
enum class FrontJobEnd { FinishCheck, Continue };
FrontJobEnd JudgeFrontJobEnd(bool checking, bool checkJob, uint64_t hashed, uint64_t checkSize);

// False once bytes the hasher may have read ([0, claimed)) are no longer held: they are about
// to be written again, so digests over them describe nothing.
bool FrontStillHeld(const RangeSet& done, uint64_t claimed);

// How long to wait before hashing on, to keep `fed` bytes since `elapsedMs` ago at no more
// than `bytesPerSecond` (0: no limit, no wait).
uint64_t PaceWaitMs(uint64_t fed, uint64_t elapsedMs, uint64_t bytesPerSecond);

}  // namespace norr::p2sp
