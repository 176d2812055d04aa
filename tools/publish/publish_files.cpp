/*
 * Measures the installer and puts a set of finished files live so that a failure part way can be
 * undone. Each output goes through Prepare, is written under a staging name beside its final one
 * and synced, and is later renamed into place while a hard link keeps the file it replaces. The
 * list m_outputs records how far each output got, and both RollBack and Finish work from it. An
 * output must be staged before it is moved, and Finish makes the moves stand; if neither Finish
 * nor RollBack has run, the destructor undoes them.
 */
#include "tools/publish/publish_files.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <system_error>

#include "digest/file_md5.h"
#include "digest/md5.h"
#include "digest/sha256.h"

namespace fs = std::filesystem;

namespace norr::publish {

namespace {

// IsStagingName knows leftovers by these two endings, so the names StagedPath and KeptPath build
// must end in them.
const char kStagingSuffix[] = ".publish-tmp";
const char kKeptSuffix[] = ".publish-old";

// Closes the descriptor on each return from SyncPath. Copying is barred because two owners would
// close the same number twice.
class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : m_fd(fd) {}
  ~FileDescriptor() {
    if (m_fd >= 0) ::close(m_fd);
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  int get() const { return m_fd; }

 private:
  int m_fd;
};

// MD5 of the range; the SHA-256 too when asked for (the whole file, read once for both).
bool HashRange(std::ifstream& in, uint64_t offset, uint64_t length, std::string* md5Hex,
               std::string* sha256Hex = nullptr) {
  // MeasureInstaller calls this twice on one stream, so the flags and the position left by the
  // first pass are reset here.
  in.clear();
  in.seekg(static_cast<std::streamoff>(offset));
  CMd5 md5;
  CSha256 sha256;
  std::vector<char> buffer(1 << 20);
  while (length > 0) {
    const size_t chunk = static_cast<size_t>(std::min<uint64_t>(length, buffer.size()));
    // A read that comes up short, as when the file shrank meanwhile, fails instead of giving a
    // digest over fewer bytes.
    if (!in.read(buffer.data(), static_cast<std::streamsize>(chunk))) return false;
    md5.Update(buffer.data(), chunk);
    if (sha256Hex) sha256.Update(buffer.data(), chunk);
    length -= chunk;
  }
  uint8_t digest[CMd5::kDigestSize];
  md5.Final(digest);
  *md5Hex = HexDigest(digest, sizeof(digest));
  if (sha256Hex) {
    uint8_t sha[CSha256::kDigestSize];
    sha256.Final(sha);
    *sha256Hex = HexDigest(sha, sizeof(sha));
  }
  return true;
}

// The site's workers may run as another account; a copy keeps the source's mode otherwise.
void MakeReadableToAll(const std::string& path) {
  std::error_code ignored;
  // Only adds read bits, so 0640 becomes 0644. A failure is ignored and the output is still
  // staged.
  fs::permissions(path, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read,
                  fs::perm_options::add, ignored);
}

// The size test comes first: without it the subtraction would wrap for a text shorter than the
// ending.
bool EndsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// A bare file name has no parent path; "." then lets SyncPath open the current directory.
std::string ParentOf(const std::string& path) {
  const fs::path parent = fs::path(path).parent_path();
  return parent.empty() ? "." : parent.string();
}

}  // namespace

std::string NewRunTag() {
  // Process ids are reused, so random digits follow: process 4711 may give "4711-0a1b2c3d". Even a
  // 20-character number with the dash and 8 digits fits the buffer.
  std::random_device random;
  char tag[40];
  std::snprintf(tag, sizeof(tag), "%ld-%08x", static_cast<long>(::getpid()),
                static_cast<unsigned>(random()));
  return tag;
}

bool IsStagingName(const std::string& fileName) {
  return EndsWith(fileName, kStagingSuffix) || EndsWith(fileName, kKeptSuffix);
}

// The facts are complete only when this returns true: the digests are written before the last size
// test, the size after it.
bool MeasureInstaller(const std::string& path, InstallerFacts* facts, std::string* error) {
  std::error_code ec;
  if (!fs::is_regular_file(path, ec)) {
    *error = "installer \"" + path + "\" is not a readable file";
    return false;
  }
  const uint64_t size = fs::file_size(path, ec);
  if (ec || size == 0) {
    *error = "installer \"" + path + "\" is empty or its size cannot be read";
    return false;
  }
  std::ifstream in(path, std::ios::binary);
  // The first pass yields both whole-file digests, the second the MD5 of the range GetMd5Range
  // picks for this size.
  const Md5Range checked = GetMd5Range(size);
  if (!in || !HashRange(in, 0, size, &facts->md5Whole, &facts->sha256Whole) ||
      !HashRange(in, checked.nOffset, checked.nLength, &facts->md5Check)) {
    *error = "installer \"" + path + "\" could not be read";
    return false;
  }
  // A file that grew while it was read would be published with a size it no longer has.
  if (fs::file_size(path, ec) != size || ec) {
    *error = "installer \"" + path + "\" changed size while it was read";
    return false;
  }
  facts->size = size;
  return true;
}

bool SyncPath(const std::string& path, bool directory, std::string* error) {
  // O_DIRECTORY makes the open fail when the path is no directory. The error text is built before
  // the descriptor closes, so closing cannot change errno first.
  const FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | (directory ? O_DIRECTORY : 0)));
  if (fd.get() < 0 || ::fsync(fd.get()) != 0) {
    *error = "cannot sync \"" + path + "\" to disk: " + std::strerror(errno);
    return false;
  }
  return true;
}

std::string ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

StagedOutputs::StagedOutputs(std::string runTag) : m_runTag(std::move(runTag)) {}

// With the tag "4711-0a1b2c3d", "files/setup.exe" is kept as
// "files/setup.exe.4711-0a1b2c3d.publish-old". Staying in the same folder keeps links and renames
// within one file system.
std::string StagedOutputs::KeptPath(const std::string& finalPath) const {
  return finalPath + "." + m_runTag + kKeptSuffix;
}

StagedOutputs::~StagedOutputs() {
  std::vector<std::string> ignored;
  // Problems met while undoing here are dropped; a caller that wants them calls RollBack itself,
  // as Release::Fail does.
  if (!m_finished) RollBack(&ignored);
}

// Undoes the newest output first. `problems` must come in empty, because the result is judged by
// it. Afterwards the object counts as finished, so the destructor would not undo anything staged
// later.
bool StagedOutputs::RollBack(std::vector<std::string>* problems) {
  std::error_code ec;
  for (auto it = m_outputs.rbegin(); it != m_outputs.rend(); ++it) {
    if (it->moved && it->replacedLive) {
      // Renaming the kept link over the final name brings the old file back in one step, with no
      // moment when the name is missing.
      fs::rename(KeptPath(it->finalPath), it->finalPath, ec);
      if (ec) problems->push_back("cannot put \"" + it->finalPath + "\" back: " + ec.message());
    } else if (it->moved) {
      fs::remove(it->finalPath, ec);
      if (ec) problems->push_back("cannot remove \"" + it->finalPath + "\": " + ec.message());
    } else {
      // The final name still holds the live file here, so just the extra link goes.
      fs::remove(KeptPath(it->finalPath), ec);
    }
    fs::remove(StagedPath(it->finalPath), ec);
    std::string ignored;
    if (it->moved) SyncPath(ParentOf(it->finalPath), true, &ignored);
  }
  for (auto it = m_createdDirectories.rbegin(); it != m_createdDirectories.rend(); ++it)
    fs::remove(*it, ec);  // only while empty
  m_outputs.clear();
  m_createdDirectories.clear();
  m_finished = true;
  return problems->empty();
}

std::string StagedOutputs::StagedPath(const std::string& finalPath) const {
  return finalPath + "." + m_runTag + kStagingSuffix;
}

StagedOutputs::Output* StagedOutputs::Find(const std::string& finalPath) {
  for (Output& output : m_outputs) {
    if (output.finalPath == finalPath) return &output;
  }
  return nullptr;
}

bool StagedOutputs::Prepare(const std::string& finalPath, std::string* error) {
  std::error_code ec;
  const fs::path parent = fs::path(finalPath).parent_path();
  std::vector<std::string> missing;
  // Missing folders are listed before they are created, since afterwards nothing tells them from
  // older ones. Inserting at the front turns the walk upwards into outermost first: "a/b/f" with
  // neither folder present gives "a", "a/b".
  for (fs::path dir = parent; !dir.empty() && !fs::exists(dir, ec); dir = dir.parent_path()) {
    missing.insert(missing.begin(), dir.string());
    if (dir == dir.parent_path()) break;
  }
  if (!parent.empty()) fs::create_directories(parent, ec);
  if (!ec) m_createdDirectories.insert(m_createdDirectories.end(), missing.begin(), missing.end());
  if (ec) {
    *error = "cannot create directory \"" + parent.string() + "\": " + ec.message();
    return false;
  }
  if (fs::is_directory(finalPath, ec)) {
    *error = "\"" + finalPath + "\" is a directory";
    return false;
  }
  // Staging the same name again reuses its entry, so the later content replaces the earlier and a
  // single move follows.
  if (!Find(finalPath)) m_outputs.push_back({finalPath});
  return true;
}

bool StagedOutputs::StageBytes(const std::string& finalPath, const std::string& bytes,
                               std::string* error) {
  if (!Prepare(finalPath, error)) return false;
  const std::string staged = StagedPath(finalPath);
  std::ofstream out(staged, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Closing flushes the buffer, so a full disk shows up in the test below.
  out.close();
  if (!out) {
    *error = "cannot write \"" + staged + "\": " + std::strerror(errno);
    return false;
  }
  MakeReadableToAll(staged);
  return SyncPath(staged, false, error);
}

bool StagedOutputs::StageCopy(const std::string& finalPath, const std::string& sourcePath,
                              std::string* error) {
  if (!Prepare(finalPath, error)) return false;
  const std::string staged = StagedPath(finalPath);
  std::error_code ec;
  fs::copy_file(sourcePath, staged, fs::copy_options::overwrite_existing, ec);
  if (ec) {
    *error = "cannot copy \"" + sourcePath + "\" to \"" + staged + "\": " + ec.message();
    return false;
  }
  MakeReadableToAll(staged);
  return SyncPath(staged, false, error);
}

bool StagedOutputs::SyncStaged(const std::string& finalPath, std::string* error) {
  return SyncPath(StagedPath(finalPath), false, error);
}

// An output that was already moved keeps its entry, because RollBack still needs it to restore the
// live file.
void StagedOutputs::Discard(const std::string& finalPath) {
  std::error_code ec;
  fs::remove(StagedPath(finalPath), ec);
  m_outputs.erase(std::remove_if(m_outputs.begin(), m_outputs.end(),
                                 [&](const Output& o) { return o.finalPath == finalPath && !o.moved; }),
                  m_outputs.end());
}

bool StagedOutputs::MoveIntoPlace(const std::string& finalPath, std::string* error) {
  Output* output = Find(finalPath);
  // Moving an output twice would replace the link to the old file with one to the new file, and
  // the old content would be lost.
  if (!output || output->moved) {
    *error = "nothing staged for \"" + finalPath + "\"";
    return false;
  }
  std::error_code ec;
  const std::string kept = KeptPath(finalPath);
  // Creating a link fails on an existing name, so a former one goes first. Linking instead of
  // renaming leaves the live name present until the rename below swaps the content at once.
  fs::remove(kept, ec);
  if (fs::exists(finalPath, ec)) {
    fs::create_hard_link(finalPath, kept, ec);
    if (ec) {
      *error = "cannot keep the live \"" + finalPath + "\" as \"" + kept + "\": " + ec.message();
      return false;
    }
    output->replacedLive = true;
  }
  fs::rename(StagedPath(finalPath), finalPath, ec);
  if (ec) {
    *error = "cannot rename \"" + StagedPath(finalPath) + "\" to \"" + finalPath + "\": " + ec.message();
    fs::remove(kept, ec);
    output->replacedLive = false;
    return false;
  }
  // Set before the directory is synced: if that sync fails, the file is in place already and
  // RollBack has to undo it.
  output->moved = true;
  return SyncPath(ParentOf(finalPath), true, error);
}

bool StagedOutputs::Commit(std::string* error) {
  for (const Output& output : std::vector<Output>(m_outputs)) {
    // The outputs moved before a failure stay in place until RollBack or the destructor puts the
    // old files back.
    if (!MoveIntoPlace(output.finalPath, error)) return false;
  }
  Finish();
  return true;
}

// Nothing can be undone after this. Outputs that are still only staged are forgotten too, so each
// one has to be moved or discarded first.
void StagedOutputs::Finish() {
  std::error_code ec;
  for (const Output& output : m_outputs) {
    if (output.replacedLive) fs::remove(KeptPath(output.finalPath), ec);
  }
  m_outputs.clear();
  m_createdDirectories.clear();
  m_finished = true;
}

}  // namespace norr::publish
