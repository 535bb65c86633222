#pragma once
// The crash-report upload: the crash catcher hands over the dump an earlier run left, and this
// observer posts a short form (the dump's text and the product's identity) to
// {log}/DoLoadLog.php and shows the server's answer, or why it failed. The request runs on a
// worker of its own, so start-up never waits for it; one try per process, never retried.
#include "platform/crashtrap/CrashtrapExport.h"
#include "utility/MgrMainThreadTask.h"

#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <thread>

class CBLLDumpCatchUpload : public CDumpCatchObserverBase
{
public:
    // What is known of the fault, in place of the system's exception record.
    struct ExceptionInfo
    {
        unsigned code = 0;  // the signal
        unsigned flags = 0; // its si_code
        const void* address = nullptr;
        unsigned parameters = 0;
    };
    // Shown for an answer that is not a 2xx: an error page is not the server's reply to us.
    static constexpr const wchar_t* kServerErrorText = L"The crash report could not be delivered.";
    static constexpr int kConnectTimeoutMs = 5000;
    static constexpr int kTotalTimeoutMs = 15000;
    static constexpr size_t kMaxAnswer = 4096;

    CBLLDumpCatchUpload() = default;
    virtual ~CBLLDumpCatchUpload();
    CBLLDumpCatchUpload(const CBLLDumpCatchUpload&) = delete;
    CBLLDumpCatchUpload& operator=(const CBLLDumpCatchUpload&) = delete;

    // From the catcher at start-up: reads the dump and uploads it on the worker.
    void OnDumpCatched(const char* dumpPath) override;
    // The upload itself, at most once per process; always 1.
    virtual int OnException(const ExceptionInfo* info, const std::string& text);
    virtual void FillForm(const std::string& vform, const std::string& uid, const std::string& mcode);

    // The request body: the form's entries in key order, each key=value percent-encoded.
    std::string BuildBody() const;
    // Waits for a running upload to end (its time-outs bound the wait).
    void WaitIdle();
    // The fault's summary taken from a dump's "signal", "code" and "address" lines.
    static bool ParseDump(const std::string& text, ExceptionInfo& info);

private:
    // The answer's box, on the UI thread once the main window runs (a box shown by the worker
    // would be answered unseen); still waiting when this object goes, it is shown by its destroyer.
    void ShowBox(bool answer, const std::wstring& text);

    CMgrMainThreadTask m_uiTasks;
    std::atomic<int> m_count{0};
    mutable std::mutex m_lock;
    std::map<std::string, std::string> m_form;
    std::thread m_worker;
};
