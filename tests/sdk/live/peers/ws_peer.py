#!/usr/bin/python3
"""Loopback WebSocket peer for the live-room client's tests.

Listens on 127.0.0.1 at a port the system picks and prints "ready <port>". Every line it prints
is a record the test reads:
  request <path> / header <name> <value> / extensions <negotiated> / connected <n>
                                                        when a client has connected
  frame <opcode> <fin 0|1> <length>                     every frame received (after inflating)
  message <binary|text> <length> <crc32>                 every whole message received
  closed <code>                                          a connection ended (code from the client)
  done <command>                                         a command from standard input finished
Commands, one per line on standard input, act on every open connection:
  fragments <count> <total>   a binary message of <total> bytes in <count> frames
  binary <length>             one binary message;   text <word>   one text message
  flood <count> <length>      <count> binary messages back to back
  echo on|off                 send every received message back
  close <code>                close with that code;  drop   cut the TCP connection
Options: --compress (offer permessage-deflate), --tls CERT KEY, --subprotocols a,b
"""
import argparse
import asyncio
import ssl
import sys
import zlib

import websockets
from websockets.legacy.server import WebSocketServerProtocol

conns = set()
echo = False


def say(*words):
    print(*words, flush=True)


def pattern(length, seed=0):
    period = bytes((i * 7 + seed) % 251 for i in range(251))   # (7 i + seed) mod 251 repeats
    return (period * (length // 251 + 1))[:length]


class RecordingProtocol(WebSocketServerProtocol):
    async def read_frame(self, max_size):
        frame = await super().read_frame(max_size)
        say("frame", int(frame.opcode), int(frame.fin), len(frame.data))
        return frame


async def handler(ws, path=None):
    say("request", ws.path)
    for name in ("Host", "Origin", "Sec-WebSocket-Extensions", "Sec-WebSocket-Protocol"):
        if name in ws.request_headers:
            say("header", name, ws.request_headers[name])
    say("extensions", ",".join(e.name for e in ws.extensions) or "none")
    conns.add(ws)
    say("connected", len(conns))
    try:
        async for msg in ws:
            data = msg.encode() if isinstance(msg, str) else msg
            kind = "text" if isinstance(msg, str) else "binary"
            say("message", kind, len(data), zlib.crc32(data))
            if echo:
                await ws.send(msg)
    except websockets.ConnectionClosed:
        pass
    finally:
        conns.discard(ws)
        say("closed", ws.close_code)


async def run_command(words):
    global echo
    cmd = words[0]
    for ws in list(conns):
        try:
            if cmd == "fragments":
                count, total = int(words[1]), int(words[2])
                data = pattern(total)
                step = max(1, -(-total // count))
                await ws.send([data[i:i + step] for i in range(0, total, step)] or [b""])
            elif cmd == "binary":
                await ws.send(pattern(int(words[1])))
            elif cmd == "text":
                await ws.send(words[1])
            elif cmd == "flood":
                for n in range(int(words[1])):
                    await ws.send(pattern(int(words[2]), n))
            elif cmd == "close":
                await ws.close(int(words[1]))
            elif cmd == "drop":
                ws.transport.abort()
        except websockets.ConnectionClosed:
            pass
    if cmd == "echo":
        echo = words[1] == "on"
    say("done", cmd)


async def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--compress", action="store_true")
    parser.add_argument("--tls", nargs=2)
    parser.add_argument("--subprotocols")
    args = parser.parse_args()
    context = None
    if args.tls:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(args.tls[0], args.tls[1])
    server = await websockets.serve(
        handler, "127.0.0.1", 0, create_protocol=RecordingProtocol,
        compression="deflate" if args.compress else None, max_size=None, ping_interval=None,
        ssl=context, subprotocols=args.subprotocols.split(",") if args.subprotocols else None)
    say("ready", server.sockets[0].getsockname()[1])

    loop = asyncio.get_running_loop()
    lines = asyncio.Queue()
    loop.add_reader(sys.stdin.fileno(), lambda: lines.put_nowait(sys.stdin.readline()))
    while True:
        line = await lines.get()
        if not line:   # the test closed our input: stop
            break
        words = line.split()
        if words:
            await run_command(words)
    server.close()


asyncio.run(main())
