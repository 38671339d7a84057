// The server's answers without a socket, on a dump whose values are known:
// each route, the 400 and 404 table, the token in each of its three places
// or missing or wrong, the Host check, paths that try to climb out, the
// methods and bodies refused, the cookie, the events, and 503 when the
// frames being sent fill the cache.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "scratch_stream.h"
#include "serve/api.h"
#include "serve/page.h"

namespace {

// The wrong tokens in the tests below differ from this one in the last digit alone, or are one
// digit shorter or longer, so a comparison that stops early would be caught.
const char* const TOKEN = "0123456789abcdef0123456789abcdef0123456789abcdef";
// The Host values and cookie names below spell this number out, so they must change along with it.
const int PORT = 8765;

// Position 1 and 2 whole, 3 refused (a letter for a number), 4 of no cells.
const char* const DUMP =
    "10 2\n"
    "0.1 -2.5 3e-7 1.5 1 2 3\n"
    "-3.4028235e38 16777217 0 0.25 -7 2147483647 0\n"
    "11 3\n"
    "1 2 3 0.5 1 0 0\n"
    "  4 5 6 0.75 0 1 0\n"
    "\t7 8 9 1 0 0 1\n"
    "12 1\n"
    "1 x 3 1 1 1 1\n"
    "13 0\n";

// Frame 2's numbers as the dump writes them, read back here on their own.
const char* const FRAME_2[3][7] = {
    {"1", "2", "3", "0.5", "1", "0", "0"}, {"4", "5", "6", "0.75", "0", "1", "0"}, {"7", "8", "9", "1", "0", "0", "1"}};
// These values sit at the limits of their types. 16777217 is 2^24 + 1, which a float cannot hold,
// so it comes back as 16777216; 2147483647 is the largest 32-bit int.
const char* const FRAME_1[2][7] = {{"0.1", "-2.5", "3e-7", "1.5", "1", "2", "3"},
                                   {"-3.4028235e38", "16777217", "0", "0.25", "-7", "2147483647", "0"}};

// Shifting puts the lowest byte first whatever the byte order of the machine running the test: 5
// becomes 05 00 00 00.
void add_le(std::string* out, unsigned v) {
    for (int i = 0; i < 4; i++)
        out->push_back((char)((v >> (8 * i)) & 0xff));
}

// The bytes the API sends for `cells` rows, field `first` to `first + n`: float32 or int32, little-endian.
template <size_t N>
std::string expected_bytes(const char* const (&cells)[N][7], int first, int n) {
    std::string out;
    for (size_t i = 0; i < N; i++) {
        for (int k = first; k < first + n; k++) {
            unsigned v;
            // Columns 0 to 3 are the reals x, y, z and radius; 4 to 6 are the integer colours. The
            // routes' bodies are thus asked for as (0, 3), (3, 1) and (4, 3).
            if (k < 4) {
                float f = std::strtof(cells[i][k], nullptr);
                // Copying the bytes takes the float's bit pattern without converting its value.
                std::memcpy(&v, &f, 4);
            } else {
                // The conversion to unsigned keeps the two's complement bits, so -7 is expected as
                // f9 ff ff ff.
                v = (unsigned)(int)std::strtol(cells[i][k], nullptr, 10);
            }
            add_le(&out, v);
        }
    }
    return out;
}

// Each test gets its own dump file and a server whose follower is reading it. Requests go straight
// to answer_request, and tests that append to the dump then wait for the follower, by frame count
// or by event. An answer that holds a frame keeps it in the cache until answer_done, so tests
// finish such answers before they count on the room.
class Api : public ::testing::Test {
protected:
    ScratchStream dump;
    Server* server = nullptr;

    // 512 MiB is far beyond what this dump needs, so in these tests no frame has to go for want of
    // room.
    void SetUp() override { start(512LL << 20); }

    // The dump is written and flushed before the run starts, because the follower opens it by path
    // and would not see text still in this process's buffer. Returning only once four frames are
    // seen lets the tests ask for any of them straight away.
    void start(long long cache_bytes) {
        ASSERT_TRUE(dump.file);
        std::fputs(DUMP, dump.file);
        std::fflush(dump.file);
        server = new Server();
        access_init(&server->access, TOKEN, false, "127.0.0.1", "127.0.0.1", PORT);
        run_init(&server->run, dump.path.c_str(), 1000, false, cache_bytes);
        run_start(&server->run);
        // Four includes the refused frame at position 3: a refused frame still takes a position.
        ASSERT_TRUE(wait_for_frames(4)) << "the follower did not read the dump";
    }

    // The run is stopped before it is freed, so the follower is not left working on freed state.
    // The server is null when the scratch file could not be made, and then there is nothing to
    // undo.
    void TearDown() override {
        if (!server)
            return;
        run_stop(&server->run);
        run_free(&server->run);
        delete server;
    }

    // Polls up to 400 times with 50 ms between, about 20 seconds, and returns as soon as the count
    // is reached. The comparison is at least, not equal, as the follower may have read further by
    // then.
    bool wait_for_frames(long long frames) {
        for (int i = 0; i < 400; i++) {
            int run;
            long long seen;
            std::vector<long long> refused;
            run_state(&server->run, &run, &seen, &refused);
            if (seen >= frames)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }

    // The answer to a GET of `path` with the token in the query, from a good Host.
    Answer get(const std::string& path, const char* token = TOKEN, const char* host = "127.0.0.1:8765") {
        // The three strings in braces are the token's places in order: query, Authorization
        // header, cookie. The last field tells whether the request came with a body.
        Request q = {"GET", path.c_str(), {token, nullptr, nullptr}, host, false};
        Answer a;
        answer_request(server, &q, &a);
        return a;
    }

    // What the answer's body is, whichever way it is held; the answer is done after.
    std::string body(Answer* a) {
        // The bytes are copied out first, because answer_done gives up the hold on a cached frame
        // and its memory may then be reused.
        std::string out;
        if (a->frame)
            out.assign((const char*)a->frame_bytes, (size_t)a->size);
        else if (a->bytes)
            out.assign((const char*)a->bytes, (size_t)a->size);
        else
            out = a->text;
        answer_done(server, a);
        return out;
    }
};

// A name as a JSON string holds it: a Windows path's backslashes doubled.
std::string json_name(const std::string& name) {
    // Backslash and quote are the two characters escaped here, so a scratch path with control
    // characters would not match the server's JSON.
    std::string out;
    for (char ch : name) {
        if (ch == '\\' || ch == '"')
            out += '\\';
        out += ch;
    }
    return out;
}

TEST_F(Api, EachRouteAnswersTheDumpsValues) {
    struct Case {
        std::string path;
        const char* type;
        std::string body;
    };
    const Case cases[] = {
        {"/api/v1/run", "application/json", "{\"path\": \"" + json_name(dump.path) +
                                                "\", \"frames\": 4, \"run\": 1, \"following\": true, \"refused\": [3]}"},
        {"/api/v1/frames/1", "application/json", "{\"position\": 1, \"number\": 10, \"cells\": 2, \"run\": 1}"},
        {"/api/v1/frames/2", "application/json", "{\"position\": 2, \"number\": 11, \"cells\": 3, \"run\": 1}"},
        {"/api/v1/frames/4", "application/json", "{\"position\": 4, \"number\": 13, \"cells\": 0, \"run\": 1}"},
        {"/api/v1/frames/1/xyz", "application/octet-stream", expected_bytes(FRAME_1, 0, 3)},
        {"/api/v1/frames/1/radius", "application/octet-stream", expected_bytes(FRAME_1, 3, 1)},
        {"/api/v1/frames/1/rgb", "application/octet-stream", expected_bytes(FRAME_1, 4, 3)},
        {"/api/v1/frames/2/xyz", "application/octet-stream", expected_bytes(FRAME_2, 0, 3)},
        {"/api/v1/frames/2/radius", "application/octet-stream", expected_bytes(FRAME_2, 3, 1)},
        {"/api/v1/frames/2/rgb", "application/octet-stream", expected_bytes(FRAME_2, 4, 3)},
        {"/api/v1/frames/4/xyz", "application/octet-stream", ""},
        {"/api/v1/frames/1/cells/1", "application/json",
         "{\"x\": 0.1, \"y\": -2.5, \"z\": 3e-07, \"radius\": 1.5, \"red\": 1, \"green\": 2, \"blue\": 3, "
         "\"line\": 2, \"column\": 1}"},
        {"/api/v1/frames/1/cells/2", "application/json",
         "{\"x\": -3.4028235e+38, \"y\": 16777216, \"z\": 0, \"radius\": 0.25, \"red\": -7, \"green\": 2147483647, "
         "\"blue\": 0, \"line\": 3, \"column\": 1}"},
        {"/api/v1/frames/2/cells/2", "application/json",
         "{\"x\": 4, \"y\": 5, \"z\": 6, \"radius\": 0.75, \"red\": 0, \"green\": 1, \"blue\": 0, \"line\": 6, "
         "\"column\": 3}"},
        {"/api/v1/frames/2/cells/3", "application/json",
         "{\"x\": 7, \"y\": 8, \"z\": 9, \"radius\": 1, \"red\": 0, \"green\": 0, \"blue\": 1, \"line\": 7, "
         "\"column\": 2}"},
        {"/api/v1/problems", "application/json",
         "{\"problems\": [\"" + json_name(dump.path) +
             ":9:3: frame 3 (number 12): \\\"x\\\" where the y of cell 1 belongs is not a finite number; frame "
             "skipped\"]}"},
    };
    for (const Case& c : cases) {
        Answer a = get(c.path);
        EXPECT_EQ(a.status, 200) << c.path << ": " << a.text;
        EXPECT_STREQ(a.type, c.type) << c.path;
        EXPECT_EQ(body(&a), c.body) << c.path;
    }
}

TEST_F(Api, PositionsAndCellsThatAreNotThereOrNotCounts) {
    struct Case {
        const char* path;
        int status;
        const char* says;  // in the error's words
    };
    // A position or cell that is not a count from 1 up gets 400; a well-formed one that names
    // nothing gets 404. 9223372036854775808 is one past the largest 64-bit signed value, so it
    // must be refused rather than wrap round. An unread frame and a refused one are told apart in
    // words, though both are 404.
    const Case cases[] = {
        {"/api/v1/frames/5", 404, "frame 5 has not been read"},
        {"/api/v1/frames/5/xyz", 404, "frame 5 has not been read"},
        {"/api/v1/frames/3", 404, "frame 3 was refused"},
        {"/api/v1/frames/3/rgb", 404, "frame 3 was refused"},
        {"/api/v1/frames/2/cells/4", 404, "no cell 4"},
        {"/api/v1/frames/4/cells/1", 404, "no cell 1"},
        {"/api/v1/frames/0", 400, "not '0'"},
        {"/api/v1/frames/-1", 400, "not '-1'"},
        {"/api/v1/frames/1.5", 400, "not '1.5'"},
        {"/api/v1/frames/abc/xyz", 400, "not 'abc'"},
        {"/api/v1/frames/", 400, "not ''"},
        {"/api/v1/frames/+1", 400, "not '+1'"},
        {"/api/v1/frames/99999999999999999999", 400, "not '99999999999999999999'"},
        {"/api/v1/frames/9223372036854775808", 400, "not '9223372036854775808'"},
        {"/api/v1/frames/2/cells/0", 400, "a cell is"},
        {"/api/v1/frames/2/cells/-1", 400, "a cell is"},
        {"/api/v1/frames/2/cells/x", 400, "a cell is"},
        {"/api/v1/frames/2/cells/", 400, "a cell is"},
        {"/api/v1/frames/2/cells/1/x", 400, "a cell is"},
        {"/api/v1/frames/2/colour", 404, "no such request"},
        {"/api/v1/frames/2/xyz/", 404, "no such request"},
        {"/api/v1/frames", 404, "no such request"},
        {"/api/v1/run/", 404, "no such request"},
        {"/api/v2/run", 404, "no such request"},
        {"/api/", 404, "no such request"},
    };
    for (const Case& c : cases) {
        Answer a = get(c.path);
        EXPECT_EQ(a.status, c.status) << c.path;
        EXPECT_STREQ(a.type, "application/json") << c.path;
        EXPECT_EQ(a.text.rfind("{\"error\": \"", 0), 0u) << c.path << ": " << a.text;
        EXPECT_NE(a.text.find(c.says), std::string::npos) << c.path << ": " << a.text;
        // An error must not hold a frame, or failed requests would use up the cache's room.
        EXPECT_EQ(a.frame, nullptr) << c.path;
        answer_done(server, &a);
    }
}

TEST_F(Api, TheTokenInAnyOfItsThreePlaces) {
    std::string bearer = std::string("Bearer ") + TOKEN, wrong_bearer = "Bearer 0123456789abcdef0123456789abcdef0123456789abcdee";
    std::string cookie = std::string("theme=dark; borvex_token_8765=") + TOKEN + "; other=1";
    // The right name is here only the tail of a longer one, so a plain search for the name in the
    // header would wrongly accept it.
    std::string other_cookie = std::string("xborvex_token_8765=") + TOKEN;
    // Another port's server on this host, whose cookie the browser sends here too.
    std::string other_port = std::string("borvex_token_8766=") + TOKEN, no_port = std::string("borvex_token=") + TOKEN;
    struct Case {
        const char* name;
        const char* query;
        const char* authorization;
        const char* cookie;
        int status;
    };
    // One good token is enough: in the last case a wrong query does not spoil a right bearer. An
    // empty token counts as a wrong one, and the bare token is refused without its Bearer prefix.
    const Case cases[] = {
        {"query", TOKEN, nullptr, nullptr, 200},
        {"bearer", nullptr, bearer.c_str(), nullptr, 200},
        {"cookie", nullptr, nullptr, cookie.c_str(), 200},
        {"none", nullptr, nullptr, nullptr, 401},
        {"wrong query", "0123456789abcdef0123456789abcdef0123456789abcdee", nullptr, nullptr, 401},
        {"query cut short", "0123456789abcdef0123456789abcdef0123456789abcde", nullptr, nullptr, 401},
        {"query too long", "0123456789abcdef0123456789abcdef0123456789abcdef0", nullptr, nullptr, 401},
        {"empty query", "", nullptr, nullptr, 401},
        {"wrong bearer", nullptr, wrong_bearer.c_str(), nullptr, 401},
        {"token without Bearer", nullptr, TOKEN, nullptr, 401},
        {"basic", nullptr, "Basic dXNlcjpwYXNz", nullptr, 401},
        {"wrong cookie", nullptr, nullptr, "borvex_token_8765=0123", 401},
        {"another port's cookie", nullptr, nullptr, other_port.c_str(), 401},
        {"a cookie named for no port", nullptr, nullptr, no_port.c_str(), 401},
        {"another cookie's value", nullptr, nullptr, other_cookie.c_str(), 401},
        {"wrong beside right", "nope", bearer.c_str(), nullptr, 200},
    };
    for (const Case& c : cases) {
        // The three paths give a text answer, a cached frame and an event stream, so the token is
        // shown to be checked before each kind of answer.
        for (const char* path : {"/api/v1/run", "/api/v1/frames/1/xyz", "/api/v1/events"}) {
            Request q = {"GET", path, {c.query, c.authorization, c.cookie}, "127.0.0.1:8765", false};
            Answer a;
            answer_request(server, &q, &a);
            EXPECT_EQ(a.status, c.status) << c.name << " " << path;
            if (c.status == 401) {
                EXPECT_EQ(a.frame, nullptr) << c.name;
                EXPECT_FALSE(a.events) << c.name;
                EXPECT_EQ(a.text.rfind("{\"error\": ", 0), 0u) << c.name;
            }
            // The accepted xyz requests hold frame 1, so each answer is finished before the next
            // case.
            answer_done(server, &a);
        }
    }
}

TEST_F(Api, TheHostMustNameThisServer) {
    struct Case {
        const char* host;
        int status;
    };
    // A page from elsewhere whose name was made to resolve to this machine still sends its own
    // name as Host, which is why the name must match and not just the connection. The port is
    // required, letter case is ignored, and a right name that is only the start of a longer one is
    // refused, as is a trailing space.
    const Case cases[] = {
        {"127.0.0.1:8765", 200}, {"localhost:8765", 200}, {"LOCALHOST:8765", 200}, {"[::1]:8765", 200},
        {nullptr, 403},          {"", 403},               {"127.0.0.1", 403},      {"localhost", 403},
        {"127.0.0.1:8766", 403}, {"evil.example:8765", 403}, {"localhost.evil.example:8765", 403},
        {"127.0.0.2:8765", 403}, {"[::1]", 403},          {"::1:8765", 403},       {"127.0.0.1:8765 ", 403},
    };
    for (const Case& c : cases) {
        // The page itself needs no token, so it is asked for here as well: the Host check has to
        // cover it on its own.
        for (const char* path : {"/", "/api/v1/run"}) {
            Answer a = get(path, TOKEN, c.host);
            EXPECT_EQ(a.status, c.status) << (c.host ? c.host : "(none)") << " " << path;
            if (c.status == 403) {
                EXPECT_EQ(a.bytes, nullptr);
                EXPECT_STREQ(a.type, "application/json");
            }
            answer_done(server, &a);
        }
    }
}

TEST_F(Api, OnlyThePagesOwnFilesAndTheApi) {
    const PageFile* index = find_page_file("index.html");
    const PageFile* main_js = find_page_file("main.js");
    // Both entries are read through below, so the test stops here if the page's table lacks
    // either.
    ASSERT_TRUE(index && main_js);
    // No token is sent: a browser has to be able to load the page and its script before it has the
    // cookie.
    Answer a = get("/", nullptr);
    EXPECT_EQ(a.status, 200);
    EXPECT_STREQ(a.type, "text/html; charset=utf-8");
    EXPECT_EQ(body(&a), std::string((const char*)index->bytes, (size_t)index->size));
    a = get("/page/main.js", nullptr);
    EXPECT_EQ(a.status, 200);
    EXPECT_STREQ(a.type, "text/javascript; charset=utf-8");
    EXPECT_EQ(body(&a), std::string((const char*)main_js->bytes, (size_t)main_js->size));
    // Paths that climb out, or name a file by an absolute path, as the library hands them over.
    const char* refused[] = {
        "/page/../page/main.js", "/page/%2e%2e/page/main.js", "/page/..%2fmain.js", "/../etc/passwd",
        "/page/../../etc/passwd", "//etc/passwd", "/etc/passwd", "http://127.0.0.1:8765/etc/passwd",
        "/page/", "/page", "/index.html", "/page//main.js", "/page/./main.js", "/main.js", "",
        "/page/main.js/", "/api/../page/main.js", "/page/MAIN.JS",
    };
    // A good token and Host go with each path, so the 404 is due to the path alone. Percent
    // escapes, doubled slashes, dot segments and other letter case must not be tidied into a name
    // that matches.
    for (const char* path : refused) {
        a = get(path);
        EXPECT_EQ(a.status, 404) << path;
        EXPECT_EQ(a.bytes, nullptr) << path;
        answer_done(server, &a);
    }
}

TEST_F(Api, OnlyGetAndHeadAndNoBodies) {
    // Method names are case-sensitive, so the lower-case get is refused with the others. The token
    // and Host are good, which leaves the method as the only reason for 405.
    for (const char* method : {"POST", "PUT", "DELETE", "OPTIONS", "PATCH", "TRACE", "CONNECT", "get"}) {
        Request q = {method, "/api/v1/run", {TOKEN, nullptr, nullptr}, "127.0.0.1:8765", false};
        Answer a;
        answer_request(server, &q, &a);
        EXPECT_EQ(a.status, 405) << method;
        EXPECT_STREQ(a.allow, "GET, HEAD") << method;
    }
    Request head = {"HEAD", "/api/v1/frames/2/xyz", {TOKEN, nullptr, nullptr}, "127.0.0.1:8765", false};
    Answer a;
    answer_request(server, &head, &a);
    EXPECT_EQ(a.status, 200);
    // HEAD reports the size GET would send: 3 cells of 3 floats of 4 bytes make 36.
    EXPECT_EQ(a.size, 36);
    // The answer to HEAD is finished before the variable is used again, since the next request
    // overwrites it and a frame it held could no longer be given back.
    answer_done(server, &a);
    // The method is allowed here, so the 413 comes from the body alone.
    Request with_body = {"GET", "/api/v1/run", {TOKEN, nullptr, nullptr}, "127.0.0.1:8765", true};
    answer_request(server, &with_body, &a);
    EXPECT_EQ(a.status, 413);
}

TEST_F(Api, ThePageSetsTheCookieOnlyForAValidToken) {
    struct Case {
        const char* path;
        const char* token;
        bool cookie;
    };
    // A wrong or missing token still gets the page with 200, only without a cookie. A valid token
    // on the script sets none either: the cookie comes with the page itself.
    const Case cases[] = {
        {"/", TOKEN, true}, {"/", "wrong", false}, {"/", nullptr, false}, {"/page/main.js", TOKEN, false},
    };
    for (const Case& c : cases) {
        Answer a = get(c.path, c.token);
        EXPECT_EQ(a.status, 200) << c.path;
        // The port is part of the cookie's name because browsers share cookies between the ports
        // of a host, so two servers would otherwise overwrite each other's token. HttpOnly keeps
        // the cookie from the page's scripts, and SameSite=Strict from requests that other sites
        // start.
        EXPECT_EQ(a.set_cookie, c.cookie ? std::string("borvex_token_8765=") + TOKEN + "; HttpOnly; SameSite=Strict; Path=/"
                                         : std::string())
            << c.path << " " << (c.token ? c.token : "(none)");
        answer_done(server, &a);
    }
}

TEST_F(Api, TheEventsTellAFrameWrittenAfterTheStreamBegan) {
    Answer a = get("/api/v1/events");
    EXPECT_EQ(a.status, 200);
    EXPECT_TRUE(a.events);
    EXPECT_STREQ(a.type, "text/event-stream");
    EventCursor cursor;
    // The cursor starts after the latest event, so the four frames already read are not told
    // again.
    events_begin(&server->run, &cursor);
    std::string text;
    // Nothing from before the stream began.
    EXPECT_EQ(events_next(&server->run, &cursor, 100, &text), EVENT_QUIET);
    // The dump had four frames, the refused one included, so this one becomes position 5 although
    // its own number is 14.
    std::fputs("14 1\n1 2 3 4 5 6 7\n", dump.file);
    std::fflush(dump.file);
    ASSERT_EQ(events_next(&server->run, &cursor, 20000, &text), EVENT_READY);
    EXPECT_EQ(text, "event: frame\ndata: {\"position\": 5, \"number\": 14, \"cells\": 1, \"run\": 1}\n\n");
    // TearDown stops the run again, so run_stop has to accept a second call.
    run_stop(&server->run);
    EXPECT_EQ(events_next(&server->run, &cursor, 20000, &text), EVENT_ENDED);
}

TEST_F(Api, AStreamFallenBehindTheEventsKeptIsEnded) {
    EventCursor slow, late;
    // This cursor is taken before any of the events below, so the first of them is the next it
    // should hear.
    events_begin(&server->run, &slow);
    {
        // The follower's thread shares the run's events, so tell_event is called with the run's
        // lock held. The block ends before events_next is called, so the lock is free again by
        // then.
        std::lock_guard<std::mutex> hold(server->run.lock);
        // Exactly as many events as are kept: one more would push out event 0.
        for (int k = 0; k < EVENTS_KEPT; k++)
            tell_event(&server->run, "problem", "{\"line\": \"" + std::to_string(k) + "\"}");
    }
    std::string text;
    // All the events since it began are kept: it hears the first of them.
    ASSERT_EQ(events_next(&server->run, &slow, 100, &text), EVENT_READY);
    EXPECT_EQ(text, "event: problem\ndata: {\"line\": \"0\"}\n\n");
    events_begin(&server->run, &late);
    {
        std::lock_guard<std::mutex> hold(server->run.lock);
        // This one event pushes out event 0. The slow cursor has already heard that one and wants
        // event 1, now the oldest kept, so it has still missed nothing.
        tell_event(&server->run, "problem", "{\"line\": \"last\"}");
    }
    // The one after it is kept still, the first was let go: no gap is passed over unsaid.
    ASSERT_EQ(events_next(&server->run, &slow, 100, &text), EVENT_READY);
    EXPECT_EQ(text, "event: problem\ndata: {\"line\": \"1\"}\n\n");
    // After two events the slow cursor is two past where it began, so stepping back two points at
    // event 0, which is gone. The stream must then be told it is behind instead of being given
    // event 1 as if nothing were missing.
    EventCursor from_start = {slow.next - 2};
    EXPECT_EQ(events_next(&server->run, &from_start, 100, &text), EVENT_BEHIND);
    // The late cursor began after the first batch, so it hears only the event told after that.
    ASSERT_EQ(events_next(&server->run, &late, 100, &text), EVENT_READY);
    EXPECT_EQ(text, "event: problem\ndata: {\"line\": \"last\"}\n\n");
}

TEST_F(Api, ARestartStartsTheRunOver) {
    // The two numbers are the run and the position: frame 4 of run 1, looked up before the restart
    // so that its absence afterwards means something.
    CachedFrame* before = cache_find(&server->run.cache, 1, 4);
    ASSERT_TRUE(before) << "the follower keeps the newest frame";
    // A found frame is held until it is released; still held, it could outlast the restart and
    // spoil the check below.
    cache_release(&server->run.cache, before);
    EventCursor cursor;
    events_begin(&server->run, &cursor);
    // The simulation starts again: the dump is written anew, shorter.
    ASSERT_TRUE(std::freopen(dump.path.c_str(), "w+b", dump.file));
    // The new dump is shorter than what the follower has already read, and its one frame has
    // another number, 20.
    std::fputs("20 1\n9 8 7 0.5 1 1 1\n", dump.file);
    std::fflush(dump.file);
    std::string text;
    // The restart is told before the new run's first frame, so a listener can drop what it holds
    // before positions begin again at 1.
    ASSERT_EQ(events_next(&server->run, &cursor, 20000, &text), EVENT_READY);
    EXPECT_EQ(text, "event: restart\ndata: {\"run\": 2}\n\n");
    ASSERT_EQ(events_next(&server->run, &cursor, 20000, &text), EVENT_READY);
    EXPECT_EQ(text, "event: frame\ndata: {\"position\": 1, \"number\": 20, \"cells\": 1, \"run\": 2}\n\n");
    // The lookup should find nothing, so there is no hold to release.
    EXPECT_FALSE(cache_find(&server->run.cache, 1, 4)) << "the old run's frames are let go";
    Answer a = get("/api/v1/run");
    EXPECT_EQ(body(&a), "{\"path\": \"" + json_name(dump.path) +
                            "\", \"frames\": 1, \"run\": 2, \"following\": true, \"refused\": []}");
    // Position 2 was a whole frame in the first run; a 404 shows that positions of the old run no
    // longer answer.
    a = get("/api/v1/frames/2");
    EXPECT_EQ(a.status, 404);
    a = get("/api/v1/frames/1/cells/1");
    EXPECT_EQ(body(&a), "{\"x\": 9, \"y\": 8, \"z\": 7, \"radius\": 0.5, \"red\": 1, \"green\": 1, \"blue\": 1, "
                        "\"line\": 2, \"column\": 1}");
}

// A cell takes seven 4-byte fields, 28 bytes, so frame 2 takes 84, frame 1 takes 56 and the fifth
// frame 28. Beside frame 2 even the fifth frame passes the budget, at 112 of 100.
class SmallCache : public Api {
protected:
    // Room for one of frame 2's 84 bytes and a little more: frame 1's 56 do not fit beside it.
    void SetUp() override { start(100); }
};

TEST_F(SmallCache, FramesBeingSentFillingTheCacheGet503) {
    // A fifth frame, of one cell, which the follower cannot keep beside frame 2 while frame 2 is held.
    Answer sending = get("/api/v1/frames/2/xyz");
    // This answer is left unfinished until near the end of the test and so stands for a slow
    // download: frame 2 cannot be let go meanwhile.
    ASSERT_EQ(sending.status, 200);
    std::fputs("14 1\n1 2 3 4 5 6 7\n", dump.file);
    std::fflush(dump.file);
    // The fifth frame must have been read before it is asked for, or the answer would be 404 and
    // not 503.
    ASSERT_TRUE(wait_for_frames(5));
    // Frame 1 is read into what room is left: the cache then holds more than its budget, by one frame.
    Answer second = get("/api/v1/frames/1/xyz");
    ASSERT_EQ(second.status, 200);
    // With 84 bytes held there was still room under 100, so frame 1 was let in and took the total
    // to 140. Past the budget, with both frames in use, the next frame has to be refused.
    EXPECT_EQ(server->run.cache.held, 84 + 56);
    Answer refused = get("/api/v1/frames/5/rgb");
    EXPECT_EQ(refused.status, 503);
    EXPECT_EQ(refused.frame, nullptr);
    EXPECT_STREQ(refused.type, "application/json");
    // The refusal leaves the count as it was, so a request turned away takes up no room.
    EXPECT_EQ(server->run.cache.held, 84 + 56);
    answer_done(server, &second);
    // With both holds given back, the cache can let these frames go and read the fifth.
    answer_done(server, &sending);
    // Sent, they leave room to read it.
    Answer after = get("/api/v1/frames/5/rgb");
    EXPECT_EQ(after.status, 200);
    // The length is given because the bytes contain zeros, at which a plain string literal would
    // be cut off. They are the colours 5, 6 and 7 as little-endian ints.
    EXPECT_EQ(body(&after), std::string("\x05\0\0\0\x06\0\0\0\x07\0\0\0", 12));
    // Going past the budget lasts only while frames are being sent; once they are finished the
    // cache is back within its 100 bytes.
    EXPECT_LE(server->run.cache.held, 100);
}

}  // namespace
