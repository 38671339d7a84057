// The server's parts on their own: its command line, the token and its
// comparison in constant time, the Host names taken, and the frame cache's
// bounds, the order it lets frames go in, and the bytes it sends.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "serve/access.h"
#include "serve/cache.h"
#include "serve/options.h"

namespace {

// The options of `words` (after the program's name) read.
ServeOptions options_of(std::vector<const char*> words) {
    words.insert(words.begin(), "borvex-serve");
    ServeOptions o;
    parse_serve_options((int)words.size(), (char**)words.data(), &o);
    return o;
}

TEST(Options, DefaultsAndEachOption) {
    ServeOptions o = options_of({});
    EXPECT_EQ(o.error[0], '\0');
    EXPECT_EQ(o.port, 8765);
    EXPECT_STREQ(o.bind, "127.0.0.1");
    EXPECT_EQ(o.cache_mb, 512);
    EXPECT_EQ(o.cell_limit, DEFAULT_CELL_LIMIT);
    EXPECT_FALSE(o.no_token || o.no_index || o.open || o.help);
    EXPECT_EQ(o.dump, nullptr);
    o = options_of({"--port", "0", "--bind=::1", "--no-token", "--cache-mb", "7", "--no-index", "--open",
                    "--max-cells", "12", "run.txt"});
    EXPECT_EQ(o.error[0], '\0') << o.error;
    EXPECT_EQ(o.port, 0);
    EXPECT_STREQ(o.bind, "::1");
    EXPECT_TRUE(o.no_token && o.no_index && o.open);
    EXPECT_EQ(o.cache_mb, 7);
    EXPECT_EQ(o.cell_limit, 12);
    EXPECT_STREQ(o.dump, "run.txt");
    EXPECT_STREQ(options_of({"--bind", "localhost"}).bind, "127.0.0.1");
    EXPECT_TRUE(options_of({"-h"}).help);
}

TEST(Options, RefusalsInTheProgramsWords) {
    struct Case {
        std::vector<const char*> words;
        const char* error;
    };
    const Case cases[] = {
        {{"--port", "65536"}, "--port wants a port from 0 to 65535, not '65536'"},
        {{"--port", "-1"}, "--port wants a port from 0 to 65535, not '-1'"},
        {{"--port"}, "--port wants a value"},
        {{"--bind", "example.org"}, "--bind wants a numeric address such as 127.0.0.1 or ::1, not 'example.org'"},
        {{"--bind", "[127.0.0.1]"}, "--bind wants a numeric address such as 127.0.0.1 or ::1, not '[127.0.0.1]'"},
        {{"--cache-mb", "0"}, "--cache-mb wants a whole number of megabytes from 1, not '0'"},
        {{"--max-cells", "0"}, "--max-cells wants a whole number of cells from 1, not '0'"},
        {{"--frames", "2"}, "unknown option --frames"},
        {{"--force"}, "unknown option --force"},
        {{"a.txt", "b.txt"}, "one dump at a time: b.txt is one too many"},
    };
    for (const Case& c : cases)
        EXPECT_STREQ(options_of(c.words).error, c.error) << c.words[0];
}

TEST(Token, FortyEightHexDigitsAfreshEachTime) {
    char a[TOKEN_TEXT], b[TOKEN_TEXT];
    ASSERT_TRUE(make_token(a));
    ASSERT_TRUE(make_token(b));
    EXPECT_EQ(std::strlen(a), 48u);
    EXPECT_EQ(std::strspn(a, "0123456789abcdef"), 48u);
    EXPECT_STRNE(a, b);
}

TEST(Token, SameSecretIsEqualityOfTheBytes) {
    struct Case {
        std::string a, b;
        bool same;
    };
    const std::string t = "0123456789abcdef0123456789abcdef";
    const Case cases[] = {
        {t, t, true},
        {"x" + t.substr(1), t, false},
        {t.substr(0, 31) + "x", t, false},
        {t.substr(0, 31), t, false},
        {t + "0", t, false},
        {"", t, false},
        {t, "", false},
        {"", "", false},
        {t.substr(0, 16), t.substr(0, 16) + t.substr(0, 16), false},  // a shorter one read round again is not the same
        {std::string("0123456789abcdef\0" "123456789abcde", 31) + "f", t, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(same_secret(c.a.data(), (long long)c.a.size(), c.b.data(), (long long)c.b.size()), c.same)
            << "'" << c.a << "' and '" << c.b << "'";
}

TEST(Host, TheBoundNameAndLoopbackEachWithThePort) {
    Access a;
    access_init(&a, "t", false, "cluster-login", "0.0.0.0", 18700);
    const char* taken[] = {"cluster-login:18700", "CLUSTER-LOGIN:18700", "0.0.0.0:18700", "localhost:18700",
                           "127.0.0.1:18700", "[::1]:18700"};
    const char* refused[] = {"cluster-login", "cluster-login:8765", "other:18700", "cluster-login:187000", ""};
    for (const char* host : taken)
        EXPECT_TRUE(host_allowed(&a, host)) << host;
    for (const char* host : refused)
        EXPECT_FALSE(host_allowed(&a, host)) << host;
    EXPECT_FALSE(host_allowed(&a, nullptr));
    // An IPv6 address bound is named in brackets.
    access_init(&a, "t", false, "[fe80::1]", "fe80::1", 80);
    EXPECT_TRUE(host_allowed(&a, "[fe80::1]:80"));
    EXPECT_FALSE(host_allowed(&a, "fe80::1:80"));
}

// Columns of `n` cells whose numbers tell their cell and field.
struct Columns {
    std::vector<float> real[4];
    std::vector<int> ints[3];
    CellColumns c;
    explicit Columns(long long n) {
        for (int k = 0; k < 4; k++)
            for (long long i = 0; i < n; i++)
                real[k].push_back((float)i + 0.25f * (float)k);
        for (int k = 0; k < 3; k++)
            for (long long i = 0; i < n; i++)
                ints[k].push_back((int)(1000 * k + i) * (i % 2 ? -1 : 1));
        columns_init(&c);
        c.x = real[0].data();
        c.y = real[1].data();
        c.z = real[2].data();
        c.radius = real[3].data();
        c.red = ints[0].data();
        c.green = ints[1].data();
        c.blue = ints[2].data();
        c.count = c.capacity = n;
    }
};

// A frame of `n` cells made into reserved room and kept; held by the caller.
CachedFrame* keep(FrameCache* cache, long long position, long long n, bool within = false) {
    Columns columns(n);
    if (!cache_reserve(cache, frame_bytes(n), within))
        return nullptr;
    CachedFrame* f = frame_make(cache, &columns.c, 1, position, 100 + position);
    if (f)
        cache_keep(cache, f);
    return f;
}

TEST(Cache, FramesInterleavedAndLittleEndian) {
    FrameCache cache;
    cache_init(&cache, 1 << 20);
    CachedFrame* f = keep(&cache, 1, 3);
    ASSERT_TRUE(f);
    EXPECT_EQ(f->count, 3);
    EXPECT_EQ(f->number, 101);
    const unsigned char* xyz = (const unsigned char*)f->xyz;
    const unsigned char* rgb = (const unsigned char*)f->rgb;
    for (int i = 0; i < 3; i++) {
        for (int k = 0; k < 3; k++) {
            float want = (float)i + 0.25f * (float)k;
            unsigned bits;
            std::memcpy(&bits, &want, 4);
            unsigned got = 0, got_int = 0;
            for (int b = 0; b < 4; b++) {
                got |= (unsigned)xyz[4 * (3 * i + k) + b] << (8 * b);
                got_int |= (unsigned)rgb[4 * (3 * i + k) + b] << (8 * b);
            }
            EXPECT_EQ(got, bits) << "cell " << i << " field " << k;
            EXPECT_EQ((int)got_int, (1000 * k + i) * (i % 2 ? -1 : 1)) << "cell " << i << " colour " << k;
        }
        EXPECT_EQ(f->radius[i], (float)i + 0.75f);
    }
    cache_release(&cache, f);
    cache_free(&cache);
}

TEST(Cache, TheLongestUnusedGoesFirstAndHeldOnesStay) {
    const long long frame = frame_bytes(10);
    FrameCache cache;
    cache_init(&cache, 3 * frame);
    // Steps: keep a position and let it go at once, or hold it; find one; then what the cache keeps.
    for (long long p = 1; p <= 3; p++)
        cache_release(&cache, keep(&cache, p, 10));
    // 1 is found again: 2 is now the longest unused.
    CachedFrame* one = cache_find(&cache, 1, 1);
    ASSERT_TRUE(one);
    cache_release(&cache, one);
    CachedFrame* four = keep(&cache, 4, 10);
    ASSERT_TRUE(four);
    EXPECT_EQ(cache.held, 3 * frame);
    struct Want {
        long long position;
        bool kept;
    };
    for (Want w : {Want{1, true}, Want{2, false}, Want{3, true}, Want{4, true}}) {
        CachedFrame* f = cache_find(&cache, 1, w.position);
        EXPECT_EQ(f != nullptr, w.kept) << "position " << w.position;
        if (f)
            cache_release(&cache, f);
    }
    // Held, 4 stays while 5 and 6 push the others out.
    cache_release(&cache, keep(&cache, 5, 10));
    cache_release(&cache, keep(&cache, 6, 10));
    CachedFrame* f = cache_find(&cache, 1, 4);
    EXPECT_TRUE(f);
    cache_release(&cache, f);
    EXPECT_LE(cache.held, 3 * frame);
    cache_release(&cache, four);
    cache_free(&cache);
}

TEST(Cache, NeverMoreThanTheBudgetAndOneFrame) {
    const long long frame = frame_bytes(10);
    FrameCache cache;
    cache_init(&cache, 2 * frame + 1);
    // Every frame held, as by clients that never finish reading: at most the budget and one frame.
    std::vector<CachedFrame*> held;
    for (long long p = 1; p <= 10; p++) {
        CachedFrame* f = keep(&cache, p, 10);
        if (f)
            held.push_back(f);
        EXPECT_LE(cache.held, 2 * frame + 1 + frame) << "after position " << p;
    }
    EXPECT_EQ(held.size(), 3u);
    // Within the budget only, none fits now; nor a frame of no cells beside them.
    EXPECT_FALSE(cache_reserve(&cache, frame, true));
    EXPECT_FALSE(cache_reserve(&cache, 0, false));
    // A new run lets the kept frames go; those being sent stay until sent.
    cache_drop_all(&cache);
    EXPECT_EQ(cache.held, 3 * frame);
    EXPECT_FALSE(cache_find(&cache, 1, 1));
    EXPECT_EQ(held[0]->xyz[3], 1.0f);
    for (CachedFrame* f : held)
        cache_release(&cache, f);
    EXPECT_EQ(cache.held, 0);
    // A frame larger than the whole budget is read alone, and kept until another comes.
    CachedFrame* big = keep(&cache, 11, 100);
    ASSERT_TRUE(big);
    cache_release(&cache, big);
    EXPECT_TRUE(cache_reserve(&cache, frame, true));
    cache_unreserve(&cache, frame);
    EXPECT_EQ(cache.held, 0);
    cache_free(&cache);
}

}  // namespace
