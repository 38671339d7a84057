// How the extension's parts tell Python of a problem: OSError for the
// system's, borvex.DumpError for a refused frame, a warning for one skipped.
#include "binding.h"

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <borvex/diagnostics.h>

void raise_os_error(int error, const std::string& path) {
    // PyErr_SetFromErrnoWithFilenameObject reads errno, so the code goes there first; a 0 would
    // describe no failure and becomes EIO.
    errno = error ? error : EIO;
    py::str name(path);
    PyErr_SetFromErrnoWithFilenameObject(PyExc_OSError, name.ptr());
    throw py::error_already_set();
}

FrameRefusal refusal_of(const FrameReport* r, long long position, const std::string& path, const char* consequence) {
    Problem p;
    // Returned as it stands, with empty text and place 0:0, when report_problem gives false;
    // `position` is kept either way.
    FrameRefusal out{"", 0, 0, position};
    if (!report_problem(r, position, TOKEN_FULL, &p))
        return out;
    if (consequence)
        add_consequence(&p, consequence);
    char line[PROBLEM_TEXT + DUMP_PATH_MAX + 64];
    format_problem(line, sizeof line, path.c_str(), &p);
    out.text = line;
    out.line = p.place.line;
    out.column = p.place.column;
    return out;
}

void raise_refusal(const FrameRefusal& r, const std::string& path) {
    py::object cls = py::module_::import("borvex").attr("DumpError");
    py::object e = cls(r.text, path, r.line, r.column, r.position);
    PyErr_SetObject(cls.ptr(), e.ptr());
    throw py::error_already_set();
}

void warn(const std::string& text) {
    // A filter that turns warnings into errors makes this return -1 with the exception already
    // set.
    if (PyErr_WarnEx(PyExc_UserWarning, text.c_str(), 2) < 0)
        throw py::error_already_set();
}

void warn_negative_count(const FrameReport* r, long long position, const std::string& path) {
    if (r->outcome == FRAME_TAKEN && r->declared_count < 0)
        warn(refusal_of(r, position, path, "read as a frame of no cells").text);
}

bool skip_mode(const std::string& errors) {
    if (errors == "raise")
        return false;
    if (errors == "skip")
        return true;
    throw py::value_error("errors must be \"raise\" or \"skip\", not \"" + errors + "\"");
}

// Runs `work` on a thread of its own while the calling thread, its GIL released, wakes every
// INTERRUPT_LOOK_MS to look for signals. Enter with the GIL held. A signal's exception only sets
// `*stop`, which `work` must look at to end early; the exception is thrown once `work` has
// returned.
void run_interruptible(volatile std::sig_atomic_t* stop, const std::function<void()>& work) {
    *stop = 0;
    bool signalled = false;
    {
        py::gil_scoped_release free_gil;
        std::mutex m;
        std::condition_variable ended;
        bool done = false;
        std::thread worker([&] {
            work();
            std::lock_guard<std::mutex> hold(m);
            done = true;
            ended.notify_one();
        });
        std::unique_lock<std::mutex> hold(m);
        while (!ended.wait_for(hold, std::chrono::milliseconds(INTERRUPT_LOOK_MS), [&] { return done; })) {
            // The exception is already pending, so signals are not looked at again; only the end
            // of `work` is awaited.
            if (signalled)
                continue;
            // Dropped so that the worker can set `done` while this thread waits for the GIL or
            // runs a signal handler.
            hold.unlock();
            {
                py::gil_scoped_acquire gil;
                signalled = PyErr_CheckSignals() != 0;
            }
            if (signalled)
                *stop = 1;
            hold.lock();
        }
        hold.unlock();
        worker.join();
    }
    *stop = 0;
    if (signalled)
        throw py::error_already_set();
}
