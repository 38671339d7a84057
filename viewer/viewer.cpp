#include "viewer.h"

#include <cstdio>
#include <cstring>

#include <borvex/diagnostics.h>
#include <borvex/draw.h>
#include <borvex/spin.h>

ViewerState viewer = initial_viewer_state();

ViewerState initial_viewer_state() {
    ViewerState s = {};
    s.window_width = 800;
    s.window_height = 800;
    std::memcpy(s.light_position, START_LIGHT_POSITION, sizeof s.light_position);
    std::memcpy(s.spot_direction, START_SPOT_DIRECTION, sizeof s.spot_direction);
    s.scene_spin = (float)START_SPIN;
    s.stop_reported = -1;
    return s;
}

bool open_dump(DumpReader* r, const char* path) {
    char why[128];
    if (dump_open(r, path, false, why, sizeof why))
        return true;
    std::fprintf(stderr, "borvex: cannot open dump %s: %s\n", path, why);
    return false;
}

void read_frame() {
    if (!viewer.dump_file)
        return;
    // The simulation may have restarted since the last press: one look per HOME.
    FollowEvent event = dump_follow(viewer.dump_file);
    if (event != FOLLOW_SAME) {
        char line[DUMP_PATH_MAX + 128];
        describe_follow_event(line, sizeof line, viewer.dump_path ? viewer.dump_path : "dump", event);
        std::fprintf(stderr, "borvex: %s\n", line);
        // A new run may stop where the old one did, and is told again.
        viewer.stop_reported = -1;
    }
    viewer.frames_wanted++;
    read_more();
}

void read_more() {
    if (viewer.frames_wanted <= 0 || !viewer.dump_file)
        return;
    FrameReport report;
    dump_read_frame(viewer.dump_file, &viewer.cells, &viewer.cell_count, &report, READ_BUDGET);
    if (report.outcome == FRAME_BUSY)
        return;
    // A frame taken answers one press; anything else answers them all, as
    // it would on a small file: the next HOME tries again.
    if (report.outcome == FRAME_TAKEN)
        viewer.frames_wanted--;
    else
        viewer.frames_wanted = 0;

    bool stopped = report.outcome == FRAME_BAD_TOKEN || report.outcome == FRAME_READ_ERROR;
    if (stopped) {
        // Every later press stops at the same place: say so once.
        long long at = report.outcome == FRAME_BAD_TOKEN ? report.token.offset : report.frame_end;
        if (at == viewer.stop_reported)
            return;
        viewer.stop_reported = at;
    } else if (report.outcome == FRAME_TAKEN) {
        bool oversize = report.left_out > 0;
        bool negative = report.declared_count < 0;
        if ((!oversize || viewer.oversize_reported) && (!negative || viewer.negative_reported))
            return;
        viewer.oversize_reported |= oversize;
        viewer.negative_reported |= negative;
    } else {
        return;
    }
    char line[512];
    describe_frame_report(line, sizeof line, viewer.dump_path ? viewer.dump_path : "dump", &report);
    if (line[0])
        std::fprintf(stderr, "borvex: %s\n", line);
}
