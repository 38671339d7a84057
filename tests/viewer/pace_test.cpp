// The redraws' pace without a window: what the environment asks for, the
// extension lists, the measurement of the swap and the wait between redraws.
#include <gtest/gtest.h>

#include "viewer/pace.h"

namespace {

TEST(Pace, OnlyAZeroVblankModeTurnsPacingOff) {
    struct Case {
        const char* value;
        bool off;
    } cases[] = {
        {nullptr, false}, {"", false}, {"0", true}, {"00", true}, {"1", false}, {"2", false},
        {"3", false},     {"0x", false}, {"no", false}, {"10", false}, {"-1", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(pacing_turned_off(c.value), c.off) << "vblank_mode=" << (c.value ? c.value : "(unset)");
}

TEST(Pace, ExtensionsAreWholeWords) {
    struct Case {
        const char* list;
        bool has;
    } cases[] = {
        {"GLX_EXT_swap_control", true},
        {"GLX_ARB_foo GLX_EXT_swap_control GLX_SGI_bar", true},
        {"GLX_ARB_foo GLX_EXT_swap_control", true},
        {"GLX_EXT_swap_control_tear", false},
        {"GLX_EXT_swap_control_tear GLX_EXT_swap_control ", true},
        {"XGLX_EXT_swap_control", false},
        {"GLX_MESA_swap_control GLX_OML_swap_method", false},
        {"", false},
        {nullptr, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(has_extension(c.list, "GLX_EXT_swap_control"), c.has) << "list \"" << (c.list ? c.list : "(null)")
                                                                         << "\"";
}

TEST(Pace, TheStartFollowsTheEnvironmentAndTheSwapControl) {
    EXPECT_EQ(pacing_start(true, false).mode, PACE_OFF);
    EXPECT_EQ(pacing_start(true, true).mode, PACE_OFF);
    EXPECT_EQ(pacing_start(false, true).mode, PACE_MEASURING);
    EXPECT_EQ(pacing_start(false, false).mode, PACE_BY_SLEEP);
}

TEST(Pace, ASwapWaitsWhenSlowAndAsleep) {
    struct Case {
        double wall, cpu;
        int redraws;
        bool waits;
        const char* what;
    } cases[] = {
        {30 / 60.0, 0.01, 30, true, "a 60 Hz display, the process asleep"},
        {30 / 144.0, 0.02, 30, true, "a 144 Hz display"},
        {30 / 60.0, 0.75, 30, false, "a software renderer that redraws slowly with every core busy"},
        {30 / 60.0, 0.30, 30, false, "busy 60% of the time"},
        {30 / 2000.0, 0.0, 30, false, "a GPU that does not wait: 2000 a second"},
        {30 / 240.0, 0.0, 30, true, "a 240 Hz display"},
        {30 / 300.0, 0.0, 30, false, "faster than any display"},
        {0.0, 0.0, 30, false, "no time at all"},
        {0.5, 0.0, 0, false, "no redraws"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(swap_waits_for_display(c.wall, c.cpu, c.redraws), c.waits) << c.what;
}

// Redraws that begin at the given times, each `cpu_per_redraw` of CPU time.
Pacing run(Pacing p, double interval, double cpu_per_redraw, int redraws) {
    for (int i = 0; i < redraws; i++)
        pace_redraw_begins(&p, 10.0 + i * interval, 3.0 + i * cpu_per_redraw);
    return p;
}

// The wall clock and CPU time of a run of redraws, going on from where the last left them.
struct Clock {
    double wall = 10.0, cpu = 3.0;
};

// `n` more redraws of `p`, `interval` apart, each `cpu_per_redraw` of CPU time.
void more(Pacing* p, Clock* c, double interval, double cpu_per_redraw, int n) {
    for (int i = 0; i < n; i++) {
        pace_redraw_begins(p, c->wall, c->cpu);
        c->wall += interval;
        c->cpu += cpu_per_redraw;
    }
}

TEST(Pace, TheSwapIsTrustedOnlyAfterSeveralMeasurementsFindItWaiting) {
    const int first = PACE_WARMUP_REDRAWS + PACE_MEASURED_REDRAWS;  // the redraw that ends the first measurement
    const int trusted = first + (PACE_CONFIRMATIONS - 1) * PACE_MEASURED_REDRAWS;
    Pacing p = pacing_start(false, true);
    // Still measuring up to and including the redraw that ends the last measurement.
    EXPECT_EQ(run(p, 1 / 60.0, 0.001, first + 1).mode, PACE_MEASURING) << "one measurement is not enough";
    EXPECT_EQ(run(p, 1 / 60.0, 0.001, trusted).mode, PACE_MEASURING);
    Pacing swap = run(p, 1 / 60.0, 0.001, trusted + 1);
    EXPECT_EQ(swap.mode, PACE_BY_SWAP);
    EXPECT_NEAR(swap.swap_period, 1 / 60.0, 1e-9);
    // Any measurement that finds the swap not waiting chooses the sleep, for good.
    EXPECT_EQ(run(p, 1 / 60.0, 0.015, first + 1).mode, PACE_BY_SLEEP) << "busy all the time";
    EXPECT_EQ(run(p, 0.0005, 0.0001, first + 1).mode, PACE_BY_SLEEP) << "2000 a second";
    Pacing q = p;
    Clock c;
    more(&q, &c, 1 / 60.0, 0.001, first);
    more(&q, &c, 0.0005, 0.0005, PACE_MEASURED_REDRAWS + 1);
    EXPECT_EQ(q.mode, PACE_BY_SLEEP) << "a second measurement that finds no wait";
    more(&q, &c, 1 / 60.0, 0.0, 10 * PACE_MEASURED_REDRAWS);
    EXPECT_EQ(q.mode, PACE_BY_SLEEP) << "the sleep stays";
    // Slow warm-up redraws do not count: only the measured ones do.
    Pacing r = p;
    Clock d;
    more(&r, &d, 0.5, 0.0, PACE_WARMUP_REDRAWS);
    more(&r, &d, 0.0005, 0.0005, PACE_MEASURED_REDRAWS + 1);
    EXPECT_EQ(r.mode, PACE_BY_SLEEP);
}

// A process left waiting for a core looks, for a while, like one whose swap
// waits; once it runs freely its redraws come faster than that "swap" would
// allow, and the swap is measured again, and found not to wait.
TEST(Pace, ASwapThatStopsWaitingIsMeasuredAgain) {
    const int trusted = PACE_WARMUP_REDRAWS + PACE_CONFIRMATIONS * PACE_MEASURED_REDRAWS + 1;
    Pacing p = pacing_start(false, true);
    Clock c;
    more(&p, &c, 1 / 30.0, 0.001, trusted);
    ASSERT_EQ(p.mode, PACE_BY_SWAP);
    ASSERT_TRUE(pace_needs_cpu(&p));
    // Redraws at the swap's own pace, or a little quicker, keep it.
    more(&p, &c, 1 / 30.0 * 0.9, 0.0005, 3 * PACE_MEASURED_REDRAWS);
    EXPECT_EQ(p.mode, PACE_BY_SWAP);
    // Redraws far quicker, each busy the whole time: the software renderer ignoring the interval.
    // Within the watch's next whole measurement the swap is measured again, and
    // within the one after, found not to wait.
    more(&p, &c, 0.002, 0.002, 3 * PACE_MEASURED_REDRAWS);
    EXPECT_EQ(p.mode, PACE_BY_SLEEP);
    EXPECT_FALSE(pace_needs_cpu(&p));

    // A real swap measured again on a quicker display is trusted again at its new period.
    Pacing q = pacing_start(false, true);
    Clock d;
    more(&q, &d, 1 / 30.0, 0.001, trusted);
    more(&q, &d, 1 / 144.0, 0.0001, (PACE_CONFIRMATIONS + 2) * PACE_MEASURED_REDRAWS);
    EXPECT_EQ(q.mode, PACE_BY_SWAP);
    EXPECT_NEAR(q.swap_period, 1 / 144.0, 1e-9);
}

TEST(Pace, TheSleepWaitsOnlyTheRestOfARedrawsShare) {
    Pacing p = pacing_start(false, false);
    EXPECT_EQ(pace_wait(&p, 5.0), 0.0) << "the first redraw begins at once";
    pace_redraw_begins(&p, 5.0, 0.0);
    EXPECT_EQ(p.last_start, 5.0);
    struct Case {
        double now, wait;
    } cases[] = {
        {5.0, FRAME_SECONDS},
        {5.004, FRAME_SECONDS - 0.004},
        {5.010, FRAME_SECONDS - 0.010},
        {5.0 + FRAME_SECONDS, 0.0},
        {5.050, 0.0},
        {4.0, FRAME_SECONDS},  // a clock that went back waits no more than a share
    };
    for (const Case& c : cases)
        EXPECT_NEAR(pace_wait(&p, c.now), c.wait, 1e-9) << "at " << c.now;
    for (PaceMode mode : {PACE_OFF, PACE_MEASURING, PACE_BY_SWAP}) {
        Pacing q = p;
        q.mode = mode;
        EXPECT_EQ(pace_wait(&q, 5.001), 0.0) << "mode " << mode;
    }
}

TEST(Pace, ClocksGoForwardAndTheSleepLastsItsTime) {
    // Busy until the process has used 20 ms of CPU: on a loaded machine that
    // takes longer than 20 ms of wall time, never less.
    double wall = wall_seconds(), cpu = cpu_seconds();
    volatile double sink = 0;
    while (cpu_seconds() - cpu < 0.02 && wall_seconds() - wall < 10.0)
        sink = sink + 1;
    EXPECT_GE(cpu_seconds() - cpu, 0.02);
    EXPECT_GE(wall_seconds() - wall, 0.02);
    double before = wall_seconds(), cpu_before = cpu_seconds();
    sleep_seconds(0.012);
    double slept = wall_seconds() - before;
    EXPECT_GE(slept, 0.012);
    // A scheduler may wake a sleeper late on a busy machine, but not by half
    // a second: that would be a sleep of the wrong unit.
    EXPECT_LT(slept, 0.5) << "the sleep lasted far more than asked";
    EXPECT_LT(cpu_seconds() - cpu_before, 0.006) << "the sleep spun";
}

}  // namespace
