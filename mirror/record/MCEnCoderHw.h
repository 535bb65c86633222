#pragma once
// The H.264/HEVC encoder of a recording that may use the graphics card: InitEnCoder tries the
// hardware encoders by name (GetHwEncoderNames), each from the caller's options as they were,
// and falls back to MCEnCoderBase::InitEnCoder (software) when none opens. Failed tries are
// silent. Afterwards it behaves as any MCEnCoderBase.
#include "mirror/record/MCEnCoderBase.h"

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

// The AMD runtime's file version as major, minor, build, revision; nothing when absent.
using AmfVersionSource = std::function<std::optional<std::array<std::uint16_t, 4>>()>;
// Linux has no AMD encoder runtime: this source never finds one.
std::optional<std::array<std::uint16_t, 4>> NoAmfRuntime();
bool IsAmfRuntimeUsable(const AmfVersionSource& source = NoAmfRuntime);

// Hardware encoder names to try for a codec id, in order.
std::vector<std::string> GetHwEncoderNames(int codecId, const AmfVersionSource& amf = NoAmfRuntime);
// Maps the "preset" and "crf" options onto the family of context->codec (removes "crf").
void ApplyHwPreset(AVCodecContext* context, AVDictionary** options);
// Decoders to try for a codec id: the hardware ones whose device can be created, then software.
std::vector<const AVCodec*> GetHwDecoders(int codecId);
// av_hwdevice_ctx_create succeeds for the type (AVHWDeviceType).
bool IsHwDeviceUsable(int deviceType);

class MCEnCoderHw : public MCEnCoderBase
{
public:
    using NameSource = std::function<std::vector<std::string>(int codecId)>;
    // `names` replaces GetHwEncoderNames (tests).
    explicit MCEnCoderHw(NameSource names = {});

    int InitEnCoder(AVCodecParameters* params, int timeBaseNum, int timeBaseDen, AVDictionary** options,
                    AVCodecContext* source) override;

    void AdjustHwContext(AVCodecContext* context, AVDictionary** options, const AVCodec* codec);

private:
    NameSource m_names;
};
