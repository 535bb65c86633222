#pragma once
// What a connection object reports to its mirror window. Every call comes from a thread of the
// mirroring core or of the AirPlay library, never from the UI thread; an implementation reaches
// its windows only through window messages and may block in a send.
#include <string>

class IServerNotifyEvent
{
public:
    virtual void OnVolume(int volume) = 0; // percent
    virtual void OnStopped() = 0;
    virtual void OnStarted() = 0;
    // A short key the window translates ("msg:video", ...); an empty text reports nothing.
    virtual void OnError(std::wstring text) = 0;

protected:
    ~IServerNotifyEvent() = default;
};
