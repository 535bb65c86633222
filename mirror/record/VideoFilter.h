#pragma once
// Lays the paint layer over the mirrored picture and brings the result to the encoder's size,
// orientation and pixel format with one filter graph, rebuilt when a size or format changes.
// Used by one worker thread.
#include "mirror/record/MCErrorInfo.h"

#include <string>

struct AVCodecContext;
struct AVFilterContext;
struct AVFilterGraph;
struct AVFrame;

class VideoFilter
{
public:
    VideoFilter() = default;
    ~VideoFilter();
    VideoFilter(const VideoFilter&) = delete;
    VideoFilter& operator=(const VideoFilter&) = delete;

    // Takes the encoder's size and pixel format as the output; drops a graph of an earlier run.
    void Init(AVCodecContext* encoder);
    // Moves the picture's and the paint layer's data into the graph. Without a paint layer the
    // graph only turns and scales the picture.
    int SendFilterFrame(AVFrame* picture, AVFrame* paint);
    // The picture already has the encoder's size and pixel format: with nothing to lay over it,
    // it can go to the encoder as it is.
    bool MatchesOutput(const AVFrame* picture) const;
    int GetFilterFrame(AVFrame* out);

    const MCErrorInfo& GetLastError() const { return m_error; }
    bool HasGraph() const { return m_graph != nullptr; }

    // The graph text for a picture of w x h, a paint layer of pw x ph and an output of ow x oh.
    static std::string BuildDescription(int w, int h, int pw, int ph, int ow, int oh);
    // The same without a paint layer.
    static std::string BuildDescription(int w, int h, int ow, int oh);

private:
    int InitGraph();
    void FreeGraph();
    int Check(int result, const char* where);

    MCErrorInfo m_error;
    AVFilterGraph* m_graph = nullptr;
    AVFilterContext* m_pictureSource = nullptr;
    AVFilterContext* m_paintSource = nullptr;
    AVFilterContext* m_sink = nullptr;
    int m_width = 0;
    int m_height = 0;
    int m_format = -1;
    int m_outFormat = -1;
    int m_paintWidth = 0;
    int m_paintHeight = 0;
    bool m_withPaint = false; // the graph has the paint source and the overlay
    int m_outWidth = 0;
    int m_outHeight = 0;
};
