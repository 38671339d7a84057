/*
 * Turns a parsed request into an Answer holding a status, a type and either text, a page file's
 * bytes, a frame's array or the mark of an event stream. answer_request checks the Host, the
 * method, the body and the path in that order, then hands "/api/" paths to answer_api, which wants
 * a token before it looks further. A frame's array is not copied: the Answer keeps the cached
 * frame held, so answer_done has to follow once the bytes are no longer needed.
 */
#include "api.h"

#include <cstdio>
#include <cstring>

#include "json.h"
#include "page.h"

namespace {

const char* const JSON_TYPE = "application/json";
const char* const TEXT_TYPE = "text/plain; charset=utf-8";

void answer_text(Answer* a, int status, const char* type, const std::string& text) {
    a->status = status;
    a->type = type;
    a->text = text;
}

// Refusals go out as JSON, even those made before the path is looked at; the 404s for paths
// outside "/api/" are plain text instead.
void answer_error(Answer* a, int status, const char* why) {
    answer_text(a, status, JSON_TYPE, error_json(why));
}

// A count from 1 of whole decimal digits alone: "1", "42"; not 0, -1, 1.5,
// +1, an empty text or one past 64 bits. The digits end at '/' or the end.
bool parse_count(const char* text, const char** end, long long* out) {
    long long v = 0;
    const char* p = text;
    while (*p >= '0' && *p <= '9') {
        int digit = *p - '0';
        // Tests before multiplying, so v cannot overflow. The largest value ends in 807: with v at
        // 922337203685477580 a last digit 7 passes, while 8 lowers the limit to 922337203685477579
        // and is refused.
        if (v > (0x7fffffffffffffffLL - digit) / 10)
            return false;
        v = v * 10 + digit;
        p++;
    }
    // "12/xyz" gives 12 with the end left at '/', and "12a" is refused. Leading zeros pass, so
    // "007" is 7. On failure neither output is written.
    if (p == text || (*p && *p != '/') || v < 1)
        return false;
    *end = p;
    *out = v;
    return true;
}

// Whether a segment of the path is "..": such a path would climb out of
// the page or the API, and names nothing here, whatever follows it.
bool climbs(const char* path) {
    // The test of p[3] lets a name such as "/...x" or "/..x" through, since just a whole segment
    // of two dots counts. Stepping by 3 skips no match, as "/.." holds a single '/'.
    for (const char* p = path; (p = std::strstr(p, "/..")) != nullptr; p += 3)
        if (p[3] == '/' || p[3] == '\0')
            return true;
    return false;
}

// The text of a count from the path, up to '/', for a 400's words.
std::string path_word(const char* text) {
    const char* slash = std::strchr(text, '/');
    std::string word = slash ? std::string(text, (size_t)(slash - text)) : std::string(text);
    if (word.size() > 40)
        word = word.substr(0, 40) + "...";
    return word;
}

void answer_run(Server* s, Answer* a) {
    int run;
    long long frames;
    std::vector<long long> refused;
    run_state(&s->run, &run, &frames, &refused);
    std::string t = "{\"path\": ";
    json_add_string(&t, s->run.path);
    // Wide enough for the longest numbers: 54 fixed characters, 20 for a 64-bit count and 11 for a
    // 32-bit run make 85, plus the NUL.
    char text[96];
    std::snprintf(text, sizeof text, ", \"frames\": %lld, \"run\": %d, \"following\": true, \"refused\": [", frames, run);
    t.append(text);
    for (size_t i = 0; i < refused.size(); i++) {
        std::snprintf(text, sizeof text, "%s%lld", i ? ", " : "", refused[i]);
        t.append(text);
    }
    t.append("]}");
    answer_text(a, 200, JSON_TYPE, t);
}

void answer_problems(Server* s, Answer* a) {
    std::vector<std::string> lines = run_problems(&s->run);
    std::string t = "{\"problems\": [";
    for (size_t i = 0; i < lines.size(); i++) {
        if (i)
            t.append(", ");
        json_add_string(&t, lines[i].c_str());
    }
    t.append("]}");
    answer_text(a, 200, JSON_TYPE, t);
}

int lookup_status(FrameLookup found) {
    switch (found) {
    case FRAME_FOUND: return 200;
    case FRAME_PAST:
    case FRAME_REFUSED: return 404;
    case FRAME_NO_ROOM: return 503;
    case FRAME_FAILED: break;
    }
    // Reached by FRAME_FAILED, and by a lookup value that the switch does not list.
    return 500;
}

// The frame at `position`, held for the answer; null, the refusal answered, when there is none.
CachedFrame* held_frame(Server* s, Answer* a, long long position) {
    CachedFrame* f = nullptr;
    std::string why;
    FrameLookup found = run_frame(&s->run, position, &f, &why);
    if (found != FRAME_FOUND) {
        answer_error(a, lookup_status(found), why.c_str());
        return nullptr;
    }
    return f;
}

void answer_cell(Server* s, Answer* a, long long position, long long cell) {
    CachedFrame* f = held_frame(s, a, position);
    if (!f)
        return;
    // Copied out because the message below is written after the frame has been released. Every
    // path from here must release the frame exactly once.
    long long count = f->count;
    if (cell > count) {
        cache_release(&s->run.cache, f);
        char text[96];
        std::snprintf(text, sizeof text, "frame %lld has %lld cells: no cell %lld", position, count, cell);
        answer_error(a, 404, text);
        return;
    }
    // parse_count gives no cell below 1, so the index cannot go negative. Cell 3 has i = 2: its
    // centre is at xyz[6] to xyz[8], its colour at rgb[6] to rgb[8] and its radius at radius[2].
    size_t i = (size_t)(cell - 1);
    // The cache's numbers are little-endian; on such a machine, as they are.
    float values[4] = {f->xyz[3 * i], f->xyz[3 * i + 1], f->xyz[3 * i + 2], f->radius[i]};
    int colour[3] = {f->rgb[3 * i], f->rgb[3 * i + 1], f->rgb[3 * i + 2]};
    // Everything needed is now in local copies, so the frame is not kept held during the search
    // for the cell's place. That search can still fail, and then the values are dropped and its
    // refusal is answered.
    cache_release(&s->run.cache, f);
    TextPlace place;
    std::string why;
    FrameLookup found = run_cell_place(&s->run, position, cell, &place, &why);
    if (found != FRAME_FOUND) {
        answer_error(a, lookup_status(found), why.c_str());
        return;
    }
    std::string t = "{";
    const char* names[4] = {"x", "y", "z", "radius"};
    for (int k = 0; k < 4; k++) {
        t.append(k ? ", \"" : "\"").append(names[k]).append("\": ");
        json_add_float(&t, values[k]);
    }
    char text[160];
    std::snprintf(text, sizeof text, ", \"red\": %d, \"green\": %d, \"blue\": %d, \"line\": %lld, \"column\": %lld}",
                  colour[0], colour[1], colour[2], place.line, place.column);
    t.append(text);
    answer_text(a, 200, JSON_TYPE, t);
}

// /api/v1/frames/P and what follows it; `rest` is after "frames/".
void answer_frames(Server* s, Answer* a, const char* rest) {
    const char* end;
    long long position;
    if (!parse_count(rest, &end, &position)) {
        answer_error(a, 400, ("a frame's position is a whole number from 1, not '" + path_word(rest) + "'").c_str());
        return;
    }
    // A bare position, as in "frames/7", asks for the frame's description, which is answered
    // without holding a cached frame. What follows a '/' is either "cells/N" or the name of one
    // array.
    if (!*end) {
        RunFrame f;
        int run;
        FrameLookup found = run_frame_info(&s->run, position, &f, &run);
        if (found != FRAME_FOUND) {
            answer_error(a, 404, lookup_words(found, position, &f).c_str());
            return;
        }
        answer_text(a, 200, JSON_TYPE, frame_json(position, f.number, f.cells, run));
        return;
    }
    const char* what = end + 1;
    if (std::strncmp(what, "cells/", 6) == 0) {
        long long cell;
        const char* cell_end;
        // parse_count also stops at a '/', so "cells/3/x" has to be refused here by what is left
        // over.
        if (!parse_count(what + 6, &cell_end, &cell) || *cell_end) {
            answer_error(a, 400, ("a cell is a whole number from 1, not '" + path_word(what + 6) + "'").c_str());
            return;
        }
        answer_cell(s, a, position, cell);
        return;
    }
    int array = std::strcmp(what, "xyz") == 0 ? 0 : std::strcmp(what, "radius") == 0 ? 1
                                                 : std::strcmp(what, "rgb") == 0      ? 2
                                                                                      : -1;
    // Unknown names are turned away before held_frame, so there is nothing to release on this
    // path.
    if (array < 0) {
        answer_error(a, 404, "no such request");
        return;
    }
    CachedFrame* f = held_frame(s, a, position);
    if (!f)
        return;
    a->status = 200;
    a->type = "application/octet-stream";
    // The hold passes to the Answer here, and frame_bytes points into the frame, so it is good
    // just until answer_done.
    a->frame = f;
    a->frame_bytes = array == 0 ? (const void*)f->xyz : array == 1 ? (const void*)f->radius : (const void*)f->rgb;
    // Four bytes a number, one number a cell for radius and three for xyz and rgb: 10 cells make
    // 40 or 120 bytes.
    a->size = (array == 1 ? 1 : 3) * 4 * f->count;
}

void answer_api(Server* s, const Request* q, Answer* a) {
    a->cache_control = "no-store";
    // Comes before the path is examined, so without a valid token an unknown API path gets 401
    // rather than 404. The cache rule is set earlier so that the 401 carries it too.
    if (!token_allowed(&s->access, &q->credentials)) {
        answer_error(a, 401, "a valid token is needed: ?token=, Authorization: Bearer, or the page's cookie");
        return;
    }
    const char* p = q->path + 5;  // after "/api/"
    if (std::strcmp(p, "v1/run") == 0) {
        answer_run(s, a);
    } else if (std::strcmp(p, "v1/problems") == 0) {
        answer_problems(s, a);
    } else if (std::strcmp(p, "v1/events") == 0) {
        a->status = 200;
        a->type = "text/event-stream";
        a->events = true;
        a->cache_control = "no-cache";
    } else if (std::strncmp(p, "v1/frames/", 10) == 0) {
        answer_frames(s, a, p + 10);
    } else {
        answer_error(a, 404, "no such request");
    }
}

}  // namespace

void answer_request(Server* s, const Request* q, Answer* a) {
    // Clears whatever an earlier use left, so that an early return cannot pass on an old frame or
    // cookie. A held frame is forgotten here, not released, so a reused Answer must go through
    // answer_done first.
    a->status = 500;
    a->type = TEXT_TYPE;
    a->text.clear();
    a->bytes = nullptr;
    a->size = 0;
    a->frame = nullptr;
    a->frame_bytes = nullptr;
    a->events = false;
    a->set_cookie.clear();
    a->allow = nullptr;
    a->cache_control = "no-cache";
    // A page of another site reaching this one through DNS rebinding names its own host.
    if (!host_allowed(&s->access, q->host)) {
        answer_error(a, 403, "the Host header does not name this server");
        return;
    }
    // Methods are compared with regard to case. HEAD takes the same path as GET from here on, so
    // its Answer has the same size and may hold a frame as well.
    if (std::strcmp(q->method, "GET") != 0 && std::strcmp(q->method, "HEAD") != 0) {
        answer_error(a, 405, "only GET and HEAD are answered");
        a->allow = "GET, HEAD";
        return;
    }
    if (q->has_body) {
        answer_error(a, 413, "requests have no body here");
        return;
    }
    const char* path = q->path;
    if (climbs(path)) {
        if (std::strncmp(path, "/api/", 5) == 0)
            answer_error(a, 404, "no such request");
        else
            answer_text(a, 404, TEXT_TYPE, "not found\n");
        return;
    }
    if (std::strncmp(path, "/api/", 5) == 0) {
        answer_api(s, q, a);
        return;
    }
    // Page files are found without asking for a token; the API asks for it. A path that is neither
    // "/" nor under "/page/" leaves file null and gets the 404.
    const PageFile* file = nullptr;
    if (std::strcmp(path, "/") == 0)
        file = find_page_file("index.html");
    else if (std::strncmp(path, "/page/", 6) == 0)
        file = find_page_file(path + 6);
    if (!file) {
        answer_text(a, 404, TEXT_TYPE, "not found\n");
        return;
    }
    a->status = 200;
    a->type = page_content_type(file->name);
    a->bytes = file->bytes;
    a->size = file->size;
    // The page's address carries the token once; the cookie carries it on, to this server alone.
    const char* token = q->credentials.query_token;
    // Set just for "/" with a valid token in the query. HttpOnly hides the cookie from the page's
    // scripts, SameSite=Strict keeps it off requests that other sites start, and Path=/ sends it
    // with "/api/" requests too.
    if (std::strcmp(path, "/") == 0 && token && !s->access.no_token &&
        token_matches(&s->access, token, (long long)std::strlen(token)))
        a->set_cookie = std::string(s->access.cookie) + "=" + s->access.token + "; HttpOnly; SameSite=Strict; Path=/";
}

void answer_done(Server* s, Answer* a) {
    if (a->frame)
        cache_release(&s->run.cache, a->frame);
    // With the pointer cleared, a second call releases nothing.
    a->frame = nullptr;
}
