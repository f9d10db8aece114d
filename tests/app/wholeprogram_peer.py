"""The network around the program in the whole-program test.

wholeprogram_peer.py FREED_LISTENER: binds three UDP sockets on 127.0.0.1
(object-tracking, KPZ01 and FreeD output of the program), prints their ports
as one JSON line, reads the program's receiver port from standard input, then
feeds object-tracking messages built with msgpack until one message of each
output has been decoded (or 20 s have passed) and prints what it decoded as
one JSON line. The FreeD decoder is the repository's listener, from the
public layout.
"""
import importlib.util
import json
import select
import socket
import sys
import time

import msgpack

spec = importlib.util.spec_from_file_location("freed", sys.argv[1])
freed = importlib.util.module_from_spec(spec)
spec.loader.exec_module(freed)

MODEL = [(0, "hips", -1), (1, "spine", 0), (2, "head", 1)]
POSES = {0: (1.0, 2.0, 1.0), 1: (1.0, 2.0, 1.25), 2: (1.0, 2.0, 1.5)}
SKELETON = 1


def definition():
    return msgpack.packb({
        "protocol": "Veldmark/Objects/Definition", "version": [1, 0],
        "objects": [{"id": i, "name": n, "parent": p} for i, n, p in MODEL]})


def tracking(counter):
    return msgpack.packb({
        "protocol": "Veldmark/Objects/Tracking", "version": [1, 0], "counter": counter,
        "options": {"pan_axis": "z", "tilt_axis": "x", "length_exp": 0},
        "cluster": SKELETON,
        "objects": [{"id": i, "pos": list(p)} for i, p in POSES.items()]},
        use_single_float=True)


def kpz_position(datagram):
    """The camera position of a "PA" datagram, angle or matrix form."""
    if not datagram.startswith(b"KPZ01\0PA"):
        return None
    fields = datagram[8:].rstrip(b"\0").decode("ascii").split()
    numbers = [float(f) for f in fields[1:]]
    if int(fields[0], 16) & 1:
        return numbers[0:3]
    return numbers[9:12]


def main():
    sockets = {}
    for name in ("tracking", "kpz", "freed"):
        s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        s.bind(("127.0.0.1", 0))
        sockets[name] = s
    print(json.dumps({n: s.getsockname()[1] for n, s in sockets.items()}), flush=True)
    receiver = int(sys.stdin.readline())
    out = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    found = {}
    deadline = time.monotonic() + 20
    counter = 0
    while len(found) < 3 and time.monotonic() < deadline:
        if counter % 10 == 0:
            out.sendto(definition(), ("127.0.0.1", receiver))
        out.sendto(tracking(counter), ("127.0.0.1", receiver))
        counter += 1
        readable, _, _ = select.select(list(sockets.values()), [], [], 0.02)
        for s in readable:
            data = s.recv(65536)
            if s is sockets["freed"]:
                fields = freed.decode(data)
                if fields:
                    found["freed"] = fields
            elif s is sockets["kpz"]:
                position = kpz_position(data)
                if position:
                    found["kpz"] = position
            else:
                message = msgpack.unpackb(data, raw=False)
                if message.get("protocol") == "Veldmark/Objects/Tracking" and message["objects"]:
                    found["tracking"] = {
                        "cluster": message["cluster"],
                        "pos": {str(o["id"]): o["pos"] for o in message["objects"]}}
    print(json.dumps(found), flush=True)


if __name__ == "__main__":
    main()
