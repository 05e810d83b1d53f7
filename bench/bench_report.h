#pragma once
// The goals a benchmark checks, one line each on standard output, for the table `make bench`
// prints (scripts/run-benches.sh):
//
//     @goal <TAB> figure <TAB> what was measured <TAB> the goal <TAB> met | MISSED
//
// A benchmark ends with exit code 1 when any goal it reported was missed.
#include <cstdarg>
#include <cstdio>
#include <string>

inline bool BenchGoalsMet = true; // cleared by the first missed goal

// printf into a string, for the value and goal columns.
inline std::string BenchText(const char* format, ...) {
    char text[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    return text;
}

inline void ReportGoal(const std::string& figure, const std::string& value, const std::string& goal,
                       bool met) {
    std::printf("@goal\t%s\t%s\t%s\t%s\n", figure.c_str(), value.c_str(), goal.c_str(),
                met ? "met" : "MISSED");
    std::fflush(stdout);
    if (!met) BenchGoalsMet = false;
}
