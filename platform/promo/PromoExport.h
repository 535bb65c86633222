#pragma once
// The advertisement library's interface, shared by libpromo.so and the program. The objects
// declare no virtual destructor where the library's slot order has none, so each operation sits
// in its fixed slot.
#include <cwchar>

class IBLLAdvertiseMgrInterface
{
public:
    virtual void OnAdStatus(const wchar_t* status) = 0;
    virtual ~IBLLAdvertiseMgrInterface() = default;
    virtual bool Init() = 0;
};

class IBLLAdvertiseMgr
{
public:
    virtual void Reserved() = 0;
    virtual void OnClick(const wchar_t* a, const wchar_t* b, const wchar_t* c) = 0;
    virtual void SetNotify(IBLLAdvertiseMgrInterface* notify) = 0;
    virtual void SetUserInfo(const wchar_t* user) = 0;

protected:
    ~IBLLAdvertiseMgr() = default;
};

using GetBLLAdvertiseMgrFn = IBLLAdvertiseMgr* (*)();
using GetBLLAdvertiseMgr2Fn = void* (*)();
using ReleaseBLLAdvertiseMgrFn = void (*)();
using ReleaseBLLAdvertiseMgr2Fn = void (*)(void*);
