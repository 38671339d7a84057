#include "dump.h"

const char* fixed_dump_path() {
    return "c:\\BorvexClient\\Debug\\statedump.txt";
}
