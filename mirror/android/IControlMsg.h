#pragma once
// The input operations for a mirrored device, called by the input overlay with points already
// mapped to device pixels of a frame of width x height.

class IControlMsg
{
public:
    virtual ~IControlMsg() = default;
    virtual void OnBack(int keyFlags, int x, int y, int width, int height) = 0;
    virtual void OnTouchDown(int keyFlags, int x, int y, int width, int height) = 0;
    virtual void OnTouchUp(int keyFlags, int x, int y, int width, int height) = 0;
    virtual void OnTouchMove(int keyFlags, int x, int y, int width, int height) = 0;
    // delta: the wheel delta as a signed 16-bit value.
    virtual void OnScroll(int keyFlags, int delta, int x, int y, int width, int height) = 0;
    virtual void OnKeyDown(int virtualKey, unsigned repeatCount, int keyData) = 0;
    virtual void OnKeyUp(int virtualKey, unsigned repeatCount, int keyData) = 0;
    virtual void OnReserved(int virtualKey, unsigned repeatCount, int keyData) = 0;
};
