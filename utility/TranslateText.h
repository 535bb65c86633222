#pragma once
// Texts the lower layers show to the user pass through the translator the UI installs (the
// language pack's); until one is installed a text stays as it is.
#include <functional>
#include <string>

using TranslateHook = std::function<std::wstring(const std::wstring& context, const std::wstring& text)>;

// Installs the translator (empty: none); returns the previous one. Any thread.
TranslateHook SetTranslateHook(TranslateHook hook);
std::wstring TranslateText(const std::wstring& context, const std::wstring& text);
