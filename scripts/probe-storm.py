#!/usr/bin/env python3
"""Plays busy Lanternfigs running beside the tests.

For a bounded time it looks for new loopback TCP listeners of one build's
programs (and their children) every few milliseconds and connects to each,
again and again, the way a prober does: an HTTP GET, a TLS hello, a bare
connect and close, and a connect that stays silent for a moment. Run it while
tests run, to see whether a test is upset by connections that are not its own:

    scripts/probe-storm.py --seconds 300 build &
    ctest --test-dir build -R 'FramedConnection|LocalTransport' --repeat until-fail:20 -j3

Only listeners on 127.0.0.0/8 and ::1 are probed, and only those of the
build's programs: other people's programs on the machine are left alone.
"""
import argparse
import os
import socket
import threading
import time

HTTP_GET = b"GET / HTTP/1.1\r\nHost: localhost\r\nAccept: */*\r\nConnection: close\r\n\r\n"
# The first bytes of a TLS 1.2 ClientHello: a record header and a handshake header.
TLS_HELLO = bytes.fromhex("160301006e0100006a0303") + os.urandom(32) + bytes.fromhex("000002c02f0100003f")

LISTEN = "0A"


def loopback_listeners():
    """(host, port, inode) of every listener on 127.0.0.0/8 or ::1, from the kernel's tables."""
    found = []
    for path, family in (("/proc/net/tcp", socket.AF_INET), ("/proc/net/tcp6", socket.AF_INET6)):
        try:
            lines = open(path).read().splitlines()[1:]
        except OSError:
            continue
        for line in lines:
            fields = line.split()
            if len(fields) < 10 or fields[3] != LISTEN:
                continue
            address, port = fields[1].split(":")
            raw = bytes.fromhex(address)
            # The kernel prints each 32-bit word in host (little-endian) order.
            raw = b"".join(raw[i:i + 4][::-1] for i in range(0, len(raw), 4))
            host = socket.inet_ntop(family, raw)
            if host.startswith("127.") or host == "::1":
                found.append((host, int(port, 16), int(fields[9])))
    return found


def build_programs(build):
    """Pids of the build's programs: a quick look, one link per process."""
    programs = set()
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                if os.readlink(f"/proc/{entry}/exe").startswith(build):
                    programs.add(int(entry))
            except OSError:
                pass
    return programs


def children_of(programs):
    """Pids whose parent is one of `programs`: a slower look, every process's stat."""
    children = set()
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            parent = int(open(f"/proc/{entry}/stat").read().rsplit(")", 1)[1].split()[1])
        except (OSError, IndexError, ValueError):
            continue
        if parent in programs:
            children.add(int(entry))
    return children


def socket_inodes(pids):
    inodes = set()
    for pid in pids:
        try:
            for fd in os.listdir(f"/proc/{pid}/fd"):
                try:
                    target = os.readlink(f"/proc/{pid}/fd/{fd}")
                except OSError:
                    continue
                if target.startswith("socket:["):
                    inodes.add(int(target[8:-1]))
        except OSError:
            pass
    return inodes


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("build", nargs="?", default="build")
    parser.add_argument("--seconds", type=float, default=60)
    parser.add_argument("--rounds-per-listener", type=int, default=50,
                        help="probes of each listener at most (each probe is four connections)")
    args = parser.parse_args()
    build = os.path.realpath(args.build) + "/"
    deadline = time.monotonic() + args.seconds
    ours = {}  # listening inode -> whether a build program (or a child of one) holds it
    probed = {}  # inode -> probes so far
    busy = threading.BoundedSemaphore(256)
    count = [0]

    def connect(host, port, send=None, hold=0.0):
        family = socket.AF_INET6 if ":" in host else socket.AF_INET
        try:
            with socket.socket(family, socket.SOCK_STREAM) as s:
                s.settimeout(1.0)
                s.connect((host, port))
                if send:
                    s.sendall(send)
                    s.recv(4096)
                elif hold:
                    time.sleep(hold)
        except OSError:
            pass
        finally:
            busy.release()

    def probe(host, port):
        for send, hold in ((HTTP_GET, 0), (TLS_HELLO, 0), (None, 0), (None, 0.3)):
            busy.acquire()
            count[0] += 1
            threading.Thread(target=connect, args=(host, port, send, hold), daemon=True).start()

    while time.monotonic() < deadline:
        listeners = loopback_listeners()
        new = {inode for _, _, inode in listeners if inode not in ours}
        if new:
            # A test's listener lives for milliseconds: the build's programs
            # are looked at first, their children only for what is left.
            programs = build_programs(build)
            held = socket_inodes(programs)
            if not new <= held:
                held |= socket_inodes(children_of(programs))
            for inode in new:
                ours[inode] = inode in held
        for host, port, inode in listeners:
            if not ours[inode] or probed.get(inode, 0) >= args.rounds_per_listener:
                continue
            probed[inode] = probed.get(inode, 0) + 1
            probe(host, port)
        time.sleep(0.002)
    print(f"probe-storm: {count[0]} connections to {len(probed)} listeners in {args.seconds:g} s")


if __name__ == "__main__":
    main()
