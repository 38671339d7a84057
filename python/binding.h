// The extension _borvex's own header: the frame every part hands out, how
// the parts raise and warn, and the call that binds each class onto the
// module (module.cpp lists them). C++ exceptions here are only pybind11's
// way of raising Python's, and never pass the reader.
#pragma once

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <csignal>
#include <functional>
#include <stdexcept>
#include <string>

#include <borvex/dump.h>
#include "arrays.h"

namespace py = pybind11;

// One whole frame, its arrays owned by numpy.
struct Frame {
    long long position;  // place in the dump (in its run when followed), from 1
    long long number;    // the header's frame number
    long long run;       // the simulation run it belongs to, from 1
    long long count;     // cells
    py::array xyz;       // (count, 3) float32
    py::array radius;    // (count,) float32
    py::array rgb;       // (count, 3) int32
};

// The frame of arrays `a`, which it takes over: numpy frees each buffer
// with the last array viewing it.
Frame make_frame(FrameArrays* a, long long position, long long number, long long run);

// Raises OSError for errno `error` on `path`: FileNotFoundError and the like.
[[noreturn]] void raise_os_error(int error, const std::string& path);

// The refused frame a read's report tells of, as borvex.DumpError's arguments.
struct FrameRefusal {
    std::string text;    // the inspector's line
    long long line;
    long long column;
    long long position;  // the frame, from 1
};

// The refusal a read's report tells of, for the frame at `position`, with
// what is done about it when `consequence` is given.
FrameRefusal refusal_of(const FrameReport* r, long long position, const std::string& path, const char* consequence);

// Raises borvex.DumpError for the refusal.
[[noreturn]] void raise_refusal(const FrameRefusal& r, const std::string& path);

// Warns of a refused frame skipped, or of a restart, as the user's code's warning.
void warn(const std::string& text);

// Warns, as the other programs tell it, when the frame at `position` that
// `r` took has a negative count and so no cells.
void warn_negative_count(const FrameReport* r, long long position, const std::string& path);

// Runs `work` without the GIL on a thread of its own while this thread
// looks for Ctrl-C every INTERRUPT_LOOK_MS: on Ctrl-C it sets `*stop`, which
// the work's reading heeds, waits for the work to end and raises
// KeyboardInterrupt. A call from a thread other than the main one, where
// Python takes no signals, simply waits.
const int INTERRUPT_LOOK_MS = 20;
void run_interruptible(volatile std::sig_atomic_t* stop, const std::function<void()>& work);

// Whether `errors` asks to pass refused frames; ValueError for a mode there is not.
bool skip_mode(const std::string& errors);

// One reader used by one thread at a time: the GIL is let go while it reads.
struct Busy {
    bool* flag;
    explicit Busy(bool* f) : flag(f) {
        if (*flag)
            throw std::runtime_error("the dump is being read by another thread");
        *flag = true;
    }
    ~Busy() { *flag = false; }
};

// Binds Frame (frame.cpp), Dump and DumpIterator (dump.cpp), Follower (follower.cpp).
void init_frame(py::module_& m);
void init_dump(py::module_& m);
void init_follower(py::module_& m);
