"""Independent reader of object-tracking messages for the tests.

Reads one MessagePack message per line of standard input, as hexadecimal,
and writes one line per message: the value with every map shown as a list of
(key, value) pairs in the order of the bytes. Then a word: "single" when the
message packs again to the same bytes with every float as a 32-bit float,
"other" when not.
"""
import sys

import msgpack

for line in sys.stdin:
    line = line.strip()
    if not line:
        continue
    data = bytes.fromhex(line)
    pairs = msgpack.unpackb(data, raw=False, object_pairs_hook=list)
    plain = msgpack.unpackb(data, raw=False)
    same = msgpack.packb(plain, use_single_float=True) == data
    print(repr(pairs), "single" if same else "other")
