/*
 * Follows a dump on one thread and answers requests about it from others. The follower's callbacks
 * note each frame in the run, put it in the cache when it fits and queue an event; requests look
 * up that note, then take the cached frame or read it again through a second walk. `lock` guards
 * the notes and events, `making` the second walk and the making of frames. Where both are held,
 * `making` is taken first, and the reverse could deadlock. The calls go run_init, run_start,
 * run_stop, run_free.
 */
#include "run.h"

#include <chrono>
#include <cstring>

#include <borvex/diagnostics.h>
#include "json.h"

namespace {

// Keeps a problem line and tells it; the lock is held.
void note_problem(FollowedRun* r, const char* line) {
    // Lines outlive a restart, which clears the frames but not these.
    r->problems.push_back(line);
    if ((int)r->problems.size() > PROBLEMS_KEPT)
        r->problems.erase(r->problems.begin());
    std::string data = "{\"line\": ";
    json_add_string(&data, line);
    data.append("}");
    tell_event(r, "problem", data);
}

// The run's entry for `position`, made with those before it; the lock is held.
RunFrame* entry(FollowedRun* r, long long position) {
    // Positions count from 1. Asking for 4 when there are 2 also makes a blank entry for 3. The
    // pointer is good only until the frames next grow or are cleared.
    if ((long long)r->frames.size() < position)
        r->frames.resize((size_t)position);
    return &r->frames[(size_t)position - 1];
}

// Notes in the frame index where the frame at `position`, just read or
// skipped, starts: loaded from the user's cache with the run's first frame.
void note_index(FollowedRun* r, long long position, const FrameReport* report) {
    if (!r->use_index)
        return;
    // Loading waits for a frame because it needs the follower's reader on an open dump.
    if (!r->index_loaded) {
        index_load(&r->index, r->path, r->follower.reader);
        r->index_loaded = true;
    }
    // The reader's place right now, so this must run before the walk moves on.
    TextPlace next = dump_place(r->follower.reader);
    index_note(&r->index, position, report, &next);
}

// Saves the index of the run ending, and starts the next one's afresh.
void save_index(FollowedRun* r) {
    // A run that gave no frame, or one under --no-index, never loaded an index and so saves none.
    if (r->index_loaded)
        index_save(&r->index);
    index_free(&r->index);
    index_init(&r->index);
    r->index_loaded = false;
}

// The follower's walk's answers.
bool frame_taken(void* data, const WalkFrame* f) {
    // The index is the follower's alone, so it is noted before any lock is taken and its loading
    // holds up no request.
    FollowedRun* r = (FollowedRun*)data;
    note_index(r, f->position, f->report);
    int run;
    {
        std::lock_guard<std::mutex> hold(r->lock);
        RunFrame* e = entry(r, f->position);
        e->start = f->report->frame;
        e->number = f->number;
        e->cells = f->columns->count;
        e->refused = false;
        e->problem.clear();
        // Set in the same hold as the entry, so a request that finds the position within
        // last_whole also finds its entry filled.
        r->last_whole = f->position;
        run = r->run;
    }
    // The newest frame is the one pages ask for next: kept when it fits
    // the budget beside the frames being sent.
    {
        std::lock_guard<std::mutex> hold(r->making);
        long long bytes = frame_bytes(f->columns->count);
        // A request may have read it already, once its place was noted above.
        CachedFrame* there = cache_find(&r->cache, run, f->position);
        // Finding a frame also holds it, so it is let go at once.
        if (there)
            cache_release(&r->cache, there);
        else if (cache_reserve(&r->cache, bytes, true)) {
            CachedFrame* made = frame_make(&r->cache, f->columns, run, f->position, f->number);
            if (made) {
                cache_keep(&r->cache, made);
                // Gives up the follower's own hold; the cache keeps the frame.
                cache_release(&r->cache, made);
            }
        }
    }
    // Told last, so that a page asking on this event finds the frame already cached if it fitted.
    // When it did not, run_frame reads it again.
    std::lock_guard<std::mutex> hold(r->lock);
    if (r->run == run)
        tell_event(r, "frame", frame_json(f->position, f->number, f->columns->count, run));
    return true;
}

void frame_refused(void* data, long long position, const FrameReport* report, WalkRefusal what) {
    FollowedRun* r = (FollowedRun*)data;
    // A skipped frame only has its place noted here; the other answers make the problem line and
    // the refused entry.
    if (what == WALK_SKIPPED) {
        note_index(r, position, report);
        return;
    }
    char line[WALK_LINE_SIZE];
    const char* consequence = what == WALK_SKIPPING ? "frame skipped" : "nothing after it can be read";
    if (!format_report_problem(line, sizeof line, r->path, report, position, TOKEN_SHORT, consequence, nullptr))
        return;
    walk_tell(&r->follower, line);
    std::lock_guard<std::mutex> hold(r->lock);
    RunFrame* e = entry(r, position);
    e->start = report->frame;
    e->number = report->frame_number;
    // last_whole stays as it was. With frames 1 to 4 whole and 5 refused, run_state gives 4 frames
    // and lists 5 as refused.
    e->cells = 0;
    e->refused = true;
    e->problem = line;
    note_problem(r, line);
}

void read_failed(void* data, const FrameReport* report) {
    FollowedRun* r = (FollowedRun*)data;
    char line[WALK_LINE_SIZE];
    describe_frame_report(line, sizeof line, r->path, report);
    // An empty description means there is nothing to tell. No position is known here, so no entry
    // is marked either.
    if (!line[0])
        return;
    walk_tell(&r->follower, line);
    std::lock_guard<std::mutex> hold(r->lock);
    note_problem(r, line);
}

bool followed(void* data, FollowEvent, bool restart) {
    FollowedRun* r = (FollowedRun*)data;
    if (!restart)
        return true;
    // Before anything of the new run is noted, or its places would mix with those of the old text.
    save_index(r);
    {
        std::lock_guard<std::mutex> hold(r->lock);
        // The number, the cleared frames and the event change in one hold, so a request sees
        // either the old run or the new one still empty.
        r->run = r->follower.run;
        r->frames.clear();
        r->last_whole = 0;
        char text[48];
        std::snprintf(text, sizeof text, "{\"run\": %d}", r->run);
        tell_event(r, "restart", text);
    }
    // What was cached of the old run is never asked for again.
    cache_drop_all(&r->cache);
    return true;
}

void follow(FollowedRun* r) {
    walk_open(&r->follower);
    walk_frames(&r->follower);
    // A restart saves the index of the run before it; this saves the last one, once the walk has
    // ended.
    save_index(r);
}

// Opens the random reads' walk on the dump as it is in `run`; the making lock is held.
bool open_reading(FollowedRun* r, int run) {
    // The walk stays open between requests, and is opened anew only when the run differs or the
    // last opening failed.
    if (r->reading_open && r->reading_run == run)
        return true;
    if (r->reading_open)
        walk_close(&r->reading);
    Walk* w = &r->reading;
    walk_init(w, "borvex-serve", r->path);
    w->never_blocks = true;
    w->use_index = false;
    w->cell_limit = r->cell_limit;
    // This walk's lines are dropped: the request tells its own failure through `why`.
    w->calls.line = [](void*, const char*) {};
    r->reading_open = walk_open(w);
    r->reading_run = run;
    // A failed walk is closed here and reading_open stays false, so the next request tries again
    // and run_free does not close it twice.
    if (!r->reading_open)
        walk_close(w);
    return r->reading_open;
}

// Whether the dump restarted since `run` was noted, as a request read a frame of it.
bool run_changed(FollowedRun* r, int run, long long position, std::string* why) {
    // Asked after a failed read: a restart in between makes the answer FRAME_PAST rather than a
    // failure of the dump. `why` is written only then.
    std::lock_guard<std::mutex> hold(r->lock);
    if (r->run == run)
        return false;
    *why = "the dump restarted: frame " + std::to_string(position) + " was of run " + std::to_string(run);
    return true;
}

}  // namespace

std::string lookup_words(FrameLookup found, long long position, const RunFrame* frame) {
    std::string frame_words = "frame " + std::to_string(position);
    // The entry is read only for a refused frame; for a position past the end it may be blank.
    if (found == FRAME_REFUSED)
        return frame_words + " was refused: " + frame->problem;
    return frame_words + " has not been read";
}

void tell_event(FollowedRun* r, const char* name, const std::string& data) {
    RunEvent e;
    // Serials have no gaps, which lets events_next find an event by subtraction. After 300 events
    // the queue holds 45 to 300.
    e.serial = r->next_serial++;
    // The blank line ends an event in the stream's format, so `data` must be a single line.
    e.text = std::string("event: ") + name + "\ndata: " + data + "\n\n";
    r->events.push_back(e);
    if ((int)r->events.size() > EVENTS_KEPT)
        r->events.pop_front();
    // Wakes all the streams, since each has its own cursor and needs the event.
    r->told.notify_all();
}

void run_init(FollowedRun* r, const char* path, long long cell_limit, bool use_index, long long cache_bytes) {
    r->path = path;
    r->cell_limit = cell_limit;
    r->use_index = use_index;
    r->run = 1;
    r->frames.clear();
    r->last_whole = 0;
    r->next_serial = 1;
    r->stopping = false;
    // The second walk is not set up until open_reading; this flag keeps others from closing it
    // before then.
    r->reading_open = false;
    r->reading_run = 0;
    r->halt = 0;
    index_init(&r->index);
    r->index_loaded = false;
    cache_init(&r->cache, cache_bytes);
    Walk* w = &r->follower;
    walk_init(w, "borvex-serve", path);
    w->follow = true;
    w->own_problems = true;
    w->wait_next_run = true;
    w->read = WALK_COLUMNS;
    w->cell_limit = cell_limit;
    // The walk keeps pointers into the run, here and in calls.data, so the run must stay where it
    // is.
    w->interrupted = &r->halt;
    w->calls.data = r;
    w->calls.taken = frame_taken;
    w->calls.refused = frame_refused;
    w->calls.unreadable = read_failed;
    w->calls.followed = followed;
}

void run_start(FollowedRun* r) {
    r->thread = std::thread(follow, r);
}

void run_stop(FollowedRun* r) {
    r->halt = 1;
    {
        std::lock_guard<std::mutex> hold(r->lock);
        // Set under the lock so that a stream between its check and its wait cannot miss the
        // wake-up.
        r->stopping = true;
        r->told.notify_all();
    }
    // The lock is free again by now: the follower may need it to finish a frame, and joining while
    // holding it could hang. A run never started, or stopped before, has nothing to join.
    if (r->thread.joinable())
        r->thread.join();
}

void run_free(FollowedRun* r) {
    index_free(&r->index);
    walk_close(&r->follower);
    if (r->reading_open)
        walk_close(&r->reading);
    r->reading_open = false;
    cache_free(&r->cache);
}

void run_state(FollowedRun* r, int* run, long long* frames, std::vector<long long>* refused) {
    std::lock_guard<std::mutex> hold(r->lock);
    *run = r->run;
    *frames = r->last_whole;
    refused->clear();
    // Index 4 is position 5.
    for (size_t i = 0; i < r->frames.size(); i++)
        if (r->frames[i].refused)
            refused->push_back((long long)i + 1);
}

std::vector<std::string> run_problems(FollowedRun* r) {
    std::lock_guard<std::mutex> hold(r->lock);
    return r->problems;
}

FrameLookup run_frame_info(FollowedRun* r, long long position, RunFrame* frame, int* run) {
    std::lock_guard<std::mutex> hold(r->lock);
    *run = r->run;
    // `run` is set even here, but `frame` is left untouched.
    if (position < 1 || position > (long long)r->frames.size())
        return FRAME_PAST;
    *frame = r->frames[(size_t)position - 1];
    // Looked at before last_whole, or a refused frame after the last whole one would be answered
    // as not read yet.
    if (frame->refused)
        return FRAME_REFUSED;
    return position <= r->last_whole ? FRAME_FOUND : FRAME_PAST;
}

FrameLookup run_frame(FollowedRun* r, long long position, CachedFrame** frame, std::string* why) {
    *frame = nullptr;
    RunFrame f;
    int run;
    FrameLookup found = run_frame_info(r, position, &f, &run);
    if (found != FRAME_FOUND) {
        *why = lookup_words(found, position, &f);
        return found;
    }
    // Tried first without `making`, so a cached frame need not wait for another request's reading.
    if ((*frame = cache_find(&r->cache, run, position)))
        return FRAME_FOUND;
    std::lock_guard<std::mutex> making(r->making);
    // Another request may have read it meanwhile.
    if ((*frame = cache_find(&r->cache, run, position)))
        return FRAME_FOUND;
    long long bytes = frame_bytes(f.cells);
    // Room is set aside before the reading, so a full cache is answered without touching the dump.
    if (!cache_reserve(&r->cache, bytes, false)) {
        *why = "the frames being sent fill the cache; try again";
        return FRAME_NO_ROOM;
    }
    FrameReport report;
    bool read = open_reading(r, run) && walk_read_from(&r->reading, &f.start, position, WALK_COLUMNS, &report);
    // The frame read must be the one the follower saw there; the dump may have changed since.
    if (!read || report.frame_number != f.number || r->reading.columns.count != f.cells) {
        // The room set aside has to be given back, or it would stay taken with no frame in it.
        cache_unreserve(&r->cache, bytes);
        columns_free(&r->reading.columns);
        if (run_changed(r, run, position, why))
            return FRAME_PAST;
        char text[WALK_LINE_SIZE];
        if (!read)
            describe_frame_report(text, sizeof text, r->path, &report);
        // A frame that read well but is another one has no problem to describe, so it gets these
        // words.
        if (read || !text[0])
            std::snprintf(text, sizeof text, "frame %lld cannot be read again: the dump has changed", position);
        *why = text;
        return FRAME_FAILED;
    }
    CachedFrame* made = frame_make(&r->cache, &r->reading.columns, run, position, f.number);
    // The columns are let go: the cache and the frames being sent are the memory frames take.
    columns_free(&r->reading.columns);
    if (!made) {
        *why = "no memory for the frame";
        return FRAME_FAILED;
    }
    // Not released here, unlike in frame_taken: the hold passes to the caller.
    cache_keep(&r->cache, made);
    *frame = made;
    return FRAME_FOUND;
}

FrameLookup run_cell_place(FollowedRun* r, long long position, long long cell, TextPlace* place, std::string* why) {
    RunFrame f;
    int run;
    FrameLookup found = run_frame_info(r, position, &f, &run);
    if (found != FRAME_FOUND) {
        *why = lookup_words(found, position, &f);
        return found;
    }
    // Seeking moves the reader that run_frame uses too, so the two must take turns. The cache is
    // no help, as the place is in the text.
    std::lock_guard<std::mutex> making(r->making);
    FrameReport report;
    // Cells count from 1 for the caller and from 0 for the reader, so cell 1 is asked for as 0.
    if (!open_reading(r, run) || !dump_seek(r->reading.reader, &f.start) ||
        !dump_record_place(r->reading.reader, cell - 1, place, &report)) {
        if (run_changed(r, run, position, why))
            return FRAME_PAST;
        *why = "the cell's place cannot be read again: the dump has changed";
        return FRAME_FAILED;
    }
    return FRAME_FOUND;
}

void events_begin(FollowedRun* r, EventCursor* cursor) {
    std::lock_guard<std::mutex> hold(r->lock);
    cursor->next = r->next_serial;
}

EventWait events_next(FollowedRun* r, EventCursor* cursor, int wait_ms, std::string* text) {
    std::unique_lock<std::mutex> hold(r->lock);
    // Fixed once, so being woken without an event for this stream does not lengthen the wait.
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(wait_ms);
    while (true) {
        // Comes before the events, so a stopping run ends a stream even with events still unsent.
        if (r->stopping)
            return EVENT_ENDED;
        if (cursor->next < r->next_serial && !r->events.empty()) {
            // A stream that would skip events unsaid is ended instead: its
            // client, told nothing false, reconnects and reads the run again.
            if (cursor->next < r->events.front().serial)
                return EVENT_BEHIND;
            // With 45 the oldest kept, a cursor at 50 takes index 5, and one at 44 was ended
            // above. The text is copied under the lock, as the queue may drop the event later.
            const RunEvent& e = r->events[(size_t)(cursor->next - r->events.front().serial)];
            *text = e.text;
            cursor->next++;
            return EVENT_READY;
        }
        // An event or a stop can arrive just as the time runs out; the loop then goes round again
        // to return it instead of reporting quiet.
        if (r->told.wait_until(hold, until) == std::cv_status::timeout && !r->stopping &&
            cursor->next >= r->next_serial)
            return EVENT_QUIET;
    }
}
