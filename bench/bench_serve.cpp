// borvex-serve's answers, timed from outside over loopback, against the
// reader reading the same frame through the frame walk, in turn in one run:
// the first request for a frame of 10^6 cells that a fresh server has not
// read (its xyz, radius and rgb fetched at once, as the page fetches them),
// with the dump in the system's page cache and with it dropped from there
// (posix_fadvise DONTNEED, for the reader's read too); and the same three
// answers again once the server holds the frame.
//
// The dump is written to /tmp when the program starts and removed when it
// ends; its frame index is built and saved (untimed) before any server
// starts, in a cache folder of the benchmark's own (XDG_CACHE_HOME), so that
// every server finds it saved. Servers listen on BORVEX_BENCH_PORT (default
// 18900) and the nine ports after it, one a round, so that a port left in
// TIME_WAIT never stalls the next server. The reader's read and the whole
// server run on one core (READ_CORE), the requests' threads on another, so
// that the machine's other work weighs on both sides alike.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <arpa/inet.h>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <string>
#include <sched.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include <borvex/walk.h>
#include "frames.h"

namespace {

const int FRAMES = 3;            // frames of the dump
const int CELLS = 1000000;       // cells a frame
const long long ASKED = 2;       // the frame asked for: neither the first nor the newest
const int CACHED_ROUNDS = 20;    // answers timed once the server holds the frame
const int PORTS = 10;            // ports taken in turn from the first one
const int READ_CORE = 2;         // the reader's thread and the whole server run on this core
const int CLIENT_CORE = 3;       // the requests' threads on this one
// The server reads every frame as it follows the dump and keeps the newest
// that fit its cache: with room for one frame of CELLS (28 MB) alone, frame
// ASKED is no longer held when the first request for it comes.
const char* const ONE_FRAME_MB = "40";

std::string dir, dump_file;
int first_port = 18900;
int round_number = 0;

// Keeps the calling thread (and a process it then becomes) on one core, so
// that the machine's other work falls on the reader and the server alike.
void pin_to(int core) {
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(core, &set);
    sched_setaffinity(0, sizeof set, &set);
}

// Lets the calling thread run on every core again.
void unpin() {
    cpu_set_t set;
    CPU_ZERO(&set);
    for (int c = 0; c < CPU_SETSIZE; c++)
        CPU_SET(c, &set);
    sched_setaffinity(0, sizeof set, &set);
}

double seconds_since(std::chrono::steady_clock::time_point t) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

// The frame's three columns as the API sends them: x,y,z float32, radius
// float32, red,green,blue int32, each little-endian (this machine's order).
struct Expected {
    std::string xyz, radius, rgb;
};
Expected expected;

// Writes the dump: FRAMES frames of CELLS cells, as the sample simulation writes them.
bool write_dump() {
    FILE* f = std::fopen(dump_file.c_str(), "w");
    if (!f)
        return false;
    Random r(28);
    bool ok = true;
    for (int i = 0; i < FRAMES && ok; i++) {
        Frame frame = random_frame(&r, i, CELLS);
        ok = std::fwrite(frame.text.data(), 1, frame.text.size(), f) == frame.text.size();
        if (i + 1 == ASKED) {
            expected.xyz.resize(12ull * CELLS), expected.radius.resize(4ull * CELLS), expected.rgb.resize(12ull * CELLS);
            for (int k = 0; k < CELLS; k++) {
                float p[3] = {frame.x[k], frame.y[k], frame.z[k]};
                int c[3] = {frame.red[k], frame.green[k], frame.blue[k]};
                std::memcpy(&expected.xyz[12ull * k], p, 12);
                std::memcpy(&expected.radius[4ull * k], &frame.radius[k], 4);
                std::memcpy(&expected.rgb[12ull * k], c, 12);
            }
        }
    }
    return std::fclose(f) == 0 && ok;
}

// Drops the dump from the system's page cache, so that the next read comes from the disk.
void drop_page_cache() {
    int fd = open(dump_file.c_str(), O_RDONLY);
    if (fd >= 0) {
        fdatasync(fd);
        posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
        close(fd);
    }
}

// Reads the whole dump once, so that it is in the page cache.
void warm_page_cache() {
    FILE* f = std::fopen(dump_file.c_str(), "rb");
    static char buffer[1 << 20];
    while (f && std::fread(buffer, 1, sizeof buffer, f) == sizeof buffer) {
    }
    if (f)
        std::fclose(f);
}

// The reader's own way to one frame: a walk opened on the saved index, the
// frame read into fresh columns with walk_read_at. Only the read is timed;
// false when the frame read is not the one written.
bool reader_read(double* read_s, double* open_s) {
    pin_to(READ_CORE);
    auto t0 = std::chrono::steady_clock::now();
    Walk w;
    walk_init(&w, "bench_serve", dump_file.c_str());
    w.always_index = true;
    if (!walk_open(&w))
        return false;
    *open_s = seconds_since(t0);
    auto t = std::chrono::steady_clock::now();
    FrameReport report;
    bool ok = walk_read_at(&w, ASKED, WALK_COLUMNS, &report);
    *read_s = seconds_since(t);
    ok = ok && w.columns.count == CELLS && w.indexed && w.index.count >= ASKED;
    for (long long k = 0; ok && k < CELLS; k += 9973)
        ok = std::memcmp(&expected.xyz[12 * k], &w.columns.x[k], 4) == 0 &&
             std::memcmp(&expected.radius[4 * k], &w.columns.radius[k], 4) == 0;
    walk_close(&w);
    unpin();
    return ok;
}

// One HTTP/1.1 GET over a fresh loopback connection: its status and body.
struct Answer {
    int status = 0;
    std::string body;
    std::chrono::steady_clock::time_point head;  // when its status line and headers had come
};

bool http_get(int port, const std::string& path, const std::string& token, Answer* a) {
    a->status = 0;
    a->body.clear();
    int s = socket(AF_INET, SOCK_STREAM, 0);
    if (s < 0)
        return false;
    int one = 1;
    setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons((uint16_t)port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(s, (sockaddr*)&to, sizeof to) != 0) {
        close(s);
        return false;
    }
    std::string request = "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                          "\r\nAuthorization: Bearer " + token + "\r\nConnection: close\r\n\r\n";
    bool ok = send(s, request.data(), request.size(), MSG_NOSIGNAL) == (ssize_t)request.size();
    std::string got;
    got.reserve(1 << 16);
    static thread_local std::vector<char> buffer(1 << 20);
    size_t head_end = std::string::npos;
    long long length = -1;
    while (ok) {
        ssize_t n = recv(s, buffer.data(), buffer.size(), 0);
        if (n <= 0)
            break;
        if (head_end == std::string::npos) {
            got.append(buffer.data(), (size_t)n);
            head_end = got.find("\r\n\r\n");
            if (head_end == std::string::npos)
                continue;
            a->head = std::chrono::steady_clock::now();
            std::sscanf(got.c_str(), "HTTP/1.%*d %d", &a->status);
            std::string head = got.substr(0, head_end);
            for (char& c : head)
                c = (char)std::tolower((unsigned char)c);
            size_t at = head.find("\r\ncontent-length:");
            if (at != std::string::npos)
                length = std::atoll(head.c_str() + at + 17);
            a->body = got.substr(head_end + 4);
            if (length > 0)
                a->body.reserve((size_t)length);
        } else {
            a->body.append(buffer.data(), (size_t)n);
        }
        if (length >= 0 && (long long)a->body.size() >= length)
            break;
    }
    close(s);
    return ok && a->status != 0 && (length < 0 || (long long)a->body.size() == length);
}

// A server of our own, started on the dump.
struct Server {
    pid_t pid = -1;
    int port = 0;
    std::string token;
};

// Starts borvex-serve, with `cache_mb` as --cache-mb unless null, on
// READ_CORE alone when `pinned`, and reads the one line it prints once it
// listens; false when it never did.
bool start_server(Server* s, const char* cache_mb, bool pinned) {
    s->port = first_port + round_number++ % PORTS;
    int out[2];
    if (pipe(out) != 0)
        return false;
    std::fflush(stdout);
    std::string port = std::to_string(s->port);
    s->pid = fork();
    if (s->pid == 0) {
        if (pinned)
            pin_to(READ_CORE);
        dup2(out[1], 1);
        close(out[0]);
        close(out[1]);
        int null = open("/dev/null", O_WRONLY);
        dup2(null, 2);
        if (cache_mb)
            execl(BORVEX_SERVE, BORVEX_SERVE, "--port", port.c_str(), "--cache-mb", cache_mb, dump_file.c_str(),
                  (char*)nullptr);
        else
            execl(BORVEX_SERVE, BORVEX_SERVE, "--port", port.c_str(), dump_file.c_str(), (char*)nullptr);
        _exit(127);
    }
    close(out[1]);
    std::string line;
    char c;
    while (read(out[0], &c, 1) == 1 && c != '\n')
        line += c;
    close(out[0]);
    size_t at = line.find("?token=");
    if (s->pid < 0 || at == std::string::npos)
        return false;
    s->token = line.substr(at + 7);
    return true;
}

void stop_server(Server* s) {
    if (s->pid > 0) {
        kill(s->pid, SIGTERM);
        waitpid(s->pid, nullptr, 0);
    }
    s->pid = -1;
}

// Waits until the server's run has every frame of the dump (untimed); false after 60 s.
bool wait_frames(const Server* s) {
    auto t = std::chrono::steady_clock::now();
    while (seconds_since(t) < 60) {
        Answer a;
        if (http_get(s->port, "/api/v1/run", s->token, &a) && a.status == 200) {
            size_t at = a.body.find("\"frames\":");
            if (at != std::string::npos && std::atoll(a.body.c_str() + at + 9) >= FRAMES)
                return true;
        }
        usleep(20000);
    }
    return false;
}

// The frame's three answers fetched at once, one connection each, as the
// page fetches them; the seconds until the last has come, or a negative
// time when any is not the frame's bytes; and, in `head_s` when given,
// until the first answer's headers had come (the frame read and made ready).
double fetch_frame(const Server* s, bool check, double* head_s = nullptr) {
    const char* names[3] = {"xyz", "radius", "rgb"};
    const std::string* want[3] = {&expected.xyz, &expected.radius, &expected.rgb};
    Answer answers[3];
    bool ok[3] = {false, false, false};
    auto t = std::chrono::steady_clock::now();
    std::thread threads[3];
    for (int i = 0; i < 3; i++)
        threads[i] = std::thread([&, i] {
            pin_to(CLIENT_CORE);
            ok[i] = http_get(s->port, "/api/v1/frames/" + std::to_string(ASKED) + "/" + names[i], s->token, &answers[i]);
        });
    for (std::thread& th : threads)
        th.join();
    double seconds = seconds_since(t);
    for (int i = 0; i < 3; i++)
        if (!ok[i] || answers[i].status != 200 || (check && answers[i].body != *want[i]))
            return -1;
    if (head_s) {
        auto first = std::min({answers[0].head, answers[1].head, answers[2].head});
        *head_s = std::chrono::duration<double>(first - t).count();
    }
    return seconds;
}

// One answer alone: the seconds it took, or a negative time.
double fetch_one(const Server* s, const char* name, size_t bytes) {
    Answer a;
    auto t = std::chrono::steady_clock::now();
    bool ok = http_get(s->port, "/api/v1/frames/" + std::to_string(ASKED) + "/" + name, s->token, &a);
    double seconds = seconds_since(t);
    return ok && a.status == 200 && a.body.size() == bytes ? seconds : -1;
}

// The first request to a fresh server against the reader's read, in turn;
// `cold` drops the dump from the page cache before each of them.
void first_frame(benchmark::State& state, bool cold) {
    double reader_s = 0, open_s = 0, serve_s = 0, start_s = 0, head_s = 0;
    if (!cold)
        warm_page_cache();
    for (auto _ : state) {
        double read = 0, opened = 0;
        if (cold)
            drop_page_cache();
        if (!reader_read(&read, &opened)) {
            state.SkipWithError("the reader did not read the frame written");
            return;
        }
        reader_s += read, open_s += opened;
        Server s;
        auto t = std::chrono::steady_clock::now();
        if (!start_server(&s, ONE_FRAME_MB, true) || !wait_frames(&s)) {
            stop_server(&s);
            state.SkipWithError("borvex-serve did not start, or never had the dump's frames");
            return;
        }
        start_s += seconds_since(t);
        if (cold)
            drop_page_cache();
        double head = 0;
        double seconds = fetch_frame(&s, true, &head);
        stop_server(&s);
        if (seconds < 0) {
            state.SkipWithError("borvex-serve's first answers were not the frame's bytes");
            return;
        }
        serve_s += seconds, head_s += head;
        state.SetIterationTime(seconds);
    }
    double n = (double)state.iterations();
    state.counters["reader_ms"] = 1e3 * reader_s / n;
    state.counters["reader_open_ms"] = 1e3 * open_s / n;
    state.counters["serve_first_ms"] = 1e3 * serve_s / n;
    state.counters["serve_first_head_ms"] = 1e3 * head_s / n;
    state.counters["serve_over_reader"] = serve_s / reader_s;
    state.counters["serve_ready_ms"] = 1e3 * start_s / n;
}

void first_frame_page_cache_warm(benchmark::State& state) {
    first_frame(state, false);
}

void first_frame_page_cache_cold(benchmark::State& state) {
    first_frame(state, true);
}

// A frame the server holds: its three answers at once, and each alone, CACHED_ROUNDS times each.
void cached_frame(benchmark::State& state) {
    warm_page_cache();
    Server s;
    if (!start_server(&s, nullptr, false) || !wait_frames(&s) || fetch_frame(&s, true) < 0) {
        stop_server(&s);
        state.SkipWithError("borvex-serve did not answer the frame");
        return;
    }
    std::vector<double> all, xyz, radius, rgb;
    for (auto _ : state) {
        for (int i = 0; i < CACHED_ROUNDS; i++) {
            double times[4] = {fetch_frame(&s, i == 0), fetch_one(&s, "xyz", expected.xyz.size()),
                               fetch_one(&s, "radius", expected.radius.size()),
                               fetch_one(&s, "rgb", expected.rgb.size())};
            if (*std::min_element(times, times + 4) < 0) {
                stop_server(&s);
                state.SkipWithError("borvex-serve's answers were not the frame's bytes");
                return;
            }
            all.push_back(times[0]), xyz.push_back(times[1]), radius.push_back(times[2]), rgb.push_back(times[3]);
        }
        state.SetIterationTime(all.back());
    }
    stop_server(&s);
    struct {
        const char* name;
        std::vector<double>* v;
    } series[] = {{"all_three", &all}, {"xyz", &xyz}, {"radius", &radius}, {"rgb", &rgb}};
    for (auto& e : series) {
        std::sort(e.v->begin(), e.v->end());
        state.counters[std::string(e.name) + "_median_ms"] = 1e3 * (*e.v)[e.v->size() / 2];
        state.counters[std::string(e.name) + "_max_ms"] = 1e3 * e.v->back();
    }
    state.counters["MB"] = (expected.xyz.size() + expected.radius.size() + expected.rgb.size()) / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (const char* p = std::getenv("BORVEX_BENCH_PORT"))
        first_port = std::atoi(p);
    char name[] = "/tmp/borvex-bench-serve-XXXXXX";
    if (!mkdtemp(name)) {
        std::perror("bench_serve: cannot make a folder in /tmp");
        return 1;
    }
    dir = name;
    dump_file = dir + "/cells.dump";
    // The index is kept in the benchmark's own cache folder, never the user's.
    std::string cache = dir + "/cache";
    setenv("XDG_CACHE_HOME", cache.c_str(), 1);
    mkdir(cache.c_str(), 0700);
    if (!write_dump()) {
        std::perror("bench_serve: cannot write the dump");
        return 1;
    }
    // The index built and saved, untimed, as a first run of any program leaves it.
    double read = 0, opened = 0;
    if (!reader_read(&read, &opened)) {
        std::fprintf(stderr, "bench_serve: the reader could not read the dump it wrote\n");
        return 1;
    }
    {
        Walk w;
        walk_init(&w, "bench_serve", dump_file.c_str());
        w.always_index = true;
        FrameReport report;
        bool ok = walk_open(&w) && walk_read_at(&w, FRAMES, WALK_PASS, &report);
        walk_close(&w);
        if (!ok) {
            std::fprintf(stderr, "bench_serve: the index could not be built\n");
            return 1;
        }
    }
    long long bytes = 0;
    if (FILE* f = std::fopen(dump_file.c_str(), "rb")) {
        fseeko(f, 0, SEEK_END);
        bytes = ftello(f);
        std::fclose(f);
    }
    std::printf("dump: %d frames of %d cells, %.1f MB; frame %lld asked for; servers on ports %d-%d\n", FRAMES, CELLS,
                bytes / 1e6, ASKED, first_port, first_port + PORTS - 1);

    benchmark::RegisterBenchmark("first_frame/page_cache_warm", first_frame_page_cache_warm)->Iterations(5)
        ->UseManualTime()->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("first_frame/page_cache_cold", first_frame_page_cache_cold)->Iterations(3)
        ->UseManualTime()->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("cached_frame", cached_frame)->Iterations(1)->UseManualTime()
        ->Unit(benchmark::kMillisecond);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    if (!std::getenv("BORVEX_BENCH_KEEP"))
        std::system(("rm -rf '" + dir + "'").c_str());
    else
        std::printf("files kept in %s\n", dir.c_str());
    return 0;
}
