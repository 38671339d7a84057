// Whether a cell table shows a random frame, row for row and bit for bit.
#pragma once

#include <gtest/gtest.h>

#include <cstring>

#include <borvex/dump.h>
#include "frames.h"

// True when the table shows exactly `f`: its count (at most TABLE_ROWS rows)
// and, row by row, the values of its records.
inline testing::AssertionResult shows_frame(const Frame& f, const CellTable& t, int cell_count) {
    int rows = f.count < TABLE_ROWS ? f.count : TABLE_ROWS;
    if (cell_count != rows)
        return testing::AssertionFailure() << cell_count << " rows shown, frame " << f.id << " has " << rows;
    for (int i = 0; i < rows; i++) {
        bool same = std::memcmp(&t.x[i], &f.x[i], sizeof(float)) == 0 &&
                    std::memcmp(&t.y[i], &f.y[i], sizeof(float)) == 0 &&
                    std::memcmp(&t.z[i], &f.z[i], sizeof(float)) == 0 &&
                    std::memcmp(&t.radius[i], &f.radius[i], sizeof(float)) == 0 && t.red[i] == f.red[i] &&
                    t.green[i] == f.green[i] && t.blue[i] == f.blue[i];
        if (!same)
            return testing::AssertionFailure() << "row " << i << " is not record " << i << " of frame " << f.id
                                               << " (x " << t.x[i] << ", frame's " << f.x[i] << ")";
    }
    return testing::AssertionSuccess();
}
