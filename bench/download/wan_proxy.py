#!/usr/bin/env python3
"""A far server on loopback: a TCP proxy that adds a round-trip time, caps the
download rate of each connection and of all of them together, and can reset
or silence some connections. Python 3 standard library only.

  wan_proxy.py --upstream=PORT [--port=N] [--rtt-ms=50] [--conn-rate=BYTES/S]
               [--total-rate=BYTES/S] [--reset=FRACTION] [--stall=FRACTION]
               [--fault-after=MIN-MAX] [--seed=N] [--events=FILE]

Prints "listening on 127.0.0.1:PORT" once it listens. Both ends are 127.0.0.1.

- Every byte waits half the round-trip time in each direction. The first
  request bytes of a connection wait one more round trip: the TCP handshake
  that loopback skips.
- The caps apply to the server-to-client direction (the download), as token
  buckets; 0 means no cap.
- With --reset, that fraction of connections (chosen by the seeded random
  generator, in the order they arrive) is reset after a number of downloaded
  bytes drawn from --fault-after; with --stall, a fraction goes silent
  there instead: open, but nothing more is sent either way.
- --events gets one line per connection when the first answer to a GET
  reaches the client: "first-get-byte <unix ms> <connection number>", and one
  per fault: "reset|stall <unix ms> <connection number> <bytes>".
"""

import argparse
import asyncio
import random
import socket
import struct
import time

PIECE = 16384


class Bucket:
    """Token bucket of `rate` bytes per second (0: unlimited)."""

    def __init__(self, rate):
        self.rate = rate
        self.tokens = 0.0
        self.stamp = time.monotonic()

    def delay_for(self, n):
        if self.rate <= 0:
            return 0.0
        now = time.monotonic()
        # A burst of at most 50 ms worth of bytes.
        self.tokens = min(self.tokens + (now - self.stamp) * self.rate, self.rate * 0.05 + PIECE)
        self.stamp = now
        if self.tokens >= n:
            return 0.0
        return (n - self.tokens) / self.rate

    def take(self, n):
        self.tokens -= n


class Proxy:
    def __init__(self, args):
        self.args = args
        self.total = Bucket(args.total_rate)
        self.random = random.Random(args.seed)
        self.count = 0
        self.events = open(args.events, "a", buffering=1) if args.events else None
        low, _, high = args.fault_after.partition("-")
        self.fault_range = (int(low), int(high or low))

    def event(self, *fields):
        if self.events:
            self.events.write(" ".join(str(f) for f in fields) + "\n")

    async def handle(self, client_reader, client_writer):
        self.count += 1
        number = self.count
        accepted = time.monotonic()
        fault = None
        roll = self.random.random()
        if roll < self.args.reset:
            fault = "reset"
        elif roll < self.args.reset + self.args.stall:
            fault = "stall"
        fault_at = self.random.randint(*self.fault_range)
        try:
            server_reader, server_writer = await asyncio.open_connection("127.0.0.1", self.args.upstream)
        except OSError:
            client_writer.close()
            return
        state = {"get": False, "logged": False, "silent": False}
        half = self.args.rtt_ms / 2000.0
        rtt = self.args.rtt_ms / 1000.0
        up = asyncio.create_task(self.pump(client_reader, server_writer, half, accepted + rtt,
                                           None, state, number, None, 0))
        down = asyncio.create_task(self.pump(server_reader, client_writer, half, 0,
                                             Bucket(self.args.conn_rate), state, number, fault,
                                             fault_at))
        # A silent connection stays open until the client gives up on it.
        await asyncio.wait([up, down], return_when=asyncio.FIRST_COMPLETED)
        for task in (up, down):
            task.cancel()
        for writer in (client_writer, server_writer):
            try:
                writer.close()
            except OSError:
                pass

    async def pump(self, reader, writer, delay, not_before, bucket, state, number, fault, fault_at):
        """Copies one direction: each chunk leaves `delay` after it came in."""
        queue = asyncio.Queue(maxsize=64)
        downstream = bucket is not None

        async def read():
            while True:
                data = await reader.read(PIECE)
                now = time.monotonic()
                await queue.put((max(now, not_before) + delay, data))
                if not data:
                    return

        reading = asyncio.create_task(read())
        sent = 0
        try:
            while True:
                due, data = await queue.get()
                wait = due - time.monotonic()
                if wait > 0:
                    await asyncio.sleep(wait)
                if not data:
                    return
                if not downstream:
                    if b"GET " in data:
                        state["get"] = True
                    if state["silent"]:
                        continue
                    writer.write(data)
                    await writer.drain()
                    continue
                for start in range(0, len(data), PIECE):
                    piece = data[start:start + PIECE]
                    if fault and sent + len(piece) > fault_at:
                        self.fault(fault, writer, state, number, sent)
                        if fault == "reset":
                            return
                        await asyncio.Event().wait()  # silent until cancelled
                    while True:
                        pause = max(bucket.delay_for(len(piece)), self.total.delay_for(len(piece)))
                        if pause <= 0:
                            break
                        await asyncio.sleep(pause)
                    bucket.take(len(piece))
                    self.total.take(len(piece))
                    if state["get"] and not state["logged"]:
                        state["logged"] = True
                        self.event("first-get-byte", int(time.time() * 1000), number)
                    writer.write(piece)
                    sent += len(piece)
                    await writer.drain()
        except (ConnectionError, OSError):
            return
        finally:
            reading.cancel()

    def fault(self, kind, writer, state, number, sent):
        self.event(kind, int(time.time() * 1000), number, sent)
        if kind == "reset":
            sock = writer.get_extra_info("socket")
            if sock is not None:
                # Linger 0: close sends RST instead of FIN.
                sock.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
            writer.transport.abort()
        else:
            state["silent"] = True


async def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--upstream", type=int, required=True)
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--rtt-ms", type=float, default=50)
    parser.add_argument("--conn-rate", type=float, default=0)
    parser.add_argument("--total-rate", type=float, default=0)
    parser.add_argument("--reset", type=float, default=0)
    parser.add_argument("--stall", type=float, default=0)
    parser.add_argument("--fault-after", default="262144-4194304")
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--events", default="")
    args = parser.parse_args()
    proxy = Proxy(args)
    server = await asyncio.start_server(proxy.handle, "127.0.0.1", args.port)
    port = server.sockets[0].getsockname()[1]
    print(f"listening on 127.0.0.1:{port}", flush=True)
    async with server:
        await server.serve_forever()


if __name__ == "__main__":
    try:
        asyncio.run(main())
    except KeyboardInterrupt:
        pass
