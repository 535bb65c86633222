#pragma once
// The sound formats the AirPlay library reports for a connection.
namespace IOS
{
enum AirPlayAudioType : int
{
    AirPlayAudioAacEld = 0,
    AirPlayAudioAacLc = 1,
    AirPlayAudioAlac = 2,
};
} // namespace IOS
