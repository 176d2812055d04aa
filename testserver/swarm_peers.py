"""Peers of ours on loopback addresses of their own, made with libtorrent's Python bindings
(Debian's python3-libtorrent): a seed that lies about its data, and a leecher that counts the
pieces it got that failed their check. Used by the swarm tests and the swarm benchmark.
"""
import os

try:
    import libtorrent as lt
    LYING_SEED_POSSIBLE = True
except ImportError:
    LYING_SEED_POSSIBLE = False


class LyingSeed:
    """A peer on 127.0.0.2 that claims every piece and sends a corrupted copy: libtorrent told
    its data is whole and not to check it."""

    def __init__(self, torrent, folder):
        os.makedirs(folder)
        info = lt.torrent_info(torrent)
        with open(os.path.join(folder, info.files().file_name(0)), "wb") as f:
            left = info.total_size()
            while left:
                f.write(os.urandom(min(left, 1 << 24)))
                left -= min(left, 1 << 24)
        self.session = lt.session({"listen_interfaces": "127.0.0.2:0", "enable_dht": False,
                                   "enable_lsd": False, "enable_upnp": False,
                                   "enable_natpmp": False, "outgoing_interfaces": "127.0.0.2",
                                   "allow_multiple_connections_per_ip": True})
        params = lt.add_torrent_params()
        params.ti = info
        params.save_path = folder
        params.flags |= lt.torrent_flags.no_verify_files
        params.flags &= ~(lt.torrent_flags.auto_managed | lt.torrent_flags.paused)
        params.have_pieces = [True] * info.num_pieces()
        self.handle = self.session.add_torrent(params)
        self.port = self.session.listen_port()

    def stop(self):
        self.session.remove_torrent(self.handle)
        del self.session


class Leecher:
    """A peer on 127.0.0.3 that downloads the torrent from the peers it is given and counts the
    pieces it got that failed their check."""

    def __init__(self, torrent, folder):
        os.makedirs(folder)
        self.session = lt.session({"listen_interfaces": "127.0.0.3:0", "enable_dht": False,
                                   "enable_lsd": False, "enable_upnp": False,
                                   "enable_natpmp": False, "outgoing_interfaces": "127.0.0.3",
                                   "alert_mask": lt.alert.category_t.status_notification})
        params = lt.add_torrent_params()
        params.ti = lt.torrent_info(torrent)
        params.save_path = folder
        params.flags &= ~(lt.torrent_flags.auto_managed | lt.torrent_flags.paused)
        self.handle = self.session.add_torrent(params)
        self.path = os.path.join(folder, params.ti.files().file_name(0))
        self.bad_pieces = 0

    def connect(self, port):
        self.handle.connect_peer(("127.0.0.1", port))

    def poll(self):
        for alert in self.session.pop_alerts():
            if isinstance(alert, lt.hash_failed_alert):
                self.bad_pieces += 1
        return self.handle.status().is_seeding

    def stop(self):
        self.session.remove_torrent(self.handle)
        del self.session


class Seed:
    """A peer on an address of its own that seeds the given bytes under the torrent: an honest
    seed of whatever release it holds (an older one for a stale torrent)."""

    def __init__(self, torrent, folder, data, address="127.0.0.4"):
        os.makedirs(folder)
        info = lt.torrent_info(torrent)
        with open(os.path.join(folder, info.files().file_name(0)), "wb") as f:
            f.write(data)
        self.session = lt.session({"listen_interfaces": "%s:0" % address, "enable_dht": False,
                                   "enable_lsd": False, "enable_upnp": False,
                                   "enable_natpmp": False, "outgoing_interfaces": address})
        params = lt.add_torrent_params()
        params.ti = info
        params.save_path = folder
        params.flags |= lt.torrent_flags.seed_mode
        params.flags &= ~(lt.torrent_flags.auto_managed | lt.torrent_flags.paused)
        self.handle = self.session.add_torrent(params)
        self.address = address
        self.port = self.session.listen_port()

    def stop(self):
        self.session.remove_torrent(self.handle)
        del self.session
