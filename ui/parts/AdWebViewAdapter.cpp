/*
 * Carries calls from page script to std::function callbacks. BindFunction registers CallFunction
 * with the address of the stored callback, and CallFunction reads the arguments as texts and calls
 * it. Those addresses point into m_functions, so the adapter must outlive the bindings.
 */
#include "ui/parts/AdWebViewAdapter.h"

#include "ui/wke/CWkeEngine.h"
#include "ui/wke/SWkeWebkit.h"
#include "ui/wke/WkeApi.h"
#include "utility/TextConv.h"

#include <algorithm>

namespace SOUI
{
namespace
{
jsValue CallFunction(jsExecState es, void* param)
{
    const WkeApi* api = CWkeEngine::Api();
    std::vector<std::wstring> args;
    // Without these engine entries the callback still runs, with no arguments.
    if (api && api->jsArgCount && api->jsArg && api->jsToStringW)
    {
        const int count = std::min(api->jsArgCount(es), 3);
        for (int i = 0; i < count; ++i)
        {
            // A null text becomes an empty one, so later arguments keep their positions.
            const wchar_t* text = api->jsToStringW(es, api->jsArg(es, i));
            args.emplace_back(text ? text : L"");
        }
    }
    (*static_cast<IAdWebView::Function*>(param))(args);
    return api && api->jsUndefined ? api->jsUndefined() : jsValue{};
}
} // namespace

void AdWebViewAdapter::BindFunction(const std::wstring& name, int argCount, Function fn)
{
    if (!m_view || !fn)
        return;
    // Stored first, because the engine needs the address of the list's element, not of the
    // parameter.
    m_functions.push_back(std::move(fn));
    m_view->BindFunction(WideToUtf8(name).c_str(), &CallFunction, &m_functions.back(),
                         static_cast<unsigned int>(argCount));
}

} // namespace SOUI
