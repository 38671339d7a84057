"""Borvex Display's state dumps as numpy frames, read by the project's own reader."""

import os
from typing import Iterator, List, Literal, Optional, Union, overload

import numpy
import numpy.typing
import pandas

_Path = Union[str, "os.PathLike[str]"]
_Errors = Literal["raise", "skip"]

__all__ = ["open", "follow", "Dump", "Frame", "DumpError"]


class DumpError(ValueError):
    """A record of the dump the reader refuses: "FILE:LINE:COL: frame N (number M): message"."""

    path: Optional[str]
    line: Optional[int]
    column: Optional[int]
    frame: Optional[int]

    def __init__(self, message: str, path: Optional[str] = ..., line: Optional[int] = ...,
                 column: Optional[int] = ..., frame: Optional[int] = ...) -> None: ...


class Frame:
    """One whole frame of a dump: its place, its header's number and its cells as numpy arrays."""

    @property
    def position(self) -> int:
        """Place of the frame in the dump, from 1 (in its run when followed)."""
    @property
    def number(self) -> int:
        """The frame number its header gives."""
    @property
    def run(self) -> int:
        """The simulation run the frame belongs to: 1, then 2 after the first restart."""
    @property
    def xyz(self) -> numpy.typing.NDArray[numpy.float32]:
        """Cell centres, an (N, 3) float32 array."""
    @property
    def radius(self) -> numpy.typing.NDArray[numpy.float32]:
        """Cell radii, an (N,) float32 array."""
    @property
    def rgb(self) -> numpy.typing.NDArray[numpy.int32]:
        """Cell colours, an (N, 3) int32 array of the dump's raw integers."""
    def __len__(self) -> int:
        """The frame's cells."""
    def to_pandas(self) -> pandas.DataFrame:
        """The frame's cells as a DataFrame: columns x, y, z, radius, red, green, blue."""


class DumpIterator(Iterator[Frame]):
    """A pass over a dump's whole frames, in order."""

    def __iter__(self) -> "DumpIterator": ...
    def __next__(self) -> Frame: ...


class Dump:
    """A dump opened for reading: a sequence of its whole frames."""

    def __init__(self, path: str, errors: _Errors = ...) -> None: ...
    @property
    def path(self) -> str:
        """The dump's path, as given."""
    @property
    def closed(self) -> bool:
        """Whether the dump is closed."""
    def __len__(self) -> int:
        """Whole frames in the dump so far; an unfinished last frame is not counted."""
    @overload
    def __getitem__(self, index: int) -> Frame: ...
    @overload
    def __getitem__(self, index: slice) -> List[Frame]: ...
    def __iter__(self) -> DumpIterator:
        """Every whole frame, in order."""
    def to_pandas(self) -> pandas.DataFrame:
        """Every whole frame's cells in one DataFrame: columns position, number, x, y, z, radius, red, green, blue."""
    def close(self) -> None:
        """Closes the dump, keeping its frame index in the cache."""
    def __enter__(self) -> "Dump": ...
    def __exit__(self, *args: object) -> bool: ...


class Follower:
    """A dump followed as the simulation writes it; borvex.follow's engine."""

    def __init__(self, path: str, errors: _Errors = ..., newest: bool = ...) -> None: ...
    def step(self, poll: float) -> Union[Frame, str]:
        """The next whole frame, or the line telling a restart."""
    def close(self) -> None:
        """Stops following and closes the dump."""


def open(path: _Path, errors: _Errors = ...) -> Dump:
    """Opens the dump at `path` (plain text, .gz or .zst) as a sequence of its whole frames."""


def follow(path: _Path, poll: float = ..., errors: _Errors = ..., newest: bool = ...) -> Iterator[Frame]:
    """Yields the frames of the dump as the simulation writes them, through restarts."""
