// What norr-get prints: the result line after success, durations, and source errors.
#include <gtest/gtest.h>

#include "progress_line.h"

using namespace norr::p2sp;

// The arguments are file size, bytes received and milliseconds. Speed uses the bytes received, not
// the size: 4194304 bytes in 2000 ms is 2.0 MiB/s, although the file has 5000000.
TEST(ProgressLineTest, SuccessShowsTheTimeTakenAndTheAverageSpeed) {
  EXPECT_EQ(FormatFinishedPlain(5000000, 4194304, 2000),
            "100.0% 5000000/5000000 bytes in 2.0 s, 2.0 MiB/s average");
  EXPECT_EQ(FormatFinishedBar(10, 10, 0, 4), "[####] 100.0%  9.8 KiB/s average  in 0.0 s")
      << "an instant download counts as one millisecond";
  EXPECT_EQ(FormatFinishedPlain(7, 0, 500), "100.0% 7/7 bytes in 0.5 s, 0.0 KiB/s average")
      << "an existing file found complete received nothing";
}

TEST(ProgressLineTest, Durations) {
  EXPECT_EQ(FormatDuration(4200), "4.2 s");
  // Below a minute the tenths are rounded, so 59999 ms reads "60.0 s" and not "1:00".
  EXPECT_EQ(FormatDuration(59999), "60.0 s");
  EXPECT_EQ(FormatDuration(185000), "3:05");
  EXPECT_EQ(FormatDuration(3723000), "1:02:03");
  EXPECT_EQ(FormatRemaining(0, 3723, 1), "1:02:03");
  // Nothing is left to fetch, so no time is shown even though a speed is known.
  EXPECT_EQ(FormatRemaining(10, 10, 5), "--:--");
}

// The delay is in milliseconds; 0 leaves the time out of the text.
TEST(ProgressLineTest, SourceEventsSayWhetherAndWhenTheSourceIsTriedAgain) {
  EXPECT_EQ(FormatSourceEvent("127.0.0.1:1", "connection refused", 2000, false),
            "127.0.0.1:1: connection refused; retrying in 2.0 s");
  EXPECT_EQ(FormatSourceEvent("a:80", "HTTP 503", 0, false), "a:80: HTTP 503; retrying");
  EXPECT_EQ(FormatSourceEvent("a:80", "HTTP 404", 0, true),
            "a:80: HTTP 404; giving up on this source");
}
