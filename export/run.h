// One export: the dump read frame by frame, the frames asked for written
// in the format asked for, each file whole under its name or not at all.
#pragma once

#include <csignal>

#include "options.h"

// Set by Ctrl-C or SIGTERM: the export ends after the frame in hand.
extern volatile std::sig_atomic_t export_interrupted;

// Runs the export the options ask for; its exit status.
int run_export(const ExportOptions* options);
