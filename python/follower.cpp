// A dump followed as the simulation writes it: its frames one by one,
// through restarts, waiting at the data's end. borvex.follow's engine.
#include "binding.h"

#include <cerrno>
#include <climits>
#include <csignal>

#include <borvex/diagnostics.h>
#include <borvex/timer.h>
#include <borvex/walk.h>

namespace {

const int WAIT_SLICE_MS = 50;      // longest sleep between two looks for Ctrl-C while following

// What a stretch of the walk, run without the GIL, came to.
struct Heard {
    bool frame;             // a frame was taken: its arrays and report below
    FrameArrays arrays;
    FrameReport report;
    bool memory;            // false when memory ran out for the arrays
    bool refusal_heard;     // a frame was refused: the refusal below
    FrameRefusal refusal;
    int read_error;         // errno of a read error, or 0
    bool signalled;         // Ctrl-C, or another signal's exception, is set for Python
    std::string line;       // the line that tells a follow event, or empty
};

// A followed dump: frames as they are written, through restarts. The frame
// walk reads and follows it; the walk stops at each thing Python must hear.
struct Follower {
    std::string path;
    bool skip = false;
    Walk walk;
    bool open = false;
    bool busy = false;
    double poll = 0;               // seconds between two looks, for the step under way
    volatile std::sig_atomic_t stop = 0;  // set by a call: the walk ends after the frame in hand
    Heard heard;                   // what the last stretch of the walk came to

    Follower(const std::string& p, const std::string& errors, bool newest) : path(p) {
        skip = skip_mode(errors);
        arrays_init(&heard.arrays);
        walk_init(&walk, "borvex", path.c_str());
        walk.follow = true;
        // Python hears of every problem and every line, as exceptions, warnings and strings.
        walk.own_problems = true;
        walk.wait_next_run = true;
        walk.follow_pause_ms = 0;
        walk.interrupted = &stop;
        WalkCalls* c = &walk.calls;
        c->data = this;
        c->taken = on_taken;
        c->refused = on_refused;
        c->unreadable = on_unreadable;
        c->followed = on_followed;
        c->waiting = on_waiting;
        c->line = [](void*, const char*) {};
        // A dump not there yet is waited for.
        walk_open(&walk);
        open = true;
        if (newest && walk.opened)
            start_at_newest();
    }

    // Moves the walk to the start of the newest whole frame, found through
    // the frame index as a dump opened for reading finds its last frame; a
    // dump that is not a file, or holds no whole frame yet, is read from its start.
    void start_at_newest() {
        FileStatus st;
        dump_status(walk.reader, &st);
        if (!st.regular)
            return;
        Walk finder;
        walk_init(&finder, "borvex", path.c_str());
        finder.never_blocks = true;
        finder.always_index = true;
        finder.calls.line = [](void*, const char*) {};
        FrameReport report;
        long long newest = 0;
        TextPlace start = {};
        {
            py::gil_scoped_release free_gil;
            if (walk_open(&finder)) {
                walk_reach(&finder, LLONG_MAX, &report);
                newest = finder.index.count;
                if (newest > 0)
                    start = finder.index.entries[newest - 1].start;
            }
            walk_close(&finder);
            if (newest > 0 && dump_seek(walk.reader, &start))
                walk.position = newest - 1;
        }
    }

    ~Follower() { close(); }

    void close() {
        if (!open)
            return;
        arrays_free(&heard.arrays);
        walk_close(&walk);
        open = false;
    }

    // Nothing heard yet: the next stretch of the walk begins.
    void forget() {
        arrays_free(&heard.arrays);
        heard.frame = heard.memory = heard.refusal_heard = heard.signalled = false;
        heard.read_error = 0;
        heard.line.clear();
        stop = 0;
    }

    static bool on_taken(void* data, const WalkFrame* f) {
        Follower* o = (Follower*)data;
        o->heard.frame = true;
        o->heard.report = *f->report;
        o->heard.memory = take_arrays(&o->walk.columns, &o->heard.arrays);
        return false;
    }

    static void on_refused(void* data, long long position, const FrameReport* report, WalkRefusal what) {
        Follower* o = (Follower*)data;
        if (what == WALK_SKIPPED)
            return;
        o->heard.refusal_heard = true;
        o->heard.refusal = refusal_of(report, position, o->path, o->skip ? "frame skipped" : nullptr);
        o->stop = 1;
    }

    static void on_unreadable(void* data, const FrameReport* report) {
        Follower* o = (Follower*)data;
        // Anything else that stops reading is waited out until the dump's next run.
        if (report->outcome != FRAME_READ_ERROR)
            return;
        o->heard.read_error = report->error_number ? report->error_number : EIO;
        o->stop = 1;
    }

    static bool on_followed(void* data, FollowEvent event, bool) {
        Follower* o = (Follower*)data;
        char line[DUMP_PATH_MAX + 128];
        describe_follow_event(line, sizeof line, o->path.c_str(), event);
        o->heard.line = line;
        return false;
    }

    // Sleeps `poll` seconds, looking for Ctrl-C now and then; the walk runs
    // without the GIL, taken here only to look.
    static void on_waiting(void* data, const FrameReport*) {
        Follower* o = (Follower*)data;
        if (o->stop)
            return;
        long long left = (long long)(o->poll * 1000);
        do {
            int ms = left < WAIT_SLICE_MS ? (int)left : WAIT_SLICE_MS;
            if (ms > 0)
                pause_ms(ms);
            bool signalled;
            {
                py::gil_scoped_acquire gil;
                signalled = PyErr_CheckSignals() != 0;
            }
            if (signalled) {
                o->heard.signalled = true;
                o->stop = 1;
                return;
            }
            left -= ms;
        } while (left > 0);
    }

    // The next whole frame, or the line that tells a change of the dump (a string).
    py::object step(double poll_seconds) {
        if (!open)
            throw py::value_error("I/O operation on a closed follower");
        Busy hold(&busy);
        poll = poll_seconds;
        while (true) {
            forget();
            {
                py::gil_scoped_release free_gil;
                walk_frames(&walk);
            }
            if (heard.signalled)
                throw py::error_already_set();
            if (heard.frame) {
                if (!heard.memory)
                    throw std::bad_alloc();
                warn_negative_count(&heard.report, walk.position, path);
                Frame f = make_frame(&heard.arrays, walk.position, heard.report.frame_number, walk.run);
                return py::cast(std::move(f));
            }
            if (heard.refusal_heard) {
                if (!skip)
                    raise_refusal(heard.refusal, path);
                warn(heard.refusal.text);
                // A refused header leaves the walk waiting for the next run, which it may have met.
                if (!heard.line.empty())
                    return py::str(heard.line);
                continue;
            }
            if (heard.read_error)
                raise_os_error(heard.read_error, path);
            if (!heard.line.empty())
                return py::str(heard.line);
        }
    }
};

}  // namespace

void init_follower(py::module_& m) {
    py::class_<Follower>(m, "Follower", "A dump followed as the simulation writes it; borvex.follow's engine.")
        .def(py::init<const std::string&, const std::string&, bool>(), py::arg("path"), py::arg("errors") = "raise",
             py::arg("newest") = false,
             "Follows the dump at `path`, which need not exist yet; from its newest whole frame when `newest`.")
        .def("step", &Follower::step, py::arg("poll"),
             "The next whole frame, waiting `poll` seconds between looks; or, as a string, the line telling a restart.")
        .def("close", &Follower::close, "Stops following and closes the dump.");
}
