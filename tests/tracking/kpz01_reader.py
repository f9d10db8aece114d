"""Independent reader of camera-parameter datagrams for the tests.

Reads one datagram per line of standard input, as hexadecimal, and writes one
JSON object per line: the kind, the flags (PA) and the numbers as Python's own
parsers read them. Anything off the layout (tag, kind, blanks, final zero
byte, field counts) ends the program with an error.
"""
import json
import re
import sys

NUMBER = re.compile(r"^-?(\d+(\.\d*)?|\.\d+)([eE][-+]\d{2,})?$")


def fail(message, datagram):
    sys.exit("%s: %r" % (message, datagram))


def read(datagram):
    if datagram[:6] != b"KPZ01\0" or datagram[-1:] != b"\0":
        fail("bad tag or no final zero byte", datagram)
    kind = datagram[6:8].decode("ascii")
    text = datagram[8:-1].decode("ascii")
    if "\0" in text or text != text.strip() or "  " in text:
        fail("bad blanks", datagram)
    fields = text.split(" ")
    if kind == "PA":
        flags = int(fields[0], 16)
        expected = 1 + (6 if flags & 1 else 12) + 8
        if len(fields) != expected:
            fail("wrong field count", datagram)
        numbers = fields[1:-1]
        counter = int(fields[-1], 10)
        result = {"kind": kind, "flags": flags, "counter": counter}
    elif kind == "CA":
        if len(fields) != 10:
            fail("wrong field count", datagram)
        result = {"kind": kind, "integers": [int(f, 10) for f in fields[:6]]}
        numbers = fields[6:]
    else:
        fail("bad kind", datagram)
    for field in numbers:
        if not NUMBER.match(field):
            fail("not a C-locale number: " + field, datagram)
    result["numbers"] = [float(f) for f in numbers]
    result["text"] = text
    return result


for line in sys.stdin:
    line = line.strip()
    if line:
        print(json.dumps(read(bytes.fromhex(line))))
