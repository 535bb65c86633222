/*
 * Splits both texts at their dots and compares the parts pairwise from the left, and the first
 * unequal pair decides. The shorter text is padded with empty parts, which the part comparison
 * reads as 0.
 */
#include "utility/VersionCompare.h"

#include <algorithm>
#include <vector>

namespace
{
std::vector<std::wstring> Parts(const std::wstring& v)
{
    // Starting with one empty part means an empty text still gives one part, and "1." gives "1"
    // and "".
    std::vector<std::wstring> out(1);
    for (wchar_t c : v)
    {
        if (c == L'.')
            out.emplace_back();
        else
            out.back() += c;
    }
    return out;
}

bool AllDigits(const std::wstring& s)
{
    if (s.empty())
        return false;
    for (wchar_t c : s)
        if (c < L'0' || c > L'9')
            return false;
    return true;
}

int ComparePart(const std::wstring& a, const std::wstring& b)
{
    const std::wstring x = a.empty() ? L"0" : a, y = b.empty() ? L"0" : b;
    if (AllDigits(x) && AllDigits(y))
    {
        // Without leading zeros a longer number is the larger; no overflow for any length.
        const std::wstring p = x.substr(std::min(x.find_first_not_of(L'0'), x.size() - 1));
        // The minimum keeps the last digit of an all-zero part: "000" is cut at index 2 and leaves
        // "0".
        const std::wstring q = y.substr(std::min(y.find_first_not_of(L'0'), y.size() - 1));
        if (p.size() != q.size())
            return p.size() < q.size() ? -1 : 1;
        return p.compare(q) < 0 ? -1 : p.compare(q) > 0 ? 1 : 0;
    }
    // One non-digit on either side makes the whole pair text, so "10b" sorts before "9b".
    const int c = x.compare(y);
    return c < 0 ? -1 : c > 0 ? 1 : 0;
}
} // namespace

int CompareVersions(const std::wstring& a, const std::wstring& b)
{
    const std::vector<std::wstring> pa = Parts(a), pb = Parts(b);
    for (size_t i = 0; i < std::max(pa.size(), pb.size()); ++i)
    {
        const int c =
            ComparePart(i < pa.size() ? pa[i] : std::wstring(), i < pb.size() ? pb[i] : std::wstring());
        if (c != 0)
            return c;
    }
    return 0;
}

bool IsNewerVersion(const std::wstring& remote, const std::wstring& local)
{
    // An empty remote would otherwise count as 0 and could beat a local text such as "-1".
    return !remote.empty() && CompareVersions(remote, local) > 0;
}
