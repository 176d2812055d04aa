#include "tools/stats/log_source.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace norr::stats {
namespace {

const unsigned kReadSize = 1 << 16;

}  // namespace

LogSource::~LogSource() {
  if (m_file != nullptr) gzclose(m_file);
}

bool LogSource::Open(const std::string& path, std::string* pError) {
  errno = 0;
  m_file = gzopen(path.c_str(), "rb");
  if (m_file == nullptr) {
    *pError = errno != 0 ? std::strerror(errno) : "cannot open";
    return false;
  }
  gzbuffer(m_file, kReadSize);
  return true;
}

bool LogSource::Fill() {
  if (m_eof) return false;
  m_buffer.erase(0, m_bufferPos);
  m_bufferPos = 0;
  const size_t kept = m_buffer.size();
  m_buffer.resize(kept + kReadSize);
  const int got = gzread(m_file, &m_buffer[kept], kReadSize);
  if (got <= 0) {
    m_buffer.resize(kept);
    m_eof = true;
    int code = Z_OK;
    const char* message = gzerror(m_file, &code);
    // A gzip file still being written ends early: what came before it is good.
    if (got < 0 || (code != Z_OK && code != Z_BUF_ERROR)) m_error = message;
    return false;
  }
  m_buffer.resize(kept + static_cast<size_t>(got));
  return true;
}

bool LogSource::SeekTo(uint64_t offset) {
  m_buffer.clear();
  m_bufferPos = 0;
  m_eof = false;
  m_offset = 0;
  m_error.clear();
  if (gzrewind(m_file) != 0) return false;
  if (offset == 0) return true;
  // gzseek skips a compressed file by reading it, lazily, and succeeds past the end: the
  // byte just before the offset is read to prove the content is that long.
  if (gzseek(m_file, static_cast<z_off_t>(offset - 1), SEEK_SET) < 0) return false;
  char last = 0;
  if (gzread(m_file, &last, 1) != 1) return false;
  m_offset = offset;
  return true;
}

bool LogSource::NextLine(std::string* pLine, size_t maxKept) {
  pLine->clear();
  uint64_t dropped = 0;  // bytes of an overlong line no longer in the buffer
  for (;;) {
    const size_t newline = m_buffer.find('\n', m_bufferPos);
    if (newline != std::string::npos) {
      const size_t length = newline + 1 - m_bufferPos;
      if (dropped == 0) pLine->assign(m_buffer, m_bufferPos, std::min(length, maxKept));
      m_offset += dropped + length;
      m_bufferPos = newline + 1;
      return true;
    }
    const size_t pending = m_buffer.size() - m_bufferPos;
    if (pending > maxKept) {
      if (dropped == 0) pLine->assign(m_buffer, m_bufferPos, maxKept);
      dropped += pending;
      m_bufferPos = m_buffer.size();
    }
    if (!Fill()) return false;
  }
}

}  // namespace norr::stats
