#pragma once
// One line per headline figure, which scripts/bench.sh gathers into one table:
// "figure<TAB>what<TAB>goal<TAB>value". The goal is "-" where there is none to meet.
#include <cstdio>
#include <string>

inline void BenchFigure(const std::string& what, const std::string& goal, double value, int decimals,
                        const std::string& unit = "")
{
    std::printf("figure\t%s\t%s\t%.*f%s%s\n", what.c_str(), goal.c_str(), decimals, value,
                unit.empty() ? "" : " ", unit.c_str());
    std::fflush(stdout);
}
