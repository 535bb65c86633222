#include "mirror/record/MCMuxerBase.h"

// Incomplete: filled in the next steps.
bool IsTextSubtitleCodec(int) { return false; }
MCMuxerBase::MCMuxerBase() = default;
MCMuxerBase::~MCMuxerBase() = default;
int MCMuxerBase::InitOutputFmt(const char*, const char*) { return AVERROR(ENOSYS); }
int MCMuxerBase::AddStream(AVCodecParameters*, AVRational*) { return AVERROR(ENOSYS); }
int MCMuxerBase::WritePacket(AVPacket*) { return AVERROR(ENOSYS); }
int MCMuxerBase::WriteHead(AVDictionary*) { return AVERROR(ENOSYS); }
int MCMuxerBase::WriteTrailer() { return AVERROR(ENOSYS); }
void MCMuxerBase::GetDefaultCodecs(int* v, int* a, int* t, int* b) const { *v = *a = *t = *b = 0; }
void MCMuxerBase::AdjustVideoStream(AVStream*) {}
void MCMuxerBase::AdjustAudioStream(AVStream*) {}
