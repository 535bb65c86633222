#pragma once
// Percent-encoding of URLs and query strings, a partial decoder, the URL normaliser the
// HTTP client applies to every request, and a test that tells UTF-8 text from ANSI text.
// All work on byte strings; flags take effect only when they equal 1.
#include "platform/win/WinTypes.h"

#include <map>
#include <string>

// Keeps A-Z a-z 0-9 . _ - * ; with keep = 1 also / : ? & = and existing %XX escapes.
// A blank becomes %20, a plus %2B, every other byte %XX in upper-case hex.
std::string UrlEncode(const std::string& text, BYTE keep);
// A plus becomes a blank; an escape of a letter, digit or reserved character (the plus
// included) stays escaped; every other escape becomes its byte.
std::string UrlDecode(const std::string& text);
// Decodes, turns ANSI bytes into UTF-8, and encodes again with the keep flag.
std::string NormalizeUrl(const std::string& url, BYTE keep);
// UrlDecode, converted from ANSI unless the result already is UTF-8.
std::string UrlDecodeToUtf8(const std::string& text);
// key=value pairs in key order joined by "&"; encode = 1 percent-encodes keys and values.
std::string BuildQueryString(const std::map<std::string, std::string>& query, BYTE encode);
// The URL, "?" (also for an empty map) and the query string.
std::string BuildUrlWithQuery(const std::string& url, const std::map<std::string, std::string>& query,
                              BYTE encode);
// True for well-formed UTF-8 that holds at least one byte of 0x80 or more (so false for
// pure ASCII and the empty text). Overlong forms and encoded surrogates are not rejected.
bool IsUtf8Text(const std::string& text);
