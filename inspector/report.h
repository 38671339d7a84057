// The inspector's three outputs: problem lines, the summary for people, and
// one JSON object.
#pragma once

#include <cstdio>

struct Problem;
struct Summary;

// The summary for people, several lines.
void print_summary(FILE* out, const char* path, const Summary* s);

// The JSON output is one object written in three parts, so that problems
// stream out as they are found.
void print_json_start(FILE* out, const char* path);
void print_json_problem(FILE* out, const Problem* p, bool first);
void print_json_end(FILE* out, const Summary* s);

// "1 cell", "2 cells": `count` and the noun, singular or plural, into `out`.
const char* counted(char* out, int out_size, long long count, const char* singular, const char* plural);
