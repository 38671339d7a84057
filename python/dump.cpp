// A dump opened for reading, as a sequence of its whole frames: a frame by
// its index, a slice, and a pass over them in order, reached by the frame
// walk through the frame index and, on a plain file, read by several walks at once.
#include "binding.h"

#include <algorithm>
#include <climits>
#include <thread>
#include <vector>

#include <borvex/walk.h>

namespace {

const long long PARALLEL_FRAMES = 16;  // frames of a slice worth reading with several readers at once
const long long MAX_THREADS = 8;   // readers a slice is read with at most
const long long FIRST_BATCH = 64;  // frames an iteration reads ahead at first
const long long MAX_BATCH = 4096;  // frames an iteration reads ahead at most at a time
const long long BATCH_BYTES = 32LL << 20;  // bytes of text an iteration reads ahead about at a time

// Frames read ahead, handed out from `next` on; the arrays of those not
// handed out are freed with them, whatever is raised meanwhile.
struct Slots {
    std::vector<FrameSlot> list;
    size_t next = 0;
    Slots() = default;
    explicit Slots(size_t n) : list(n) {
        for (FrameSlot& s : list)
            arrays_init(&s.arrays);
    }
    Slots(Slots&& o) noexcept : list(std::move(o.list)), next(o.next) { o.list.clear(); }
    Slots& operator=(Slots&& o) noexcept {
        if (this != &o) {
            clear();
            list = std::move(o.list);
            next = o.next;
            o.list.clear();
        }
        return *this;
    }
    Slots(const Slots&) = delete;
    ~Slots() { clear(); }
    void clear() {
        for (size_t i = next; i < list.size(); i++)
            arrays_free(&list[i].arrays);
        list.clear();
        next = 0;
    }
};

// What reading the frame at a position came to.
enum ReadResult { READ_FRAME, READ_REFUSED, READ_NONE };

// An open dump: the walk that reads it, its frame index and the columns
// frames are read into.
struct Dump {
    std::string path;
    bool skip = false;
    Walk walk;
    bool open = false;
    long long at = 0;           // the position of the frame the reader is at the start of; 0 when not known
    long long frames_read = 0;  // frames parsed into columns, for tests
    bool busy = false;
    volatile std::sig_atomic_t interrupt = 0;  // set on Ctrl-C: the reading under way ends

    Dump(const std::string& p, const std::string& errors) : path(p) {
        skip = skip_mode(errors);
        walk_init(&walk, "borvex", path.c_str());
        // Frames are read in any order, through the index; a pipe is never
        // waited on, and a dump that cannot be opened is raised, not told.
        walk.never_blocks = true;
        walk.always_index = true;
        walk.calls.line = [](void*, const char*) {};
        walk.interrupted = &interrupt;
        if (!walk_open(&walk)) {
            int error = walk.open_error;
            walk_close(&walk);
            raise_os_error(error, path);
        }
        open = true;
        at = dump_position(walk.reader) == 0 ? 1 : 0;
    }

    ~Dump() { close(); }

    void close() {
        if (!open)
            return;
        walk_close(&walk);
        open = false;
    }

    void check_open() const {
        if (!open)
            throw py::value_error("I/O operation on a closed dump");
    }

    // Moves the reader to the frame at `position`; false with the read that
    // stopped it in `stop` when there is no whole frame there.
    bool reach(long long position, FrameReport* stop) {
        if (at == position && position >= 1)
            return true;
        long long passed = walk.index.passed;
        bool ok = false;
        at = 0;
        // A frame the index holds in a plain file is a seek away; passing
        // frames to find one, or reading a compressed dump again, may take
        // long, and Ctrl-C ends it.
        if (position <= walk.index.count && reads_anywhere()) {
            py::gil_scoped_release free_gil;
            ok = walk_reach(&walk, position, stop);
        } else {
            run_interruptible(&interrupt, [&] { ok = walk_reach(&walk, position, stop); });
        }
        at = ok ? position : 0;
        if (walk.index.passed != passed)
            walk_save_index(&walk);
        if (!ok && stop->outcome == FRAME_READ_ERROR)
            raise_os_error(stop->error_number, path);
        return ok;
    }

    // Reads the frame at `position` into `frame`, or tells why not:
    // READ_REFUSED with `refusal` when its text is refused.
    ReadResult read_at(long long position, Frame* frame, FrameRefusal* refusal) {
        FrameReport report;
        if (!reach(position, &report)) {
            if (report.outcome == FRAME_BAD_TOKEN) {
                *refusal = refusal_of(&report, walk.index.count + 1, path, nullptr);
                return READ_REFUSED;
            }
            return READ_NONE;
        }
        FrameArrays arrays;
        arrays_init(&arrays);
        bool taken = false, memory = true;
        {
            py::gil_scoped_release free_gil;
            taken = walk_read_here(&walk, position, WALK_COLUMNS, &report);
            if (taken || report.outcome == FRAME_BAD_TOKEN)
                frames_read++;
            if (taken)
                memory = take_arrays(&walk.columns, &arrays);
        }
        at = taken ? position + 1 : 0;
        if (taken && !memory)
            throw std::bad_alloc();
        if (taken) {
            // The arrays are the frame's before a warning raised as an error can leave them.
            *frame = make_frame(&arrays, position, report.frame_number, 1);
            warn_negative_count(&report, position, path);
            return READ_FRAME;
        }
        if (report.outcome == FRAME_BAD_TOKEN) {
            *refusal = refusal_of(&report, position, path, nullptr);
            return READ_REFUSED;
        }
        if (report.outcome == FRAME_READ_ERROR)
            raise_os_error(report.error_number, path);
        return READ_NONE;
    }

    // The frame at `position`, raising DumpError for a refused one; false past the end.
    bool frame_at(long long position, Frame* frame) {
        FrameRefusal refusal;
        ReadResult r = read_at(position, frame, &refusal);
        if (r == READ_REFUSED)
            raise_refusal(refusal, path);
        return r == READ_FRAME;
    }

    // The next frame from `*position` on, passing refused ones with a
    // warning when skipping; false at the end.
    bool next_frame(long long* position, Frame* frame) {
        while (true) {
            FrameRefusal refusal;
            ReadResult r = read_at(*position, frame, &refusal);
            if (r == READ_FRAME) {
                (*position)++;
                return true;
            }
            if (r == READ_NONE) {
                walk_save_index(&walk);
                return false;
            }
            if (!skip)
                raise_refusal(refusal, path);
            // A refused header leaves no next frame to find.
            bool header = refusal.position > walk.index.count;
            warn(refusal.text + (header ? "; the next frame cannot be found, so reading ends here" : "; frame skipped"));
            if (header) {
                *position = LLONG_MAX;
                return false;
            }
            (*position)++;
        }
    }

    // A refused frame met among others: raised, or told and skipped when skipping.
    void refused(const FrameRefusal& r) {
        if (!skip)
            raise_refusal(r, path);
        warn(r.text + "; frame skipped");
    }

    // Whether frames may be read from any place at once: a plain file, not a pipe nor compressed.
    bool reads_anywhere() const {
        FileStatus st;
        dump_status(walk.reader, &st);
        return st.regular && !dump_compressed(walk.reader);
    }

    // Readers a run of `n` frames is read with.
    static int threads_for(long long n) {
        unsigned cores = std::thread::hardware_concurrency();
        return (int)std::min<long long>({(long long)(cores ? cores : 1), MAX_THREADS, n / 4});
    }

    // Reads the frames at the slots' positions, all held by the index, with
    // several walks at once.
    void read_slots(std::vector<FrameSlot>* slots) {
        long long n = (long long)slots->size();
        for (FrameSlot& s : *slots)
            s.start = walk.index.entries[s.position - 1].start;
        run_interruptible(&interrupt, [&] { read_frames(path.c_str(), slots->data(), n, threads_for(n), &interrupt); });
        frames_read += n;
    }

    // Reaches `last` and makes `slots` of the whole frames from `from` to it,
    // as far as the index then holds them; no Python, so it runs without the
    // GIL. False with the read that stopped it in `stop` on a read error.
    bool plan(long long from, long long last, Slots* slots, FrameReport* stop) {
        bool ok = walk_reach(&walk, last, stop);
        at = ok ? last : 0;
        if (walk.index.count < last)
            last = walk.index.count;
        slots->clear();
        if (last < from)
            return ok || stop->outcome != FRAME_READ_ERROR;
        slots->list.resize((size_t)(last - from + 1));
        for (size_t k = 0; k < slots->list.size(); k++) {
            FrameSlot* s = &slots->list[k];
            arrays_init(&s->arrays);
            s->position = from + (long long)k;
            s->start = walk.index.entries[s->position - 1].start;
        }
        return ok || stop->outcome != FRAME_READ_ERROR;
    }

    // The frame a slot holds into `frame`, true; or false for a refused frame
    // skipped with a warning (raised unless skipping).
    bool slot_frame(FrameSlot* s, Frame* frame) {
        FrameOutcome o = s->report.outcome;
        if (o == FRAME_TAKEN) {
            if (!s->memory)
                throw std::bad_alloc();
            warn_negative_count(&s->report, s->position, path);
            *frame = make_frame(&s->arrays, s->position, s->report.frame_number, 1);
            return true;
        }
        if (o == FRAME_READ_ERROR)
            raise_os_error(s->report.error_number, path);
        if (o == FRAME_BAD_TOKEN)
            refused(refusal_of(&s->report, s->position, path, nullptr));
        return false;
    }

    // Appends to `out` the n frames from position start + 1 on, `step` apart, all held by the index.
    void read_parallel(long long start, long long step, long long n, py::list& out) {
        Slots slots((size_t)n);
        for (long long k = 0; k < n; k++)
            slots.list[(size_t)k].position = start + k * step + 1;
        read_slots(&slots.list);
        for (; slots.next < slots.list.size(); slots.next++) {
            Frame f;
            if (slot_frame(&slots.list[slots.next], &f))
                out.append(py::cast(std::move(f)));
        }
    }

    long long length() {
        FrameReport stop;
        reach(LLONG_MAX, &stop);
        return walk.index.count;
    }
};

// A pass over a dump's frames in order.
struct DumpIterator {
    py::object owner;       // keeps the dump alive
    Dump* dump;
    long long position = 1;
    Slots ahead;            // frames read ahead, from `position` on
    Slots planned;          // the frames after them, reached but not read yet
    long long batch = FIRST_BATCH;  // frames to read ahead at a time

    DumpIterator(py::object o, Dump* d) : owner(std::move(o)), dump(d) {}

    // The next whole frame into `f`; false at the end. A plain file's frames
    // are reached a batch ahead by passing them, which indexes them, then
    // read by several readers at once.
    bool next(Frame* f) {
        while (true) {
            if (ahead.next < ahead.list.size()) {
                FrameSlot* s = &ahead.list[ahead.next];
                // A refused frame raised is raised again by the next call.
                bool taken = dump->slot_frame(s, f);
                ahead.next++;
                position++;
                if (taken)
                    return true;
                continue;
            }
            ahead.clear();
            if (dump->reads_anywhere() && fill()) {
                continue;
            }
            return dump->next_frame(&position, f);
        }
    }

    // Reads the next batch ahead, while the batch after it is reached by
    // passing its frames; false when fewer than two whole frames are left
    // from `position` on.
    bool fill() {
        FrameReport stop;
        if (planned.list.empty() || planned.list[0].position != position) {
            long long passed = dump->walk.index.passed;
            bool ok = false;
            run_interruptible(&dump->interrupt, [&] { ok = dump->plan(position, position + batch - 1, &planned, &stop); });
            if (dump->walk.index.passed != passed)
                walk_save_index(&dump->walk);
            if (!ok)
                raise_os_error(stop.error_number, dump->path);
        }
        if (planned.list.size() < 2) {
            planned.clear();
            return false;
        }
        Slots current = std::move(planned);
        long long n = (long long)current.list.size();
        long long from = current.list.back().position + 1;
        adjust_batch(current);
        long long passed = dump->walk.index.passed;
        bool ok = false;
        run_interruptible(&dump->interrupt, [&] {
            std::thread reading(read_frames, dump->path.c_str(), current.list.data(), n, Dump::threads_for(n),
                                &dump->interrupt);
            ok = dump->plan(from, from + batch - 1, &planned, &stop);
            reading.join();
        });
        dump->frames_read += n;
        ahead = std::move(current);
        if (dump->walk.index.passed != passed)
            walk_save_index(&dump->walk);
        if (!ok)
            raise_os_error(stop.error_number, dump->path);
        return true;
    }

    // About BATCH_BYTES of text a batch, whatever the frames' size.
    void adjust_batch(const Slots& s) {
        const FrameIndex* index = &dump->walk.index;
        long long last = s.list.back().position;
        long long end = last < index->count ? index->entries[last].start.offset : index->end.offset;
        long long bytes = end - s.list.front().start.offset;
        if (bytes > 2 * BATCH_BYTES && batch > 1)
            batch /= 2;
        else if (bytes < BATCH_BYTES / 2 && batch < MAX_BATCH)
            batch *= 2;
    }
};

// The next whole frame of the pass; StopIteration after the last.
Frame iterator_next(DumpIterator& it) {
    it.dump->check_open();
    Busy hold(&it.dump->busy);
    Frame f;
    if (it.position == LLONG_MAX || !it.next(&f)) {
        it.position = LLONG_MAX;
        throw py::stop_iteration();
    }
    return f;
}

// Whole frames in the dump so far.
long long frame_count(Dump& d) {
    d.check_open();
    Busy hold(&d.busy);
    return d.length();
}

// The frame at `i`, from 0, negative from the end; IndexError past the end.
Frame frame_at_index(Dump& d, long long i) {
    d.check_open();
    Busy hold(&d.busy);
    if (i < 0)
        i += d.length();
    Frame f;
    if (i < 0 || i == LLONG_MAX || !d.frame_at(i + 1, &f))
        throw py::index_error("dump index out of range");
    return f;
}

// The frames of a slice, read by several readers at once when there are
// enough of them and the file allows it.
py::list frames_of_slice(Dump& d, const py::slice& s) {
    d.check_open();
    Busy hold(&d.busy);
    py::ssize_t start, stop, step, n;
    if (!s.compute((py::ssize_t)d.length(), &start, &stop, &step, &n))
        throw py::error_already_set();
    py::list out;
    if (n >= PARALLEL_FRAMES && d.reads_anywhere()) {
        d.read_parallel(start, step, n, out);
        return out;
    }
    for (py::ssize_t k = 0; k < n; k++) {
        long long position = start + k * step + 1;
        Frame f;
        FrameRefusal refusal;
        ReadResult r = d.read_at(position, &f, &refusal);
        if (r == READ_FRAME)
            out.append(py::cast(std::move(f)));
        else if (r == READ_REFUSED)
            d.refused(refusal);
    }
    return out;
}

// A pass over the dump `self` from its first frame.
DumpIterator iterate(py::object self) {
    Dump& d = self.cast<Dump&>();
    d.check_open();
    return DumpIterator(self, &d);
}

// "<borvex.Dump path='run.txt' frames=300>": the frames counted to the
// dump's end, or as far as the index knows while another thread reads it.
std::string describe_dump(Dump& d) {
    std::string path = py::repr(py::str(d.path));
    if (!d.open)
        return "<borvex.Dump path=" + path + " closed>";
    long long frames = d.busy ? d.walk.index.count : frame_count(d);
    return "<borvex.Dump path=" + path + " frames=" + std::to_string(frames) + ">";
}

// Closes the dump unless another thread is reading it.
void close_dump(Dump& d) {
    if (d.busy)
        throw std::runtime_error("the dump is being read by another thread");
    d.close();
}

}  // namespace

void init_dump(py::module_& m) {
    py::class_<DumpIterator>(m, "DumpIterator", "A pass over a dump's whole frames, in order.")
        .def("__iter__", [](py::object self) { return self; }, "The iterator itself.")
        .def("__next__", &iterator_next, "The next whole frame; StopIteration after the last.");

    py::class_<Dump>(m, "Dump", "A dump opened for reading: a sequence of its whole frames.")
        .def(py::init<const std::string&, const std::string&>(), py::arg("path"), py::arg("errors") = "raise",
             "Opens the dump at `path` (plain, gzip or zstd); see borvex.open.")
        .def_readonly("path", &Dump::path, "The dump's path, as given.")
        .def("__len__", &frame_count, "Whole frames in the dump so far; an unfinished last frame is not counted.")
        .def("__getitem__", &frame_at_index, py::arg("index"),
             "The frame at `index`, from 0; negative counts from the end. IndexError past the end.")
        .def("__getitem__", &frames_of_slice, py::arg("slice"),
             "The frames of a slice, as a list; refused ones left out with a warning when skipping.")
        .def("__iter__", &iterate, "Every whole frame, in order.")
        .def("close", &close_dump, "Closes the dump, keeping its frame index in the cache; frames already read stay.")
        .def_property_readonly("closed", [](const Dump& d) { return !d.open; }, "Whether the dump is closed.")
        .def("__repr__", &describe_dump, "The dump's path and its whole frames so far, in one line.")
        .def("__enter__", [](py::object self) { return self; }, "The dump itself.")
        .def("__exit__", [](Dump& d, py::args) {
            d.close();
            return false;
        }, "Closes the dump.")
        .def_property_readonly("_frames_read", [](const Dump& d) { return d.frames_read; },
                               "Frames parsed into cells (or refused) since the dump was opened (for tests).")
        .def_property_readonly("_frames_passed", [](const Dump& d) { return d.open ? d.walk.index.passed : 0; },
                               "Frames passed by counting their numbers to reach a later one (for tests).");
}
