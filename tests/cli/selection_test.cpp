// The frames a run asks for, by position.
#include <gtest/gtest.h>

#include <vector>

#include <borvex/selection.h>

namespace {

// Checks which frame positions a selection takes in, given a range and a step. Starting from all
// frames, parse_frames sets the range and parse_every the step, each leaving the other's part as
// it was; the queries are then asked about that one selection and have to agree with each other.
// Steps count from the range's first position, and -1 stands for no further position or for a
// count without an end.
FrameSelection select(const char* frames, const char* every) {
    FrameSelection s = all_frames();
    EXPECT_TRUE(parse_frames(frames, &s)) << frames;
    EXPECT_TRUE(parse_every(every, &s)) << every;
    return s;
}

TEST(FrameSelection, RangeAndEveryByPosition) {
    FrameSelection o = select("4-12", "3");
    std::vector<long long> wanted;
    for (long long p = 1; p <= 20; p++)
        if (frame_wanted(&o, p))
            wanted.push_back(p);
    // From 4 in steps of 3; the next would be 13, past the range's end at 12.
    EXPECT_EQ(wanted, (std::vector<long long>{4, 7, 10}));
    EXPECT_EQ(frames_wanted(&o), 3);
    // The first asked for from a position on, and the range's last.
    EXPECT_EQ(next_wanted(&o, 1), 4);
    EXPECT_EQ(next_wanted(&o, 5), 7);
    EXPECT_EQ(next_wanted(&o, 10), 10);
    EXPECT_EQ(next_wanted(&o, 11), -1);
    EXPECT_EQ(last_wanted(&o), 10);
    // This goes by the range's end, not by the last position wanted: 12 is not past it, though
    // nothing after 10 is wanted.
    EXPECT_FALSE(past_last(&o, 12));
    EXPECT_TRUE(past_last(&o, 13));
    o = all_frames();
    EXPECT_EQ(last_wanted(&o), LAST_FRAME);
    EXPECT_EQ(frames_wanted(&o), -1);
    EXPECT_EQ(next_wanted(&o, 1LL << 60), 1LL << 60);
    EXPECT_FALSE(past_last(&o, 1LL << 60));
    for (long long p : {1LL, 2LL, 1000LL})
        EXPECT_TRUE(frame_wanted(&o, p));
    EXPECT_FALSE(frame_wanted(&o, 0));
}

// Counted against a plain walk over the positions.
TEST(FrameSelection, CountsAndEndsAgreeWithAWalk) {
    struct Case {
        const char* frames;
        const char* every;
    } cases[] = {{"1-1", "1"}, {"1-10", "1"}, {"1-10", "3"}, {"2-10", "4"}, {"5-9", "5"}, {"5-9", "10"}, {"7", "2"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.frames) + " every " + c.every);
        FrameSelection s = select(c.frames, c.every);
        long long count = 0, last = -1;
        // The walk starts before and ends well after every range in the table, so a position
        // wrongly taken outside one is counted too.
        for (long long p = 0; p <= 30; p++)
            if (frame_wanted(&s, p)) {
                count++;
                last = p;
                EXPECT_EQ(next_wanted(&s, p), p);
            }
        // For 2-10 every 4 the walk finds 2, 6 and 10, the range's end itself; for 5-9 every 5
        // only 5, as 10 is outside.
        EXPECT_EQ(frames_wanted(&s), count);
        EXPECT_EQ(last_wanted(&s), last);
        EXPECT_EQ(next_wanted(&s, last + 1), -1);
    }
}

TEST(FrameSelection, TheLargestPositionsStayInRange) {
    FrameSelection s = all_frames();
    // With this step the position after 1 would be 2^62 + 1.
    ASSERT_TRUE(parse_every("4611686018427387904", &s));
    EXPECT_EQ(next_wanted(&s, 2), -1) << "the next one would be past the largest position";
    EXPECT_EQ(next_wanted(&s, 1), 1);
    ASSERT_TRUE(parse_frames("4611686018427387904", &s));
    EXPECT_EQ(frames_wanted(&s), 1);
    // Refusals leave the selection as it was.
    for (const char* bad : {"0-4", "5-4", "-4", "2-x", "4611686018427387905", ""})
        EXPECT_FALSE(parse_frames(bad, &s)) << bad;
    for (const char* bad : {"0", "2.5", "-1", "4611686018427387905", ""})
        EXPECT_FALSE(parse_every(bad, &s)) << bad;
    // These are still the values of the two accepted calls above.
    EXPECT_EQ(s.first, 4611686018427387904LL);
    EXPECT_EQ(s.last, 4611686018427387904LL);
    EXPECT_EQ(s.every, 4611686018427387904LL);
}

}  // namespace
