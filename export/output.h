// Where an export's frames go: the output looked at before anything is
// written, each series' place, and every file written whole (os/whole_file.h)
// under a temporary name, then renamed into place.
#pragma once

#include "state.h"

// Whether anything is at `path` that --force alone may replace; false with the reason when it may not be written.
bool may_write(const Export* e, const char* path, char* why, int why_size);

// A file name inside the series' folder.
bool folder_name(char* out, int out_size, const char* folder, const char* name);

// The place of series `run`: --out itself for the first; PLACE/run-N for a
// folder's later ones, NAME-run-N.EXT for a file's.
void series_place(char* out, int out_size, const char* place, ExportFormat format, int run);

// The folder's names this export may write, looked at before anything is:
// each one of a bounded range, else any name in it that the export could
// write (a frame's at a position asked for). False with the reason.
bool check_folder(Export* e, const char* folder, char* why, int why_size);

// Writes the buffer as the whole file `final_name`: over what is there only
// with --force or when `ours`; false, told, when it cannot be.
bool write_whole(Export* e, const char* final_name, bool ours);

// Rewrites this series' frames.pvd whole.
bool write_collection(Export* e);

// Gets series `run` ready to be written: its folder made, or its file begun
// under a temporary name; false, told, when it cannot be.
bool start_series(Export* e, int run);

// Ends the series: its file renamed into place whole when `keep`, else deleted.
bool end_series(Export* e, bool keep);
