#pragma once
// The folders of the mirror windows' annotation steps: one of its own for each window under the
// program's temporary folder, so that no window overwrites or deletes another's steps.
#include <string>

namespace PaintHistoryDir
{
// A folder name not handed out before in this run.
std::wstring Next();
// Removes the folder when it is empty.
void RemoveIfEmpty(const std::wstring& dir);
} // namespace PaintHistoryDir
