#include "random.h"

#include <windows.h>
#include <bcrypt.h>

bool random_bytes(unsigned char* out, int size) {
    // The system's preferred generator, as CryptGenRandom's successor.
    return size >= 0 && BCryptGenRandom(nullptr, out, (ULONG)size, BCRYPT_USE_SYSTEM_PREFERRED_RNG) == 0;
}
