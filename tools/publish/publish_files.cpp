#include "tools/publish/publish_files.h"

#include <filesystem>
#include <fstream>
#include <system_error>

#include "download/file_md5.h"
#include "download/md5.h"

namespace fs = std::filesystem;

namespace norr::publish {

namespace {

const char kStagingSuffix[] = ".publish-tmp";

bool HashRange(std::ifstream& in, uint64_t offset, uint64_t length, std::string* hex) {
  in.clear();
  in.seekg(static_cast<std::streamoff>(offset));
  CMd5 md5;
  std::vector<char> buffer(1 << 20);
  while (length > 0) {
    const size_t chunk = static_cast<size_t>(std::min<uint64_t>(length, buffer.size()));
    if (!in.read(buffer.data(), static_cast<std::streamsize>(chunk))) return false;
    md5.Update(buffer.data(), chunk);
    length -= chunk;
  }
  uint8_t digest[CMd5::kDigestSize];
  md5.Final(digest);
  *hex = HexDigest(digest, sizeof(digest));
  return true;
}

}  // namespace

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
  const Md5Range checked = GetMd5Range(size);
  if (!in || !HashRange(in, 0, size, &facts->md5Whole) ||
      !HashRange(in, checked.nOffset, checked.nLength, &facts->md5Check)) {
    *error = "installer \"" + path + "\" could not be read";
    return false;
  }
  facts->size = size;
  return true;
}

StagedOutputs::~StagedOutputs() {
  std::error_code ec;
  for (const std::string& path : m_finalPaths) fs::remove(StagedPath(path), ec);
  for (auto it = m_createdDirectories.rbegin(); it != m_createdDirectories.rend(); ++it)
    fs::remove(*it, ec);  // only while empty
}


std::string StagedOutputs::StagedPath(const std::string& finalPath) const {
  return finalPath + kStagingSuffix;
}

bool StagedOutputs::Prepare(const std::string& finalPath, std::string* error) {
  std::error_code ec;
  const fs::path parent = fs::path(finalPath).parent_path();
  std::vector<std::string> missing;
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
  m_finalPaths.push_back(finalPath);
  return true;
}

bool StagedOutputs::StageBytes(const std::string& finalPath, const std::string& bytes,
                               std::string* error) {
  if (!Prepare(finalPath, error)) return false;
  std::ofstream out(StagedPath(finalPath), std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.close();
  if (!out) {
    *error = "cannot write \"" + finalPath + "\"";
    return false;
  }
  return true;
}

bool StagedOutputs::StageCopy(const std::string& finalPath, const std::string& sourcePath,
                              std::string* error) {
  if (!Prepare(finalPath, error)) return false;
  std::error_code ec;
  fs::copy_file(sourcePath, StagedPath(finalPath), fs::copy_options::overwrite_existing, ec);
  if (ec) {
    *error = "cannot copy \"" + sourcePath + "\" to \"" + finalPath + "\": " + ec.message();
    return false;
  }
  return true;
}

bool StagedOutputs::Commit(std::string* error) {
  for (const std::string& path : m_finalPaths) {
    std::error_code ec;
    fs::rename(StagedPath(path), path, ec);
    if (ec) {
      *error = "cannot move \"" + path + "\" into place: " + ec.message();
      return false;
    }
  }
  m_finalPaths.clear();
  m_createdDirectories.clear();
  return true;
}

}  // namespace norr::publish
