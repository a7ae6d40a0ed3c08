#pragma once
// Timings of the prediction road, for measuring it: with LUMIDERMA_PREDICTION_TIMINGS naming a file, the
// client and the service each append one line per prediction to that file, "client: ..." and
// "service: ...", every step with its wall seconds, then the whole and the CPU seconds the process used
// meanwhile. The service started by a client inherits the variable. Without it nothing is measured or
// written.

#include <chrono>
#include <string>

namespace AppService {

/// Environment variable that names the file of the timing lines.
inline constexpr const char* kTimingsVariable = "LUMIDERMA_PREDICTION_TIMINGS";

/// The steps of one piece of work with their wall seconds, as one line.
class StepTimes {
public:
    /// Measures when the variable names a file; `side` begins the line.
    explicit StepTimes(const char* side);
    /// Measures into the given file (an empty path measures nothing).
    StepTimes(const char* side, std::string file);

    /// Whether anything is measured.
    bool enabled() const { return !_file.empty(); }
    /// Ends the step begun at the previous mark (or the start) under `name`.
    void mark(const char* name);
    /// Adds a word and a figure that are no step (a size, a count).
    void note(const char* name, double value);
    /// The line so far: "<side>: <name> <seconds> ... total <seconds> cpu <seconds>".
    std::string line() const;
    /// Appends the line to the file in one write; nothing when not measuring.
    void write() const;

private:
    std::string _file;
    std::string _text;
    std::chrono::steady_clock::time_point _start, _last;
    double _cpuStart = 0;
};

} // namespace AppService
