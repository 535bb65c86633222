/*
 * Runs the fake-phone program for the lifetime of the object.
 */
#include "tests/support/FakePhoneProcess.h"

#include "tests/support/SimDevices.h"
#include "utility/CommandLineArgs.h"
#include "utility/TextConv.h"

namespace vnsm_test
{
FakePhoneProcess::FakePhoneProcess(const std::vector<std::wstring>& args)
{
    started = process.Start(QuoteCommandLineArg(Utf8ToWide(BinProgram("fake-phone"))), args, true) == 0;
}

FakePhoneProcess::~FakePhoneProcess()
{
    DWORD code = 0;
    // A zero timeout only asks whether the child has ended, so the destructor does not wait for a
    // phone that is still running.
    if (started && !process.WaitTimeout(0, &code))
        process.Terminate();
}

int FakePhoneProcess::Exit()
{
    DWORD code = 0;
    return process.WaitTimeout(120000, &code) ? static_cast<int>(code) : -1;
}
} // namespace vnsm_test
