#include "pool.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "pipe.h"

namespace {

// A process of the pool: draws what it is handed until its pipe closes.
[[noreturn]] void work_on(const PoolWork* work, int tasks, int results) {
    char why[WHY_SIZE];
    bool ready = work->open(work->context, why, sizeof why);
    Task* t = (Task*)std::malloc(sizeof *t);
    Result* r = (Result*)std::malloc(sizeof *r);
    while (t && r && read_all(tasks, t, sizeof *t)) {
        const unsigned char* image = nullptr;
        if (ready) {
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

bool hand_task(Pool* pool, const Task* task) {
    Worker& w = pool->workers[pool->handed % pool->count];
    if (!write_all(w.tasks, task, sizeof *task))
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
