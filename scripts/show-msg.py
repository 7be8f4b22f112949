#!/usr/bin/env python3
"""Shows FTS-0001 stored messages (*.msg) in readable form: the 190-byte
header field by field, then the text with its line ends made visible as
line breaks, kludge lines marked ^A and the closing NUL bytes counted."""
import struct
import sys

ATTRIBUTES = [(0x0001, "Private"), (0x0002, "Crash"), (0x0004, "Received"), (0x0008, "Sent"),
              (0x0010, "FileAttached"), (0x0020, "InTransit"), (0x0040, "Orphan"), (0x0080, "Kill/Sent"),
              (0x0100, "Local"), (0x0200, "Hold"), (0x0800, "FileRequest"), (0x1000, "ReturnReceiptRequest"),
              (0x2000, "IsReturnReceipt"), (0x4000, "AuditRequest"), (0x8000, "FileUpdateRequest")]


def text_field(data):
    return data.split(b"\0", 1)[0].decode("latin-1")


def show(path):
    with open(path, "rb") as f:
        data = f.read()
    print(f"--- {path} ({len(data)} bytes)")
    if len(data) < 190:
        print("  shorter than a message header")
        return
    h = data[:190]
    (times_read, dest_node, orig_node, cost, orig_net, dest_net, dest_zone, orig_zone, dest_point, orig_point,
     reply_to, attribute, next_reply) = struct.unpack("<13h", h[164:190])
    attribute &= 0xFFFF
    names = [name for bit, name in ATTRIBUTES if attribute & bit]
    print(f"  From:    {text_field(h[0:36])}  ({orig_net}/{orig_node})")
    print(f"  To:      {text_field(h[36:72])}  ({dest_net}/{dest_node})")
    print(f"  Subject: {text_field(h[72:144])}")
    print(f"  Date:    {text_field(h[144:164])}")
    print(f"  Attribute: 0x{attribute:04X} {' '.join(names)}")
    print(f"  Zones/points at 176: {dest_zone} {orig_zone} {dest_point} {orig_point}; "
          f"times read {times_read}, cost {cost}, reply-to {reply_to}, next reply {next_reply}")
    body = data[190:]
    nuls = len(body) - len(body.rstrip(b"\0"))
    body = body[:len(body) - nuls]
    print("  Text:")
    text = body.decode("latin-1").replace("\r\n", "\n").replace("\r", "\n").replace("\x8d", "\n")
    if text.endswith("\n"):
        text = text[:-1]
    for line in text.split("\n"):
        print("  | " + line.replace("\x01", "^A"))
    print(f"  (the text ends with {nuls} NUL byte{'s' if nuls != 1 else ''})")


for p in sys.argv[1:]:
    show(p)
