#!/usr/bin/env python3
"""Generates a large, legal Tagmind system for the benchmark.

The tree (all paths relative to OUT, as the control file names them):
  Tagmind.Ctl     control file: address 1:100/5, netmail and five scanpaths,
                  a password for every requesting node, new-area processing
  Areas.Bbs       a header line and AREAS area lines (default 2000) with
                  NODES nodes each (default 40): a feed and NODES-1 of the
                  LINKS requesting nodes (default 250)
  Netmail/        50 request messages (2.msg .. 51.msg) and a few echomail
                  messages for new tags (52.msg ..)
  Scan1 .. Scan5/ 50 request messages each
  Echo/           the directory under which new areas get their directories

Every request message carries the node's password and COMMANDS area commands,
a mix of subscriptions (some to areas the node receives already),
unsubscriptions (mostly of areas the node receives) and tags this system does
not carry. The same seed gives the same bytes.

The hub-size system of the benchmark is
  gen_system.py OUT --areas 20000 --nodes 100 --links 2000
(300 request messages either way: a run answers at most 50 per scan
directory, and the six directories hold 50 each).

Usage: gen_system.py OUT [--commands N] [--areas A] [--nodes N] [--links L] [--seed S]
"""

import argparse
import os
import random
import struct
import sys

MAIN = (1, 100, 5)
FEEDS = [(1, 100, n) for n in range(10, 30)]
SCAN_DIRS = ["Netmail", "Scan1", "Scan2", "Scan3", "Scan4", "Scan5"]
REQUESTS_PER_DIR = 50
NEW_TAGS = ["NEWAREA1", "NEWAREA2", "NEWAREA3", "NEWAREA4", "NEWAREA5"]
DATE = b"05 Mar 26  21:07:33"


def requesters(links):
    # Nets 200, 201, ... with nodes 1..50 each.
    return [(1, 200 + k // 50, 1 + k % 50) for k in range(links)]


def tag_of(i):
    return "BENCH.ECHO.%04d" % i


def password_of(node):
    return "PW%d%03d" % (node[1], node[2])


def field(text, size):
    data = text.encode("latin-1")[: size - 1]
    return data + b"\0" * (size - len(data))


def header(from_name, to_name, subject, orig, dest, attribute=0x0001):
    # FTS-0001: names, subject, date, then 16-bit little-endian words.
    return (field(from_name, 36) + field(to_name, 36) + field(subject, 72) +
            DATE + b"\0" + struct.pack("<13h", 0, dest[2], orig[2], 0, orig[1], dest[1],
                                       0, 0, 0, 0, 0, attribute, 0))


def format_node_list(nodes):
    # The default form: net/node for every address of the main zone.
    return " ".join("%d/%d" % (n[1], n[2]) for n in nodes)


def write(path, data):
    with open(path, "wb") as f:
        f.write(data)


def generate(out, commands, seed, areas, nodes_per_area, links):
    nodes_of_links = requesters(links)
    rng = random.Random(seed)
    os.makedirs(out, exist_ok=True)
    for d in SCAN_DIRS + ["Echo"]:
        os.makedirs(os.path.join(out, d), exist_ok=True)

    # Areas: feed first, then 39 requesting nodes in ascending order.
    members = {}
    lines = ["; Tagmind benchmark areas file\r\n"]
    for i in range(1, areas + 1):
        feed = FEEDS[i % len(FEEDS)]
        nodes = sorted(rng.sample(nodes_of_links, nodes_per_area - 1))
        for n in nodes:
            members.setdefault(n, set()).add(i)
        lines.append("D:\\Echo\\B%04d %s %s\r\n" % (i, tag_of(i), format_node_list([feed] + nodes)))
    write(os.path.join(out, "Areas.Bbs"), "".join(lines).encode("latin-1"))

    ctl = [
        "; Tagmind benchmark system",
        "sysop Bench SysOp",
        "address %d:%d/%d" % MAIN,
        "netmail Netmail",
    ] + ["scanpath %s" % d for d in SCAN_DIRS[1:]] + [
        "areasfile Areas.Bbs",
        "logfile Tagmind.Log",
        "newareasprocess",
        "newareaspath Echo\\",
        "newareasnodes 100/10 100/11",
    ] + ["password %d:%d/%d %s 0" % (n + (password_of(n),)) for n in nodes_of_links]
    write(os.path.join(out, "Tagmind.Ctl"), ("\r\n".join(ctl) + "\r\n").encode("latin-1"))

    serial = 0x1000
    for d_index, d in enumerate(SCAN_DIRS):
        for k in range(REQUESTS_PER_DIR):
            node = nodes_of_links[(d_index * REQUESTS_PER_DIR + k) % len(nodes_of_links)]
            mine = sorted(members.get(node, ()))
            words = []
            for _ in range(commands):
                r = rng.random()
                if r < 0.45:
                    words.append(tag_of(rng.randint(1, areas)))
                elif r < 0.80:
                    if mine and rng.random() < 0.8:
                        words.append("-" + tag_of(rng.choice(mine)))
                    else:
                        words.append("-" + tag_of(rng.randint(1, areas)))
                else:
                    words.append("NOSUCH.ECHO.%05d" % rng.randint(0, 99999))
            serial += 1
            text = ("\x01INTL %d:%d/%d %d:%d/%d\r" % (MAIN + node) +
                    "\x01MSGID: %d:%d/%d %08x\r" % (node + (serial,)) +
                    "\r".join(words) + "\r--- Bench\r")
            data = header("Node %d/%d" % node[1:], "Tagmind", password_of(node), node, MAIN)
            write(os.path.join(out, d, "%d.msg" % (k + 2)), data + text.encode("latin-1") + b"\0")

    # Echomail for areas this system does not carry yet, from a feed.
    for j, tag in enumerate(NEW_TAGS):
        sender = FEEDS[j]
        text = "AREA:%s\r\x01MSGID: %d:%d/%d %08x\rFirst message of a new area.\r--- Bench\r" % (
            (tag,) + sender + (0x2000 + j,))
        data = header("Feed %d/%d" % sender[1:], "All", "Hello", sender, MAIN)
        write(os.path.join(out, "Netmail", "%d.msg" % (REQUESTS_PER_DIR + 2 + j)),
              data + text.encode("latin-1") + b"\0")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("out")
    parser.add_argument("--commands", type=int, default=100, help="area commands per request (default 100)")
    parser.add_argument("--areas", type=int, default=2000, help="area lines (default 2000)")
    parser.add_argument("--nodes", type=int, default=40, help="nodes of each area line, the feed included (default 40)")
    parser.add_argument("--links", type=int, default=250, help="requesting nodes, each with a password (default 250)")
    parser.add_argument("--seed", type=int, default=1990)
    args = parser.parse_args()
    if args.nodes < 2 or args.nodes - 1 > args.links:
        parser.error("--nodes must be at least 2 and at most --links + 1")
    generate(args.out, args.commands, args.seed, args.areas, args.nodes, args.links)
    return 0


if __name__ == "__main__":
    sys.exit(main())
