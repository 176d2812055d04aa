#pragma once
// Reads a log file whole lines at a time, plain or gzip-compressed alike (zlib reads a file
// without a gzip header as it is). Offsets count the uncompressed bytes.
#include <zlib.h>

#include <cstdint>
#include <string>

namespace norr::stats {

class LogSource {
 public:
  LogSource() = default;
  ~LogSource();
  LogSource(const LogSource&) = delete;
  LogSource& operator=(const LogSource&) = delete;

  // false with a message when the file cannot be opened.
  bool Open(const std::string& path, std::string* pError);

  // Moves to an offset within the content; false when the content is shorter.
  bool SeekTo(uint64_t offset);
  uint64_t Offset() const { return m_offset; }

  // The next line with its '\n'. false at the end of the content, at a line still being
  // written (no '\n' yet: it is left for the next run), and at damaged compressed data.
  // A line longer than maxKept is consumed whole but only its start is kept (so it lacks
  // the '\n').
  bool NextLine(std::string* pLine, size_t maxKept);

  // Why the last NextLine stopped, when it was not the plain end of the content.
  const std::string& Error() const { return m_error; }

 private:
  bool Fill();

  gzFile m_file = nullptr;
  std::string m_buffer;
  size_t m_bufferPos = 0;
  uint64_t m_offset = 0;  // of the next unread byte
  bool m_eof = false;
  std::string m_error;
};

}  // namespace norr::stats
