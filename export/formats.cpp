/*
 * Turns one frame's columns into the bytes of an export file, appended to a ByteBuffer that the
 * caller owns. write_frame picks the writer for a format. The writers add text through small
 * helpers, and copy binary columns or format rows straight into room that reserve has made. A
 * failed allocation marks the buffer, and later additions do nothing until buffer_clear, so a
 * caller can add everything and then look at `failed` once. Binary data is gathered in the host's
 * byte order and reversed only where the file's order differs.
 */
#include "formats.h"

#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <borvex/names.h>

// The names stand in the order in which write_csv puts a row's values, so the two change together.
const char* const CSV_HEADER = "position,number,cell,x,y,z,radius,red,green,blue\n";

namespace {

// Both tables are indexed by ExportFormat, so their entries must keep the enum's order.
const char* const FORMAT_NAMES[FORMAT_KINDS] = {"vtp", "vtk", "xyz", "csv"};
// Null marks a format that puts all its frames in one file; frame_pattern hands that null on to
// its caller.
const char* const FRAME_PATTERNS[FORMAT_KINDS] = {"frame-%05d.vtp", "frame-%05d.vtk", nullptr, nullptr};

// Whether this machine keeps a number's low byte first, as the files' byte order then says.
bool little_endian() {
    const uint16_t one = 1;
    unsigned char first;
    // Copying the first byte shows which end of the number lies at the lowest address: 1 on a
    // little-endian host, 0 on a big-endian one.
    std::memcpy(&first, &one, 1);
    return first == 1;
}

// Room for `more` bytes past the end; false when memory ran out.
bool reserve(ByteBuffer* b, long long more) {
    // Failure sticks: if a smaller piece were let in after one that did not fit, the bytes would
    // have a gap in the middle.
    if (b->failed)
        return false;
    if (b->size + more <= b->capacity)
        return true;
    // Doubling keeps the number of reallocations low over many small additions. With 4096 bytes of
    // room, 4000 held and 5000 more wanted, 9000 are needed, so the room goes to 8192 and then
    // 16384.
    long long want = b->capacity ? b->capacity : 4096;
    while (want < b->size + more)
        want *= 2;
    // The result goes to its own pointer because a failed realloc leaves the old block allocated;
    // `data` must still point to it for buffer_free. A successful one may move the block, so
    // pointers into `data` are taken only after reserve.
    char* grown = (char*)std::realloc(b->data, (size_t)want);
    if (!grown) {
        b->failed = true;
        return false;
    }
    b->data = grown;
    b->capacity = want;
    return true;
}

void add_text(ByteBuffer* b, const char* text) {
    buffer_add(b, text, (long long)std::strlen(text));
}

// A short piece of text with up to three whole numbers, as `format` places them.
void add_printf(ByteBuffer* b, const char* format, long long a, long long c = 0, long long d = 0) {
    // The arguments reach snprintf as long long even when a caller passes an int, so each
    // conversion in `format` must be %lld. Arguments the format has no place for are ignored.
    char text[512];
    int n = std::snprintf(text, sizeof text, format, a, c, d);
    // snprintf returns the length the whole text would have had, so a text cut short counts as the
    // 511 characters that fit before the NUL.
    if (n > 0)
        buffer_add(b, text, n < (int)sizeof text ? n : (int)sizeof text - 1);
}

void add_float(ByteBuffer* b, float value) {
    char text[FLOAT_TEXT];
    buffer_add(b, text, float_text(text, value));
}

void add_integer(ByteBuffer* b, long long value) {
    // The longest value, -9223372036854775808, takes 20 characters, so the conversion cannot run
    // out of room.
    char text[24];
    char* end = std::to_chars(text, text + sizeof text, value).ptr;
    buffer_add(b, text, end - text);
}

// Turns each of `count` values of `size` bytes end for end.
void reverse_bytes(char* values, long long count, int size) {
    // Swaps the outer bytes first and works inwards, so bytes 1 2 3 4 become 4 3 2 1. Working on
    // single bytes lets the values lie at unaligned addresses.
    for (long long i = 0; i < count; i++)
        for (int k = 0; k < size / 2; k++) {
            char t = values[i * size + k];
            values[i * size + k] = values[i * size + size - 1 - k];
            values[i * size + size - 1 - k] = t;
        }
}

// `count` values of `size` bytes each, in the byte order `little` asks for.
void add_ordered(ByteBuffer* b, const void* values, long long count, int size, bool little) {
    // `size` moves only at the end, once the bytes are in their final order.
    if (!reserve(b, count * size))
        return;
    char* out = b->data + b->size;
    std::memcpy(out, values, (size_t)(count * size));
    if (little != little_endian())
        reverse_bytes(out, count, size);
    b->size += count * size;
}

// A value of the frame's columns, laid out as a tuple of an array.
enum Column { COLUMN_POINTS, COLUMN_RADIUS, COLUMN_COLOR, COLUMN_RED, COLUMN_GREEN, COLUMN_BLUE };

// The column's values in the host's order, 4 bytes each, into `out`, which
// has room for them all and may lie at any address.
void gather(const CellColumns* c, Column column, char* out) {
    long long n = c->count;
    // An empty frame's columns may hold no memory at all.
    if (n <= 0)
        return;
    switch (column) {
    case COLUMN_POINTS:
        for (long long i = 0; i < n; i++) {
            // Separate x, y and z columns become x y z triples of 12 bytes. memcpy is used because
            // `out` often follows text of arbitrary length and need not be aligned for a float.
            const float xyz[3] = {c->x[i], c->y[i], c->z[i]};
            std::memcpy(out + 12 * i, xyz, 12);
        }
        break;
    case COLUMN_RADIUS: std::memcpy(out, c->radius, (size_t)n * 4); break;
    case COLUMN_COLOR:
        for (long long i = 0; i < n; i++) {
            // color holds the clamped components as floats, while red, green and blue below are
            // copied raw, so a component of 255 is 1 in color and stays 255 in its own array.
            const float rgb[3] = {drawn_component(c->red[i]), drawn_component(c->green[i]), drawn_component(c->blue[i])};
            std::memcpy(out + 12 * i, rgb, 12);
        }
        break;
    case COLUMN_RED: std::memcpy(out, c->red, (size_t)n * 4); break;
    case COLUMN_GREEN: std::memcpy(out, c->green, (size_t)n * 4); break;
    case COLUMN_BLUE: std::memcpy(out, c->blue, (size_t)n * 4); break;
    }
}

int column_components(Column column) {
    return column == COLUMN_POINTS || column == COLUMN_COLOR ? 3 : 1;
}

// Adds the column's values in the byte order asked for, gathered straight into the buffer.
void add_column(ByteBuffer* b, const CellColumns* c, Column column, bool little) {
    // Ten cells' points make 10 * 3 * 4 = 120 bytes. The reversal below then works on 30 single
    // values, not on 10 triples, which keeps x before y before z.
    long long bytes = c->count * column_components(column) * 4;
    if (!reserve(b, bytes))
        return;
    char* out = b->data + b->size;
    gather(c, column, out);
    if (little != little_endian())
        reverse_bytes(out, bytes / 4, 4);
    b->size += bytes;
}

// The point arrays every format but CSV carries, by name and VTK type.
struct PointArray {
    const char* name;
    Column column;
    bool integer;
};
// write_vtp walks this table twice, for the offsets and for the data, and write_vtk once, so a new
// entry here reaches both formats.
const PointArray POINT_ARRAYS[] = {
    {"radius", COLUMN_RADIUS, false},
    {"color", COLUMN_COLOR, false},
    {"red", COLUMN_RED, true},
    {"green", COLUMN_GREEN, true},
    {"blue", COLUMN_BLUE, true},
};
const int POINT_ARRAY_COUNT = sizeof POINT_ARRAYS / sizeof POINT_ARRAYS[0];

// An appended block: its byte count as a UInt64, then the bytes.
void add_block_size(ByteBuffer* b, long long bytes) {
    // Asking for the host's own order means no reversal, which agrees with the byte_order that
    // write_vtp declares.
    uint64_t size = (uint64_t)bytes;
    add_ordered(b, &size, 1, 8, little_endian());
}

// The corner of the box that holds every sphere whole, low and high along each axis.
void enclosing_box(const CellColumns* c, double low[3], double high[3]) {
    const float* axes[3] = {c->x, c->y, c->z};
    for (int a = 0; a < 3; a++) {
        // These zeros remain only for a frame without cells; otherwise the first cell replaces
        // them, so that 0 is not drawn into a box lying far from it.
        low[a] = 0;
        high[a] = 0;
        for (long long i = 0; i < c->count; i++) {
            // A radius that is negative or not a number counts as 0. Spheres at 1 with radius 0.5
            // and at 4 with radius 1 give a low of 0.5 and a high of 5.
            double r = c->radius[i] > 0 ? c->radius[i] : 0;
            double lo = (double)axes[a][i] - r, hi = (double)axes[a][i] + r;
            if (i == 0 || lo < low[a])
                low[a] = lo;
            if (i == 0 || hi > high[a])
                high[a] = hi;
        }
    }
}

}  // namespace

void buffer_init(ByteBuffer* b) {
    // All zero is the valid empty state: realloc of a null `data` allocates afresh, and free of it
    // does nothing.
    std::memset(b, 0, sizeof *b);
}

void buffer_free(ByteBuffer* b) {
    std::free(b->data);
    buffer_init(b);
}

void buffer_clear(ByteBuffer* b) {
    // Clearing `failed` too makes the buffer usable again after memory ran out.
    b->size = 0;
    b->failed = false;
}

bool buffer_add(ByteBuffer* b, const void* bytes, long long size) {
    if (!reserve(b, size))
        return false;
    // An empty buffer's `data` may be null, which memcpy must not be given even for zero bytes.
    if (size > 0)
        std::memcpy(b->data + b->size, bytes, (size_t)size);
    b->size += size;
    return true;
}

int float_text(char* out, float value) {
    // to_chars writes no NUL, so callers depend on the length returned.
    return (int)(std::to_chars(out, out + FLOAT_TEXT - 1, value).ptr - out);
}

float drawn_component(int component) {
    // The argument is a whole number, so the result is exactly 0 or 1: -3 gives 0 and 7 gives 1.
    return component <= 0 ? 0.0f : component >= 1 ? 1.0f : (float)component;
}

bool parse_format(const char* name, ExportFormat* format) {
    for (int f = 0; f < FORMAT_KINDS; f++)
        if (std::strcmp(name, FORMAT_NAMES[f]) == 0) {
            *format = (ExportFormat)f;
            return true;
        }
    // `*format` is left as it was when no name matches; the comparison is case-sensitive.
    return false;
}

bool format_has_folder(ExportFormat format) {
    return format == FORMAT_VTP || format == FORMAT_VTK;
}

const char* frame_pattern(ExportFormat format) {
    return FRAME_PATTERNS[format];
}

void write_frame(ByteBuffer* b, ExportFormat format, const ExportFrame* frame) {
    // The writers append and do not clear, so for a folder's format the buffer must be empty
    // beforehand if it is to hold just that file.
    switch (format) {
    case FORMAT_VTP: write_vtp(b, frame); break;
    case FORMAT_VTK: write_vtk(b, frame); break;
    case FORMAT_XYZ: write_xyz(b, frame); break;
    default: write_csv(b, frame); break;
    }
}

void write_vtp(ByteBuffer* b, const ExportFrame* frame) {
    const CellColumns* c = frame->cells;
    long long n = c->count;
    bool little = little_endian();
    // Each block's offset counts from the first byte after the underscore.
    long long offset = 0;
    add_text(b, "<?xml version=\"1.0\"?>\n<VTKFile type=\"PolyData\" version=\"1.0\" byte_order=\"");
    add_text(b, little ? "LittleEndian" : "BigEndian");
    add_text(b, "\" header_type=\"UInt64\">\n  <PolyData>\n    <FieldData>\n"
                "      <DataArray type=\"Int64\" Name=\"frame_number\" NumberOfTuples=\"1\" format=\"appended\" "
                "offset=\"0\"/>\n    </FieldData>\n");
    // Each block takes 8 bytes for its size and then its data. With 10 cells, frame_number is at
    // 0, radius at 16, color at 64, red at 192, green at 240, blue at 288, the points at 336,
    // connectivity at 464 and offsets at 552.
    offset += 8 + 8;
    add_printf(b, "    <Piece NumberOfPoints=\"%lld\" NumberOfVerts=\"%lld\" NumberOfLines=\"0\" NumberOfStrips=\"0\" "
                  "NumberOfPolys=\"0\">\n      <PointData Scalars=\"radius\">\n", n, n);
    for (int a = 0; a < POINT_ARRAY_COUNT; a++) {
        const PointArray* p = &POINT_ARRAYS[a];
        add_text(b, "        <DataArray type=\"");
        add_text(b, p->integer ? "Int32" : "Float32");
        add_text(b, "\" Name=\"");
        add_text(b, p->name);
        add_printf(b, "\" NumberOfComponents=\"%lld\" format=\"appended\" offset=\"%lld\"/>\n",
                   column_components(p->column), offset);
        offset += 8 + n * column_components(p->column) * 4;
    }
    add_printf(b, "      </PointData>\n      <Points>\n"
                  "        <DataArray type=\"Float32\" NumberOfComponents=\"3\" format=\"appended\" offset=\"%lld\"/>\n"
                  "      </Points>\n      <Verts>\n", offset);
    offset += 8 + n * 12;
    add_printf(b, "        <DataArray type=\"Int64\" Name=\"connectivity\" format=\"appended\" offset=\"%lld\"/>\n",
               offset);
    offset += 8 + n * 8;
    add_printf(b, "        <DataArray type=\"Int64\" Name=\"offsets\" format=\"appended\" offset=\"%lld\"/>\n", offset);
    add_text(b, "      </Verts>\n    </Piece>\n  </PolyData>\n  <AppendedData encoding=\"raw\">\n   _");

    // The blocks must follow in the very order and sizes the offsets above were counted with, or a
    // reader would take one array's bytes for another's.
    int64_t number = frame->number;
    add_block_size(b, 8);
    add_ordered(b, &number, 1, 8, little);
    for (int a = 0; a < POINT_ARRAY_COUNT; a++) {
        add_block_size(b, n * column_components(POINT_ARRAYS[a].column) * 4);
        add_column(b, c, POINT_ARRAYS[a].column, little);
    }
    add_block_size(b, n * 12);
    add_column(b, c, COLUMN_POINTS, little);
    // Vertex i is point i; its cell ends at i + 1.
    for (int which = 0; which < 2; which++) {
        // For three points the first pass writes 0 1 2 as connectivity and the second 1 2 3 as
        // offsets.
        add_block_size(b, n * 8);
        if (!reserve(b, n * 8))
            return;
        char* out = b->data + b->size;
        for (long long i = 0; i < n; i++) {
            int64_t value = i + which;
            std::memcpy(out + 8 * i, &value, 8);
        }
        if (!little)
            reverse_bytes(out, n, 8);
        b->size += n * 8;
    }
    add_text(b, "\n  </AppendedData>\n</VTKFile>\n");
}

void write_vtk(ByteBuffer* b, const ExportFrame* frame) {
    const CellColumns* c = frame->cells;
    long long n = c->count;
    add_printf(b, "# vtk DataFile Version 4.2\nborvex-export: frame at position %lld, number %lld\nBINARY\n"
                  "DATASET POLYDATA\nFIELD FieldData 1\nframe_number 1 1 vtktypeint64\n",
               frame->position, frame->number);
    int64_t number = frame->number;
    // Legacy VTK binary data is big-endian on every host, hence `false` for `little` throughout
    // this writer.
    add_ordered(b, &number, 1, 8, false);
    add_printf(b, "\nPOINTS %lld float\n", n);
    add_column(b, c, COLUMN_POINTS, false);
    // Legacy connectivity: each vertex cell as its size, 1, then its point.
    add_printf(b, "\nVERTICES %lld %lld\n", n, 2 * n);
    if (!reserve(b, n * 8))
        return;
    char* cells = b->data + b->size;
    for (long long i = 0; i < n; i++) {
        // Point indices are 32-bit here, so the frame may have at most LEGACY_MAX_POINTS cells.
        // Three cells give the values 1 0, 1 1, 1 2, six in all, as the VERTICES line announces.
        const int32_t vertex[2] = {1, (int32_t)i};
        std::memcpy(cells + 8 * i, vertex, 8);
    }
    if (little_endian())
        reverse_bytes(cells, 2 * n, 4);
    b->size += n * 8;
    add_printf(b, "\nPOINT_DATA %lld\nFIELD FieldData %lld\n", n, POINT_ARRAY_COUNT);
    for (int a = 0; a < POINT_ARRAY_COUNT; a++) {
        const PointArray* p = &POINT_ARRAYS[a];
        add_text(b, p->name);
        add_printf(b, " %lld %lld ", column_components(p->column), n);
        add_text(b, p->integer ? "int\n" : "float\n");
        add_column(b, c, p->column, false);
        add_text(b, "\n");
    }
}

void write_xyz(ByteBuffer* b, const ExportFrame* frame) {
    const CellColumns* c = frame->cells;
    long long n = c->count;
    double low[3], high[3];
    enclosing_box(c, low, high);
    add_integer(b, n);
    // The box's corner rounded down and its sides up, so that the float32
    // values written hold every sphere whole, as the reader adds them in double.
    float origin[3], side[3];
    for (int a = 0; a < 3; a++) {
        origin[a] = (float)low[a];
        // The cast rounds to the nearest float, which can lie above the corner. A sphere at
        // 16777216 with radius 0.5 has its low at 16777215.5, which rounds to 16777216 and is
        // stepped down to 16777215; the side is then 1.5.
        if ((double)origin[a] > low[a])
            origin[a] = std::nextafter(origin[a], -FLT_MAX);
        // A box flat along an axis (no cells, one point) still spans a unit there.
        side[a] = high[a] > low[a] ? (float)(high[a] - origin[a]) : 1.0f;
        // The side is measured from the rounded origin and raised one float at a time until it
        // reaches the high corner; the FLT_MAX test keeps it from stepping to infinity.
        while ((double)origin[a] + side[a] < high[a] && side[a] < FLT_MAX)
            side[a] = std::nextafter(side[a], FLT_MAX);
    }
    add_text(b, "\nLattice=\"");
    for (int a = 0; a < 3; a++)
        for (int k = 0; k < 3; k++) {
            if (a || k)
                add_text(b, " ");
            // The three lattice vectors lie along the axes, so only the diagonal is filled: sides
            // 2, 3 and 4 give 2 0 0 0 3 0 0 0 4.
            add_float(b, a == k ? side[a] : 0.0f);
        }
    add_text(b, "\" Origin=\"");
    for (int a = 0; a < 3; a++) {
        if (a)
            add_text(b, " ");
        add_float(b, origin[a]);
    }
    // Properties declares the columns that the loop below must write in the same order: one
    // species, three of position, the radius, three of color and three raw components, 11 in all.
    add_text(b, "\" Properties=species:S:1:pos:R:3:radius:R:1:color:R:3:red:I:1:green:I:1:blue:I:1 pbc=\"F F F\" "
                "position=");
    add_integer(b, frame->position);
    add_text(b, " frame_number=");
    add_integer(b, frame->number);
    add_text(b, "\n");
    for (long long i = 0; i < n; i++) {
        // A row needs at most 1 + 7 * 24 + 3 * 12 + 1 = 206 characters, less than the 288
        // reserved, so the writes below need no checks of their own.
        if (!reserve(b, 12 * FLOAT_TEXT))
            return;
        char* out = b->data + b->size;
        char* start = out;
        *out++ = 'X';
        const float values[7] = {c->x[i], c->y[i], c->z[i], c->radius[i], drawn_component(c->red[i]),
                                 drawn_component(c->green[i]), drawn_component(c->blue[i])};
        for (int k = 0; k < 7; k++) {
            *out++ = ' ';
            out += float_text(out, values[k]);
        }
        const int raw[3] = {c->red[i], c->green[i], c->blue[i]};
        for (int k = 0; k < 3; k++) {
            *out++ = ' ';
            out = std::to_chars(out, out + 12, raw[k]).ptr;
        }
        *out++ = '\n';
        // The row counts only once it is complete, so when memory runs out the buffer ends after a
        // whole row.
        b->size += out - start;
    }
}

void write_csv(ByteBuffer* b, const ExportFrame* frame) {
    const CellColumns* c = frame->cells;
    char lead[64];
    // Position and number are the same for the whole frame, so they are formatted once and copied
    // to the front of each row. CSV_HEADER is not added here: it belongs once at the top of the
    // file, before the first frame's rows.
    int lead_length = std::snprintf(lead, sizeof lead, "%lld,%lld,", frame->position, frame->number);
    for (long long i = 0; i < c->count; i++) {
        // Room for the lead, the cell's number, four floats with their commas, and three integers
        // of up to 11 characters with commas and the line end.
        if (!reserve(b, lead_length + 24 + 4 * FLOAT_TEXT + 3 * 13))
            return;
        char* out = b->data + b->size;
        char* start = out;
        std::memcpy(out, lead, (size_t)lead_length);
        out += lead_length;
        // Cells are numbered from 1, in the order of the columns.
        out = std::to_chars(out, out + 24, i + 1).ptr;
        const float values[4] = {c->x[i], c->y[i], c->z[i], c->radius[i]};
        for (int k = 0; k < 4; k++) {
            *out++ = ',';
            out += float_text(out, values[k]);
        }
        const int raw[3] = {c->red[i], c->green[i], c->blue[i]};
        for (int k = 0; k < 3; k++) {
            *out++ = ',';
            out = std::to_chars(out, out + 12, raw[k]).ptr;
        }
        *out++ = '\n';
        b->size += out - start;
    }
}

void write_pvd(ByteBuffer* b, const long long* positions, long long count) {
    add_text(b, "<?xml version=\"1.0\"?>\n<VTKFile type=\"Collection\" version=\"0.1\" byte_order=\"");
    add_text(b, little_endian() ? "LittleEndian" : "BigEndian");
    add_text(b, "\">\n  <Collection>\n");
    for (long long i = 0; i < count; i++) {
        char name[NAME_MAX_BYTES];
        // A position that format_name cannot turn into a name is left out of the collection, and
        // the others are still listed.
        if (!format_name(name, sizeof name, frame_pattern(FORMAT_VTP), positions[i]))
            continue;
        add_printf(b, "    <DataSet timestep=\"%lld\" file=\"", positions[i]);
        // The name is added apart from add_printf, which takes only whole numbers and cuts long
        // text.
        add_text(b, name);
        add_text(b, "\"/>\n");
    }
    add_text(b, "  </Collection>\n</VTKFile>\n");
}
