#pragma once
// The filter library (libavfilter) is opened when a recording first builds a filter graph, not
// when the program starts: it brings some thirty libraries of its own (speech voices among them)
// that nothing else needs. The program's calls of it go through the entry points defined beside
// this class, each bound by name on first use.
class AvFilterLibrary
{
public:
    // The library's entry point of that name, or null when the library or the entry is missing.
    // Any thread; the library is opened once.
    static void* Symbol(const char* name);
};
