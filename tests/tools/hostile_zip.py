#!/usr/bin/env python3
"""Writes zip archives that an unpacker must refuse, for the ditto stand-in's tests.

usage: hostile_zip.py KIND OUTPUT.zip [ABSOLUTE_PATH]
"""
import struct
import sys
import zipfile


def add_file(archive, name, data=b"payload\n", mode=0o644):
    info = zipfile.ZipInfo(name)
    info.create_system = 3
    info.external_attr = (0o100000 | mode) << 16
    info.compress_type = zipfile.ZIP_DEFLATED
    archive.writestr(info, data)


def add_link(archive, name, target):
    info = zipfile.ZipInfo(name)
    info.create_system = 3
    info.external_attr = (0o120777) << 16
    archive.writestr(info, target)


def add_dir(archive, name):
    info = zipfile.ZipInfo(name.rstrip("/") + "/")
    info.create_system = 3
    info.external_attr = (0o040755 << 16) | 0x10
    archive.writestr(info, b"")


def add_special(archive, name, file_type):
    info = zipfile.ZipInfo(name)
    info.create_system = 3
    info.external_attr = (file_type | 0o644) << 16
    archive.writestr(info, b"")


def declare_size(path, name, size):
    """Rewrites the declared unpacked size of one entry, in its local and central headers."""
    data = bytearray(open(path, "rb").read())
    end = data.rfind(b"PK\x05\x06")
    count, _, directory = struct.unpack_from("<HII", data, end + 10)
    at = directory
    for _ in range(count):
        name_len, extra_len, comment_len = struct.unpack_from("<HHH", data, at + 28)
        local = struct.unpack_from("<I", data, at + 42)[0]
        if data[at + 46 : at + 46 + name_len].decode() == name:
            struct.pack_into("<I", data, at + 24, size)
            struct.pack_into("<I", data, local + 22, size)
        at += 46 + name_len + extra_len + comment_len
    open(path, "wb").write(bytes(data))


def main():
    kind, output = sys.argv[1], sys.argv[2]
    extra = sys.argv[3] if len(sys.argv) > 3 else None
    with zipfile.ZipFile(output, "w") as archive:
        # A harmless entry first, so a refusal that comes too late would leave something behind.
        add_file(archive, "Good.vst3/Contents/Info.plist")
        if kind == "dotdot":
            add_file(archive, "Good.vst3/../../evil.txt")
        elif kind == "absolute":
            add_file(archive, extra)
        elif kind == "link-absolute":
            add_link(archive, "Good.vst3/Contents/etc", "/etc")
        elif kind == "link-out":
            add_link(archive, "Good.vst3/Contents/up", "../../../outside")
        elif kind == "link-chain-out":
            # Each target looks harmless on its own; followed, the second leaves the tree.
            add_link(archive, "p/q/d", "../../e")
            add_link(archive, "p/q/x", "d/../../..")
        elif kind == "through-link":
            add_dir(archive, "Good.vst3/Contents/Real")
            add_link(archive, "Good.vst3/Contents/Alias", "Real")
            add_file(archive, "Good.vst3/Contents/Alias/evil.txt")
        elif kind == "through-link-out":
            add_link(archive, "escape", "../outside")
            add_file(archive, "escape/evil.txt")
        elif kind == "inside-file":
            add_file(archive, "Good.vst3/Contents/MacOS")
            add_file(archive, "Good.vst3/Contents/MacOS/evil")
        elif kind == "duplicate":
            add_file(archive, "Good.vst3/Contents/Info.plist", b"second\n")
        elif kind == "device":
            add_special(archive, "Good.vst3/Contents/null", 0o020000)
        elif kind == "bomb":
            # Honest headers, but far more than any real package unpacks to for its size.
            for i in range(3):
                add_file(archive, "zeros%d.bin" % i, bytes(100 << 20))
        elif kind in ("declared-small", "declared-huge", "damaged"):
            add_file(archive, "Good.vst3/Contents/big.bin", bytes(4 << 20))
        else:
            raise SystemExit("unknown kind " + kind)
    if kind == "declared-small":
        declare_size(output, "Good.vst3/Contents/big.bin", 1000)
    elif kind == "declared-huge":
        declare_size(output, "Good.vst3/Contents/big.bin", 0xFFFF0000)
    elif kind == "damaged":
        # Flip one byte inside the compressed data of the last entry: its CRC no longer matches.
        data = bytearray(open(output, "rb").read())
        at = data.rfind(b"Good.vst3/Contents/big.bin", 0, data.rfind(b"PK\x01\x02")) + 40
        data[at] ^= 0xFF
        open(output, "wb").write(bytes(data))


if __name__ == "__main__":
    main()
