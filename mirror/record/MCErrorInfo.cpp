#include "mirror/record/MCErrorInfo.h"

#include "mirror/record/MediaErrorTable.h"

extern "C"
{
#include <libavutil/error.h>
}

void MCErrorInfo::SetError(int errorCode, const char* place)
{
    code = errorCode;
    const MediaErrorRow* found = nullptr;
    for (const MediaErrorRow& row : MediaErrorTable)
    {
        if (row.code == errorCode)
        {
            found = &row;
            break;
        }
    }
    // The first row is never used for its text: that code reads FFmpeg's own words.
    if (found && found != &MediaErrorTable[0])
    {
        text = found->text;
    }
    else
    {
        char buffer[256] = {};
        av_strerror(errorCode, buffer, sizeof buffer - 1);
        text = buffer;
    }
    where = place ? place : "";
}
