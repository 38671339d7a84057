// The few JSON texts the server writes: strings, float32 values in their
// shortest exact text, and the frame's and the run's objects.
#pragma once

#include <string>

// Appends `text` as a JSON string, quotes included; bytes that are not
// UTF-8 (a path may hold any) become U+FFFD.
void json_add_string(std::string* out, const char* text);

// Appends the shortest text that reads back as the same float32; null for
// a value JSON cannot hold (infinite or not a number).
void json_add_float(std::string* out, float value);

// {"position": P, "number": NUM, "cells": C, "run": R}
std::string frame_json(long long position, long long number, long long cells, int run);

// {"error": "TEXT"}
std::string error_json(const char* text);
