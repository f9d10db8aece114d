#!/usr/bin/env python3
"""Prints each FreeD message (type 0xD1) that arrives on a UDP port, decoded.

freed-listen.py [PORT [COUNT]]: listens on 127.0.0.1:PORT (40000, the sample
configuration's FreeD port; 0 for one the system picks free) and stops after
COUNT messages (never by default). Its first line names the port it listens on.
"""
import socket
import sys

MESSAGE_SIZE = 29


def signed24(data):
    value = int.from_bytes(data, "big")
    return value - (1 << 24) if value & 0x800000 else value


def decode(message):
    """The fields of one message, or None when it is not a valid one."""
    if len(message) != MESSAGE_SIZE or message[0] != 0xD1:
        return None
    if (0x40 - sum(message[:28])) % 256 != message[28]:
        return None
    field = lambda i: signed24(message[i:i + 3])
    return {
        "camera": message[1],
        "pan": -field(2) / 32768.0,
        "tilt": field(5) / 32768.0,
        "roll": field(8) / 32768.0,
        "x": field(11) / 64000.0,
        "y": field(14) / 64000.0,
        "z": field(17) / 64000.0,
        "zoom": int.from_bytes(message[20:23], "big"),
        "focus": int.from_bytes(message[23:26], "big"),
    }


def main():
    port = int(sys.argv[1]) if len(sys.argv) > 1 else 40000
    count = int(sys.argv[2]) if len(sys.argv) > 2 else 0
    sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    sock.bind(("127.0.0.1", port))
    print("Listening for FreeD on 127.0.0.1 port %d" % sock.getsockname()[1], flush=True)
    received = 0
    while count == 0 or received < count:
        message = sock.recv(2048)
        fields = decode(message)
        if fields is None:
            print("not a FreeD message: %d bytes" % len(message), flush=True)
            continue
        received += 1
        print("camera %(camera)d pan %(pan).3f tilt %(tilt).3f roll %(roll).3f "
              "x %(x).4f y %(y).4f z %(z).4f" % fields, flush=True)


if __name__ == "__main__":
    try:
        main()
    except KeyboardInterrupt:
        pass
