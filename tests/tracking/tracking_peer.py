#!/usr/bin/env python3
"""An independent object-tracking peer for the tracking tests.

Messages are JSON lines (NaN and Infinity allowed); floats go out as 32-bit
MessagePack floats, as the protocol sends them.

pack: prints the hex of each message's MessagePack packing.
send PORT: sends each message as one UDP datagram to 127.0.0.1:PORT.
unpack: reads hex lines and prints each message as a JSON line, keys sorted.
"""
import json
import socket
import sys

import msgpack


def messages():
    for line in sys.stdin:
        if line.strip():
            yield msgpack.packb(json.loads(line), use_single_float=True)


def pack():
    for data in messages():
        print(data.hex())


def send(port):
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
        for data in messages():
            s.sendto(data, ("127.0.0.1", port))


def unpack():
    for line in sys.stdin:
        if line.strip():
            value = msgpack.unpackb(bytes.fromhex(line.strip()), raw=False)
            print(json.dumps(value, sort_keys=True))


if __name__ == "__main__":
    mode = sys.argv[1]
    if mode == "send":
        send(int(sys.argv[2]))
    else:
        {"pack": pack, "unpack": unpack}[mode]()
