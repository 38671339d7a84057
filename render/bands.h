// Band threads: the image split into horizontal bands, each drawn by a
// thread of its own, and which rows each band holds. No GL here: the
// threads run whatever work they are handed, once a frame each.
#pragma once

#include <pthread.h>

#include "options.h"

// Rows `*top` to `*bottom` (exclusive, from the image's top) of band `band`
// of `bands` in an image `height` rows tall, as even as whole rows allow.
// A band may hold no rows when there are more bands than rows.
void band_rows(int height, int bands, int band, int* top, int* bottom);

// Band edges for `bands` bands of an image `height` rows tall, drawing
// `count` cells that reach from `top[k]` to `bottom[k]` (as touches_band
// takes them): `edge[0]` is 0, `edge[bands]` is `height`, band k holds rows
// edge[k] to edge[k + 1], each at least one row, and the most cells that
// touch any one band is as small as it can be. `bands` at most `height`.
void balance_bands(const float* top, const float* bottom, long long count, int height, int bands, int* edge);

// Whether a cell whose outline reaches from `cell_top` to `cell_bottom`
// pixels down from the image's top may touch rows `top` to `bottom`
// (exclusive): row r covers r to r + 1.
bool touches_band(float cell_top, float cell_bottom, int top, int bottom);

// What a thread's work is called for: its start, each frame, its end.
enum BandStep { BAND_OPEN, BAND_DRAW, BAND_CLOSE };

struct BandCrew;

// One thread's own: its crew and its band.
struct BandHand {
    BandCrew* crew;
    int band;
};

// The threads and the work they are handed: thread k runs
// `work(data, k + 1, step)`; band 0 is the caller's own.
struct BandCrew {
    pthread_t thread[MAX_THREADS];
    BandHand hand[MAX_THREADS];
    int threads;                      // started; 0 for none
    void (*work)(void* data, int band, BandStep step);
    void* data;
    pthread_mutex_t lock;
    pthread_cond_t start, finished;
    long long round;                  // rounds handed out
    int done;                         // threads that finished the latest round
    bool stop;                        // the threads are to end
};

// Starts `threads` threads, each running its BAND_OPEN and waited for;
// false with errno when one cannot be started, those started before it
// stopped again.
bool start_crew(BandCrew* crew, int threads, void (*work)(void* data, int band, BandStep step), void* data);

// Hands every thread one more BAND_DRAW and returns at once.
void crew_begin(BandCrew* crew);

// Waits until every thread has finished the round begun last (or its start).
void crew_wait(BandCrew* crew);

// Ends the threads, each running its BAND_CLOSE, and waits for them; a
// crew never started too.
void stop_crew(BandCrew* crew);
