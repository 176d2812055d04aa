/*
 * Turns a magnet link into the bytes of a torrent file. Start adds the link to the shared session
 * and registers OnAlert for its alerts; once the metadata has arrived, OnAlert wraps it and passes
 * it to m_done. The registered callback captures this, so the object must outlive the delivery of
 * its alerts.
 */
#include "magnet_fetch.h"

#include <libtorrent/add_torrent_params.hpp>
#include <libtorrent/alert_types.hpp>
#include <libtorrent/magnet_uri.hpp>
#include <libtorrent/session.hpp>
#include <libtorrent/torrent_flags.hpp>
#include <libtorrent/torrent_info.hpp>

#include "swarm_download.h"
#include "swarm_session.h"

namespace norr::p2sp {

MagnetFetch::MagnetFetch(SwarmSession* session, Done done)
    : m_session(session), m_done(std::move(done)) {}

MagnetFetch::~MagnetFetch() {
  // The handle is valid only after a successful add, so a fetch that never started removes
  // nothing.
  if (m_torrent.is_valid()) m_session->Remove(m_torrent);
}

bool MagnetFetch::Start(const SwarmOptions& options, const std::string& magnet,
                        const PathString& savePath, std::string* why) {
  lt::session* session = m_session->Get(options);
  if (!session) {
    *why = "the swarm session did not start";
    return false;
  }
  lt::error_code ec;
  lt::add_torrent_params params = lt::parse_magnet_uri(magnet, ec);
  if (ec) {
    *why = "not a usable magnet link: " + ec.message();
    return false;
  }
  std::string name;
  SwarmPathOf(savePath, &params.save_path, &name);
  // Metadata only: no piece is asked for, nothing is written.
  params.flags |= lt::torrent_flags::upload_mode;
  // The session may queue an auto-managed torrent, and a paused one talks to no peers; with both
  // flags cleared the exchange can begin at once.
  params.flags &= ~(lt::torrent_flags::auto_managed | lt::torrent_flags::paused);
  m_torrent = session->add_torrent(std::move(params), ec);
  if (ec) {
    *why = "the swarm refused the magnet link: " + ec.message();
    m_torrent = {};
    return false;
  }
  m_session->Listen(m_torrent, [this](const lt::alert& alert) { OnAlert(alert); });
  // Peers from the options are contacted directly, without waiting for discovery; an entry that
  // does not parse is passed over.
  for (const std::string& peer : options.peers) {
    if (auto endpoint = ParseEndpoint(peer)) m_torrent.connect_peer(*endpoint);
  }
  return true;
}

void MagnetFetch::OnAlert(const lt::alert& alert) {
  if (!lt::alert_cast<lt::metadata_received_alert>(&alert)) return;
  const std::shared_ptr<const lt::torrent_info> info = m_torrent.torrent_file();
  if (!info) return;
  // A torrent file is its info dictionary, as the peers sent it, in a dictionary of its own.
  const lt::span<const char> section = info->info_section();
  // In bencoding, d opens a dictionary, 4:info is a key with its length and e closes. The section
  // is copied unchanged because the info hash is taken over these exact bytes. A 100-byte section
  // gives 7 + 100 + 1 = 108 bytes.
  std::vector<char> torrent;
  const std::string head = "d4:info", tail = "e";
  torrent.insert(torrent.end(), head.begin(), head.end());
  torrent.insert(torrent.end(), section.begin(), section.end());
  torrent.insert(torrent.end(), tail.begin(), tail.end());
  m_done(std::move(torrent));
}

}  // namespace norr::p2sp
