"""Peers of ours on loopback addresses of their own, made with libtorrent's Python bindings
(Debian's python3-libtorrent): honest seeds, seeds that lie about their data, and a leecher
that counts the pieces it got that failed their check. Used by the swarm tests and the swarm
benchmark.
"""
import os

try:
    import libtorrent as lt
    LYING_SEED_POSSIBLE = True
except ImportError:
    LYING_SEED_POSSIBLE = False


def peer_session(address, **settings):
    """A session that listens and connects on address only, with every discovery off."""
    base = {"listen_interfaces": "%s:0" % address, "outgoing_interfaces": address,
            "enable_dht": False, "enable_lsd": False, "enable_upnp": False,
            "enable_natpmp": False}
    base.update(settings)
    return lt.session(base)


def write_chunks(path, chunks):
    with open(path, "wb") as f:
        for chunk in chunks:
            f.write(chunk)


class Peer:
    """One torrent in a session of its own on address, its file written from chunks first."""

    def __init__(self, torrent, folder, chunks, address, claims_every_piece, **settings):
        os.makedirs(folder)
        info = lt.torrent_info(torrent)
        self.path = os.path.join(folder, info.files().file_name(0))
        if chunks is not None:
            write_chunks(self.path, chunks)
        self.session = peer_session(address, **settings)
        params = lt.add_torrent_params()
        params.ti = info
        params.save_path = folder
        params.flags &= ~(lt.torrent_flags.auto_managed | lt.torrent_flags.paused)
        if claims_every_piece:
            # Told its copy is whole and not to check it: it serves whatever the file holds.
            params.flags |= lt.torrent_flags.no_verify_files
            params.have_pieces = [True] * info.num_pieces()
        elif chunks is not None:
            params.flags |= lt.torrent_flags.seed_mode
        self.handle = self.session.add_torrent(params)
        self.address = address
        self.port = self.session.listen_port()
        self.endpoint = "%s:%d" % (address, self.port)

    def stop(self):
        self.session.remove_torrent(self.handle)
        del self.session


class Seed(Peer):
    """An honest seed of the given bytes under the torrent (an older release for a stale
    torrent)."""

    def __init__(self, torrent, folder, data, address="127.0.0.4"):
        super().__init__(torrent, folder, [data], address, False)


class LyingSeed(Peer):
    """A peer on 127.0.0.2 that claims every piece and sends random bytes for each."""

    def __init__(self, torrent, folder):
        left = lt.torrent_info(torrent).total_size()
        chunks = (os.urandom(min(left - at, 1 << 24)) for at in range(0, left, 1 << 24))
        super().__init__(torrent, folder, chunks, "127.0.0.2", True,
                         allow_multiple_connections_per_ip=True)


class ClaimingPeer(Peer):
    """A peer that claims every piece and serves data as it is (spoilt where a test spoilt it)."""

    def __init__(self, torrent, folder, data, address):
        super().__init__(torrent, folder, [data], address, True)


class Leecher(Peer):
    """Downloads from the peers it is given; counts the pieces it got that failed their check
    and its disconnections before it had the whole file."""

    def __init__(self, torrent, folder, address="127.0.0.3"):
        super().__init__(torrent, folder, None, address, False,
                         alert_mask=lt.alert.category_t.all_categories)
        self.bad_pieces = 0
        self.disconnects = []
        self.finished = False

    def connect(self, port):
        self.handle.connect_peer(("127.0.0.1", port))

    def poll(self):
        """The torrent's status, after the alerts since the last poll are counted."""
        for alert in self.session.pop_alerts():
            if isinstance(alert, lt.torrent_finished_alert):
                self.finished = self.finished or self.handle.status().is_seeding
            elif isinstance(alert, lt.peer_disconnected_alert) and not self.finished:
                self.disconnects.append(alert.message())
            elif isinstance(alert, lt.hash_failed_alert):
                self.bad_pieces += 1
        return self.handle.status()
