#include "swarm_download.h"

#include <algorithm>
#include <cstdlib>
#include <set>

#include <libtorrent/add_torrent_params.hpp>
#include <libtorrent/address.hpp>
#include <libtorrent/alert_types.hpp>
#include <libtorrent/error_code.hpp>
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
  return file;
}

SwarmDownload::SwarmDownload(SwarmSession* session, TorrentFile torrent)
    : m_session(session), m_file(std::move(torrent)) {}

SwarmDownload::~SwarmDownload() { Leave(); }

PieceLayout SwarmDownload::Layout() const {
  return PieceLayout{m_file.facts.fileSize, static_cast<uint32_t>(m_file.info->piece_length())};
}

bool SwarmDownload::Join(const SwarmOptions& options, const PathString& dataPath,
                         const std::vector<bool>& held, const std::vector<std::string>& mirrors) {
  m_webSeeds = mirrors;
  return Add(options, dataPath, &held, mirrors);
}

bool SwarmDownload::Seed(const SwarmOptions& options, const PathString& path) {
  Leave();
  return Add(options, path, nullptr, {});
}

bool SwarmDownload::Add(const SwarmOptions& options, const PathString& path,
                        const std::vector<bool>* held, const std::vector<std::string>& mirrors) {
  lt::session* session = m_session->Get(options);
  if (!session) return false;
  lt::add_torrent_params params;
  params.ti = std::make_shared<lt::torrent_info>(*m_file.info);
  std::string name;
  SwarmPathOf(path, &params.save_path, &name);
  // The torrent's file is our partial file (or, seeding, the finished one).
  params.renamed_files[lt::file_index_t{0}] = name;
  params.flags &= ~(lt::torrent_flags::auto_managed | lt::torrent_flags::paused);
  if (held) {
    // The progress map is the truth about the partial file: no check of it at the start.
    params.flags |= lt::torrent_flags::no_verify_files;
    const int count = Layout().Count();
    params.have_pieces.resize(count);
    for (int i = 0; i < count && i < static_cast<int>(held->size()); ++i)
      if ((*held)[static_cast<size_t>(i)]) params.have_pieces.set_bit(lt::piece_index_t{i});
  } else {
    params.flags |= lt::torrent_flags::seed_mode;  // verified whole by its MD5 already
  }
  for (const std::string& mirror : mirrors) params.url_seeds.push_back(mirror);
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
  for (const lt::tcp::endpoint& peer : m_peers) m_torrent.connect_peer(peer);
}

void SwarmDownload::Leave() {
  if (!m_torrent.is_valid()) return;
  m_session->Remove(m_torrent);
  m_torrent = {};
}

SwarmProgress SwarmDownload::Poll() {
  SwarmProgress progress;
  if (!m_torrent.is_valid()) return progress;
  const lt::torrent_status status = m_torrent.status(lt::torrent_handle::query_pieces);
  progress.held.resize(static_cast<size_t>(Layout().Count()));
  for (int i = 0; i < Layout().Count() && i < status.pieces.size(); ++i)
    progress.held[static_cast<size_t>(i)] = status.pieces.get_bit(lt::piece_index_t{i});
  progress.complete = status.num_pieces >= Layout().Count();
  progress.fileError = m_fileError;
  progress.payloadReceived = static_cast<uint64_t>(status.total_payload_download);
  std::vector<lt::peer_info> peers;
  m_torrent.get_peer_info(peers);
  std::vector<std::vector<bool>> peerPieces;
  for (const lt::peer_info& peer : peers) {
    const auto speed = static_cast<uint32_t>(std::max(peer.payload_down_speed, 0));
    if (peer.connection_type == lt::peer_info::web_seed ||
        peer.connection_type == lt::peer_info::http_seed) {
      progress.serverSpeed += speed;
      continue;
    }
    progress.peerSpeed += speed;
    std::vector<bool> pieces(static_cast<size_t>(peer.pieces.size()));
    for (int i = 0; i < peer.pieces.size(); ++i)
      pieces[static_cast<size_t>(i)] = peer.pieces.get_bit(lt::piece_index_t{i});
    peerPieces.push_back(std::move(pieces));
  }
  if (++m_polls % kPollsBetweenPeerCalls == 0) ConnectPeers();
  ReportDroppedWebSeeds(&progress);
  GateMirrors(progress.held, peerPieces, progress.peerSpeed);
  return progress;
}

// The mirrors serve only what no peer has, and whatever slow peers do not bring: while the
// peers hold every missing piece and deliver, the web seeds leave the torrent, and they come
// back at once when a piece is missing everywhere else or the peers slow down. The mirrors'
// bytes then go to pieces the swarm lacks instead of to copies of pieces it already has.
void SwarmDownload::GateMirrors(const std::vector<bool>& held,
                                const std::vector<std::vector<bool>>& peerPieces,
                                uint32_t peerSpeed) {
  constexpr uint32_t kDeliveringPeers = 512 * 1024;  // bytes per second
  constexpr int kSteadyPolls = 5;                    // before the mirrors leave
  bool explained = true;  // a mirror taken out may not come back unbanned
  for (const std::string& url : m_webSeeds) explained = explained && !m_unexplained.count(url);
  const bool covered =
      explained && PeersCoverTheRest(held, peerPieces) && peerSpeed >= kDeliveringPeers;
  m_coveredPolls = covered ? m_coveredPolls + 1 : 0;
  if (!covered && !m_mirrorsOn) {
    for (const std::string& url : m_webSeeds) m_torrent.add_url_seed(url);
    m_mirrorsOn = true;
    EngineLog().Write("swarm: the mirrors serve again");
  } else if (covered && m_mirrorsOn && m_coveredPolls >= kSteadyPolls) {
    for (const std::string& url : m_webSeeds) m_torrent.remove_url_seed(url);
    m_mirrorsOn = false;
    EngineLog().Write("swarm: the peers hold the rest; the mirrors rest");
  }
}

namespace {

DroppedWebSeed BadData(const std::string& url) {
  return {url, "served a piece that failed its check; not used again", true};
}

}  // namespace

// A web seed the session no longer lists was banned for a bad piece or failed for good.
void SwarmDownload::ReportDroppedWebSeeds(SwarmProgress* progress) {
  if (!m_mirrorsOn) return;  // taken out by us, not by the session
  const std::set<std::string> inUse = m_torrent.url_seeds();
  for (auto it = m_webSeeds.begin(); it != m_webSeeds.end();) {
    if (inUse.count(*it)) {
      ++it;
      continue;
    }
    auto error = m_seedErrors.find(*it);
    // Its alert may still be on the way: the reason is given at the next poll.
    if (error == m_seedErrors.end() && m_unexplained.insert(*it).second) {
      ++it;
      continue;
    }
    progress->dropped.push_back(error != m_seedErrors.end() ? error->second : BadData(*it));
    it = m_webSeeds.erase(it);
  }
}

void SwarmDownload::OnAlert(const lt::alert& alert) {
  if (const auto* seed = lt::alert_cast<lt::url_seed_alert>(&alert)) {
    const std::string url = seed->server_url();
    m_seedErrors[url] = seed->error == lt::errors::peer_banned
                            ? BadData(url)
                            : DroppedWebSeed{url, seed->error.message(), false};
  } else if (const auto* failed = lt::alert_cast<lt::hash_failed_alert>(&alert)) {
    EngineLog().Write("swarm: piece " + std::to_string(static_cast<int>(failed->piece_index)) +
                      " failed its check; fetched again");
  } else if (const auto* error = lt::alert_cast<lt::file_error_alert>(&alert)) {
    EngineLog().Write("swarm: file error: " + error->error.message());
    m_fileError = error->error.message();
  }
}

}  // namespace norr::p2sp
