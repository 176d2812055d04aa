#include "swarm_download.h"

#include <algorithm>
#include <cstdlib>
#include <set>

#include <libtorrent/add_torrent_params.hpp>
#include <libtorrent/address.hpp>
#include <libtorrent/alert_types.hpp>
#include <libtorrent/error_code.hpp>
#include <libtorrent/hasher.hpp>
#include <libtorrent/magnet_uri.hpp>
#include <libtorrent/peer_info.hpp>
#include <libtorrent/session.hpp>
#include <libtorrent/torrent_flags.hpp>
#include <libtorrent/torrent_status.hpp>

#include "log.h"
#include "swarm_session.h"
#include "swarm_watch.h"

namespace norr::p2sp {
namespace {

std::string HexOf(const lt::sha1_hash& hash) {
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  for (char c : hash) {
    out += kHex[(static_cast<unsigned char>(c) >> 4) & 0xF];
    out += kHex[static_cast<unsigned char>(c) & 0xF];
  }
  return out;
}

// Counted in calls of Poll, not in time, so the real interval depends on how often the caller
// polls.
constexpr int kPollsBetweenPeerCalls = 25;

}  // namespace

namespace {

// "\\server\share" (or "\\?\UNC\server\share"): a share's root.
bool IsShareRoot(const std::string& dir) {
  if (dir.size() < 3 || dir.find_first_not_of("/\\") != 2) return false;
  std::string rest = dir.substr(2);
  if (rest.rfind("?\\UNC\\", 0) == 0) rest = rest.substr(6);
  return std::count_if(rest.begin(), rest.end(), [](char c) { return c == '/' || c == '\\'; }) == 1;
}

}  // namespace

std::optional<lt::sha1_hash> V1PieceHash(const lt::torrent_info& info, int piece) {
  if (!info.info_hashes().has_v1() || piece < 0 || piece >= info.num_pieces()) return std::nullopt;
  // The hashes are read from the info section itself: their place is checked before a byte is.
  const lt::span<const char> section = info.info_section();
  const char* hash = info.hash_for_piece_ptr(lt::piece_index_t{piece});
  const auto begin = reinterpret_cast<std::uintptr_t>(section.data());
  const auto at = reinterpret_cast<std::uintptr_t>(hash);
  if (at < begin || at + 20 > begin + static_cast<std::uintptr_t>(section.size())) return std::nullopt;
  return lt::sha1_hash(hash);
}

void SwarmPathOf(const PathString& file, std::string* dir, std::string* name) {
  const std::string path = Utf8FromPath(AbsolutePath(file));
  const size_t slash = path.find_last_of("/\\");
  if (slash == std::string::npos) {
    *dir = ".";
    *name = path;
    return;
  }
  *dir = path.substr(0, slash);
  *name = path.substr(slash + 1);
  // A drive's or a share's root keeps its separator: "Y:" alone is the drive's current folder.
  if (dir->empty() || dir->back() == ':' || IsShareRoot(*dir)) *dir = path.substr(0, slash + 1);
}

std::optional<TorrentFile> ReadTorrent(const std::vector<char>& bytes, std::string* why) {
  TorrentFile file;
  try {
    lt::load_torrent_limits limits;
    limits.max_buffer_size = 16 * 1024 * 1024;
    file.info = std::make_shared<lt::torrent_info>(
        lt::span<const char>(bytes.data(), static_cast<std::ptrdiff_t>(bytes.size())), limits,
        lt::from_span);
  } catch (const std::exception& e) {
    if (why) *why = std::string("not a torrent: ") + e.what();
    return std::nullopt;
  }
  // Without v1 piece hashes there is nothing to check a piece against (the info section holds
  // no "pieces"); such torrents are refused rather than half supported.
  if (!file.info->info_hashes().has_v1()) {
    if (why) *why = "a BitTorrent v2-only torrent, which this engine does not support";
    return std::nullopt;
  }
  const lt::file_storage& files = file.info->files();
  file.facts.fileCount = files.num_files();
  file.facts.fileSize = static_cast<uint64_t>(file.info->total_size());
  file.facts.fileName = std::string(files.file_name(lt::file_index_t{0}));
  file.facts.infoHash = HexOf(file.info->info_hashes().v1);
  for (const lt::file_index_t f : files.file_range())
    file.facts.fileAttributes = file.facts.fileAttributes || files.file_flags(f) != lt::file_flags_t{};
  file.facts.pieceCount = file.info->num_pieces();
  file.facts.pieceLength = static_cast<uint32_t>(std::max(file.info->piece_length(), 0));
  return file;
}

std::vector<bool> CheckPieces(const PathString& path, const lt::torrent_info& info,
                              const std::vector<bool>& candidates,
                              const std::atomic<uint64_t>& generation, uint64_t expected) {
  std::vector<bool> verified(candidates.size());
  if (!info.info_hashes().has_v1()) return verified;
  auto file = File::Open(path, File::Mode::ReadOnly);
  if (!file) return verified;
  std::vector<char> buffer(static_cast<size_t>(info.piece_length()));
  for (size_t i = 0; i < candidates.size() && static_cast<int>(i) < info.num_pieces(); ++i) {
    if (!candidates[i]) continue;
    if (generation != expected) return std::vector<bool>(candidates.size());
    const lt::piece_index_t piece{static_cast<int>(i)};
    const auto length = static_cast<size_t>(info.piece_size(piece));
    const uint64_t offset = static_cast<uint64_t>(i) * static_cast<uint64_t>(info.piece_length());
    if (file->ReadAt(offset, buffer.data(), length) != static_cast<long long>(length)) continue;
    const std::optional<lt::sha1_hash> expected = V1PieceHash(info, static_cast<int>(i));
    lt::hasher hash(buffer.data(), static_cast<int>(length));
    verified[i] = expected && hash.final() == *expected;
  }
  return verified;
}

SwarmDownload::SwarmDownload(SwarmSession* session, TorrentFile torrent)
    : m_session(session), m_file(std::move(torrent)) {}

// Leave calls into m_session while a torrent is joined, so the session must outlive this object.
SwarmDownload::~SwarmDownload() { Leave(); }

PieceLayout SwarmDownload::Layout() const {
  return PieceLayout{m_file.facts.fileSize, static_cast<uint32_t>(m_file.info->piece_length())};
}

bool SwarmDownload::Join(const SwarmOptions& options, const PathString& dataPath,
                         const std::vector<bool>& held, const std::string& magnet) {
  return Add(options, dataPath, held, magnet);
}

// Upload only from here on. The torrent is a seed (it asks for nothing, and it was never in
// seed mode, whose lazy checks would fetch a piece that fails); its file takes no byte more.
// Not libtorrent's upload mode: set on a torrent that has just completed with peers
// connected, 2.0.8 crashes in it.
void SwarmDownload::StopDownloading() {
  if (m_store) m_store->Seal();
}

bool SwarmDownload::Seed(const PathString& path) {
  if (!m_torrent.is_valid()) return false;
  StopDownloading();
  m_seedPath = path;
  if (!StampOf(path, &m_seedStamp)) return false;
  m_seeding = true;
  m_seedingSinceMs = NowMs();
  m_uploadedBeforeSeeding = m_watch->Snapshot().uploaded;
  return true;
}

bool SwarmDownload::SeededFileChanged() const {
  FileStamp now;
  return !StampOf(m_seedPath, &now) || !(now == m_seedStamp);
}

bool SwarmDownload::SeedingOver(uint64_t nowMs) const {
  if (!Seeding()) return false;
  return SeedingMayStop(m_options, nowMs - m_seedingSinceMs,
                        m_watch->Snapshot().uploaded - m_uploadedBeforeSeeding, m_file.facts.fileSize);
}

namespace {

// A magnet's own trackers, peers ("x.pe") and web seeds ("ws=") join with its torrent.
void AddMagnetSources(const std::string& magnet, lt::add_torrent_params* params) {
  if (magnet.empty()) return;
  lt::error_code ec;
  const lt::add_torrent_params parsed = lt::parse_magnet_uri(magnet, ec);
  // A link that does not parse only costs the extra sources; the torrent can be added without
  // them.
  if (ec) return;
  // tracker_tiers holds the tier of each entry in trackers, so the two lists are copied together.
  params->trackers = parsed.trackers;
  params->tracker_tiers = parsed.tracker_tiers;
  for (const std::string& seed : parsed.url_seeds) params->url_seeds.push_back(seed);
  params->peers = parsed.peers;
}

}  // namespace

bool SwarmDownload::Add(const SwarmOptions& options, const PathString& path,
                        const std::vector<bool>& held, const std::string& magnet) {
  lt::session* session = m_session->Get(options);
  if (!session) return false;
  m_options = options;
  // The torrent reads and writes this handle of the task's partial file and no other file.
  std::shared_ptr<File> file = File::Open(path, File::Mode::ReadWriteCreate);
  if (!file) {
    m_fileError = "cannot open the partial file for the swarm: " + LastSystemError();
    return false;
  }
  m_store = std::make_shared<SwarmFileStore>(std::move(file), m_file.facts.fileSize,
                                             m_file.info->piece_length());
  m_storeKey = m_file.info->info_hashes().get_best();
  m_session->Files().Register(m_storeKey, m_store);
  lt::add_torrent_params params;
  params.ti = std::make_shared<lt::torrent_info>(*m_file.info);
  std::string name;
  SwarmPathOf(path, &params.save_path, &name);
  params.renamed_files[lt::file_index_t{0}] = name;
  params.flags &= ~(lt::torrent_flags::auto_managed | lt::torrent_flags::paused);
  // The held pieces were checked against the torrent before joining.
  params.flags |= lt::torrent_flags::no_verify_files;
  const int count = Layout().Count();
  params.have_pieces.resize(count);
  for (int i = 0; i < count && i < static_cast<int>(held.size()); ++i)
    if (held[static_cast<size_t>(i)]) params.have_pieces.set_bit(lt::piece_index_t{i});
  std::vector<bool> watched(held);
  watched.resize(static_cast<size_t>(count));
  m_watch = std::make_shared<SwarmWatch>(watched, options.localNetworkIsLocal);
  params.extensions.push_back(m_watch->Plugin());
  AddMagnetSources(magnet, &params);
  lt::error_code ec;
  m_torrent = session->add_torrent(std::move(params), ec);
  if (ec) {
    EngineLog().Write("swarm: cannot add the torrent: " + ec.message());
    m_session->Files().Unregister(m_storeKey);
    m_torrent = {};
    return false;
  }
  m_session->Listen(m_torrent, [this](const lt::alert& alert) { OnAlert(alert); });
  m_peers.clear();
  for (const std::string& peer : options.peers) {
    if (auto endpoint = ParseEndpoint(peer)) m_peers.push_back(*endpoint);
  }
  ConnectPeers();
  return true;
}

// The given peers are asked again now and then: one that was not up yet at the first try would
// otherwise wait out the session's long reconnect delay.
void SwarmDownload::ConnectPeers() {
  for (const lt::tcp::endpoint& peer : m_peers)
    m_torrent.connect_peer(peer, {}, lt::pex_encryption);
}

// Peers whose connections with us crossed and were both closed (CrossedRejoins).
void SwarmDownload::Rejoin(const std::vector<lt::tcp::endpoint>& peers) {
  for (const lt::tcp::endpoint& peer : peers) {
    if (!m_session->ForgetPeer(peer.address())) continue;
    m_torrent.connect_peer(peer, lt::peer_info::lsd, {});
    EngineLog().Write("swarm: peer " + peer.address().to_string() + ":" + std::to_string(peer.port()) +
                      " asked again: our connections to each other crossed and both were closed");
  }
}

void SwarmDownload::Leave() {
  m_fed.clear();
  m_seeding = false;
  if (!m_torrent.is_valid()) return;
  m_session->Remove(m_torrent);
  m_session->Files().Unregister(m_storeKey);
  m_torrent = {};
}

void SwarmDownload::Feed(int piece, std::shared_ptr<const std::vector<char>> data,
                         std::vector<char> sessionCopy) {
  if (!m_torrent.is_valid() || !data) return;
  m_fed.insert(piece);
  // Checked already: written as it is, the piece's hash is known without reading it back.
  if (const std::optional<lt::sha1_hash> hash = V1PieceHash(*m_file.info, piece))
    m_store->ExpectFed(piece, data, *hash);
  // Blocks peers have already written stay (the session cannot take them back safely); if they
  // spoil the piece, the session drops it and it is fed again.
  if (sessionCopy.size() != data->size()) sessionCopy.assign(data->begin(), data->end());
  m_torrent.add_piece(lt::piece_index_t{piece}, std::move(sessionCopy));
}

bool PieceMatches(const lt::torrent_info& info, int piece, const std::vector<char>& data) {
  const std::optional<lt::sha1_hash> expected = V1PieceHash(info, piece);
  if (!expected || static_cast<int>(data.size()) != info.piece_size(lt::piece_index_t{piece}))
    return false;
  lt::hasher hash(data.data(), static_cast<int>(data.size()));
  return hash.final() == *expected;
}

void SwarmDownload::SetDownloadLimit(uint64_t bytesPerSecond) {
  if (!m_torrent.is_valid()) return;
  // libtorrent takes an int, and reads 0 as no limit.
  m_torrent.set_download_limit(static_cast<int>(std::min<uint64_t>(bytesPerSecond, INT32_MAX)));
}

// From the watch's copy: no call here waits on the session's thread.
SwarmProgress SwarmDownload::Poll() {
  SwarmProgress progress;
  if (!m_torrent.is_valid() || !m_watch) return progress;
  const int count = Layout().Count();
  SwarmSnapshot snapshot = m_watch->Snapshot();
  progress.held = std::move(snapshot.held);
  progress.held.resize(static_cast<size_t>(count));
  progress.complete = std::all_of(progress.held.begin(), progress.held.end(), [](bool b) { return b; });
  // The disk side writes each block as it comes: a piece that passed has every block on disk.
  progress.written = progress.held;
  progress.fileError = m_fileError;
  progress.payloadReceived = snapshot.payloadReceived;
  progress.swarmVerified = m_swarmVerified;
  progress.fed = std::move(m_verdicts);
  m_verdicts.clear();
  progress.availability = std::move(snapshot.availability);
  progress.availability.resize(static_cast<size_t>(count));
  progress.peerDownloading = snapshot.peers > 0 ? std::move(snapshot.peerDownloading)
                                                : std::vector<bool>(static_cast<size_t>(count));
  progress.peerDownloading.resize(static_cast<size_t>(count));
  const uint64_t now = NowMs();
  m_webSeedRate.Add(now, snapshot.webSeedReceived);
  m_peerRate.Add(now, snapshot.payloadReceived - snapshot.webSeedReceived);
  progress.serverSpeed = static_cast<uint32_t>(std::min<uint64_t>(m_webSeedRate.BytesPerSecond(500), UINT32_MAX));
  progress.peerSpeed = static_cast<uint32_t>(std::min<uint64_t>(m_peerRate.BytesPerSecond(500), UINT32_MAX));
  progress.peers = snapshot.peers;
  progress.localPeers = snapshot.localPeers;
  progress.localAvailability = std::move(snapshot.localAvailability);
  progress.localAvailability.resize(static_cast<size_t>(count));
  if (++m_polls % kPollsBetweenPeerCalls == 0) ConnectPeers();
  if (!progress.complete) Rejoin(m_watch->TakeRejoins(now));
  return progress;
}

// Its other ports are the same peer.
void SwarmDownload::BanPeer(const lt::address& address) {
  if (!m_banned.insert(address).second) return;
  m_session->Ban(address);
  EngineLog().Write("swarm: peer " + address.to_string() + " sent bad data: banned");
}

void SwarmDownload::OnAlert(const lt::alert& alert) {
  if (const auto* done = lt::alert_cast<lt::piece_finished_alert>(&alert)) {
    const int piece = static_cast<int>(done->piece_index);
    if (m_fed.erase(piece)) {
      m_verdicts.push_back({piece, true});
    } else {
      m_swarmVerified += Layout().Piece(piece).Length();
    }
  } else if (const auto* failed = lt::alert_cast<lt::hash_failed_alert>(&alert)) {
    const int piece = static_cast<int>(failed->piece_index);
    if (m_fed.erase(piece)) {
      m_verdicts.push_back({piece, false});
    } else {
      EngineLog().Write("swarm: piece " + std::to_string(piece) + " from peers failed its check");
    }
  } else if (const auto* ban = lt::alert_cast<lt::peer_ban_alert>(&alert)) {
    BanPeer(ban->endpoint.address());
  } else if (const auto* gone = lt::alert_cast<lt::peer_disconnected_alert>(&alert)) {
    // The smart-ban plugin bans one ip:port and says so only by closing the connection; a
    // web seed (no peer id) is judged by its own alert.
    if ((gone->error == lt::errors::peer_banned || gone->error == lt::errors::too_many_corrupt_pieces) &&
        !gone->pid.is_all_zeros())
      BanPeer(gone->endpoint.address());
  } else if (const auto* seed = lt::alert_cast<lt::url_seed_alert>(&alert)) {
    EngineLog().Write(std::string("swarm: web seed ") + seed->server_url() + " dropped: " +
                      (seed->error == lt::errors::peer_banned
                           ? std::string("it served a piece that failed its check")
                           : seed->error.message()));
  } else if (const auto* error = lt::alert_cast<lt::file_error_alert>(&alert)) {
    EngineLog().Write("swarm: file error: " + error->error.message());
    m_fileError = error->error.message();
  }
}

}  // namespace norr::p2sp
