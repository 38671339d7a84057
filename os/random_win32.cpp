#include "random.h"

#include <windows.h>
#include <ntsecapi.h>

bool random_bytes(unsigned char* out, int size) {
    // RtlGenRandom, the system's generator behind CryptGenRandom, from
    // advapi32, which every program here imports already.
    return size >= 0 && RtlGenRandom(out, (ULONG)size);
}
