#pragma once
// The WM_COPYDATA record the program's own windows exchange: 528 bytes, a command and a pointer
// to a wide text in the sender's memory (so it serves only inside one process). The pointer
// takes 8 bytes at offset 520; the reserved part shrinks to fit, the size stays.
#include "platform/win/WinUser.h"

#include <cstddef>
#include <cstdint>

struct CopyDataPacket
{
    int32_t command = -1;
    uint8_t reserved[516] = {};
    const wchar_t* text = nullptr;

    // command -1, reserved bytes zero, no text.
    void Reset()
    {
        command = -1;
        for (auto& b : reserved)
            b = 0;
        text = nullptr;
    }
};
static_assert(sizeof(CopyDataPacket) == 528);
static_assert(offsetof(CopyDataPacket, text) == 520);

constexpr int32_t CD_WEB_SCRIPT = 20000;
constexpr int32_t CD_AD_STATUS = 20002;

// SendMessageW(window, WM_COPYDATA, wParam, block); false at once for a null window, else
// whether the receiver returned non-zero.
bool SendCopyData(const void* data, DWORD size, HWND window, WPARAM wParam);
bool SendCopyDataPacket(const CopyDataPacket* packet, HWND window, WPARAM wParam);
// The packet of a WM_COPYDATA block, or null when the block is not exactly one packet.
const CopyDataPacket* CopyDataPacketFrom(const COPYDATASTRUCT* block);
