// Random bytes from the system's own source, for secrets (the server's token).
#pragma once

// Fills `size` bytes at `out` from the system's random source (getrandom or
// /dev/urandom; on Windows RtlGenRandom); false when the source fails,
// the bytes then not to be used.
bool random_bytes(unsigned char* out, int size);
