/*
 * Writes a frame's problem as one line to the given stream. For a refused token the message is
 * first built from the token made printable, the field and the fault, then handed to the general
 * printer, which adds path, place and frame number.
 */
#include "frame_problems.h"

namespace {

const int MESSAGE_SIZE = 512;  // room for one problem's message

}  // namespace

void print_frame_problem(FILE* to, const char* path, const FrameReport* r, const TextPlace& at, long long position,
                         const char* message) {
    bool numbered = frame_number_known(r);
    char number[48] = "";
    if (numbered)
        std::snprintf(number, sizeof number, " (number %lld)", r->frame_number);
    std::fprintf(to, "borvex-render: %s:%lld:%lld: frame %lld%s: %s\n", path, at.line, at.column, position, number,
                 message);
}

void print_refused_token(FILE* to, const char* path, const FrameReport* r, long long position, const char* what) {
    char shown[48];
    if (r->fault == FAULT_TOO_LONG) {
        std::snprintf(shown, sizeof shown, "a token of more than %d bytes", MAX_TOKEN);
    } else {
        // At most 32 bytes are shown: a 40-byte token gives a quote, 32 characters, three dots and
        // a quote, 37 characters that fit in shown with the ending null.
        int n = r->token_length < 32 ? (int)r->token_length : 32;
        shown[0] = '"';
        for (int i = 0; i < n; i++) {
            unsigned char c = (unsigned char)r->token_text[i];
            shown[i + 1] = (c > ' ' && c < 127) ? (char)c : '?';
        }
        std::snprintf(shown + n + 1, sizeof shown - n - 1, "%s\"", r->token_length > n ? "..." : "");
    }
    char where[64];
    // Fields past FIELD_COUNT name their cell too, with record 0 told as cell 1.
    if (r->field <= FIELD_COUNT)
        std::snprintf(where, sizeof where, "the %s", FIELD_RULES[r->field].name);
    else
        std::snprintf(where, sizeof where, "the %s of cell %lld", FIELD_RULES[r->field].name, r->record + 1);
    char message[MESSAGE_SIZE];
    std::snprintf(message, sizeof message, "%s where %s belongs %s; %s", shown, where, describe_fault(r), what);
    print_frame_problem(to, path, r, r->token, position, message);
}
