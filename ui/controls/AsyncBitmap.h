#pragma once
// The picture a background load hands to its control: shared by the control and its load
// tasks, guarded by its own lock. Bytes that are no picture fail and keep the picture held.
#include "platform/soui/render/IBitmap.h"
#include "utility/TaskPool.h"

#include <atomic>
#include <mutex>

namespace SOUI
{
class CASyncBitmap : public CStateUtil
{
public:
    static constexpr int kShapeCircle = 0;
    static constexpr int kShapeNone = 1;
    // Added to the flag word when a load stored a picture.
    static constexpr int kLoadedBit = 1;

    // True when a picture was stored. Disabled: nothing is stored, the answer is whether one is
    // held. Nothing or no picture: false, the old picture stays.
    bool LoadFromMemory(const void* data, size_t size);
    bool LoadFromFile(const SStringW& path);
    // Disabling drops the picture.
    void SetEnabled(bool enabled);
    bool IsEnabled() const { return m_enabled.load(); }
    void SetShape(int shape);
    int GetShape();
    // The picture, only while enabled; call with the lock held.
    IBitmap* GetBitmap();
    void Lock() { m_mutex.lock(); }
    void Unlock() { m_mutex.unlock(); }
    // Flag-word access under the lock (a worker adds, the UI thread reads).
    void Add(int bits) override;
    bool TestAll(int bits) override;

private:
    bool Store(CAutoRefPtr<IBitmap> picture);

    std::recursive_mutex m_mutex;
    std::atomic<bool> m_enabled{true};
    int m_shape = kShapeNone;
    CAutoRefPtr<IBitmap> m_picture;
};
} // namespace SOUI
