// Two of the reader's accounts compared field by field, for tests that read
// the same bytes two ways (whole and in pieces, plain and compressed).
#pragma once

#include <gtest/gtest.h>

#include <borvex/dump.h>

// Both places, each field, under `what` in a failure.
inline void expect_same_place(const TextPlace& a, const TextPlace& b, const char* what) {
    SCOPED_TRACE(what);
    EXPECT_EQ(a.offset, b.offset);
    EXPECT_EQ(a.line, b.line);
    EXPECT_EQ(a.column, b.column);
}

// Every field of two reports.
inline void expect_same_report(const FrameReport& a, const FrameReport& b) {
    EXPECT_EQ(a.outcome, b.outcome);
    expect_same_place(a.frame, b.frame, "frame");
    expect_same_place(a.header, b.header, "header");
    expect_same_place(a.token, b.token, "token");
    EXPECT_EQ(a.frame_end, b.frame_end);
    EXPECT_EQ(a.frame_number, b.frame_number);
    EXPECT_EQ(a.declared_count, b.declared_count);
    EXPECT_EQ(a.left_out, b.left_out);
    EXPECT_EQ(a.field, b.field);
    EXPECT_EQ(a.record, b.record);
    EXPECT_STREQ(a.token_text, b.token_text);
    EXPECT_EQ(a.token_length, b.token_length);
    EXPECT_EQ(a.fault, b.fault);
    EXPECT_EQ(a.error_number, b.error_number);
    EXPECT_EQ(a.hint, b.hint);
    expect_same_place(a.hint_place, b.hint_place, "hint");
    EXPECT_EQ(a.hint_numbers, b.hint_numbers);
    EXPECT_EQ(a.hint_expected, b.hint_expected);
    EXPECT_EQ(a.hint_record, b.hint_record);
    EXPECT_EQ(a.cell_limit, b.cell_limit);
}
