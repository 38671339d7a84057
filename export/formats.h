// The files borvex-export writes, made in memory from one frame's columns:
// VTK XML PolyData (.vtp) and its .pvd collection, legacy VTK, extended XYZ
// and CSV. Every cell is written; positions and radii keep the dump's
// float32 values exactly. Nothing here reads the dump or touches a file.
#pragma once

#include <borvex/dump.h>

const int FLOAT_TEXT = 24;   // room for the shortest text of any float, with the NUL
const long long LEGACY_MAX_POINTS = 2147483647;  // the most points a legacy VTK file's 32-bit cell lists can name
extern const char* const CSV_HEADER;  // the first line of a CSV export, its line end included

// What --to names.
enum ExportFormat {
    FORMAT_VTP,  // one VTK XML PolyData file a frame, binary appended data, and frames.pvd
    FORMAT_VTK,  // one legacy VTK POLYDATA file a frame
    FORMAT_XYZ,  // extended XYZ, every frame in one file
    FORMAT_CSV,  // one row a cell, every frame in one file
    FORMAT_KINDS,
};

// Bytes being made, growing as they are added.
struct ByteBuffer {
    char* data;
    long long size;      // bytes held
    long long capacity;  // bytes there is room for
    bool failed;         // memory ran out: the bytes are not whole
};

// A frame as it goes out: its cells, its position in the dump (from 1) and its header's number.
struct ExportFrame {
    const CellColumns* cells;
    long long position;
    long long number;
};

// A buffer holding nothing.
void buffer_init(ByteBuffer* b);

// Frees what it holds; it holds nothing after.
void buffer_free(ByteBuffer* b);

// Empties it, keeping its room.
void buffer_clear(ByteBuffer* b);

// Adds `size` bytes; false, and failed from then on, when memory ran out.
bool buffer_add(ByteBuffer* b, const void* bytes, long long size);

// The shortest text that reads back as `value` (std::to_chars), into `out`
// of FLOAT_TEXT bytes; its length.
int float_text(char* out, float value);

// A colour component as the viewer draws it: clamped to 0..1.
float drawn_component(int component);

// The format --to names by `name` ("vtp", "vtk", "xyz", "csv"); false for another.
bool parse_format(const char* name, ExportFormat* format);

// Whether the format writes one file a frame into a folder, rather than one file of every frame.
bool format_has_folder(ExportFormat format);

// The file name pattern of a folder's frames ("frame-%05d.vtp"), by position.
const char* frame_pattern(ExportFormat format);

// Adds the frame in the format: a folder's formats make its whole file, the others add its rows to the one file.
void write_frame(ByteBuffer* b, ExportFormat format, const ExportFrame* frame);

// A VTK XML PolyData file: points, a vertex cell each, the point arrays
// radius, color, red, green, blue, and frame_number as field data.
void write_vtp(ByteBuffer* b, const ExportFrame* frame);

// A legacy VTK POLYDATA file, binary, its point arrays in one FIELD block
// and frame_number in the data set's own.
void write_vtk(ByteBuffer* b, const ExportFrame* frame);

// One frame of extended XYZ: the count, the comment line (Lattice enclosing
// the cells, Origin, Properties, pbc, position, frame_number), then a line a cell.
void write_xyz(ByteBuffer* b, const ExportFrame* frame);

// One frame's CSV rows, under CSV_HEADER.
void write_csv(ByteBuffer* b, const ExportFrame* frame);

// The .pvd collection of the frames at `positions` (`count` of them), each
// a time step at its position, named by frame_pattern(FORMAT_VTP).
void write_pvd(ByteBuffer* b, const long long* positions, long long count);
