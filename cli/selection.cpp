/*
 * Treats a selection as the positions first, first + every, first + 2 * every and so on up to
 * last, and answers by arithmetic without walking the dump. The two parsers fill separate fields,
 * so starting from all_frames() lets either option be given alone. Remainders and divisions need
 * every to be at least 1, which all_frames() and parse_every() both keep.
 */
#include "selection.h"

#include <cstdio>

const char* const FRAMES_WANTED = "A-B, A- or A, positions from 1 with B >= A";
const char* const EVERY_WANTED = "a whole number from 1";

FrameSelection all_frames() {
    return {1, LAST_FRAME, 1};
}

bool parse_frames(const char* text, FrameSelection* s) {
    return parse_range(text, 1, MAX_POSITION, &s->first, &s->last);
}

bool parse_every(const char* text, FrameSelection* s) {
    return parse_whole(text, NUMBER_BARE, 1, MAX_POSITION, &s->every);
}

bool frame_wanted(const FrameSelection* s, long long position) {
    if (position < s->first || past_last(s, position))
        return false;
    return (position - s->first) % s->every == 0;
}

long long next_wanted(const FrameSelection* s, long long position) {
    if (position < s->first)
        position = s->first;
    // With first 3 and every 4, position 8 is 1 past a wanted one, so it moves on by 3 to 11.
    long long off = (position - s->first) % s->every;
    if (off != 0) {
        // Subtracting from the limit tests the step before it is added, so the sum cannot
        // overflow.
        if (position > MAX_POSITION - (s->every - off))
            return -1;
        position += s->every - off;
    }
    return past_last(s, position) ? -1 : position;
}

long long last_wanted(const FrameSelection* s) {
    if (s->last == LAST_FRAME)
        return LAST_FRAME;
    // The division drops the remainder: 5-20 by 6 gives 5 + 15 / 6 * 6 = 17.
    return s->first + (s->last - s->first) / s->every * s->every;
}

bool past_last(const FrameSelection* s, long long position) {
    return s->last != LAST_FRAME && position > s->last;
}

long long frames_wanted(const FrameSelection* s) {
    if (s->last == LAST_FRAME)
        return -1;
    return (s->last - s->first) / s->every + 1;
}

bool describe_past_end(char* out, int out_size, const char* path, const FrameSelection* s, long long end) {
    // For 5-20 by 6 and a dump ending at 12, both are 17, so a single position is named.
    long long from = next_wanted(s, end + 1), to = last_wanted(s);
    if (s->last == LAST_FRAME || from < 0)
        return false;
    char held[64], missing[160];
    if (end == 0)
        std::snprintf(held, sizeof held, "the dump holds no frames");
    else
        std::snprintf(held, sizeof held, "the dump ends at position %lld", end);
    if (from == to)
        std::snprintf(missing, sizeof missing, "position %lld was not written", from);
    else if (s->every == 1)
        std::snprintf(missing, sizeof missing, "positions %lld to %lld were not written", from, to);
    else
        std::snprintf(missing, sizeof missing, "positions %lld to %lld in steps of %lld were not written", from, to,
                      s->every);
    std::snprintf(out, out_size, "%s: %s; %s", path, held, missing);
    return true;
}
