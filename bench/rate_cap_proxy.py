"""A TCP proxy that caps what all its connections together send to clients, and counts it:
one mirror with a fixed uplink, as a publisher's server is on a launch day. It may also cap each
connection on its own, as many download mirrors do.
"""
import asyncio
import threading
import time


class TokenBucket:
    """At most `rate` bytes per second; a tenth of a second may be saved up, no more."""

    def __init__(self, rate):
        self.rate = float(rate)
        self._tokens = 0.0
        self._last = time.monotonic()

    async def take(self, count):
        while True:
            now = time.monotonic()
            self._tokens = min(self._tokens + (now - self._last) * self.rate, self.rate / 10)
            self._last = now
            if self._tokens >= count:
                self._tokens -= count
                return
            await asyncio.sleep((count - self._tokens) / self.rate)


class RateCapProxy:
    def __init__(self, upstream_port, rate_bytes, per_connection=0):
        self.upstream_port = upstream_port
        self.served = 0  # bytes sent to clients
        self._total = TokenBucket(rate_bytes)
        self._per_connection = per_connection
        # Chunks small enough for every bucket to hold one.
        self._chunk = int(min(262144, rate_bytes / 20, (per_connection or rate_bytes) / 20))
        self._loop = asyncio.new_event_loop()
        self._ready = threading.Event()
        self.port = None
        self._thread = threading.Thread(target=self._run, daemon=True)
        self._thread.start()
        self._ready.wait(10)

    def _run(self):
        asyncio.set_event_loop(self._loop)
        server = self._loop.run_until_complete(
            asyncio.start_server(self._client, "127.0.0.1", 0))
        self.port = server.sockets[0].getsockname()[1]
        self._ready.set()
        self._loop.run_forever()

    async def _client(self, reader, writer):
        try:
            up_reader, up_writer = await asyncio.open_connection("127.0.0.1", self.upstream_port)
        except OSError:
            writer.close()
            return

        async def upstream():
            try:
                while data := await reader.read(262144):
                    up_writer.write(data)
                    await up_writer.drain()
            except (ConnectionError, OSError):
                pass
            finally:
                up_writer.close()

        forward = asyncio.ensure_future(upstream())
        own = TokenBucket(self._per_connection) if self._per_connection else None
        try:
            while data := await up_reader.read(self._chunk):
                if own:
                    await own.take(len(data))
                await self._total.take(len(data))
                writer.write(data)
                await writer.drain()
                self.served += len(data)
        except (ConnectionError, OSError):
            pass
        finally:
            forward.cancel()
            writer.close()
            up_writer.close()

    def stop(self):
        self._loop.call_soon_threadsafe(self._loop.stop)
        self._thread.join(5)
