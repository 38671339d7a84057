"""Borvex Display's state dumps as numpy frames, read by the project's own reader.

    import borvex
    d = borvex.open("statedump.txt")
    print(len(d), d[-1].xyz.shape)
    for f in borvex.follow("statedump.txt", poll=0.1):
        print(f.run, f.position, len(f))
"""

import os as _os
import warnings as _warnings

from ._borvex import Dump, DumpIterator, Follower, Frame

__all__ = ["open", "follow", "Dump", "Frame", "DumpError"]


class DumpError(ValueError):
    """A record of the dump the reader refuses.

    Its text is the line the programs print:
    "FILE:LINE:COL: frame N (number M): message".
    """

    def __init__(self, message, path=None, line=None, column=None, frame=None):
        """Keeps the refused token's place: the dump's path, its line and column, and the frame's position."""
        super().__init__(message)
        self.path = path
        self.line = line
        self.column = column
        self.frame = frame


def open(path, errors="raise"):
    """Opens the dump at `path` (plain text, .gz or .zst) as a sequence of its whole frames.

    A missing file raises FileNotFoundError (another failure, OSError).
    With errors="skip" a refused frame is passed over with a warning
    instead of raising DumpError. Frames are reached through the frame
    index, kept in the user's cache as the other programs keep it.
    """
    return Dump(_os.fspath(path), errors)


def follow(path, poll=0.1, errors="raise", newest=False):
    """Yields the frames of the dump at `path` as the simulation writes them, through restarts.

    Never yields a frame still being written. With newest=True it starts
    at the newest whole frame of the dump as it is found, not the first. Each restart (the dump
    replaced, truncated or rewritten) is told with a warning, and the
    frames after it have run one higher. Between looks at the dump it
    waits `poll` seconds without holding the GIL. It ends when the
    generator is closed; Ctrl-C stops it.
    """
    follower = Follower(_os.fspath(path), errors, newest)
    try:
        while True:
            item = follower.step(poll)
            if isinstance(item, str):
                _warnings.warn(item, stacklevel=2)
                continue
            yield item
    finally:
        follower.close()


def _to_pandas(self):
    """The frame's cells as a pandas DataFrame: columns x, y, z, radius, red, green, blue."""
    import pandas

    return pandas.DataFrame({
        "x": self.xyz[:, 0], "y": self.xyz[:, 1], "z": self.xyz[:, 2],
        "radius": self.radius,
        "red": self.rgb[:, 0], "green": self.rgb[:, 1], "blue": self.rgb[:, 2],
    })


Frame.to_pandas = _to_pandas
del _to_pandas


def _dump_to_pandas(self):
    """Every whole frame's cells in one DataFrame: columns position, number, x, y, z, radius, red, green, blue.

    A cell's row names its frame by the frame's position (from 1) and its
    header's number, so that `df.groupby("position")` gives the frames back.
    """
    import numpy
    import pandas

    frames = list(self)
    counts = [len(f) for f in frames]

    def joined(column, empty):
        return numpy.concatenate([column(f) for f in frames]) if frames else empty

    xyz = joined(lambda f: f.xyz, numpy.empty((0, 3), numpy.float32))
    rgb = joined(lambda f: f.rgb, numpy.empty((0, 3), numpy.int32))
    return pandas.DataFrame({
        "position": numpy.repeat(numpy.array([f.position for f in frames], numpy.int64), counts),
        "number": numpy.repeat(numpy.array([f.number for f in frames], numpy.int64), counts),
        "x": xyz[:, 0], "y": xyz[:, 1], "z": xyz[:, 2],
        "radius": joined(lambda f: f.radius, numpy.empty(0, numpy.float32)),
        "red": rgb[:, 0], "green": rgb[:, 1], "blue": rgb[:, 2],
    })


Dump.to_pandas = _dump_to_pandas
del _dump_to_pandas
