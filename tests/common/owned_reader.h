// A dump reader freed with its owner, for tests that make one per case.
#pragma once

#include <memory>

#include <borvex/dump.h>

// Frees the reader a unique_ptr holds.
struct FreeReader {
    void operator()(DumpReader* r) const { dump_free(r); }
};

// A reader made by dump_new and freed by dump_free.
using OwnedReader = std::unique_ptr<DumpReader, FreeReader>;
