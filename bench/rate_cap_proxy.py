"""A TCP proxy that caps what all its connections together send to clients, and counts it:
one mirror with a fixed uplink, as a publisher's server is on a launch day.
"""
import asyncio
import threading
import time


class RateCapProxy:
    def __init__(self, upstream_port, rate_bytes):
        self.upstream_port = upstream_port
        self.rate = float(rate_bytes)
        self.served = 0  # bytes sent to clients
        self._tokens = 0.0
        self._last = time.monotonic()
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

    async def _take(self, count):
        """Waits until count bytes may go out under the shared cap."""
        while True:
            now = time.monotonic()
            # At most a tenth of a second may be saved up: no bursts beyond the cap.
            self._tokens = min(self._tokens + (now - self._last) * self.rate, self.rate / 10)
            self._last = now
            if self._tokens >= count:
                self._tokens -= count
                return
            await asyncio.sleep((count - self._tokens) / self.rate)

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
        try:
            while data := await up_reader.read(262144):
                await self._take(len(data))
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
