#pragma once
// Receiver of a decoder's frames.
struct AVCodecContext;
struct AVFrame;

class FrameSinkBase
{
public:
    virtual ~FrameSinkBase() = default;
    // The context is read (sample rate, channels, ...) but not kept.
    virtual bool Open(AVCodecContext* context) = 0;
    virtual void Close() = 0;
    // The frame is borrowed for the call: a sink that keeps it takes its own reference.
    virtual bool Push(AVFrame* frame) = 0;
};
