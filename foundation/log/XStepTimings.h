#pragma once
// The start timings of a program: with LUMIDERMA_EDITOR_TIMINGS=1 in the environment, each step named
// prints one line on standard error, "timing: <step> <ms> ms after the process started", the first time
// it is reached (later calls with the same name print nothing). Without the variable nothing is printed.

/// Prints the step's line as above; safe from any thread.
void logStartStep(const char* step);

/// Milliseconds since the process started (its start as the kernel records it, 10 ms steps).
double msSinceProcessStart();
