#include "mirror/record/MCEnCoderHw.h"

#include <utility>

// Incomplete: filled in a later step.
std::optional<std::array<std::uint16_t, 4>> NoAmfRuntime() { return std::nullopt; }
bool IsAmfRuntimeUsable(const AmfVersionSource&) { return false; }
std::vector<std::string> GetHwEncoderNames(int, const AmfVersionSource&) { return {}; }
void ApplyHwPreset(AVCodecContext*, AVDictionary**) {}
std::vector<const AVCodec*> GetHwDecoders(int) { return {}; }
bool IsHwDeviceUsable(int) { return false; }
MCEnCoderHw::MCEnCoderHw(NameSource names) : m_names(std::move(names)) {}
int MCEnCoderHw::InitEnCoder(AVCodecParameters* p, int n, int d, AVDictionary** o, AVCodecContext* s)
{
    return MCEnCoderBase::InitEnCoder(p, n, d, o, s);
}
void MCEnCoderHw::AdjustHwContext(AVCodecContext* c, AVDictionary** o, const AVCodec*) { AdjustContext(c, o); }
