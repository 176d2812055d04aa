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

constexpr int kPollsBetweenPeerCalls = 25;

}  // namespace

void SwarmPathOf(const PathString& file, std::string* dir, std::string* name) {
  const std::string path = Utf8FromPath(AbsolutePath(file));
  const size_t slash = path.find_last_of("/\\");
  if (slash == std::string::npos) {
    *dir = ".";
    *name = path;
  } else {
    *dir = slash == 0 ? path.substr(0, 1) : path.substr(0, slash);
    *name = path.substr(slash + 1);
  }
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
    lt::hasher hash(buffer.data(), static_cast<int>(length));
    verified[i] = hash.final() == info.hash_for_piece(piece);
  }
  return verified;
}

SwarmDownload::SwarmDownload(SwarmSession* session, TorrentFile torrent)
    : m_session(session), m_file(std::move(torrent)) {}

SwarmDownload::~SwarmDownload() { Leave(); }

PieceLayout SwarmDownload::Layout() const {
  return PieceLayout{m_file.facts.fileSize, static_cast<uint32_t>(m_file.info->piece_length())};
}

bool SwarmDownload::Join(const SwarmOptions& options, const PathString& dataPath,
                         const std::vector<bool>& held, const std::string& magnet) {
  return Add(options, dataPath, &held, magnet);
}

bool SwarmDownload::Seed(const SwarmOptions& options, const PathString& path) {
  Leave();
  if (!Add(options, path, nullptr, {})) return false;
  m_seeding = true;
  m_seedingSinceMs = NowMs();
  return true;
}

bool SwarmDownload::SeedingOver(uint64_t nowMs) const {
  if (!Seeding()) return false;
  const lt::torrent_status status = m_torrent.status();
  return SeedingMayStop(m_options, nowMs - m_seedingSinceMs,
                        static_cast<uint64_t>(std::max<int64_t>(status.all_time_upload, 0)),
                        m_file.facts.fileSize);
}

namespace {

// A magnet's own trackers, peers ("x.pe") and web seeds ("ws=") join with its torrent.
void AddMagnetSources(const std::string& magnet, lt::add_torrent_params* params) {
  if (magnet.empty()) return;
  lt::error_code ec;
  const lt::add_torrent_params parsed = lt::parse_magnet_uri(magnet, ec);
  if (ec) return;
  params->trackers = parsed.trackers;
  params->tracker_tiers = parsed.tracker_tiers;
  for (const std::string& seed : parsed.url_seeds) params->url_seeds.push_back(seed);
  params->peers = parsed.peers;
}

}  // namespace

bool SwarmDownload::Add(const SwarmOptions& options, const PathString& path,
                        const std::vector<bool>* held, const std::string& magnet) {
  lt::session* session = m_session->Get(options);
  if (!session) return false;
  m_options = options;
  lt::add_torrent_params params;
  params.ti = std::make_shared<lt::torrent_info>(*m_file.info);
  std::string name;
  SwarmPathOf(path, &params.save_path, &name);
  // The torrent's file is our partial file (or, seeding, the finished one).
  params.renamed_files[lt::file_index_t{0}] = name;
  params.flags &= ~(lt::torrent_flags::auto_managed | lt::torrent_flags::paused);
  if (held) {
    // The held pieces were checked against the torrent before joining.
    params.flags |= lt::torrent_flags::no_verify_files;
    const int count = Layout().Count();
    params.have_pieces.resize(count);
    for (int i = 0; i < count && i < static_cast<int>(held->size()); ++i)
      if ((*held)[static_cast<size_t>(i)]) params.have_pieces.set_bit(lt::piece_index_t{i});
  } else {
    params.flags |= lt::torrent_flags::seed_mode;  // verified whole by its MD5 already
  }
  AddMagnetSources(magnet, &params);
  lt::error_code ec;
  m_torrent = session->add_torrent(std::move(params), ec);
  if (ec) {
    EngineLog().Write("swarm: cannot add the torrent: " + ec.message());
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

void SwarmDownload::Leave() {
  m_fed.clear();
  m_seeding = false;
  if (!m_torrent.is_valid()) return;
  m_session->Remove(m_torrent);
  m_torrent = {};
}

void SwarmDownload::Feed(int piece, std::vector<char> data) {
  if (!m_torrent.is_valid()) return;
  m_fed.insert(piece);
  // Blocks peers have already written stay (the session cannot take them back safely); if they
  // spoil the piece, the session drops it and it is fed again.
  m_torrent.add_piece(lt::piece_index_t{piece}, std::move(data));
}

bool SwarmDownload::Matches(int piece, const std::vector<char>& data) const {
  const lt::piece_index_t index{piece};
  if (piece < 0 || piece >= m_file.info->num_pieces() ||
      static_cast<int>(data.size()) != m_file.info->piece_size(index))
    return false;
  lt::hasher hash(data.data(), static_cast<int>(data.size()));
  return hash.final() == m_file.info->hash_for_piece(index);
}

void SwarmDownload::SetDownloadLimit(uint64_t bytesPerSecond) {
  if (!m_torrent.is_valid()) return;
  // libtorrent takes an int, and reads 0 as no limit.
  m_torrent.set_download_limit(static_cast<int>(std::min<uint64_t>(bytesPerSecond, INT32_MAX)));
}

SwarmProgress SwarmDownload::Poll() {
  SwarmProgress progress;
  if (!m_torrent.is_valid()) return progress;
  const int count = Layout().Count();
  const lt::torrent_status status = m_torrent.status(lt::torrent_handle::query_pieces);
  progress.held.resize(static_cast<size_t>(count));
  for (int i = 0; i < count && i < status.pieces.size(); ++i)
    progress.held[static_cast<size_t>(i)] = status.pieces.get_bit(lt::piece_index_t{i});
  progress.complete = status.num_pieces >= count;
  progress.fileError = m_fileError;
  progress.payloadReceived = static_cast<uint64_t>(status.total_payload_download);
  progress.swarmVerified = m_swarmVerified;
  progress.fed = std::move(m_verdicts);
  m_verdicts.clear();
  m_torrent.piece_availability(progress.availability);
  progress.availability.resize(static_cast<size_t>(count));
  progress.peerDownloading.assign(static_cast<size_t>(count), false);
  std::vector<lt::peer_info> peers;
  m_torrent.get_peer_info(peers);
  const bool anyPeer = std::any_of(peers.begin(), peers.end(), [](const lt::peer_info& peer) {
    return peer.connection_type == lt::peer_info::standard_bittorrent;
  });
  // A verified piece stays in the queue until its last block is written: asked after the
  // status, the queue leaves only pieces that are on disk.
  progress.written = progress.held;
  const std::vector<lt::partial_piece_info> queue = m_torrent.get_download_queue();
  for (const lt::partial_piece_info& partial : queue) {
    const int piece = static_cast<int>(partial.piece_index);
    if (piece >= 0 && piece < count) progress.written[static_cast<size_t>(piece)] = false;
  }
  for (const lt::partial_piece_info& partial : queue) {
    if (!anyPeer) break;  // only fed blocks, whose peer the session leaves unset
    const int piece = static_cast<int>(partial.piece_index);
    if (piece < 0 || piece >= count) continue;
    // Blocks we fed have no peer.
    bool fromPeers = false;
    for (int b = 0; b < partial.blocks_in_piece && !fromPeers; ++b) {
      const lt::block_info& block = partial.blocks[b];
      fromPeers = block.state != lt::block_info::none && block.peer().port() != 0;
    }
    progress.peerDownloading[static_cast<size_t>(piece)] = fromPeers;
  }
  // Peers on the user's own network (an internet café's PCs) that have a piece.
  static const lt::ip_filter kLocalNetwork = MakePeerClassFilter(SwarmOptions(), 0, 1);
  progress.localAvailability.assign(static_cast<size_t>(count), 0);
  for (const lt::peer_info& peer : peers) {
    if (peer.connection_type != lt::peer_info::standard_bittorrent ||
        kLocalNetwork.access(peer.ip.address()) != 2u)
      continue;
    ++progress.localPeers;
    for (int i = 0; i < count && i < peer.pieces.size(); ++i)
      if (peer.pieces.get_bit(lt::piece_index_t{i})) ++progress.localAvailability[static_cast<size_t>(i)];
  }
  for (const lt::peer_info& peer : peers) {
    const auto speed = static_cast<uint32_t>(std::max(peer.payload_down_speed, 0));
    if (peer.connection_type == lt::peer_info::web_seed ||
        peer.connection_type == lt::peer_info::http_seed) {
      progress.serverSpeed += speed;
    } else {
      progress.peerSpeed += speed;
    }
  }
  if (++m_polls % kPollsBetweenPeerCalls == 0) ConnectPeers();
  return progress;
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
    // Its other ports are the same peer.
    const lt::address address = ban->endpoint.address();
    m_session->Ban(address);
    EngineLog().Write("swarm: peer " + address.to_string() + " sent bad data: banned");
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
