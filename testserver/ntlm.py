"""The server's side of NTLM for the test proxy: the challenge it sends and the check of the
client's answer (NTLMv2, which both libcurl and Samba's ntlm_auth give when the challenge
carries target information). MD4 is written out: OpenSSL 3 no longer offers it by default.
"""
import hmac
import struct

SIGNATURE = b"NTLMSSP\0"
UNICODE, REQUEST_TARGET, NTLM, ALWAYS_SIGN = 0x1, 0x4, 0x200, 0x8000
TARGET_TYPE_DOMAIN, EXTENDED_SESSION_SECURITY, TARGET_INFO = 0x10000, 0x80000, 0x800000
DOMAIN = "NORR"


def md4(data):
    mask = 0xFFFFFFFF
    rotl = lambda x, n: ((x << n) | (x >> (32 - n))) & mask
    message = data + b"\x80" + b"\0" * ((55 - len(data)) % 64) + struct.pack("<Q", len(data) * 8)
    h = [0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476]
    rounds = (
        (lambda x, y, z: (x & y) | (~x & z), 0, range(16), (3, 7, 11, 19)),
        (lambda x, y, z: (x & y) | (x & z) | (y & z), 0x5A827999,
         (0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15), (3, 5, 9, 13)),
        (lambda x, y, z: x ^ y ^ z, 0x6ED9EBA1,
         (0, 8, 4, 12, 2, 10, 6, 14, 1, 9, 5, 13, 3, 11, 7, 15), (3, 9, 11, 15)),
    )
    for block in range(0, len(message), 64):
        x = struct.unpack("<16I", message[block:block + 64])
        a, b, c, d = h
        for f, k, order, shifts in rounds:
            for i, j in enumerate(order):
                a = rotl((a + f(b, c, d) + x[j] + k) & mask, shifts[i % 4])
                a, b, c, d = d, a, b, c
        h = [(v + w) & mask for v, w in zip(h, (a, b, c, d))]
    return struct.pack("<4I", *h)


def message_type(message):
    if len(message) < 12 or not message.startswith(SIGNATURE):
        return None
    return struct.unpack_from("<I", message, 8)[0]


def challenge_message(challenge):
    """The CHALLENGE message (type 2) for an 8-byte server challenge."""
    name = DOMAIN.encode("utf-16-le")
    pair = lambda kind, value: struct.pack("<HH", kind, len(value)) + value
    info = pair(2, name) + pair(1, b"P\0R\0O\0X\0Y\0") + pair(0, b"")
    flags = (UNICODE | REQUEST_TARGET | NTLM | ALWAYS_SIGN | TARGET_TYPE_DOMAIN |
             EXTENDED_SESSION_SECURITY | TARGET_INFO)
    head = 48
    return (SIGNATURE + struct.pack("<I", 2) +
            struct.pack("<HHI", len(name), len(name), head) + struct.pack("<I", flags) +
            challenge + b"\0" * 8 +
            struct.pack("<HHI", len(info), len(info), head + len(name)) + name + info)


def _field(message, at):
    length, _, offset = struct.unpack_from("<HHI", message, at)
    if offset + length > len(message):
        raise ValueError("field beyond the message")
    return message[offset:offset + length]


def authenticates(message, challenge, user, password):
    """True when the AUTHENTICATE message (type 3) proves `password` for `user`."""
    try:
        if message_type(message) != 3 or len(message) < 64:
            return False
        flags = struct.unpack_from("<I", message, 60)[0]
        text = (lambda b: b.decode("utf-16-le")) if flags & UNICODE else (
            lambda b: b.decode("latin-1"))
        answer, domain, name = _field(message, 20), text(_field(message, 28)), text(_field(message, 36))
    except (ValueError, struct.error, UnicodeDecodeError):
        return False
    if name.lower() != user.lower() or len(answer) <= 24:
        return False
    mac = lambda key, data: hmac.new(key, data, "md5").digest()
    key = mac(md4(password.encode("utf-16-le")), (name.upper() + domain).encode("utf-16-le"))
    return hmac.compare_digest(mac(key, challenge + answer[16:]), answer[:16])
