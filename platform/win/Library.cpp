/*
 * Maps the Win32 library calls onto dlopen, dlsym and dlclose. A module handle is the dlopen
 * handle itself under another type, so lookups and unloading take only what LoadLibraryW returned.
 * Names are rewritten before loading, and failures are reported through the last-error value.
 */
#include "platform/win/Library.h"

#include "platform/win/DebugOutput.h"

#include "platform/win/PlatformText.h"
#include "platform/win/WinError.h"

#include <cctype>
#include <dlfcn.h>
#include <unistd.h>

namespace
{
std::string OwnFolder()
{
    // readlink writes no terminating zero, so the string is built from the returned length.
    char buf[4096];
    ssize_t n = ::readlink("/proc/self/exe", buf, sizeof(buf) - 1);
    if (n <= 0)
        return {};
    std::string path(buf, static_cast<size_t>(n));
    return path.substr(0, path.rfind('/'));
}
} // namespace

namespace WinLibrary
{
// Only the extension test ignores case: "plugins\Render.DLL" becomes "plugins/libRender.so".
// "libz.so.1" stays as it is, and a name ending in a slash gives an empty result, which
// LoadLibraryW rejects.
std::string SharedObjectName(const std::wstring& name)
{
    std::string text = PlatformText::ToUtf8(name);
    for (char& c : text)
        if (c == '\\')
            c = '/';
    const size_t slash = text.rfind('/');
    std::string folder = slash == std::string::npos ? "" : text.substr(0, slash + 1);
    std::string base = slash == std::string::npos ? text : text.substr(slash + 1);
    if (base.size() > 4)
    {
        std::string ext = base.substr(base.size() - 4);
        for (char& c : ext)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (ext == ".dll")
            base = base.substr(0, base.size() - 4);
    }
    if (base.empty())
        return {};
    if (base.find(".so") == std::string::npos)
        base = (base.rfind("lib", 0) == 0 ? base : "lib" + base) + ".so";
    return folder + base;
}
} // namespace WinLibrary

HMODULE LoadLibraryW(const wchar_t* name)
{
    const std::string file = name ? WinLibrary::SharedObjectName(name) : std::string();
    if (file.empty())
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    void* handle = nullptr;
    // With a slash dlopen takes the name as a path and searches nowhere. RTLD_NOW makes an
    // unresolved symbol fail here instead of at a later call.
    if (file.find('/') != std::string::npos)
        handle = ::dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    else
    {
        handle = ::dlopen((OwnFolder() + "/" + file).c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!handle)
            handle = ::dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    }
    if (!handle)
    {
        // The loader's own words name the missing file or entry.
        const char* why = ::dlerror();
        OutputDebugStringA(("Err: cannot load " + file + ": " + (why ? why : "?") + "\n").c_str());
        SetLastError(ERROR_MOD_NOT_FOUND);
        return nullptr;
    }
    return reinterpret_cast<HMODULE>(handle);
}

FARPROC GetProcAddress(HMODULE module, const char* name)
{
    if (!module || !name)
    {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    void* symbol = ::dlsym(reinterpret_cast<void*>(module), name);
    if (!symbol)
        SetLastError(ERROR_PROC_NOT_FOUND);
    return symbol;
}

BOOL FreeLibrary(HMODULE module)
{
    if (!module)
    {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    return ::dlclose(reinterpret_cast<void*>(module)) == 0 ? TRUE : FALSE;
}
