// The rendering processes: each is handed frames on a pipe of its own and
// answers on another, in turn, so that the answers come back in the order
// the frames went out. A frame of any count goes whole on the pipe: its
// count, then its seven columns; a process keeps columns of its own for it.
#pragma once

#include <cstddef>
#include <sys/types.h>

#include <borvex/draw.h>
#include <borvex/names.h>
#include "options.h"
#include "picture.h"

const int WHY_SIZE = 512;         // room for one problem's message
const int IN_FLIGHT_PER_JOB = 2;  // frames handed to a process ahead of its results
const size_t TASK_PIPE_ROOM = 32768;  // bytes of a task that fit in its pipe whatever the process is doing

// One frame to draw, as the reading side hands it out.
struct Task {
    long long position;          // in the dump, from 1
    float spin;                  // degrees
    bool write_file;             // write `name` as a PNG
    char name[NAME_MAX_BYTES];
    char label[LABEL_MAX_BYTES]; // the text drawn in the picture's corner, or empty for none
    CellRows cells;              // the rows to draw, owned by the side that hands the task out
};

// What became of a task; for a movie the image follows it on the pipe.
struct Result {
    long long position;
    bool ok;
    char why[WHY_SIZE];
};

// What each process does: readies itself once, then draws task after task.
struct PoolWork {
    bool (*open)(void* context, char* why, int why_size);  // false with why: each task then fails with it
    const unsigned char* (*draw)(void* context, const Task* task, Result* result);  // the image drawn
    void (*close)(void* context);
    void* context;               // the process's own copy of it, made when it starts
    size_t image_bytes;          // the image sent after each good result, or 0 for none
};

// One process and its two pipes.
struct Worker {
    pid_t pid;
    int tasks;    // the parent writes tasks here
    int results;  // and reads results here
};

// The processes, and the frames out with them.
struct Pool {
    Worker workers[MAX_JOBS];
    int count;                    // processes started; 0 for none
    long long handed, collected;  // tasks given out and results taken back
    size_t image_bytes;           // as in PoolWork
};

// No processes yet.
Pool no_pool();

// Starts `count` processes doing `work`; false with errno set when one
// cannot be started, those started before it running on.
bool start_pool(Pool* pool, int count, const PoolWork* work);

// Whether as many frames are out as the processes may hold.
bool pool_full(const Pool* pool);

// Whether any frame is out.
bool pool_busy(const Pool* pool);

// Whether handing `task` out now could wait for ever: it is too large for
// the pipe, and the process it goes to may be waiting for its image to be
// taken. The oldest result is to be taken first.
bool hand_waits(const Pool* pool, const Task* task);

// Hands `task` to the next process in turn; false when that process has ended.
bool hand_task(Pool* pool, const Task* task);

// Takes the result of the oldest frame out, and its image into `image` when
// the work sends one; false when its process ended before sending it.
bool take_result(Pool* pool, Result* result, unsigned char* image);

// Closes the processes' task pipes and waits for every one to end; results
// not taken are lost.
void stop_pool(Pool* pool);
