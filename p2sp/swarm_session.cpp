#include "swarm_session.h"

#include <libtorrent/alert_types.hpp>
#include <libtorrent/peer_class.hpp>
#include <libtorrent/peer_info.hpp>
#include <libtorrent/session_params.hpp>

#include "log.h"
#include "platform.h"
#include "swarm_address_cap.h"

namespace norr::p2sp {

namespace {

// Peers on the user's own network share no uplink with the internet: they get a limit of
// their own, and wait for an unchoke slot like any other peer.
void ApplyPeerClasses(lt::session* session, const SwarmOptions& options) {
  const auto global = static_cast<uint32_t>(lt::session::global_peer_class_id);
  const auto local = static_cast<uint32_t>(lt::session::local_peer_class_id);
  session->set_peer_class_filter(MakePeerClassFilter(options, global, local));
  lt::peer_class_info info = session->get_peer_class(lt::session::local_peer_class_id);
  info.upload_limit = options.localUploadLimitBytes;
  info.ignore_unchoke_slots = false;
  session->set_peer_class(lt::session::local_peer_class_id, info);
}

// One file for every engine of this user: the nodes one run learnt are the next run's contacts.
PathString DhtStatePath() { return TemporaryDirectory() + PathFromUtf8("NorrP2SP.dht"); }

std::string DescribePeerConnection(const lt::peer_connect_alert& alert) {
  const bool utp = alert.socket_type == lt::socket_type_t::utp ||
                   alert.socket_type == lt::socket_type_t::utp_ssl;
  const bool out = alert.direction == lt::peer_connect_alert::direction_t::out;
  return "swarm: peer " + alert.endpoint.address().to_string() + ":" +
         std::to_string(alert.endpoint.port()) + (out ? " tried" : " came in") + " over " +
         (utp ? "uTP" : "TCP");
}

}  // namespace

SwarmSession::SwarmSession(std::function<void()> wake) : m_wake(std::move(wake)) {}

SwarmSession::~SwarmSession() {
  if (!m_session) return;
  m_session->set_alert_notify([] {});
  SaveDhtState();
}

void SwarmSession::LoadDhtState(lt::session_params* params) {
  std::vector<char> saved;
  auto file = File::Open(DhtStatePath(), File::Mode::ReadOnly);
  uint64_t size = 0;
  if (!file || !file->Size(&size) || size > 1024 * 1024) return;
  saved.resize(static_cast<size_t>(size));
  if (file->ReadAt(0, saved.data(), saved.size()) != static_cast<long long>(size)) return;
  std::optional<lt::dht::dht_state> state = ReadDhtState(saved);
  if (!state) {
    EngineLog().Write("swarm: the saved DHT state is unreadable: ignored");
    return;
  }
  EngineLog().Write("swarm: DHT state loaded, " + std::to_string(state->nodes.size()) + " nodes");
  params->dht_state = std::move(*state);
}

// Written whole under a name of this process and renamed: engines that end together leave
// one of their records, never a mixture.
void SwarmSession::SaveDhtState() {
  if (!m_dht) return;
  const lt::session_params params = m_session->session_state(lt::session_handle::save_dht_state);
  if (params.dht_state.nodes.empty() && params.dht_state.nodes6.empty()) return;
  const std::vector<char> record = WriteDhtState(params.dht_state);
  const PathString path = DhtStatePath();
  const PathString temporary = path + PathFromUtf8("." + std::to_string(ProcessId()));
  bool written = false;
  if (auto file = File::Open(temporary, File::Mode::ReadWriteCreate)) {
    written = file->Truncate(0) && file->WriteAt(0, record.data(), record.size()) && file->Sync();
  }
  if (written && ReplaceFilePath(temporary, path)) {
    EngineLog().Write("swarm: DHT state saved, " + std::to_string(params.dht_state.nodes.size()) +
                      " nodes");
  } else {
    RemoveFilePath(temporary);
  }
}

lt::session* SwarmSession::Get(const SwarmOptions& options) {
  if (m_session) return m_session.get();
  try {
    lt::session_params params(MakeSwarmSettings(options));
    // Every write is done when its piece is counted as held: the progress map may then claim
    // it after one flush of the partial file, as for the HTTP transfers.
    params.disk_io_constructor = [files = m_files](lt::io_context& ioc, const lt::settings_interface&,
                                                   lt::counters&) { return MakeSwarmDiskIo(ioc, files); };
    params.extensions.push_back(MakeAddressCapPlugin(options.connectionsPerAddress));
    m_dht = options.discovery;
    if (m_dht) LoadDhtState(&params);
    // The session's threads start from here and would inherit the engine thread's name.
    NameThisThread("norr-swarm");
    m_session = std::make_unique<lt::session>(std::move(params));
    NameThisThread("norr-engine");
    m_session->set_alert_notify(m_wake);
    ApplyPeerClasses(m_session.get(), options);
    EngineLog().Write("swarm session started on " + options.listenInterfaces);
  } catch (const std::exception& e) {
    NameThisThread("norr-engine");
    EngineLog().Write(std::string("swarm session could not start: ") + e.what());
    m_session.reset();
  }
  return m_session.get();
}

BackgroundWorker& SwarmSession::PieceChecker() {
  if (!m_checker) m_checker = std::make_unique<BackgroundWorker>();
  return *m_checker;
}

void SwarmSession::Listen(const lt::torrent_handle& torrent, Listener listener) {
  m_listeners.emplace_back(torrent, std::move(listener));
}

void SwarmSession::Forget(const lt::torrent_handle& torrent) {
  for (auto it = m_listeners.begin(); it != m_listeners.end();) {
    if (it->first == torrent)
      it = m_listeners.erase(it);
    else
      ++it;
  }
}

void SwarmSession::Remove(const lt::torrent_handle& torrent) {
  Forget(torrent);
  if (!m_session || !torrent.is_valid()) return;
  m_session->remove_torrent(torrent);
  // The session's calls run in order on its thread, and its disk work is done there too: once
  // this call returns, the removal has happened and the file is left alone.
  m_session->get_torrents();
}

void SwarmSession::Ban(const lt::address& address) {
  if (!m_session) return;
  if (m_banned.access(address) & lt::ip_filter::blocked) return;
  m_banned.add_rule(address, address, lt::ip_filter::blocked);
  m_session->set_ip_filter(m_banned);
}

// A filter that blocks the address drops it from the lists (and its connections: there are
// none); the ban list is put back at once, so only a connection from it at that very moment is
// refused.
bool SwarmSession::ForgetPeer(const lt::address& address) {
  if (!m_session || (m_banned.access(address) & lt::ip_filter::blocked)) return false;
  for (const lt::torrent_handle& torrent : m_session->get_torrents()) {
    std::vector<lt::peer_info> peers;
    torrent.get_peer_info(peers);
    for (const lt::peer_info& peer : peers)
      if (peer.ip.address() == address) return false;
  }
  lt::ip_filter without = m_banned;
  without.add_rule(address, address, lt::ip_filter::blocked);
  m_session->set_ip_filter(without);
  m_session->set_ip_filter(m_banned);
  return true;
}

void SwarmSession::DeliverAlerts() {
  if (!m_session) return;
  std::vector<lt::alert*> alerts;
  m_session->pop_alerts(&alerts);
  if (alerts.empty()) return;
  const auto listeners = m_listeners;  // a listener may forget itself
  for (const lt::alert* alert : alerts) {
    if (alert->category() & lt::alert_category::error)
      EngineLog().Write("swarm: " + alert->message());
    if (const auto* connect = lt::alert_cast<lt::peer_connect_alert>(alert))
      EngineLog().Write(DescribePeerConnection(*connect));
    if (const auto* gone = lt::alert_cast<lt::peer_disconnected_alert>(alert))
      EngineLog().Write("swarm: peer " + gone->endpoint.address().to_string() + ":" +
                        std::to_string(gone->endpoint.port()) + " left: " + gone->error.message());
    const auto* about = dynamic_cast<const lt::torrent_alert*>(alert);
    if (!about) continue;
    for (const auto& [torrent, listener] : listeners)
      if (torrent == about->handle) listener(*alert);
  }
}

}  // namespace norr::p2sp
