#pragma once
// The output folder a folder chosen in the settings dialog stands for: the product's own folder
// inside it, unless the choice is that folder already.
#include <string>

std::wstring OutDirForChosenFolder(std::wstring chosen);
