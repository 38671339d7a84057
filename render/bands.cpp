/*
 * Splits an image's rows into bands, evenly or by the cells that touch them, and runs a caller's
 * work on a crew of threads in rounds. crew_begin raises `round` to wake the threads; each does
 * its work unlocked and adds itself to `done`, which crew_wait watches. The lock guards `round`,
 * `done` and `stop`. Each crew_begin needs its crew_wait before the next, because it sets `done`
 * back to 0.
 */
#include "bands.h"

#include <cerrno>
#include <cstdint>

namespace {

void finish_round(BandCrew* c) {
    pthread_mutex_lock(&c->lock);
    c->done++;
    pthread_cond_signal(&c->finished);
    pthread_mutex_unlock(&c->lock);
}

void* crew_thread(void* arg) {
    BandHand* h = (BandHand*)arg;
    BandCrew* c = h->crew;
    // A GL crew makes each thread's context here, on the thread that draws with it.
    c->work(c->data, h->band, BAND_OPEN);
    finish_round(c);
    long long seen = 0;
    for (;;) {
        pthread_mutex_lock(&c->lock);
        // Comparing round numbers lets a thread that arrives after the broadcast still see its
        // round, and spurious wakeups go back to sleep.
        while (c->round == seen && !c->stop)
            pthread_cond_wait(&c->start, &c->lock);
        bool stop = c->stop;
        seen = c->round;
        pthread_mutex_unlock(&c->lock);
        c->work(c->data, h->band, stop ? BAND_CLOSE : BAND_DRAW);
        if (stop)
            return nullptr;
        finish_round(c);
    }
}

// The cells that touch rows `a` to `b`.
long long touching(const float* top, const float* bottom, long long count, int a, int b) {
    long long n = 0;
    for (long long k = 0; k < count; k++)
        n += touches_band(top[k], bottom[k], a, b);
    return n;
}

// Edges for bands of at most `most` cells each, each band as tall as that
// allows from the top; false when `bands` of them cannot reach the bottom.
bool greedy_edges(const float* top, const float* bottom, long long count, int height, int bands, long long most,
                  int* edge) {
    edge[0] = 0;
    for (int k = 0; k < bands; k++) {
        int a = edge[k], rows_left = bands - k - 1;
        // The bands after this one need a row each.
        int low = a + 1, high = height - rows_left;
        // Fails when even one row is touched by more than `most` cells, or no row is left to give.
        if (low > high || touching(top, bottom, count, a, low) > most)
            return false;
        // A taller band never touches fewer cells, so the tallest that fits can be found by
        // halving. `mid` rounds up: with low 4 and high 5 it is 5, where rounding down would try 4
        // forever.
        while (low < high) {
            int mid = low + (high - low + 1) / 2;
            if (touching(top, bottom, count, a, mid) <= most)
                low = mid;
            else
                high = mid - 1;
        }
        edge[k + 1] = low;
    }
    return edge[bands] == height;
}

}  // namespace

void balance_bands(const float* top, const float* bottom, long long count, int height, int bands, int* edge) {
    // The smallest most that the greedy split meets; it meets every larger one too.
    long long low = 0, high = count;
    while (low < high) {
        long long mid = low + (high - low) / 2;
        if (greedy_edges(top, bottom, count, height, bands, mid, edge))
            high = mid;
        else
            low = mid + 1;
    }
    // The last split tried may have failed and left `edge` half filled, so the one found is made
    // again.
    greedy_edges(top, bottom, count, height, bands, low, edge);
}

// One band's bottom is the next one's top by the same formula, leaving no gap: 10 rows in 3 bands
// give 0 to 3, 3 to 6 and 6 to 10.
void band_rows(int height, int bands, int band, int* top, int* bottom) {
    *top = (int)((int64_t)height * band / bands);
    *bottom = (int)((int64_t)height * (band + 1) / bands);
}

bool touches_band(float cell_top, float cell_bottom, int top, int bottom) {
    // The bottom counts as touching but the top does not: a cell from 3.0 to 5.0 touches both rows
    // 0 to 5 and rows 5 to 10.
    return cell_bottom >= (float)top && cell_top < (float)bottom;
}

bool start_crew(BandCrew* c, int threads, void (*work)(void* data, int band, BandStep step), void* data) {
    *c = BandCrew{};
    c->work = work;
    c->data = data;
    pthread_mutex_init(&c->lock, nullptr);
    pthread_cond_init(&c->start, nullptr);
    pthread_cond_init(&c->finished, nullptr);
    for (int k = 0; k < threads && k < MAX_THREADS; k++) {
        // The thread keeps a pointer into the crew, so the crew must stay at its address until
        // stop_crew.
        c->hand[k] = BandHand{c, k + 1};
        int failed = pthread_create(&c->thread[k], nullptr, crew_thread, &c->hand[k]);
        if (failed) {
            crew_wait(c);
            stop_crew(c);
            // pthread_create returns its error instead of setting errno; it is stored after the
            // cleanup, whose calls might change errno.
            errno = failed;
            return false;
        }
        c->threads++;
    }
    crew_wait(c);
    return true;
}

void crew_begin(BandCrew* c) {
    pthread_mutex_lock(&c->lock);
    c->done = 0;
    c->round++;
    pthread_cond_broadcast(&c->start);
    pthread_mutex_unlock(&c->lock);
}

void crew_wait(BandCrew* c) {
    pthread_mutex_lock(&c->lock);
    while (c->done < c->threads)
        pthread_cond_wait(&c->finished, &c->lock);
    pthread_mutex_unlock(&c->lock);
}

void stop_crew(BandCrew* c) {
    // A null `work` marks a crew never started or already stopped, whose lock and conditions must
    // not be touched.
    if (c->work) {
        pthread_mutex_lock(&c->lock);
        c->stop = true;
        pthread_cond_broadcast(&c->start);
        pthread_mutex_unlock(&c->lock);
        for (int k = 0; k < c->threads; k++)
            pthread_join(c->thread[k], nullptr);
        pthread_mutex_destroy(&c->lock);
        pthread_cond_destroy(&c->start);
        pthread_cond_destroy(&c->finished);
    }
    *c = BandCrew{};
}
