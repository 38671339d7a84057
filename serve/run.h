// The followed run: a follower thread walks the dump as the simulation
// writes it (through restarts, replacement, a late dump), reading each
// frame whole, noting where each whole frame starts, its number and its
// cells, the frames refused, and telling each to the event streams; and any
// frame of the run read again on request through a walk of its own, from
// the place the follower noted, into the frame cache. The places noted are
// the frame index, kept in the user's cache as the other programs keep it
// (unless --no-index), so that they reach the run's frames at once too.
#pragma once

#include <condition_variable>
#include <csignal>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <borvex/walk.h>
#include "cache.h"

const int EVENTS_KEPT = 256;        // events kept for streams behind the newest; a stream further behind is ended
const int PROBLEMS_KEPT = 1000;     // problem lines kept for GET /api/v1/problems, the latest

// One position of the run, as the follower read it.
struct RunFrame {
    TextPlace start;     // its first byte
    long long number;    // its header's frame number
    long long cells;     // its cells
    bool refused;        // refused by the reader and skipped
    std::string problem; // refused: the problem's line
};

// One event for the streams.
struct RunEvent {
    unsigned long long serial;  // from 1, in the order told
    std::string text;           // "event: NAME\ndata: JSON\n\n"
};

// The run and its reading. Fields under `lock` change as the follower reads.
struct FollowedRun {
    const char* path;                // the dump
    long long cell_limit;            // --max-cells
    bool use_index;                  // keep the frame index of the places read (not --no-index)
    std::mutex lock;                 // over what follows, to `making`
    std::condition_variable told;    // an event was told, or the run is stopping
    int run;                         // from 1: 2 after the first restart, ...
    std::vector<RunFrame> frames;    // frames[P - 1] is position P
    long long last_whole;            // the last whole frame's position, 0 for none
    std::vector<std::string> problems;  // the latest problem lines, oldest first
    std::deque<RunEvent> events;     // the latest events
    unsigned long long next_serial;  // the next event's serial
    bool stopping;                   // run_stop was called: streams end
    std::mutex making;               // one frame made at a time: reading, and the cache's room
    Walk reading;                    // the random reads' walk, of run `reading_run`
    bool reading_open;
    int reading_run;
    FrameCache cache;
    Walk follower;                   // the follower's walk, its thread's alone
    FrameIndex index;                // the follower's: the places read, saved in the user's cache for other programs
    bool index_loaded;               // loaded for the current run
    std::thread thread;
    volatile std::sig_atomic_t halt; // set by run_stop: the follower ends
};

// A run of the dump at `path`, not followed yet; frames cached within `cache_bytes`.
void run_init(FollowedRun* r, const char* path, long long cell_limit, bool use_index, long long cache_bytes);

// Starts the follower thread: the dump is opened (or waited for) and read.
void run_start(FollowedRun* r);

// Stops the follower and ends every event stream's wait.
void run_stop(FollowedRun* r);

// Frees what the run holds; stopped first, with no frame held by a sender.
void run_free(FollowedRun* r);

// What a request for a position finds.
enum FrameLookup {
    FRAME_FOUND,     // here it is
    FRAME_PAST,      // past the frames read so far in this run (404)
    FRAME_REFUSED,   // refused by the reader (404, with its problem)
    FRAME_NO_ROOM,   // frames being sent hold the cache's whole budget (503)
    FRAME_FAILED,    // the dump could not be read there again, or memory ran out (500)
};

// The run's state at once: its number, the last whole frame's position, the positions refused.
void run_state(FollowedRun* r, int* run, long long* frames, std::vector<long long>* refused);

// The problem lines kept, oldest first.
std::vector<std::string> run_problems(FollowedRun* r);

// What the follower noted of `position` in the current run, into `frame` and `*run`.
FrameLookup run_frame_info(FollowedRun* r, long long position, RunFrame* frame, int* run);

// Why a position is not answered, for FRAME_PAST or FRAME_REFUSED (with its problem's line).
std::string lookup_words(FrameLookup found, long long position, const RunFrame* frame);

// The cells of `position`, held for the caller (cache_release when sent),
// from the cache or read again; `why` words a refusal or failure.
FrameLookup run_frame(FollowedRun* r, long long position, CachedFrame** frame, std::string* why);

// Where cell `cell` (from 1) of the frame at `position` begins in the
// dump's text, as borvex-check counts lines and columns; `why` words a
// refusal or failure.
FrameLookup run_cell_place(FollowedRun* r, long long position, long long cell, TextPlace* place, std::string* why);

// An event stream's place in the events.
struct EventCursor {
    unsigned long long next;  // the serial of the next event to send
};

// A cursor after every event told so far: a stream hears of nothing before it.
void events_begin(FollowedRun* r, EventCursor* cursor);

// What waiting for an event came to.
enum EventWait {
    EVENT_READY,   // the next event's text is in `text`
    EVENT_QUIET,   // nothing for `wait_ms`: time for a keep-alive
    EVENT_ENDED,   // the run is stopping
    EVENT_BEHIND,  // the stream fell behind the events kept: it ends, and its client reads the run again
};

// Waits up to `wait_ms`, sleeping, for the event after the cursor.
EventWait events_next(FollowedRun* r, EventCursor* cursor, int wait_ms, std::string* text);

// Tells an event to the streams: `name` with `data`, a JSON object. The lock is the caller's.
void tell_event(FollowedRun* r, const char* name, const std::string& data);
