#pragma once
// Standard input, output and error kept open from the start. A program started with one of them
// closed (`prog >&-`, as some launchers and scripts do) would hand that number to the next pipe,
// file or socket it opens, and what libraries write to the stream would land there.
namespace StandardStreams
{
// Opens /dev/null on each of descriptors 0, 1 and 2 that is closed (0 for reading, 1 and 2 for
// writing), as shells and daemons do. Call before anything opens a descriptor. false when one
// could not be opened.
bool OpenClosedOnes();
} // namespace StandardStreams
