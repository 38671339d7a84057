#include "pool.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "picture.h"
#include "pipe.h"

namespace {

// A record's fields (CELL_FIELDS) go on the pipe as a column of 4-byte values each.
static_assert(sizeof(float) == 4 && sizeof(int) == 4, "the columns go on the pipe as 4-byte values");

// The rows a task sends: none for a count of 0 or less.
long long rows_sent(const Task* t) {
    return t->cells.count > 0 ? t->cells.count : 0;
}

// Reads and drops `bytes` bytes of a task there was no room for.
bool drop_bytes(int fd, long long bytes) {
    char scrap[4096];
    while (bytes > 0) {
        size_t n = bytes < (long long)sizeof scrap ? (size_t)bytes : sizeof scrap;
        if (!read_all(fd, scrap, n))
            return false;
        bytes -= (long long)n;
    }
    return true;
}

// Reads the columns that follow a task into `c` and points the task at
// them. False when the pipe ends; `*room` false when there was no memory.
bool read_columns(int fd, Task* t, OwnColumns* c, bool* room) {
    long long rows = rows_sent(t);
    *room = grow_own_columns(c, rows);
    if (!*room)
        return drop_bytes(fd, rows * CELL_FIELDS * 4);
    for (int k = 0; k < CELL_REALS; k++) {
        float* column = c->reals + k * rows;
        if (!read_all(fd, column, (size_t)rows * sizeof(float)))
            return false;
        rows_reals(&t->cells, k) = column;
    }
    for (int k = CELL_REALS; k < CELL_FIELDS; k++) {
        int* column = c->integers + (k - CELL_REALS) * rows;
        if (!read_all(fd, column, (size_t)rows * sizeof(int)))
            return false;
        rows_ints(&t->cells, k) = column;
    }
    t->cells.count = rows;
    return true;
}

// A process of the pool: draws what it is handed until its pipe closes.
[[noreturn]] void work_on(const PoolWork* work, int tasks, int results) {
    char why[WHY_SIZE];
    bool ready = work->open(work->context, why, sizeof why);
    Task* t = (Task*)std::malloc(sizeof *t);
    Result* r = (Result*)std::malloc(sizeof *r);
    OwnColumns columns = {};
    bool room = true;
    while (t && r && read_all(tasks, t, sizeof *t) && read_columns(tasks, t, &columns, &room)) {
        const unsigned char* image = nullptr;
        if (!room) {
            r->position = t->position;
            r->ok = false;
            std::snprintf(r->why, sizeof r->why, "no memory for a frame of %lld cells", rows_sent(t));
        } else if (ready) {
            image = work->draw(work->context, t, r);
        } else {
            r->position = t->position;
            r->ok = false;
            std::snprintf(r->why, sizeof r->why, "%s", why);
        }
        if (!write_all(results, r, sizeof *r))
            break;
        if (r->ok && work->image_bytes > 0 && !write_all(results, image, work->image_bytes))
            break;
    }
    // A process that ends without a result is told by the parent.
    std::free(t);
    std::free(r);
    free_own_columns(&columns);
    work->close(work->context);
    _exit(0);
}

}  // namespace

Pool no_pool() {
    Pool pool = {};
    return pool;
}

bool start_pool(Pool* pool, int count, const PoolWork* work) {
    pool->image_bytes = work->image_bytes;
    for (int i = 0; i < count; i++) {
        int to[2], from[2];
        if (pipe2(to, O_CLOEXEC) != 0)
            return false;
        if (pipe2(from, O_CLOEXEC) != 0) {
            close(to[0]);
            close(to[1]);
            return false;
        }
        pid_t pid = fork();
        if (pid < 0) {
            close(to[0]), close(to[1]), close(from[0]), close(from[1]);
            return false;
        }
        if (pid == 0) {
            // Only the parent may hold the other processes' pipes, or
            // they would never see theirs close.
            for (int k = 0; k < pool->count; k++) {
                close(pool->workers[k].tasks);
                close(pool->workers[k].results);
            }
            close(to[1]);
            close(from[0]);
            work_on(work, to[0], from[1]);
        }
        close(to[0]);
        close(from[1]);
        pool->workers[pool->count++] = {pid, to[1], from[0]};
    }
    return true;
}

bool pool_full(const Pool* pool) {
    return pool->handed - pool->collected >= (long long)IN_FLIGHT_PER_JOB * pool->count;
}

bool pool_busy(const Pool* pool) {
    return pool->collected < pool->handed;
}

bool hand_waits(const Pool* pool, const Task* task) {
    size_t bytes = sizeof *task + (size_t)rows_sent(task) * CELL_FIELDS * 4;
    // The next process in turn holds a frame still when as many are out as there are processes.
    return pool->image_bytes > 0 && bytes > TASK_PIPE_ROOM && pool->handed - pool->collected >= pool->count;
}

bool hand_task(Pool* pool, const Task* task) {
    Worker& w = pool->workers[pool->handed % pool->count];
    size_t rows = (size_t)rows_sent(task);
    CellRows c = task->cells;
    if (!write_all(w.tasks, task, sizeof *task))
        return false;
    for (int k = 0; k < CELL_REALS; k++)
        if (!write_all(w.tasks, rows_reals(&c, k), rows * sizeof(float)))
            return false;
    for (int k = CELL_REALS; k < CELL_FIELDS; k++)
        if (!write_all(w.tasks, rows_ints(&c, k), rows * sizeof(int)))
            return false;
    pool->handed++;
    return true;
}

bool take_result(Pool* pool, Result* result, unsigned char* image) {
    Worker& w = pool->workers[pool->collected % pool->count];
    bool ok = read_all(w.results, result, sizeof *result);
    if (ok && result->ok && pool->image_bytes > 0)
        ok = read_all(w.results, image, pool->image_bytes);
    pool->collected++;
    return ok;
}

void stop_pool(Pool* pool) {
    for (int i = 0; i < pool->count; i++)
        close(pool->workers[i].tasks);
    for (int i = 0; i < pool->count; i++) {
        int status;
        while (waitpid(pool->workers[i].pid, &status, 0) < 0 && errno == EINTR) {
        }
        close(pool->workers[i].results);
    }
    pool->count = 0;
}
