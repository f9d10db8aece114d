#!/usr/bin/env python3
"""An independent MessagePack peer for the serialization tests.

This peer refuses extension types below 0 (other than the timestamp), so
the tables keep to 0..127 there.

decode: reads one hex message per line from standard input and prints, per
message, its value text and the hex of the peer's own packing of the value.
pack: prints, per value of its own table, a name, the hex of its packing
and its value text.

Value texts use the notation of the tests' TreeText helper.
"""
import struct
import sys

import msgpack


class Pairs(list):
    """A map's pairs in wire order."""


def text(value):
    if value is None:
        return "nil"
    if isinstance(value, bool):
        return "true" if value else "false"
    if isinstance(value, int):
        return "i:%d" % value
    if isinstance(value, float):
        return "f:" + struct.pack(">d", value).hex()
    if isinstance(value, str):
        return "s:" + value.encode("utf-8").hex()
    if isinstance(value, bytes):
        return "b:" + value.hex()
    if isinstance(value, msgpack.ExtType):
        return "e:%d:%s" % (value.code, value.data.hex())
    if isinstance(value, msgpack.Timestamp):
        return "t:%d:%d" % (value.seconds, value.nanoseconds)
    if isinstance(value, Pairs):
        return "{" + ",".join(text(k) + ":" + text(v) for k, v in value) + "}"
    if isinstance(value, list):
        return "[" + ",".join(text(v) for v in value) + "]"
    raise TypeError(type(value))


def decode():
    for line in sys.stdin:
        data = bytes.fromhex(line.strip())
        value = msgpack.unpackb(data, raw=False, strict_map_key=False, object_pairs_hook=Pairs)
        plain = msgpack.unpackb(data, raw=False, strict_map_key=False)
        print(text(value), msgpack.packb(plain).hex())


def table():
    ints = [0, 127, 128, 255, 256, 65535, 65536, 2**32 - 1, 2**32, 2**63 - 1, 2**63, 2**64 - 1,
            -1, -32, -33, -128, -129, -32768, -32769, -2**31, -2**31 - 1, -2**63]
    for n in ints:
        yield "int %d" % n, n, {}
    yield "nil", None, {}
    yield "true", True, {}
    yield "false", False, {}
    for x in [1.5, -0.0, 1e300, float("inf")]:
        yield "double %r" % x, x, {}
        yield "single %r" % x, x, {"use_single_float": True}
    for n in [0, 31, 32, 255, 256, 65535, 65536]:
        yield "str %d" % n, "s" * n, {}
        yield "bin %d" % n, b"\x01" * n, {}
    yield "unicode", "caf\u00e9", {}
    for n in [0, 1, 2, 3, 4, 8, 16, 17, 255, 256, 65536]:
        yield "ext %d" % n, msgpack.ExtType(n % 128, b"\x02" * n), {}
    for s, ns in [(0, 0), (2**32 - 1, 0), (2**32, 0), (0, 1), (2**34 - 1, 999999999),
                  (2**34, 0), (-1, 5)]:
        yield "time %d %d" % (s, ns), msgpack.Timestamp(s, ns), {}
    for n in [0, 15, 16, 65536]:
        yield "list %d" % n, [None] * n, {}
        yield "map %d" % n, {"k%d" % i: i for i in range(n)}, {}
    yield "nested", {"a": [1, {"b": [[], {}]}, msgpack.ExtType(3, b"z")]}, {}


def pack():
    for name, value, options in table():
        data = msgpack.packb(value, **options)
        back = msgpack.unpackb(data, raw=False, object_pairs_hook=Pairs)
        print(name.replace(" ", "_"), data.hex(), text(back))


if __name__ == "__main__":
    {"decode": decode, "pack": pack}[sys.argv[1]]()
