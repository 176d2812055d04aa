#pragma once
// The swarm's disk side. Each torrent of ours reads and writes one file the task opened itself,
// through one handle held for the torrent's life (never a path the session builds from its save
// path and the torrent's names, and never a file opened per block). A torrent nobody gave a file
// (a magnet's metadata) can read and write nothing. A piece the mirrors fed after it passed our
// own check is not read back to be hashed again: its hash is known while every block written
// to it equals the bytes fed.
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include <libtorrent/disk_interface.hpp>
#include <libtorrent/io_context.hpp>
#include <libtorrent/sha1_hash.hpp>

#include "platform.h"

namespace norr::p2sp {

// One torrent's file. Shared by the task (engine thread) and the session's thread.
class SwarmFileStore {
 public:
  SwarmFileStore(std::shared_ptr<File> file, uint64_t size, int pieceLength);

  // The piece's bytes passed the torrent's check (hash): writes of exactly these bytes need
  // no read-back.
  void ExpectFed(int piece, std::shared_ptr<const std::vector<char>> data, const lt::sha1_hash& hash);
  // Finished: the file is the user's from now on; nothing is written to it any more.
  void Seal();
  bool Sealed() const;

  // On the session's thread.
  bool Write(int piece, int offset, const char* data, int length, lt::storage_error* error);
  bool Read(int piece, int offset, char* data, int length, lt::storage_error* error);
  // The piece's SHA-1 (when v1) and its blocks' SHA-256 (v2 non-empty).
  lt::sha1_hash Hash(int piece, bool v1, lt::span<lt::sha256_hash> v2, lt::storage_error* error);
  lt::sha256_hash HashBlock(int piece, int offset, lt::storage_error* error);
  void ClearPiece(int piece);
  // Pieces whose hash was taken from the fed bytes, not read back (tests, the log).
  uint64_t PiecesTrusted() const;

 private:
  struct Fed {
    std::shared_ptr<const std::vector<char>> data;
    lt::sha1_hash hash;
    std::vector<bool> matching;  // per block: what is on disk equals the fed bytes
  };
  int PieceSize(int piece) const;

  std::shared_ptr<File> m_file;
  const uint64_t m_size;
  const int m_pieceLength;
  mutable std::mutex m_mutex;
  std::map<int, Fed> m_fed;
  bool m_sealed = false;
  uint64_t m_trusted = 0;
};

// Which file each torrent about to be added uses: the task registers its store under the
// torrent's info-hash (the session's best one) before adding it; the disk side takes it.
class SwarmFileRegistry {
 public:
  void Register(const lt::sha1_hash& key, std::shared_ptr<SwarmFileStore> store);
  void Unregister(const lt::sha1_hash& key);
  std::shared_ptr<SwarmFileStore> Take(const lt::sha1_hash& key);

 private:
  std::mutex m_mutex;
  std::map<lt::sha1_hash, std::shared_ptr<SwarmFileStore>> m_stores;
};

std::unique_ptr<lt::disk_interface> MakeSwarmDiskIo(lt::io_context& ioc,
                                                    std::shared_ptr<SwarmFileRegistry> registry);

}  // namespace norr::p2sp
