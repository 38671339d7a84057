/*
 * Turns argv into an ExportOptions and decides whether the request is complete.
 * parse_export_options hands the shared command reader two tables: the exporter's own options,
 * whose values come back through take_option, and the walk's, which are stored through pointers
 * into the same struct. The rules between options are checked only when nothing was refused and
 * --help was not given. A refusal shows only as a non-empty error, so a caller has to look at that
 * before it uses any other field.
 */
#include "options.h"

#include <borvex/words.h>

#include <climits>
#include <cstring>

#include <borvex/names.h>
#include <borvex/values.h>
#include <borvex/walk.h>

// These are printf formats, so each has to keep its conversions in number and order; the
// precisions bound how much of a long argument is quoted, as refusal_text has only the 256 bytes
// of error to fill.
const CommandWording EXPORT_WORDING = {
    "borvex-export", true, nullptr, "unknown option %.100s", "%.100s wants a value", "%s wants %s, not '%.60s'",
    "%s '%.60s': %s", "one dump at a time: %.100s is one too many",
};

namespace {

// A code links a row of EXPORT_OPTIONS to its case in take_option, so a new option needs all
// three.
enum OptionCode { OPTION_TO, OPTION_OUT, OPTION_FOLLOW, OPTION_HELP };

// The exporter's own; --frames, --every, --force, --no-index and --max-cells are the walk's.
const OptionEntry EXPORT_OPTIONS[] = {
    {"to", 0, true, OPTION_TO},
    {"out", 0, true, OPTION_OUT},
    {"follow", 'f', false, OPTION_FOLLOW},
    {"help", 'h', false, OPTION_HELP},
};

bool take_option(Command* c, int code, const char* arg, void* data) {
    ExportOptions* o = (ExportOptions*)data;
    switch (code) {
    case OPTION_TO:
        if (parse_format(arg, &o->format)) {
            // The zeroed struct already holds some format value, so this flag is what tells a
            // given --to from none.
            o->format_given = true;
            return true;
        }
        refuse_value(c, "vtp, vtk, xyz or csv");
        return false;
    case OPTION_OUT:
        // Room for a frame's name and a temporary ending after the folder.
        if (!arg[0] || std::strlen(arg) >= (size_t)NAME_MAX_BYTES - 64) {
            refuse_value(c, "a folder or file name");
            return false;
        }
        // Just the pointer is kept, so the text has to outlive the options.
        o->out = arg;
        return true;
    case OPTION_FOLLOW: o->follow = true; return true;
    case OPTION_HELP: o->help = true; return true;
    }
    return false;
}

}  // namespace

void parse_export_options(int argc, char** argv, ExportOptions* o) {
    // Has to come before the defaults below, which it would wipe; it also leaves error empty,
    // which callers read as accepted.
    std::memset(o, 0, sizeof *o);
    o->frames = all_frames();
    o->cell_limit = DEFAULT_CELL_LIMIT;
    SharedOptions shared = {&o->frames, &o->cell_limit, &o->no_index, &o->force};
    const OptionTable tables[] = {
        {EXPORT_OPTIONS, (int)(sizeof EXPORT_OPTIONS / sizeof EXPORT_OPTIONS[0]), OPTIONS_ALL, take_option, o},
        shared_option_table(&shared, SHARED_FRAMES | SHARED_EVERY | SHARED_FORCE | SHARED_NO_INDEX | SHARED_MAX_CELLS),
    };
    Command command;
    read_option_tables(&command, &EXPORT_WORDING, tables, 2, argc, argv);
    o->dump = one_operand(&command);
    if (command.refusal != REFUSED_NOTHING) {
        refusal_text(&command, o->error, sizeof o->error);
        return;
    }
    // Help is answered before completeness is checked, so --help alone is not refused for lacking
    // --to.
    if (o->help)
        return;
    // The first failing test gives the message: --to vtp --out - passes two and fails the third,
    // whose strcmp relies on out being non-null by then.
    if (!o->format_given)
        std::snprintf(o->error, sizeof o->error, "--to FORMAT is needed: vtp, vtk, xyz or csv");
    else if (!o->out)
        std::snprintf(o->error, sizeof o->error, "--out PLACE is needed: a folder for vtp and vtk, a file or - for xyz and csv");
    else if (format_has_folder(o->format) && std::strcmp(o->out, "-") == 0)
        std::snprintf(o->error, sizeof o->error, "--to vtp and --to vtk write a folder of files, not standard output");
}

void print_export_usage(FILE* out) {
    // The %s and %lld in the text take the last two arguments, in that order.
    std::fprintf(out,
                 "usage: borvex-export --to FORMAT --out PLACE [options] [DUMP]\n"
                 "Writes every cell of a state dump's frames in the formats of other tools. Without\n"
                 "DUMP it reads the dump the viewer would open: %s, or else the simulation's\n"
                 "fixed place.\n"
                 "\n"
                 "  --to vtp          a folder: frame-00001.vtp ... (VTK XML PolyData) and frames.pvd, for ParaView\n"
                 "  --to vtk          a folder: frame-00001.vtk ... (legacy VTK POLYDATA)\n"
                 "  --to xyz          one file of every frame, extended XYZ, for OVITO and ASE\n"
                 "  --to csv          one file, a row a cell: position,number,cell,x,y,z,radius,red,green,blue\n"
                 "  --out PLACE       the folder, or the file (- for standard output)\n"
                 "  --frames A-B      positions A to B in the dump, from 1 (also A- and A); default all\n"
                 "  --every N         every Nth position from A (default 1)\n"
                 "  --force           overwrite files that exist (refused otherwise)\n"
                 "  --follow          go on exporting frames as the simulation writes them, until\n"
                 "                    Ctrl-C; a restarted run goes to PLACE/run-2/ (a file: NAME-run-2.EXT)\n"
                 "  --no-index        leave the frame index alone (reach frames by reading the dump)\n"
                 "  --max-cells N     skip, as a problem, a frame of more than N cells (default %lld)\n"
                 "  --help            print this text\n"
                 "\n"
                 "Exit status: 0 when every frame asked for was written, 1 when frames were skipped\n"
                 "or left out or the dump stopped early, 2 when the command line is wrong or the\n"
                 "dump or the output cannot be used.\n",
                 PLATFORM_WORDS.dump_variable, DEFAULT_CELL_LIMIT);
}
