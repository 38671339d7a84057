/*
 * Turns the renderer's command line into a RenderOptions, works out the spin angle of a position
 * and prints the help text. parse_render_options fills in the defaults, then hands
 * read_option_tables two tables: the renderer's own, whose options go through take_option, and the
 * walk's shared ones, which reach the same struct through pointers. A refusal ends as text in the
 * struct's error, which otherwise stays empty. Checks that involve two options wait until the
 * whole line is read, so options may come in any order. spin_at later works from the stored spin
 * and step.
 */
#include "options.h"

#include <climits>
#include <cmath>
#include <cstring>

#include <borvex/dump.h>
#include <borvex/walk.h>
#include <borvex/words.h>

// Position 7 becomes frame-00007.png. The zero padding keeps names in frame order when sorted as
// text up to position 99999; 100000 takes a sixth digit.
const char* const DEFAULT_PATTERN = "frame-%05d.png";

// These are printf formats, so a reworded one must keep its conversions in the same order and of
// the same types. The precisions cut a long argument short, to 60 or 100 bytes, so that it cannot
// crowd the rest out of the message.
const CommandWording RENDER_WORDING = {
    "borvex-render", true, nullptr, "unknown option %.100s", "%.100s wants a value", "%s wants %s, not '%.60s'",
    "%s '%.60s': %s", "one dump at a time: %.100s is one too many",
};

namespace {

// The length test comes first because text + a - b would point before the start of a text shorter
// than the ending. The comparison is case-sensitive: film.mp4 passes, film.MP4 does not.
bool ends_with(const char* text, const char* end) {
    size_t a = std::strlen(text), b = std::strlen(end);
    return a >= b && std::strcmp(text + a - b, end) == 0;
}

// Each code ties a row of RENDER_OPTIONS to a case in take_option. A new option needs all three,
// and its lines in print_render_usage.
enum OptionCode { OPTION_SIZE, OPTION_SPIN, OPTION_SPIN_STEP, OPTION_OUT, OPTION_MOVIE, OPTION_FPS, OPTION_RESUME,
                  OPTION_JOBS, OPTION_ALL_CELLS, OPTION_FIT, OPTION_TILT, OPTION_CLIP, OPTION_BACKGROUND, OPTION_LABEL,
                  OPTION_LABEL_COLOUR, OPTION_HELP, OPTION_THREADS };

// The renderer's own; --frames, --every, --force, --max-cells and --no-index are the walk's.
const OptionEntry RENDER_OPTIONS[] = {
    {"size", 0, true, OPTION_SIZE},
    {"spin", 0, true, OPTION_SPIN},
    {"spin-step", 0, true, OPTION_SPIN_STEP},
    {"out", 0, true, OPTION_OUT},
    {"movie", 0, true, OPTION_MOVIE},
    {"fps", 0, true, OPTION_FPS},
    {"resume", 0, false, OPTION_RESUME},
    {"jobs", 0, true, OPTION_JOBS},
    {"all-cells", 0, false, OPTION_ALL_CELLS},
    {"fit", 0, false, OPTION_FIT},
    {"tilt", 0, true, OPTION_TILT},
    {"clip", 0, true, OPTION_CLIP},
    {"background", 0, true, OPTION_BACKGROUND},
    {"label", 0, true, OPTION_LABEL},
    {"label-colour", 0, true, OPTION_LABEL_COLOUR},
    {"help", 'h', false, OPTION_HELP},
    {"threads", 0, true, OPTION_THREADS},
};

// Checks one option's argument and stores it; false with the refusal made.
bool take_option(Command* c, int code, const char* arg, void* data) {
    // The data pointer is the last member of the renderer's OptionTable, set in
    // parse_render_options; the cast holds only while that row passes a RenderOptions.
    RenderOptions* o = (RenderOptions*)data;
    long long n = 0;
    // Holds either what the option wants, for refuse_value, or the reason an argument fails, for
    // refuse_value_why; the two go into different wordings.
    char text[160];
    switch (code) {
    // An odd size is accepted here even for a movie, since --movie may still follow;
    // parse_render_options checks that at the end.
    case OPTION_SIZE:
        if (parse_size(arg, MAX_SIDE, &o->width, &o->height))
            return true;
        std::snprintf(text, sizeof text, "WIDTHxHEIGHT, each 1 to %d pixels", MAX_SIDE);
        refuse_value(c, text);
        return false;
    case OPTION_SPIN:
    case OPTION_SPIN_STEP:
        // Within a million turns either way.
        if (parse_number(arg, 360e6, code == OPTION_SPIN ? &o->spin : &o->spin_step))
            return true;
        refuse_value(c, "an angle in degrees");
        return false;
    case OPTION_OUT:
        if (!check_pattern(arg, DEFAULT_PATTERN, text, sizeof text)) {
            refuse_value_why(c, text);
            return false;
        }
        // The pointer is kept, not a copy, so the argument's text must outlive the options. The
        // same goes for the movie name and the label.
        o->pattern = arg;
        // Tells a pattern that was asked for from the default, which the pattern alone cannot do
        // when someone types the default name.
        o->pattern_given = true;
        return true;
    case OPTION_MOVIE:
        // A name of exactly NAME_MAX_BYTES bytes is already refused; the longest accepted is one
        // byte shorter.
        if (!ends_with(arg, ".mp4") || std::strlen(arg) >= (size_t)NAME_MAX_BYTES) {
            refuse_value(c, "a file name ending in .mp4");
            return false;
        }
        o->movie = arg;
        return true;
    case OPTION_FPS:
        // The number is read as a long long, and the range check makes the cast to int lossless.
        // --jobs and --threads work the same way.
        if (parse_whole(arg, NUMBER_BARE, 1, MAX_FPS, &n)) {
            o->fps = (int)n;
            return true;
        }
        std::snprintf(text, sizeof text, "a whole number from 1 to %d", MAX_FPS);
        refuse_value(c, text);
        return false;
    case OPTION_JOBS:
        if (parse_whole(arg, NUMBER_BARE, 1, MAX_JOBS, &n)) {
            o->jobs = (int)n;
            return true;
        }
        std::snprintf(text, sizeof text, "a whole number from 1 to %d", MAX_JOBS);
        refuse_value(c, text);
        return false;
    case OPTION_TILT:
        if (parse_number(arg, 360e6, &o->tilt))
            return true;
        refuse_value(c, "an angle in degrees");
        return false;
    case OPTION_CLIP:
        // Checked before parsing, because the plane is parsed straight into the slot at
        // clip_count, and at MAX_CLIPS no slot is left.
        if (o->clip_count == MAX_CLIPS) {
            std::snprintf(text, sizeof text, "at most %d planes", MAX_CLIPS);
            refuse_value_why(c, text);
            return false;
        }
        if (parse_plane(arg, &o->clips[o->clip_count])) {
            // The count rises only once the plane has parsed, so a refused one is never counted. A
            // first z>0 fills slot 0 and makes the count 1; a second --clip then adds to it
            // instead of replacing it.
            o->clip_count++;
            return true;
        }
        refuse_value(c, "a plane in the dump's coordinates, as z>0 or 0.5x-2z<1");
        return false;
    case OPTION_BACKGROUND:
    case OPTION_LABEL_COLOUR:
        // One case serves both colours: the flag is true only for --background, the one option
        // whose refusal offers none as a choice.
        if (parse_colour(arg, code == OPTION_BACKGROUND, code == OPTION_BACKGROUND ? &o->background : &o->label_colour))
            return true;
        refuse_value(c, code == OPTION_BACKGROUND ? "black, white, #rrggbb or none" : "black, white or #rrggbb");
        return false;
    case OPTION_LABEL:
        if (!check_label(arg, text, sizeof text)) {
            refuse_value_why(c, text);
            return false;
        }
        o->label = arg;
        return true;
    case OPTION_THREADS:
        // The least value is 1, so the 0 left by the initial clearing can only mean that --threads
        // was not given.
        if (parse_whole(arg, NUMBER_BARE, 1, MAX_THREADS, &n)) {
            o->threads = (int)n;
            return true;
        }
        std::snprintf(text, sizeof text, "a whole number from 1 to %d", MAX_THREADS);
        refuse_value(c, text);
        return false;
    // The flags take no argument, as their rows in the table say, so arg is not looked at from
    // here on.
    case OPTION_RESUME: o->resume = true; return true;
    case OPTION_ALL_CELLS: o->all_cells = true; return true;
    case OPTION_FIT: o->fit = true; return true;
    case OPTION_HELP: o->help = true; return true;
    }
    // Reached only by a code without a case above: every OptionCode returns from its own.
    return false;
}

}  // namespace

void parse_render_options(int argc, char** argv, RenderOptions* o) {
    // Zero is itself the default for whatever is not set below: no clip planes, no tilt, no spin
    // step, no movie or label, and an empty error.
    std::memset(o, 0, sizeof *o);
    o->frames = all_frames();
    o->width = o->height = DEFAULT_SIDE;
    o->spin = DEFAULT_SPIN;
    o->pattern = DEFAULT_PATTERN;
    o->fps = DEFAULT_FPS;
    o->jobs = 1;
    o->cell_limit = DEFAULT_CELL_LIMIT;
    // Not asked for until --label-colour gives it: the background then decides.
    o->label_colour = {{0, 0, 0}, true};
    // The walk's options are written through these pointers directly into the struct, so the
    // defaults above must be in place before the tables are read.
    SharedOptions shared = {&o->frames, &o->cell_limit, &o->no_index, &o->force};
    const OptionTable tables[] = {
        {RENDER_OPTIONS, (int)(sizeof RENDER_OPTIONS / sizeof RENDER_OPTIONS[0]), OPTIONS_ALL, take_option, o},
        shared_option_table(&shared, SHARED_FRAMES | SHARED_EVERY | SHARED_FORCE | SHARED_MAX_CELLS | SHARED_NO_INDEX),
    };
    Command command;
    // The 2 is the number of rows in tables and must grow with them.
    read_option_tables(&command, &RENDER_WORDING, tables, 2, argc, argv);
    // Taken before the refusal is looked at, so that one made over the operands is reported like
    // one made over an option.
    o->dump = one_operand(&command);
    // Settled only now because --background may come after --label-colour or before it; a colour
    // that was given has none false and is left alone.
    if (o->label_colour.none)
        o->label_colour = label_colour_on(&o->background);
    if (command.refusal != REFUSED_NOTHING) {
        refusal_text(&command, o->error, sizeof o->error);
        return;
    }
    // A movie is one file from every frame: none of it can be kept.
    if (o->resume && o->movie) {
        // Each check returns after its message, so the first conflict found is the one reported.
        std::snprintf(o->error, sizeof o->error, "--resume keeps PNG files, not a movie: not with --movie");
        return;
    }
    if (o->resume && o->force) {
        std::snprintf(o->error, sizeof o->error, "--resume keeps whole files and --force overwrites them: one or the other");
        return;
    }
    // The movie's colour format keeps no alpha.
    if (o->background.none && o->movie) {
        std::snprintf(o->error, sizeof o->error,
                      "--background none makes PNGs with an alpha channel, which a movie has not: not with --movie");
        return;
    }
    // The movie's colour format halves the colour planes both ways.
    if (o->movie && (o->width % 2 || o->height % 2))
        std::snprintf(o->error, sizeof o->error, "--movie needs an even width and height, not %dx%d", o->width, o->height);
}

// Gives an angle from 0 up to but not including 360. Position 1 has the plain spin: with a spin of
// 350 and a step of 20, position 2 comes to 370 and so to 10. fmod keeps the sign of its input, so
// -90 stays -90 and a turn is added to make 270. A tiny negative remainder such as -1e-20 becomes
// exactly 360.0 when the turn is added, and the last line makes that 0.
double spin_at(const RenderOptions* o, long long position) {
    double angle = std::fmod(o->spin + o->spin_step * (double)(position - 1), 360.0);
    if (angle < 0)
        angle += 360.0;
    // fmod of a value just below a whole turn can round up to it.
    return angle >= 360.0 ? 0.0 : angle;
}

void print_render_usage(FILE* out) {
    // The arguments after the text must match its conversions in order and type; a doubled percent
    // sign prints one and takes no argument. The 800x800 is plain text, not taken from
    // DEFAULT_SIDE, so a change of that constant has to be made here as well.
    std::fprintf(out,
                 "usage: borvex-render [options] [DUMP]\n"
                 "Draws frames of a state dump as the viewer draws them, into PNG files or an MP4\n"
                 "movie, with no window and no display. Without DUMP it reads the dump the viewer\n"
                 "would open: %s, or else the simulation's fixed place.\n"
                 "\n"
                 "  --frames A-B      positions A to B in the dump, from 1 (also A- and A); default all\n"
                 "  --every N         every Nth position from A (default 1)\n"
                 "  --size WxH        image size in pixels (default 800x800, the viewer's window)\n"
                 "  --spin DEG        the cluster's angle at position 1 (default %g, the viewer's first redraw)\n"
                 "  --spin-step DEG   degrees more at each later position (default 0; the viewer turns %g\n"
                 "                    per redraw)\n"
                 "  --out PATTERN     file names, one %%d or %%0Nd for the position (default %s)\n"
                 "  --movie FILE.mp4  pipe the frames to ffmpeg (H.264, yuv420p) instead; PNGs too with --out\n"
                 "  --fps N           the movie's frames per second (default %d)\n"
                 "  --force           overwrite files that exist (refused otherwise)\n"
                 "  --resume          keep the PNGs that are there and whole, draw the rest (a broken\n"
                 "                    one is drawn again)\n"
                 "  --jobs N          render in N processes (default 1)\n"
                 "  --threads N       draw each frame in N bands of rows, a thread each, in each process\n"
                 "                    (default: the process's share of the cores)\n"
                 "  --all-cells       draw every cell of a frame, not only the first %d the viewer shows\n"
                 "  --fit             place the camera so that the whole frame is in view (default: the\n"
                 "                    viewer's start view, which a large run overflows)\n"
                 "  --tilt DEG        turn the camera about the horizontal through the cluster's centre,\n"
                 "                    which stays in view: positive looks from above, 90 straight down\n"
                 "                    the dump's y axis (default 0)\n"
                 "  --clip PLANE      leave out the cells whose centre lies beyond a plane in the dump's\n"
                 "                    coordinates: z>0, x+y<2.5, 0.5x-2z>1; up to %d combine\n"
                 "  --background C    black (default), white, #rrggbb, or none: PNGs with an alpha\n"
                 "                    channel, transparent away from the cells (not with --movie)\n"
                 "  --label FORMAT    text in the top-left corner of each picture: {position} in the dump,\n"
                 "                    {number} and {cells} from the frame's header; {{ and }} are braces\n"
                 "  --label-colour C  the label's colour: white, black or #rrggbb (default: black on\n"
                 "                    a light background, else white)\n"
                 "  --max-cells N     with --all-cells, skip as a problem a frame of more than N cells\n"
                 "                    (default %lld)\n"
                 "  --no-index        leave the dump's frame index alone: --frames and --every then\n"
                 "                    reach their frames by passing the ones before them\n"
                 "  --help            print this text\n"
                 "\n"
                 "Exit status: 0 when every frame asked for was written, 1 when frames were skipped\n"
                 "or cut short or the dump stopped early, 2 when the command line is wrong or the\n"
                 "dump or the output cannot be used.\n",
                 PLATFORM_WORDS.dump_variable, DEFAULT_SPIN, SPIN_STEP_DEGREES, DEFAULT_PATTERN, DEFAULT_FPS, TABLE_ROWS,
                 MAX_CLIPS, DEFAULT_CELL_LIMIT);
}
