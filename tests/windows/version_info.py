#!/usr/bin/python3
"""Prints a program's version resource, as wrestool --raw -x -t 16 gives it
on standard input, one NAME=VALUE a line: FileVersion and ProductVersion of
its fixed block as four numbers (fixed.FileVersion=0.4.0.0), FileType, then
each string of each string table (040904B0.ProductName=Borvex Display) and
the translations (Translation=0409,1200). Fails on a resource that does not
hold together."""
import struct
import sys

FIXED_SIGNATURE = 0xFEEF04BD


def align(offset):
    return (offset + 3) & ~3


def node(data, offset):
    """One block: (key, value bytes, text or not, children), and its end."""
    if offset + 6 > len(data):
        sys.exit("version_info: no block where one belongs")
    length, value_length, text = struct.unpack_from("<HHH", data, offset)
    end = offset + length
    if length < 6 or end > len(data):
        sys.exit("version_info: a block runs past the resource")
    p = offset + 6
    key_end = p
    while data[key_end:key_end + 2] != b"\0\0":
        key_end += 2
        if key_end >= end:
            sys.exit("version_info: a block's name has no end")
    key = data[p:key_end].decode("utf-16-le")
    p = align(key_end + 2)
    # A text value's length counts its characters, a binary one's its bytes.
    size = value_length * 2 if text else value_length
    value = data[p:p + size]
    p = align(p + size)
    children = []
    while p < end:
        child, p = node(data, p)
        children.append(child)
        p = align(p)
    return (key, value, text, children), end


def text_of(value):
    return value.decode("utf-16-le").split("\0", 1)[0]


def main():
    data = sys.stdin.buffer.read()
    (key, value, _, children), _ = node(data, 0)
    if key != "VS_VERSION_INFO" or len(value) != 52:
        sys.exit("version_info: no VS_VERSION_INFO with its fixed block")
    fixed = struct.unpack("<13I", value)
    if fixed[0] != FIXED_SIGNATURE:
        sys.exit("version_info: the fixed block has the wrong signature")

    def four(ms, ls):
        return "%d.%d.%d.%d" % (ms >> 16, ms & 0xFFFF, ls >> 16, ls & 0xFFFF)

    print("fixed.FileVersion=" + four(fixed[2], fixed[3]))
    print("fixed.ProductVersion=" + four(fixed[4], fixed[5]))
    print("fixed.FileType=%d" % fixed[9])
    for name, _, _, blocks in children:
        if name == "StringFileInfo":
            for table, _, _, strings in blocks:
                for string, string_value, _, _ in strings:
                    print("%s.%s=%s" % (table, string, text_of(string_value)))
        elif name == "VarFileInfo":
            for var, var_value, _, _ in blocks:
                pairs = struct.unpack("<%dH" % (len(var_value) // 2), var_value)
                print("%s=%s" % (var, " ".join("%04X,%d" % pairs[i:i + 2] for i in range(0, len(pairs), 2))))


if __name__ == "__main__":
    main()
