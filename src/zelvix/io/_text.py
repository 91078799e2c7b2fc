"""Text files as UTF-8 bytes in blocks of whole lines, whatever the encoding a tool saved them in.

Logs come as UTF-8 (with or without a byte-order mark), as Latin-1 or Windows-1252 (whose bytes
the readers pass through: only the header's names and units are decoded), and now and then as
UTF-16: spreadsheets save "Unicode text" so, with a byte-order mark, and some Windows tools
without one.  UTF-16 is decoded incrementally and handed on as UTF-8, so that every reader
parses one kind of bytes.  Lines end with LF or CR LF, or with CR alone in files of the old
Mac OS (read as LF).  A DOS end-of-file mark (Ctrl-Z, 0x1A) at the end is dropped.
"""

from __future__ import annotations

import codecs
from collections.abc import Iterator
from typing import Any, BinaryIO

# Bytes a file may end with that are no part of its last line: the DOS end-of-file mark, and
# the NUL bytes some tools pad a file with.
TRAILER = b"\x1a\x00"


def without_trailer(data: bytes) -> bytes:
    """The end of a file without its end-of-file mark and its last line end (the blanks of the
    last line stay: they may be empty fields)."""
    data = data.rstrip(b"\r\n")
    while data.endswith((b"\x1a", b"\x00")):
        data = data.rstrip(TRAILER).rstrip(b"\r\n")
    return data


def utf16_kind(head: bytes) -> str | None:
    """The UTF-16 codec of a file that starts with `head`, or None for any 8-bit encoding.

    With a byte-order mark the mark says; without one, text that is mostly ASCII has a zero
    byte in every other place (after each character in little-endian order, before it in
    big-endian).
    """
    if head.startswith((b"\xff\xfe", b"\xfe\xff")):
        return "utf-16"  # the codec reads the mark and drops it
    sample = head[: len(head) & ~1][:512]
    if len(sample) < 4:
        return None
    even, odd = sample[0::2], sample[1::2]
    if odd.count(0) >= 0.9 * len(odd) and even.count(0) == 0:
        return "utf-16-le"
    if even.count(0) >= 0.9 * len(even) and odd.count(0) == 0:
        return "utf-16-be"
    return None


class TextBytes:
    """A file read as UTF-8 bytes: `read` as on a binary file; `raw_read` counts the file's own
    bytes (for a progress estimate)."""

    def __init__(self, raw: BinaryIO) -> None:
        self._raw = raw
        self.raw_read = 0
        head = raw.read(4096)
        self.raw_read = len(head)
        codec = utf16_kind(head)
        self._decoder: Any = codecs.getincrementaldecoder(codec)("replace") if codec else None
        self._cr = False
        self._pending = self._convert(head, final=not head)
        self._cr = b"\r" in self._pending and b"\n" not in self._pending  # lines that end with CR alone
        if self._cr:
            self._pending = self._pending.replace(b"\r", b"\n")
        if self._pending.startswith(b"\xef\xbb\xbf"):
            self._pending = self._pending[3:]  # a UTF-8 byte-order mark (or a UTF-16 one, now in UTF-8)

    def _convert(self, data: bytes, final: bool) -> bytes:
        if self._decoder is not None:
            text: str = self._decoder.decode(data, final)
            data = text.encode("utf-8")
        return data.replace(b"\r", b"\n") if self._cr else data

    def read(self, size: int) -> bytes:
        """At least one byte, and about `size`, unless the file has no more."""
        while True:
            if self._pending:
                data, self._pending = self._pending, b""
                return data
            block = self._raw.read(size)
            self.raw_read += len(block)
            converted = self._convert(block, final=not block)
            if converted or not block:
                return converted


def line_blocks(stream: TextBytes | BinaryIO, size: int) -> Iterator[bytes]:
    """Blocks of whole lines of about `size` bytes, each ending with a newline; the last line
    of the file gets one if it has none, and an end-of-file mark after it goes.

    Each block is handed on once the next one is read, so that the last can lose the mark.
    """
    held = b""  # whole lines read, not yet handed on
    pieces: list[bytes] = []  # the start of a line, waiting for its end (a long line in pieces)
    while True:
        block = stream.read(size)
        if not block:
            rest = without_trailer(held + b"".join(pieces))
            if rest:
                yield rest + b"\n"
            return
        cut = block.rfind(b"\n") + 1
        if not cut:
            pieces.append(block)
            continue
        if held:
            yield held
        held = b"".join([*pieces, block[:cut]])
        pieces = [block[cut:]] if cut < len(block) else []
