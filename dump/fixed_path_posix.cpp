#include "dump.h"

const char* fixed_dump_path() {
    // Where systems without drive letters mount the Windows drive C:.
    return "/mnt/c/BorvexClient/Debug/statedump.txt";
}
