// This process and the machine it runs on: ids, cores, time spent, and
// what the viewer asks of the system before its window opens.
#pragma once

// This process's id, for names no other process picks.
unsigned long long process_id();

// This machine's name, as a file name may hold it: no folder separator in
// it, no dot at its start; "host" when the system gives none.
const char* host_name();

// Whether the process `pid` of this machine has ended (a killed writer's
// temporary file may then go). False when it cannot be told.
bool process_ended(unsigned long long pid);

// Cores this process may run on (its affinity mask where the system has one); at least 1.
int usable_cores();

// Processor time this process has used, in seconds; 0 when it cannot be told.
double cpu_seconds();

// Asks for the system's finest sleeping steps: Windows sleeps in steps of
// its timer's period, 15.6 ms unless asked for 1. Nothing elsewhere.
void fine_timer_begin();

// On Windows, empties DISPLAY: freeglut for Windows takes it for the name
// of a monitor, but there the variable is X's (set for an X server beside
// WSL, or by wine), whose monitor is never found. Nothing elsewhere.
void forget_x_display();

// Opens `url` in the user's default browser, without waiting for it: on
// Linux xdg-open started without a shell, on Windows ShellExecuteW. False
// when it could not be started.
bool open_in_browser(const char* url);

// Makes large blocks of memory (a frame's arrays) come from the system and
// go back to it when freed, whichever thread frees them, so that memory
// held follows memory in use: glibc's malloc otherwise keeps freed large
// blocks per thread. Nothing on Windows, whose heap does so already.
void large_blocks_from_system();

// Readies the process to be asked to stop: Ctrl-C and SIGTERM (on Windows
// Ctrl-C, Ctrl-Break and closing the console) are then heard by
// wait_for_stop alone. Called once, before any other thread starts, so
// that every thread leaves them to it.
void stop_requests_begin();

// Waits, sleeping, until a stop is asked for.
void wait_for_stop();
