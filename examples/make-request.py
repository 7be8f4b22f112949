#!/usr/bin/env python3
"""Writes Netmail/2.msg of the sample system: a request from the node
1:100/7 to Tagmind, as a tosser stores it (FTS-0001 stored message: a
190-byte header, then the text with CR line ends and a closing NUL)."""
import os
import struct

def field(text, size):
    data = text.encode("ascii")
    return data + b"\0" * (size - len(data))

header = (field("Joe Node", 36) + field("Tagmind", 36) + field("SECRET -Q", 72)
          + field("05 Mar 26 20:14:02", 20)
          # times read, dest node, orig node, cost, orig net, dest net,
          # dest zone, orig zone, dest point, orig point, reply-to,
          # attribute (Private), next reply
          + struct.pack("<13h", 0, 5, 7, 0, 100, 100, 1, 1, 0, 0, 0, 0x0001, 0))
text = ("\x01INTL 1:100/5 1:100/7\r"
        "\x01MSGID: 1:100/7 6a1b2c3d\r"
        "TAGMIND.SUPPORT\r"
        "-LOCAL.CHAT\r"
        "SYSOP.ONLY\r"
        "NO.SUCH.ECHO\r"
        "\r"
        "--- A tosser 1.0\r").encode("ascii") + b"\0"
assert len(header) == 190
os.makedirs(os.path.join(os.path.dirname(__file__) or ".", "Netmail"), exist_ok=True)
with open(os.path.join(os.path.dirname(__file__) or ".", "Netmail", "2.msg"), "wb") as out:
    out.write(header + text)
