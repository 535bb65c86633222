// A child program for the crash-report tests. The first argument picks what it does:
//   crash   registers the crash-report upload with the crash catcher, then faults
//   start   registers it as the program's start does, waits for the upload of an earlier run's
//           dump to end, and exits; every message box is written to stdout as "BOX caption|text"
#include "platform/win/MessageBox.h"
#include "utility/CrashtrapDll.h"
#include "utility/DumpCatchUpload.h"
#include "utility/ProductService.h"
#include "utility/TextConv.h"

#include <cstdio>
#include <cstring>
#include <sys/mman.h>
#include <unistd.h>

int main(int argc, char** argv)
{
    if (argc < 2)
        return 2;
    MessageBoxService::SetHandler(
        [](const MessageBoxService::Call& c)
        {
            std::printf("BOX %s|%s\n", WideToUtf8(c.caption).c_str(), WideToUtf8(c.text).c_str());
            std::fflush(stdout);
            return IDOK;
        });
    GetProductService().SetProductInfo(IProductService::Identity{});
    CBLLDumpCatchUpload upload;
    CCrashtrapDll crashtrap;
    IBLLDumpCatchMgrExport* trap = crashtrap.GetInterface();
    if (!trap || !trap->GetDumpCatchMgr() || !trap->GetDumpCatchMgr()->RegisterObserver(&upload))
        return 3;
    if (std::strcmp(argv[1], "crash") == 0)
    {
        // A page without access: a real fault, which the sanitizers leave to the signal.
        void* page = ::mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (page == MAP_FAILED)
            return 4;
        *static_cast<volatile int*>(page) = 1;
        return 5;
    }
    upload.WaitIdle();
    return 0;
}
