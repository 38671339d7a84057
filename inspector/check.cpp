#include "check.h"

#include <cerrno>
#include <cstring>

#ifdef _WIN32
#define check_getc _getc_nolock
#define check_seek _fseeki64
#define check_tell _ftelli64
#else
#define check_getc getc_unlocked
#define check_seek fseeko
#define check_tell ftello
#endif

namespace {

const int PROGRESS_WIDTH = 40;    // characters in the progress bar
const int PROGRESS_EVERY = 256;   // reads between two looks at the progress

const char* const KIND_NAMES[] = {"bad_token", "too_many_cells", "negative_count", "incomplete_frame", "read_error"};

bool is_space(int c) {
    return c == ' ' || c == '\n' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
}

// The token as a line can show it: bytes other than printable ASCII, and
// quotes and backslashes, as \xNN.
void quote_token(char* out, int out_size, const FrameReport* r) {
    int n = 0;
    int length = r->token_length < MAX_TOKEN ? r->token_length : MAX_TOKEN;
    for (int i = 0; i < length && n + 5 < out_size; i++) {
        unsigned char b = (unsigned char)r->token[i];
        if (b > ' ' && b < 0x7f && b != '"' && b != '\\')
            out[n++] = (char)b;
        else
            n += std::snprintf(out + n, out_size - n, "\\x%02x", b);
    }
    out[n] = '\0';
}

// Starts a problem at a place counted by the reader from the frame's first byte.
Problem* add_problem(Checker* c, CheckStep* step, ProblemKind kind, int line, int column, long long offset) {
    Problem* p = &step->problems[step->problem_count++];
    p->kind = kind;
    p->frame = c->frame;
    p->line = c->line + line;
    p->column = line == 0 ? c->column + column : column + 1;
    p->offset = offset;
    p->message[0] = '\0';
    c->summary.problems++;
    return p;
}

// Moves the place on by one byte already consumed.
void pass_byte(Checker* c, int ch) {
    if (ch == '\n') {
        c->line++;
        c->column = 1;
    } else {
        c->column++;
    }
}

// Skips `count` tokens, keeping the place; false when the file ends first.
// A last token that runs into the end of the file may still be being written,
// so the frame is not whole then either.
bool skip_tokens(Checker* c, long long count) {
    for (long long i = 0; i < count; i++) {
        int ch = check_getc(c->dump);
        while (ch != EOF && is_space(ch)) {
            pass_byte(c, ch);
            ch = check_getc(c->dump);
        }
        while (ch != EOF && !is_space(ch)) {
            c->column++;
            ch = check_getc(c->dump);
        }
        if (ch == EOF)
            return false;
        pass_byte(c, ch);
    }
    return true;
}

void on_taken(Checker* c, CheckStep* step) {
    const FrameReport* r = &step->report;
    Summary* s = &c->summary;
    s->frames++;
    step->shown = !s->viewer_stopped;
    if (step->shown)
        s->viewer_frames++;
    add_frame(s, r->declared_count, &c->table, c->cell_count);
    if (r->skipped > 0) {
        Problem* p = add_problem(c, step, PROBLEM_TOO_MANY_CELLS, r->header_line, r->header_column, r->header_offset);
        std::snprintf(p->message, sizeof p->message, "%d cells; the viewer shows the first %d and leaves out %d",
                      r->declared_count, MAX_CELLS, r->skipped);
    } else if (r->declared_count < 0) {
        // No record follows a negative count, so the count is the last token read.
        Problem* p = add_problem(c, step, PROBLEM_NEGATIVE_COUNT, r->token_line, r->token_column, r->token_offset);
        std::snprintf(p->message, sizeof p->message, "negative cell count %d; the viewer shows no cells for this frame",
                      r->declared_count);
    }
    if (r->frame_lines > 0)
        c->column = r->frame_bytes - r->last_line_start + 1;
    else
        c->column += r->frame_bytes;
    c->line += r->frame_lines;
}

void on_bad_token(Checker* c, CheckStep* step) {
    const FrameReport* r = &step->report;
    Summary* s = &c->summary;
    bool first_stop = !s->viewer_stopped;
    s->viewer_stopped = true;
    long long start_line = c->line, start_column = c->column;
    Problem* p = add_problem(c, step, PROBLEM_BAD_TOKEN, r->token_line, r->token_column, r->token_offset);

    char what[MAX_TOKEN * 4 + 8];
    if (r->token_length > MAX_TOKEN) {
        std::snprintf(what, sizeof what, "a token of %d bytes", r->token_length);
    } else {
        char quoted[MAX_TOKEN * 4 + 1];
        quote_token(quoted, sizeof quoted, r);
        std::snprintf(what, sizeof what, "\"%s\"", quoted);
    }
    char place[48];
    if (r->field <= FIELD_COUNT)
        std::snprintf(place, sizeof place, "the %s", field_name(r->field));
    else
        std::snprintf(place, sizeof place, "the %s of cell %d", field_name(r->field), r->record + 1);
    char viewer[64];
    if (!first_stop)
        std::snprintf(viewer, sizeof viewer, "the viewer has stopped before this frame");
    else if (s->viewer_frames == 0)
        std::snprintf(viewer, sizeof viewer, "the viewer stops here and shows no cells");
    else
        std::snprintf(viewer, sizeof viewer, "the viewer stops here and keeps showing frame %lld", s->viewer_frames);
    bool header = r->field <= FIELD_COUNT;
    std::snprintf(p->message, sizeof p->message, "%s where %s belongs is not %s; %s%s", what, place,
                  field_is_integer(r->field) ? "an integer" : "a finite number", viewer,
                  header ? "; the next frame cannot be found, so the check ends here" : "");
    if (header) {
        c->done = true;
        return;
    }

    // Go on after the token: the header told how many numbers the frame has left.
    check_seek(c->dump, r->token_offset + r->token_length, SEEK_SET);
    c->line = p->line;
    c->column = p->column + r->token_length;
    long long left = (FIELD_BLUE - r->field) + 7LL * ((long long)r->declared_count - r->record - 1);
    if (skip_tokens(c, left)) {
        s->frames++;
        return;
    }
    c->done = true;
    if (std::ferror(c->dump)) {
        Problem* e = add_problem(c, step, PROBLEM_READ_ERROR, 0, 0, check_tell(c->dump));
        std::snprintf(e->message, sizeof e->message, "cannot read the file: %s", std::strerror(errno));
        return;
    }
    s->incomplete_end = true;
    c->line = start_line;
    c->column = start_column;
    Problem* e = add_problem(c, step, PROBLEM_INCOMPLETE, r->header_line, r->header_column, r->header_offset);
    std::snprintf(e->message, sizeof e->message, "the file ends inside this frame");
}

void on_incomplete(Checker* c, CheckStep* step) {
    const FrameReport* r = &step->report;
    c->summary.incomplete_end = true;
    c->done = true;
    Problem* p = add_problem(c, step, PROBLEM_INCOMPLETE, r->header_line, r->header_column, r->header_offset);
    bool cut = r->token_offset + r->token_length == r->frame_offset + r->frame_bytes;
    if (cut && r->field == FIELD_BLUE && r->record == r->declared_count - 1)
        std::snprintf(p->message, sizeof p->message,
                      "the file ends right after the frame's last number; the viewer shows this frame "
                      "once white space, a line end for example, follows it");
    else if (r->field <= FIELD_COUNT)
        std::snprintf(p->message, sizeof p->message,
                      "the file ends inside this frame's header; normal while the simulation is still writing: "
                      "the viewer shows the frame once it is whole");
    else
        std::snprintf(p->message, sizeof p->message,
                      "the file ends after %d of this frame's %d cells; normal while the simulation is still "
                      "writing: the viewer shows the frame once it is whole",
                      r->record, r->declared_count);
}

void on_read_error(Checker* c, CheckStep* step) {
    const FrameReport* r = &step->report;
    c->summary.viewer_stopped = true;
    c->done = true;
    Problem* p = add_problem(c, step, PROBLEM_READ_ERROR, 0, 0, r->frame_offset + r->frame_bytes);
    std::snprintf(p->message, sizeof p->message, "cannot read the file: %s; the viewer stops here",
                  std::strerror(r->error_number));
}

void widen(ValueRange* range, float value, bool first) {
    if (first || value < range->min)
        range->min = value;
    if (first || value > range->max)
        range->max = value;
}

void count_colour(Summary* s, int red, int green, int blue) {
    for (int i = 0; i < s->colour_count; i++) {
        ColourUse* u = &s->colours[i];
        if (u->red == red && u->green == green && u->blue == blue) {
            u->cells++;
            return;
        }
    }
    if (s->colour_count == MAX_COLOURS) {
        s->other_colour_cells++;
        return;
    }
    s->colours[s->colour_count++] = {red, green, blue, 1};
}

// Writes `text` as a JSON string.
void json_string(FILE* out, const char* text) {
    std::fputc('"', out);
    for (const unsigned char* t = (const unsigned char*)text; *t; t++) {
        if (*t == '"' || *t == '\\')
            std::fprintf(out, "\\%c", *t);
        else if (*t < 0x20)
            std::fprintf(out, "\\u%04x", *t);
        else
            std::fputc(*t, out);
    }
    std::fputc('"', out);
}

void json_range(FILE* out, const char* name, const ValueRange* r, bool any) {
    if (any)
        std::fprintf(out, "\"%s\": {\"min\": %.9g, \"max\": %.9g},\n", name, r->min, r->max);
    else
        std::fprintf(out, "\"%s\": null,\n", name);
}

void text_range(FILE* out, const char* name, const ValueRange* r, bool any) {
    if (any)
        std::fprintf(out, "%s: %g to %g\n", name, r->min, r->max);
    else
        std::fprintf(out, "%s: none\n", name);
}

void draw_progress(FILE* out, long long done, long long total, int* drawn) {
    int percent = total > 0 ? (int)(done * 100 / total) : 100;
    if (percent > 100)
        percent = 100;
    if (percent == *drawn)
        return;
    *drawn = percent;
    char bar[PROGRESS_WIDTH + 1];
    int filled = percent * PROGRESS_WIDTH / 100;
    for (int i = 0; i < PROGRESS_WIDTH; i++)
        bar[i] = i < filled ? '#' : '.';
    bar[PROGRESS_WIDTH] = '\0';
    std::fprintf(out, "\rborvex-check: [%s] %3d%%", bar, percent);
    std::fflush(out);
}

}  // namespace

void start_check(Checker* c, FILE* dump) {
    std::memset(c, 0, sizeof *c);
    c->dump = dump;
    c->line = 1;
    c->column = 1;
}

bool check_step(Checker* c, CheckStep* step) {
    step->shown = false;
    step->problem_count = 0;
    if (c->done)
        return false;
    read_dump_frame(c->dump, &c->table, &c->cell_count, &step->report);
    if (step->report.outcome == FRAME_AT_END || step->report.outcome == FRAME_NO_DUMP) {
        c->done = true;
        return false;
    }
    c->frame++;
    switch (step->report.outcome) {
    case FRAME_TAKEN: on_taken(c, step); break;
    case FRAME_BAD_TOKEN: on_bad_token(c, step); break;
    case FRAME_INCOMPLETE: on_incomplete(c, step); break;
    default: on_read_error(c, step); break;
    }
    return true;
}

void add_frame(Summary* s, int declared_count, const CellTable* t, int rows) {
    int cells = declared_count > 0 ? declared_count : 0;
    if (s->frames_read == 0 || cells < s->min_cells)
        s->min_cells = cells;
    if (s->frames_read == 0 || cells > s->max_cells)
        s->max_cells = cells;
    s->frames_read++;
    s->cells += cells;
    for (int i = 0; i < rows; i++) {
        bool first = s->cells_seen == 0;
        widen(&s->x, t->x[i], first);
        widen(&s->y, t->y[i], first);
        widen(&s->z, t->z[i], first);
        widen(&s->radius, t->radius[i], first);
        count_colour(s, t->red[i], t->green[i], t->blue[i]);
        s->cells_seen++;
    }
}

void format_problem(char* out, int out_size, const char* path, const Problem* p) {
    std::snprintf(out, out_size, "%s:%lld:%lld: frame %lld: %s", path, p->line, p->column, p->frame, p->message);
}

void print_summary(FILE* out, const char* path, const Summary* s) {
    std::fprintf(out, "%s: summary\n", path);
    if (s->viewer_stopped)
        std::fprintf(out, "frames: %lld; the viewer shows %lld, then stops\n", s->frames, s->viewer_frames);
    else
        std::fprintf(out, "frames: %lld; the viewer shows %lld\n", s->frames, s->viewer_frames);
    if (s->incomplete_end)
        std::fprintf(out, "last frame: not finished yet\n");
    if (s->frames_read > 0)
        std::fprintf(out, "cells per frame: min %d, mean %.1f, max %d\n", s->min_cells,
                     (double)s->cells / (double)s->frames_read, s->max_cells);
    else
        std::fprintf(out, "cells per frame: none\n");
    bool any = s->cells_seen > 0;
    text_range(out, "x", &s->x, any);
    text_range(out, "y", &s->y, any);
    text_range(out, "z", &s->z, any);
    text_range(out, "radius", &s->radius, any);
    std::fprintf(out, "colours (red green blue):");
    for (int i = 0; i < s->colour_count; i++)
        std::fprintf(out, "%s %d %d %d in %lld %s", i ? "," : "", s->colours[i].red, s->colours[i].green,
                     s->colours[i].blue, s->colours[i].cells, s->colours[i].cells == 1 ? "cell" : "cells");
    if (s->other_colour_cells > 0)
        std::fprintf(out, ", others in %lld %s", s->other_colour_cells, s->other_colour_cells == 1 ? "cell" : "cells");
    std::fprintf(out, "%s\n", s->colour_count ? "" : " none");
    std::fprintf(out, "problems: %lld\n", s->problems);
}

void print_json_start(FILE* out, const char* path) {
    std::fprintf(out, "{\"file\": ");
    json_string(out, path);
    std::fprintf(out, ",\n\"problems\": [");
}

void print_json_problem(FILE* out, const Problem* p, bool first) {
    std::fprintf(out, "%s\n  {\"frame\": %lld, \"line\": %lld, \"column\": %lld, \"byte\": %lld, \"kind\": \"%s\", "
                      "\"message\": ",
                 first ? "" : ",", p->frame, p->line, p->column, p->offset, KIND_NAMES[p->kind]);
    json_string(out, p->message);
    std::fputc('}', out);
}

void print_json_end(FILE* out, const Summary* s) {
    std::fprintf(out, "],\n\"frames\": %lld,\n\"viewer_frames\": %lld,\n\"viewer_stops\": %s,\n"
                      "\"incomplete_last_frame\": %s,\n",
                 s->frames, s->viewer_frames, s->viewer_stopped ? "true" : "false",
                 s->incomplete_end ? "true" : "false");
    if (s->frames_read > 0)
        std::fprintf(out, "\"cells_per_frame\": {\"min\": %d, \"mean\": %.17g, \"max\": %d},\n", s->min_cells,
                     (double)s->cells / (double)s->frames_read, s->max_cells);
    else
        std::fprintf(out, "\"cells_per_frame\": null,\n");
    bool any = s->cells_seen > 0;
    json_range(out, "x", &s->x, any);
    json_range(out, "y", &s->y, any);
    json_range(out, "z", &s->z, any);
    json_range(out, "radius", &s->radius, any);
    std::fprintf(out, "\"colours\": [");
    for (int i = 0; i < s->colour_count; i++)
        std::fprintf(out, "%s{\"red\": %d, \"green\": %d, \"blue\": %d, \"cells\": %lld}", i ? ", " : "",
                     s->colours[i].red, s->colours[i].green, s->colours[i].blue, s->colours[i].cells);
    std::fprintf(out, "],\n\"other_colour_cells\": %lld,\n\"problem_count\": %lld}\n", s->other_colour_cells,
                 s->problems);
}

int check_dump(FILE* dump, const char* path, bool json, FILE* out, FILE* progress, long long total_bytes) {
    Checker c;
    CheckStep step;
    start_check(&c, dump);
    if (json)
        print_json_start(out, path);
    long long printed = 0, reads = 0;
    int drawn = -1;
    while (check_step(&c, &step)) {
        for (int i = 0; i < step.problem_count; i++, printed++) {
            if (json) {
                print_json_problem(out, &step.problems[i], printed == 0);
            } else {
                char line[PROBLEM_TEXT + 4200];
                format_problem(line, sizeof line, path, &step.problems[i]);
                std::fprintf(out, "%s\n", line);
            }
        }
        if (progress && ++reads % PROGRESS_EVERY == 0)
            draw_progress(progress, check_tell(dump), total_bytes, &drawn);
    }
    if (progress && drawn >= 0) {
        draw_progress(progress, total_bytes, total_bytes, &drawn);
        std::fprintf(progress, "\r%*s\r", PROGRESS_WIDTH + 22, "");
    }
    if (json)
        print_json_end(out, &c.summary);
    else
        print_summary(out, path, &c.summary);
    return c.summary.problems > 0 ? EXIT_PROBLEM : EXIT_CLEAN;
}

void parse_options(int argc, char** argv, Options* o) {
    std::memset(o, 0, sizeof *o);
    bool options_end = false;
    for (int i = 1; i < argc; i++) {
        const char* a = argv[i];
        if (!options_end && a[0] == '-' && a[1] != '\0') {
            if (std::strcmp(a, "--json") == 0) {
                o->json = true;
            } else if (std::strcmp(a, "--help") == 0 || std::strcmp(a, "-h") == 0) {
                o->help = true;
            } else if (std::strcmp(a, "--") == 0) {
                options_end = true;
            } else {
                std::snprintf(o->error, sizeof o->error, "unknown option %.100s", a);
                return;
            }
        } else if (o->path) {
            std::snprintf(o->error, sizeof o->error, "one dump at a time: %.100s is one too many", a);
            return;
        } else {
            o->path = a;
        }
    }
}

void print_usage(FILE* out) {
    std::fprintf(out,
                 "usage: borvex-check [--json] [FILE]\n"
                 "Reads a state dump frame by frame exactly as the viewer's HOME key does and prints\n"
                 "each problem as FILE:LINE:COLUMN: frame N: message, then a summary of the dump.\n"
                 "Without FILE it checks the dump the viewer would open: $BORVEX_DUMP, or else\n"
                 "/mnt/c/BorvexClient/Debug/statedump.txt.\n"
                 "\n"
                 "  --json   print the problems and the summary as one JSON object\n"
                 "  --help   print this text\n"
                 "\n"
                 "Exit status: 0 when the viewer reads the dump whole, 1 when there is a problem,\n"
                 "2 when the command line is wrong or the dump cannot be opened.\n");
}
