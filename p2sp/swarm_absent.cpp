// The swarm side of a build without BitTorrent (NORR_NO_SWARM): no session, no torrent, and
// no part of the library linked. Tasks never get here past SwarmAvailable(); what they might
// still call does nothing.
#include "swarm_download.h"
#include "swarm_session.h"

namespace norr::p2sp {

void SwarmSession::SessionDeleter::operator()(lt::session*) const {}
SwarmSession::SwarmSession(std::function<void()> wake) : m_wake(std::move(wake)) {}
SwarmSession::~SwarmSession() = default;
lt::session* SwarmSession::Get(const SwarmOptions&) { return nullptr; }
void SwarmSession::Listen(const lt::torrent_handle&, Listener) {}
void SwarmSession::Forget(const lt::torrent_handle&) {}
void SwarmSession::Remove(const lt::torrent_handle&) {}
void SwarmSession::DeliverAlerts() {}

std::optional<TorrentFile> ReadTorrent(const std::vector<char>&, std::string* why) {
  if (why) *why = "no swarm in this build";
  return std::nullopt;
}

SwarmDownload::SwarmDownload(SwarmSession* session, TorrentFile torrent)
    : m_session(session), m_file(std::move(torrent)) {}
SwarmDownload::~SwarmDownload() = default;
PieceLayout SwarmDownload::Layout() const { return PieceLayout{}; }
bool SwarmDownload::Join(const SwarmOptions&, const PathString&, const std::vector<bool>&,
                         const std::vector<std::string>&) {
  return false;
}
bool SwarmDownload::Joined() const { return false; }
SwarmProgress SwarmDownload::Poll() { return SwarmProgress(); }
void SwarmDownload::Leave() {}
bool SwarmDownload::Seed(const SwarmOptions&, const PathString&) { return false; }

}  // namespace norr::p2sp
