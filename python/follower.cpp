// A dump followed as the simulation writes it: its frames one by one,
// through restarts, waiting at the data's end. borvex.follow's engine.
#include "binding.h"

#include "diagnostics.h"

namespace {

const int WAIT_SLICE_MS = 50;      // longest sleep between two looks for Ctrl-C while following

// A followed dump: frames as they are written, through restarts.
struct Follower {
    std::string path;
    bool skip = false;
    DumpReader* reader = nullptr;
    CellColumns columns;
    long long run = 1;
    long long position = 0;  // frames of this run read so far
    bool opened = false;     // the dump has been there
    bool stuck = false;      // a refused header: nothing to read until the dump restarts
    bool busy = false;

    Follower(const std::string& p, const std::string& errors) : path(p) {
        skip = skip_mode(errors);
        columns_init(&columns);
        reader = dump_new();
        if (!reader)
            throw std::bad_alloc();
        dump_allow_compressed(reader, true);
        char why[256];
        // A dump not there yet is waited for.
        opened = dump_open(reader, path.c_str(), false, why, sizeof why);
    }

    ~Follower() { close(); }

    void close() {
        if (!reader)
            return;
        columns_free(&columns);
        dump_free(reader);
        reader = nullptr;
    }

    // Sleeps `seconds` without the GIL, looking for Ctrl-C now and then.
    void wait(double seconds) {
        long long left = (long long)(seconds * 1000);
        do {
            int ms = left < WAIT_SLICE_MS ? (int)left : WAIT_SLICE_MS;
            {
                py::gil_scoped_release free_gil;
                if (ms > 0)
                    pause_ms(ms);
            }
            if (PyErr_CheckSignals() != 0)
                throw py::error_already_set();
            left -= ms;
        } while (left > 0);
    }

    // The next whole frame, or the line that tells a change of the dump (a string).
    py::object step(double poll) {
        if (!reader)
            throw py::value_error("I/O operation on a closed follower");
        Busy hold(&busy);
        while (true) {
            FrameReport report;
            FrameArrays arrays;
            arrays_init(&arrays);
            bool memory = true;
            if (!stuck) {
                py::gil_scoped_release free_gil;
                dump_read_columns(reader, &columns, &report, NO_BUDGET);
                if (report.outcome == FRAME_TAKEN)
                    memory = take_arrays(&columns, &arrays);
            } else {
                report.outcome = FRAME_AT_END;
            }
            FrameOutcome o = report.outcome;
            if (o == FRAME_TAKEN) {
                if (!memory)
                    throw std::bad_alloc();
                position++;
                Frame f = make_frame(&arrays, position, report.frame_number, run);
                return py::cast(std::move(f));
            }
            if (o == FRAME_BAD_TOKEN) {
                position++;
                Refusal r = refusal_of(&report, position, path, skip ? "frame skipped" : nullptr);
                if (!skip)
                    raise_refusal(r, path);
                warn(r.text);
                stuck = !dump_skip_frame(reader);
                continue;
            }
            if (o == FRAME_SKIPPED)
                continue;
            if (o == FRAME_READ_ERROR)
                raise_os_error(report.error_number, path);
            // The data's end, or a frame still being written: wait, then look again.
            wait(poll);
            FollowEvent event;
            {
                py::gil_scoped_release free_gil;
                event = dump_follow(reader);
            }
            if (event == FOLLOW_SAME)
                continue;
            char line[DUMP_PATH_MAX + 128];
            describe_follow_event(line, sizeof line, path.c_str(), event);
            // A dump that appears for the first time starts run 1; any other is a new run.
            if (event != FOLLOW_GONE) {
                if (event != FOLLOW_APPEARED || opened)
                    run++;
                position = 0;
                stuck = false;
                opened = true;
            }
            return py::str(line);
        }
    }
};

}  // namespace

void init_follower(py::module_& m) {
    py::class_<Follower>(m, "Follower", "A dump followed as the simulation writes it; borvex.follow's engine.")
        .def(py::init<const std::string&, const std::string&>(), py::arg("path"), py::arg("errors") = "raise",
             "Follows the dump at `path`, which need not exist yet.")
        .def("step", &Follower::step, py::arg("poll"),
             "The next whole frame, waiting `poll` seconds between looks; or, as a string, the line telling a restart.")
        .def("close", &Follower::close, "Stops following and closes the dump.");
}
