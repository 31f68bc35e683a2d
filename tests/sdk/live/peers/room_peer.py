#!/usr/bin/python3
"""Loopback live-room server for the room manager's tests.

Listens on 127.0.0.1 at a port the system picks and prints "ready <port>". On each connection
it plays the room's side of the entry handshake: server version 5 and checksum 'J'. Every line
it prints is a record the test reads (times are milliseconds since the epoch):
  request <path>                  a client connected with that request path
  sent <time> <hex>               a frame it sent
  recv <time> <hex>               a binary frame received
  enter <hex>                     the body of a 33-byte client 'E', deciphered
  addsong <hex>                   the body of a client 'V' (add song), deciphered
  closed <code>                   a connection ended
  done <command>                  a command from standard input finished
Commands, one per line on standard input, act on every open connection:
  send <hex>                      one binary frame;   flood <count> <hex>   the same frame n times
  text <word>                     one text message
  close <code>                    close with that code;  drop   cut the TCP connection
Options: --version N, --checksum N (int32 of 'J'), --short-j (a 3-byte 'J'), --quiet (no 5, no 'J').
The command key is ZQKLIVE_COMMAND_KEY when set, else the client's default.
"""
import argparse
import asyncio
import os
import struct
import subprocess
import sys
import time

import websockets

KEY = os.environ.get("ZQKLIVE_COMMAND_KEY") or "k7RmQ2vLx9TpW4bN"
if len(KEY) != 16:
    KEY = "k7RmQ2vLx9TpW4bN"
conns = set()
args = None


def say(*words):
    print(*words, flush=True)


def now_ms():
    return int(time.time() * 1000)


def decipher(body):
    """AES-128-CBC with key and IV both the command key, padding left in place."""
    hexkey = KEY.encode().hex()
    out = subprocess.run(["openssl", "enc", "-d", "-aes-128-cbc", "-K", hexkey, "-iv", hexkey, "-nopad"],
                         input=body, capture_output=True, check=False)
    return out.stdout


async def send(ws, frame):
    await ws.send(frame)
    say("sent", now_ms(), frame.hex())


async def handler(ws, path=None):
    say("request", ws.path)
    conns.add(ws)
    try:
        if not args.quiet:
            await send(ws, bytes([5]) + struct.pack("<i", args.version))
            if args.short_j:
                await send(ws, b"J\x01\x02")
            else:
                await send(ws, b"J" + struct.pack("<i", args.checksum))
        async for msg in ws:
            if isinstance(msg, str):
                say("text", len(msg))
                continue
            say("recv", now_ms(), msg.hex())
            if len(msg) == 33 and msg[0] == ord("E"):
                say("enter", decipher(msg[1:]).hex())
            elif len(msg) > 1 and msg[0] == ord("V"):
                say("addsong", decipher(msg[1:]).hex())
    except websockets.ConnectionClosed:
        pass
    finally:
        conns.discard(ws)
        say("closed", ws.close_code)


async def run_command(words):
    cmd = words[0]
    for ws in list(conns):
        try:
            if cmd == "send":
                await send(ws, bytes.fromhex(words[1]) if len(words) > 1 else b"")
            elif cmd == "flood":
                for _ in range(int(words[1])):
                    await send(ws, bytes.fromhex(words[2]))
            elif cmd == "text":
                await ws.send(words[1])
            elif cmd == "close":
                await ws.close(int(words[1]))
            elif cmd == "drop":
                ws.transport.abort()
        except websockets.ConnectionClosed:
            pass
    say("done", cmd)


async def main():
    global args
    parser = argparse.ArgumentParser()
    parser.add_argument("--version", type=int, default=7)
    parser.add_argument("--checksum", type=lambda s: int(s, 0), default=0x44332211)
    parser.add_argument("--short-j", action="store_true")
    parser.add_argument("--quiet", action="store_true")
    args = parser.parse_args()
    if args.checksum > 0x7FFFFFFF:
        args.checksum -= 1 << 32
    server = await websockets.serve(handler, "127.0.0.1", 0, max_size=None, ping_interval=None,
                                    compression=None)
    say("ready", server.sockets[0].getsockname()[1])

    loop = asyncio.get_running_loop()
    lines = asyncio.Queue()
    pending = bytearray()

    def readable():
        # Every whole line that arrived, also when several came in one read.
        chunk = os.read(sys.stdin.fileno(), 65536)
        if not chunk:
            loop.remove_reader(sys.stdin.fileno())
            lines.put_nowait("")
            return
        pending.extend(chunk)
        while b"\n" in pending:
            line, _, rest = bytes(pending).partition(b"\n")
            pending[:] = rest
            lines.put_nowait(line.decode() + "\n")

    loop.add_reader(sys.stdin.fileno(), readable)
    while True:
        line = await lines.get()
        if not line:   # the test closed our input: stop
            break
        words = line.split()
        if words:
            await run_command(words)
    server.close()


asyncio.run(main())
