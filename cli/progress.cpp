#include "progress.h"

#include <chrono>

#include <borvex/console.h>

namespace {

const int FRAME_BAR_WIDTH = 30;  // characters in a frame count's bar
const int FRAME_BAR_BLANK = FRAME_BAR_WIDTH + 60;

void print_bar(ProgressBar* bar, int filled, const char* text) {
    char cells[MAX_BAR_WIDTH + 1];
    for (int i = 0; i < bar->width; i++)
        cells[i] = i < filled ? '#' : '.';
    cells[bar->width] = '\0';
    std::fprintf(bar->out, "\r%s: [%s] %s", bar->program, cells, text);
    std::fflush(bar->out);
    bar->drawn = true;
}

}  // namespace

void start_bar(ProgressBar* bar, FILE* out, const char* program, int width, int blank) {
    bar->out = out;
    bar->program = program;
    // print_bar's cell buffer holds MAX_BAR_WIDTH characters and the NUL, so a wider bar would
    // overrun it.
    bar->width = width < MAX_BAR_WIDTH ? width : MAX_BAR_WIDTH;
    bar->blank = blank;
    // No percentage equals -1, so the first draw_percent draws even at 0%.
    bar->percent = -1;
    bar->drawn = false;
}

void draw_bar(ProgressBar* bar, double fraction, const char* text) {
    print_bar(bar, (int)(fraction * bar->width), text);
}

void draw_percent(ProgressBar* bar, long long done, long long total) {
    // Division rounds down: 199 of 200 shows 99%. A total of zero counts as finished.
    int percent = total > 0 ? (int)(done * 100 / total) : 100;
    if (percent > 100)
        percent = 100;
    if (percent == bar->percent)
        return;
    bar->percent = percent;
    char text[16];
    std::snprintf(text, sizeof text, "%3d%%", percent);
    // From the whole per cent shown, so that the bar and the figure agree.
    print_bar(bar, percent * bar->width / 100, text);
}

void clear_bar(ProgressBar* bar) {
    if (!bar->drawn)
        return;
    // Pads an empty string to `blank` spaces over the old line, then returns the cursor to its
    // start.
    std::fprintf(bar->out, "\r%*s\r", bar->blank, "");
    bar->drawn = false;
}

void start_frame_progress(FrameProgress* p, FILE* out, const char* program, bool terminal, long long expected,
                          long long bytes, double now) {
    start_bar(&p->bar, out, program, FRAME_BAR_WIDTH, FRAME_BAR_BLANK);
    p->terminal = terminal;
    // Counting from the start holds the first report back for a full interval.
    p->started = p->last_shown = now;
    p->expected = expected;
    p->bytes = bytes;
}

void show_frame_progress(FrameProgress* p, long long frames, long long bytes_read, double now) {
    if (now - p->last_shown < (p->terminal ? BAR_SECONDS : LINE_SECONDS))
        return;
    p->last_shown = now;
    double elapsed = now - p->started;
    double fps = elapsed > 0 ? frames / elapsed : 0.0;
    double done = 0.0;
    if (p->expected > 0)
        done = (double)frames / p->expected;
    else if (p->bytes > 0)
        done = (double)bytes_read / p->bytes;
    if (done > 1.0)
        done = 1.0;
    // A range far longer than any run (positions near 2^62) gives an
    // estimate no integer holds: no time left is told then.
    double seconds_left = done > 0 ? elapsed * (1.0 - done) / done + 0.5 : -1.0;
    // With 10 seconds elapsed and a quarter done, 10 * 0.75 / 0.25 leaves 30, shown as "0:30
    // left".
    long long left = seconds_left >= 0 && seconds_left < MAX_SECONDS_LEFT ? (long long)seconds_left : -1;
    char total[32] = "";
    if (p->expected > 0)
        std::snprintf(total, sizeof total, "/%lld", p->expected);
    char eta[32] = "";
    if (left >= 0)
        std::snprintf(eta, sizeof eta, ", %lld:%02lld left", left / 60, left % 60);
    if (p->terminal) {
        char text[256];
        std::snprintf(text, sizeof text, "%lld%s frames, %.1f fps%s ", frames, total, fps, eta);
        draw_bar(&p->bar, done, text);
    } else {
        std::fprintf(p->bar.out, "%s: %lld%s frames, %.1f fps%s\n", p->bar.program, frames, total, fps, eta);
    }
}

double seconds_now() {
    // Only differences between two readings mean anything; changes to the system's date do not
    // disturb them.
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

bool stderr_is_terminal() {
    return is_terminal(2);
}
