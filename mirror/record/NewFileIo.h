#pragma once
// Output files of recordings and screenshots are created, never replaced: an existing file
// (other than the empty one a caller reserved its name with) or a link is refused with
// AVERROR(EEXIST), so the caller picks another name. The file is written through an FFmpeg I/O
// context over the descriptor that created it, so nothing can be swapped in under the name.
#include <string>

struct AVIOContext;

class NewFileIo
{
public:
    // A new file at `path`, or the caller's empty reservation of that name (a plain file with
    // no other link). 0 and the descriptor, or a negative FFmpeg code.
    static int Create(const std::string& path, int* fd);
    // A writable, seekable context that owns `fd` (closed on failure too).
    static int Open(int fd, AVIOContext** pb);
    // A context writing from the start of a copy of `fd`, emptied first (a picture rewritten in
    // place); `fd` stays the caller's.
    static int Reopen(int fd, AVIOContext** pb);
    static bool Owns(const AVIOContext* pb);
    // Flushes and closes one of ours, or any other with avio_closep; *pb becomes null.
    static int Close(AVIOContext** pb);
};
