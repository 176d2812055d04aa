"""Single-file torrents for tests, written without the product's own torrent writer."""
import hashlib


def bencode(value):
    if isinstance(value, int):
        return b"i%de" % value
    if isinstance(value, str):
        value = value.encode()
    if isinstance(value, bytes):
        return b"%d:%s" % (len(value), value)
    if isinstance(value, list):
        return b"l" + b"".join(bencode(v) for v in value) + b"e"
    if isinstance(value, dict):
        items = sorted((k.encode() if isinstance(k, str) else k, v) for k, v in value.items())
        return b"d" + b"".join(bencode(k) + bencode(v) for k, v in items) + b"e"
    raise TypeError(type(value))


def make_torrent(read, size, name, piece_size, web_seeds=()):
    """A torrent of the size bytes read(offset, count) gives: (torrent bytes, info-hash hex)."""
    pieces = b"".join(hashlib.sha1(read(i, min(piece_size, size - i))).digest()
                      for i in range(0, size, piece_size))
    info = {"name": name, "length": size, "piece length": piece_size, "pieces": pieces}
    meta = {"info": info}
    if web_seeds:
        meta["url-list"] = list(web_seeds)
    return bencode(meta), hashlib.sha1(bencode(info)).hexdigest()
