/*
 * Serves libtorrent's disk requests from one already opened file per torrent. A store waits in the
 * registry under an info-hash until the new torrent takes it into a slot; later requests find it
 * by that slot, do their work at once and post the handler to the io_context. For a fed piece the
 * order is ExpectFed, then the writes, which mark the blocks that match, then Hash, which uses up
 * the record. A mutex in each store guards the fed records and the sealed flag, but is not held
 * during file access.
 */
#include "swarm_disk_io.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <libtorrent/disk_buffer_holder.hpp>
#include <libtorrent/error_code.hpp>
#include <libtorrent/hasher.hpp>
#include <libtorrent/peer_request.hpp>
#include <libtorrent/storage_defs.hpp>

#ifdef _WIN32
#include <windows.h>
#endif

namespace norr::p2sp {
namespace {

constexpr int kBlock = lt::default_block_size;

// Call this straight after the file call that failed: another system call, or taking a lock, may
// change the stored error.
lt::error_code LastFileError() {
#ifdef _WIN32
  return lt::error_code(static_cast<int>(GetLastError()), lt::system_category());
#else
  return lt::error_code(errno, lt::system_category());
#endif
}

}  // namespace

SwarmFileStore::SwarmFileStore(std::shared_ptr<File> file, uint64_t size, int pieceLength)
    : m_file(std::move(file)), m_size(size), m_pieceLength(pieceLength) {}

// Gives 0 for a piece outside the file, which makes Read and Write refuse any bytes for it. The
// last piece may be short: with 100000 bytes and pieces of 65536, piece 0 has 65536, piece 1 has
// 34464 and piece 2 has 0.
int SwarmFileStore::PieceSize(int piece) const {
  const uint64_t begin = static_cast<uint64_t>(piece) * static_cast<uint64_t>(m_pieceLength);
  if (piece < 0 || begin >= m_size) return 0;
  return static_cast<int>(std::min<uint64_t>(m_pieceLength, m_size - begin));
}

void SwarmFileStore::ExpectFed(int piece, std::shared_ptr<const std::vector<char>> data,
                               const lt::sha1_hash& hash) {
  const int size = PieceSize(piece);
  // Write compares at offsets inside the piece, so the fed buffer must be exactly as long as the
  // piece. Other data is ignored, and the piece is then hashed from the file.
  if (!data || static_cast<int>(data->size()) != size) return;
  std::lock_guard<std::mutex> lock(m_mutex);
  // Feeding a piece again replaces its record. The block count is rounded up: 34464 bytes in
  // blocks of 16384 need three flags.
  Fed& fed = m_fed[piece];
  fed.data = std::move(data);
  fed.hash = hash;
  // Blocks written before this say nothing about the fed bytes.
  fed.matching.assign(static_cast<size_t>((size + kBlock - 1) / kBlock), false);
}

void SwarmFileStore::Seal() {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_sealed = true;
  // Lets go of the fed buffers, which serve no purpose once writes are dropped.
  m_fed.clear();
}

bool SwarmFileStore::Sealed() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_sealed;
}

uint64_t SwarmFileStore::PiecesTrusted() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_trusted;
}

// Reports success for a sealed file, so the session sees a dropped write as done and not as a disk
// error.
bool SwarmFileStore::Write(int piece, int offset, const char* data, int length,
                           lt::storage_error* error) {
  const int size = PieceSize(piece);
  if (offset < 0 || length < 0 || offset + length > size) {
    *error = lt::storage_error(lt::errors::make_error_code(lt::errors::invalid_piece_size),
                               lt::file_index_t{0}, lt::operation_t::file_write);
    return false;
  }
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    // The user's finished file: whatever still arrives for it is dropped, never written.
    if (m_sealed) return true;
    auto fed = m_fed.find(piece);
    if (fed != m_fed.end()) {
      const bool same = std::memcmp(fed->second.data->data() + offset, data,
                                    static_cast<size_t>(length)) == 0;
      // Marks the blocks the write touches: offset 16384 with length 16384 sets flag 1 only, since
      // block 2 starts at 32768, where the write ends. A later write with other bytes turns the
      // flag off again.
      for (int b = offset / kBlock; b * kBlock < offset + length; ++b)
        fed->second.matching[static_cast<size_t>(b)] = same;
    }
  }
  // Widened before multiplying, because the product can pass the range of int: piece 3000 of 1 MiB
  // pieces starts at 3145728000.
  const uint64_t at = static_cast<uint64_t>(piece) * static_cast<uint64_t>(m_pieceLength) +
                      static_cast<uint64_t>(offset);
  // The flags were set before the bytes reached the file. If the write fails they may be untrue,
  // so the record is dropped and Hash has to read the piece back.
  if (!m_file->WriteAt(at, data, static_cast<size_t>(length))) {
    *error = lt::storage_error(LastFileError(), lt::file_index_t{0}, lt::operation_t::file_write);
    std::lock_guard<std::mutex> lock(m_mutex);
    m_fed.erase(piece);
    return false;
  }
  return true;
}

bool SwarmFileStore::Read(int piece, int offset, char* data, int length, lt::storage_error* error) {
  const int size = PieceSize(piece);
  if (offset < 0 || length < 0 || offset + length > size) {
    *error = lt::storage_error(lt::errors::make_error_code(lt::errors::invalid_piece_size),
                               lt::file_index_t{0}, lt::operation_t::file_read);
    return false;
  }
  const uint64_t at = static_cast<uint64_t>(piece) * static_cast<uint64_t>(m_pieceLength) +
                      static_cast<uint64_t>(offset);
  long long got = 0;
  // ReadAt may return fewer bytes than asked for, so the loop goes on from where the last read
  // ended.
  while (got < length) {
    const long long n = m_file->ReadAt(at + static_cast<uint64_t>(got), data + got,
                                       static_cast<size_t>(length - got));
    if (n < 0) {
      *error = lt::storage_error(LastFileError(), lt::file_index_t{0}, lt::operation_t::file_read);
      return false;
    }
    // End of file is not an error: if 10000 of 16384 bytes were read, the other 6384 are filled
    // with zeros and the call succeeds.
    if (n == 0) break;
    got += n;
  }
  // Not written yet (the partial file is sparse and may end early): zeros, as on disk.
  std::memset(data + got, 0, static_cast<size_t>(length - got));
  return true;
}

// Takes the SHA-1 from the fed record when it can, else computes it from the file. The SHA-256
// block hashes are always computed, from the fed bytes or from those read. A failed read returns a
// default hash, with the error set and v2 untouched.
lt::sha1_hash SwarmFileStore::Hash(int piece, bool v1, lt::span<lt::sha256_hash> v2,
                                   lt::storage_error* error) {
  // Holds its own reference, so the bytes outlive the record erased below and can be hashed
  // without the lock.
  std::shared_ptr<const std::vector<char>> bytes;
  lt::sha1_hash known;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    auto fed = m_fed.find(piece);
    if (fed != m_fed.end()) {
      const std::vector<bool>& matching = fed->second.matching;
      // One block that was not written, or was written with other bytes, is enough to send the
      // whole piece to the file.
      if (std::all_of(matching.begin(), matching.end(), [](bool b) { return b; })) {
        bytes = fed->second.data;
        known = fed->second.hash;
        ++m_trusted;
      }
      // The record serves one hash, whether it matched or not; unless the piece is fed again, the
      // next call reads the file.
      m_fed.erase(fed);
    }
  }
  const int size = PieceSize(piece);
  std::vector<char> read;
  if (!bytes) {
    read.resize(static_cast<size_t>(size));
    if (!Read(piece, 0, read.data(), size, error)) return {};
  }
  const char* data = bytes ? bytes->data() : read.data();
  // Stops at the end of the span or of the piece, whichever comes first. The last block may be
  // short: a piece of 34464 bytes gives 16384, 16384 and 1696.
  for (int b = 0; b < static_cast<int>(v2.size()) && b * kBlock < size; ++b)
    v2[b] = lt::hasher256(data + b * kBlock, std::min(kBlock, size - b * kBlock)).final();
  if (!v1) return {};
  return bytes ? known : lt::hasher(data, size).final();
}

// The length is cut at the piece's end. An offset at or past that end reads nothing and gives a
// default hash without setting the error.
lt::sha256_hash SwarmFileStore::HashBlock(int piece, int offset, lt::storage_error* error) {
  const int length = std::min(kBlock, PieceSize(piece) - offset);
  // Without the lower bound a negative length would turn into a huge size.
  std::vector<char> block(static_cast<size_t>(std::max(length, 0)));
  if (length <= 0 || !Read(piece, offset, block.data(), length, error)) return {};
  return lt::hasher256(block.data(), length).final();
}

// Forgets the fed record, so the next hash comes from the file, whose bytes are left as they are.
void SwarmFileStore::ClearPiece(int piece) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_fed.erase(piece);
}

// A store already waiting under the key is replaced.
void SwarmFileRegistry::Register(const lt::sha1_hash& key, std::shared_ptr<SwarmFileStore> store) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_stores[key] = std::move(store);
}

void SwarmFileRegistry::Unregister(const lt::sha1_hash& key) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_stores.erase(key);
}

// Hands the store over and forgets it, so one registration serves one torrent; a second Take of
// the same key gets null.
std::shared_ptr<SwarmFileStore> SwarmFileRegistry::Take(const lt::sha1_hash& key) {
  std::lock_guard<std::mutex> lock(m_mutex);
  auto it = m_stores.find(key);
  if (it == m_stores.end()) return nullptr;
  std::shared_ptr<SwarmFileStore> store = std::move(it->second);
  m_stores.erase(it);
  return store;
}

namespace {

// Every call comes on the session's thread and is done there at once (a positioned read or
// write of the one open file, mostly from the system's cache); results are posted back as the
// interface asks.
class SwarmDiskIo final : public lt::disk_interface, public lt::buffer_allocator_interface {
 public:
  SwarmDiskIo(lt::io_context& ioc, std::shared_ptr<SwarmFileRegistry> registry)
      : m_ioc(ioc), m_registry(std::move(registry)) {}

  // A torrent with no registered store still gets a slot, holding null, and its reads, writes and
  // hashes then fail in Store. The returned holder calls remove_torrent when it is destroyed.
  lt::storage_holder new_torrent(const lt::storage_params& params,
                                 const std::shared_ptr<void>&) override {
    std::shared_ptr<SwarmFileStore> store = m_registry->Take(params.info_hash);
    lt::storage_index_t index{static_cast<std::uint32_t>(m_stores.size())};
    // Freed slots are used first: with 0, 1 and 2 taken and 1 removed, the next torrent gets 1,
    // not 3.
    if (!m_free.empty()) {
      index = m_free.back();
      m_free.pop_back();
      m_stores[Slot(index)] = std::move(store);
    } else {
      m_stores.push_back(std::move(store));
    }
    return lt::storage_holder(index, *this);
  }

  // The slot is emptied but stays in the vector, so the indices of the other torrents remain
  // valid.
  void remove_torrent(lt::storage_index_t index) override {
    m_stores[Slot(index)].reset();
    m_free.push_back(index);
  }

  void async_read(lt::storage_index_t storage, const lt::peer_request& r,
                  std::function<void(lt::disk_buffer_holder, const lt::storage_error&)> handler,
                  lt::disk_job_flags_t) override {
    lt::storage_error error;
    // On success this buffer passes to the disk_buffer_holder, which returns it through
    // free_disk_buffer; on an error it is deleted here. A negative length allocates nothing and is
    // then refused by Read.
    char* buffer = new char[static_cast<size_t>(std::max(r.length, 0))];
    SwarmFileStore* store = Store(storage, &error, lt::operation_t::file_read);
    if (store) store->Read(static_cast<int>(r.piece), r.start, buffer, r.length, &error);
    if (error) {
      delete[] buffer;
      lt::post(m_ioc, [handler = std::move(handler), error] { handler(lt::disk_buffer_holder(), error); });
      return;
    }
    lt::post(m_ioc, [this, handler = std::move(handler), buffer, length = r.length] {
      handler(lt::disk_buffer_holder(*this, buffer, length), lt::storage_error());
    });
  }

  bool async_write(lt::storage_index_t storage, const lt::peer_request& r, const char* buf,
                   std::shared_ptr<lt::disk_observer>,
                   std::function<void(const lt::storage_error&)> handler,
                   lt::disk_job_flags_t) override {
    lt::storage_error error;
    // The bytes are used before this call returns, so buf needs no copy.
    if (SwarmFileStore* store = Store(storage, &error, lt::operation_t::file_write))
      store->Write(static_cast<int>(r.piece), r.start, buf, r.length, &error);
    lt::post(m_ioc, [handler = std::move(handler), error] { handler(error); });
    return false;  // never behind: the write is done
  }

  // The v2 hashes are written straight into the caller's span before the handler is posted; only
  // the SHA-1 travels with the handler.
  void async_hash(lt::storage_index_t storage, lt::piece_index_t piece, lt::span<lt::sha256_hash> v2,
                  lt::disk_job_flags_t flags,
                  std::function<void(lt::piece_index_t, const lt::sha1_hash&, const lt::storage_error&)>
                      handler) override {
    lt::storage_error error;
    lt::sha1_hash hash;
    if (SwarmFileStore* store = Store(storage, &error, lt::operation_t::file_read))
      hash = store->Hash(static_cast<int>(piece), bool(flags & lt::disk_interface::v1_hash), v2, &error);
    lt::post(m_ioc, [handler = std::move(handler), piece, hash, error] { handler(piece, hash, error); });
  }

  void async_hash2(lt::storage_index_t storage, lt::piece_index_t piece, int offset,
                   lt::disk_job_flags_t,
                   std::function<void(lt::piece_index_t, const lt::sha256_hash&, const lt::storage_error&)>
                       handler) override {
    lt::storage_error error;
    lt::sha256_hash hash;
    if (SwarmFileStore* store = Store(storage, &error, lt::operation_t::file_read))
      hash = store->HashBlock(static_cast<int>(piece), offset, &error);
    lt::post(m_ioc, [handler = std::move(handler), piece, hash, error] { handler(piece, hash, error); });
  }

  // The file stays where the task keeps it.
  void async_move_storage(lt::storage_index_t, std::string path, lt::move_flags_t,
                          std::function<void(lt::status_t, const std::string&, const lt::storage_error&)>
                              handler) override {
    const lt::storage_error error(lt::error_code(boost::system::errc::operation_not_supported,
                                                 boost::system::generic_category()),
                                  lt::operation_t::file_rename);
    lt::post(m_ioc, [handler = std::move(handler), path = std::move(path), error] {
      handler(lt::status_t::fatal_disk_error, path, error);
    });
  }

  // Releases nothing: the store, and with it the file, is held until remove_torrent.
  void async_release_files(lt::storage_index_t, std::function<void()> handler) override {
    if (handler) lt::post(m_ioc, std::move(handler));
  }

  // The held pieces were checked against the torrent by the task before it joined.
  void async_check_files(lt::storage_index_t, const lt::add_torrent_params*,
                         lt::aux::vector<std::string, lt::file_index_t>,
                         std::function<void(lt::status_t, const lt::storage_error&)> handler) override {
    lt::post(m_ioc, [handler = std::move(handler)] { handler(lt::status_t::no_error, lt::storage_error()); });
  }

  // No job can be pending here, since each one finishes inside its own call; only the handler, if
  // there is one, has to be posted.
  void async_stop_torrent(lt::storage_index_t, std::function<void()> handler) override {
    if (handler) lt::post(m_ioc, std::move(handler));
  }

  // The task names its files; the swarm's names change nothing on disk.
  void async_rename_file(lt::storage_index_t, lt::file_index_t index, std::string name,
                         std::function<void(const std::string&, lt::file_index_t, const lt::storage_error&)>
                             handler) override {
    lt::post(m_ioc, [handler = std::move(handler), name = std::move(name), index] {
      handler(name, index, lt::storage_error());
    });
  }

  // Never deletes: the file is the task's (and, finished, the user's).
  void async_delete_files(lt::storage_index_t, lt::remove_flags_t,
                          std::function<void(const lt::storage_error&)> handler) override {
    lt::post(m_ioc, [handler = std::move(handler)] { handler(lt::storage_error()); });
  }

  // The priorities go back unchanged and are not kept, so they have no effect on what is read or
  // written.
  void async_set_file_priority(
      lt::storage_index_t, lt::aux::vector<lt::download_priority_t, lt::file_index_t> priorities,
      std::function<void(const lt::storage_error&, lt::aux::vector<lt::download_priority_t, lt::file_index_t>)>
          handler) override {
    lt::post(m_ioc, [handler = std::move(handler), priorities = std::move(priorities)]() mutable {
      handler(lt::storage_error(), std::move(priorities));
    });
  }

  void async_clear_piece(lt::storage_index_t storage, lt::piece_index_t piece,
                         std::function<void(lt::piece_index_t)> handler) override {
    // The handler has no place for an error, and a torrent without a store has no record to drop,
    // so the handler is posted either way.
    lt::storage_error ignored;
    if (SwarmFileStore* store = Store(storage, &ignored, lt::operation_t::file_write))
      store->ClearPiece(static_cast<int>(piece));
    lt::post(m_ioc, [handler = std::move(handler), piece] { handler(piece); });
  }

  void update_stats_counters(lt::counters&) const override {}
  std::vector<lt::open_file_state> get_status(lt::storage_index_t) const override { return {}; }
  // No queue of jobs exists, so abort and submit_jobs have nothing to act on.
  void abort(bool) override {}
  void submit_jobs() override {}
  void settings_updated() override {}

  // Must match the new char[] in async_read.
  void free_disk_buffer(char* buffer) override { delete[] buffer; }

 private:
  static size_t Slot(lt::storage_index_t index) { return static_cast<size_t>(static_cast<std::uint32_t>(index)); }

  // The torrent's store, or an error: a torrent without a file of ours touches none.
  SwarmFileStore* Store(lt::storage_index_t index, lt::storage_error* error, lt::operation_t op) {
    // An index beyond the vector and an emptied slot are treated alike, so callers need only test
    // for null.
    SwarmFileStore* store = Slot(index) < m_stores.size() ? m_stores[Slot(index)].get() : nullptr;
    if (!store)
      *error = lt::storage_error(lt::error_code(boost::system::errc::operation_not_permitted,
                                                boost::system::generic_category()),
                                 lt::file_index_t{0}, op);
    return store;
  }

  // Not owned: the io_context must outlive this object.
  lt::io_context& m_ioc;
  std::shared_ptr<SwarmFileRegistry> m_registry;
  std::vector<std::shared_ptr<SwarmFileStore>> m_stores;  // by storage index
  // Slots emptied by remove_torrent, reused last in, first out.
  std::vector<lt::storage_index_t> m_free;
};

}  // namespace

// The registry is shared, so the caller can keep its own pointer and register stores for torrents
// added later.
std::unique_ptr<lt::disk_interface> MakeSwarmDiskIo(lt::io_context& ioc,
                                                    std::shared_ptr<SwarmFileRegistry> registry) {
  return std::make_unique<SwarmDiskIo>(ioc, std::move(registry));
}

}  // namespace norr::p2sp
