/*
 * Sends a block of memory to a window through WM_COPYDATA and reads a packet back out of such a
 * block.
 */
#include "utility/CopyDataPacket.h"

bool SendCopyData(const void* data, DWORD size, HWND window, WPARAM wParam)
{
    if (!window)
        return false;
    COPYDATASTRUCT block{};
    block.dwData = 0;
    block.cbData = size;
    block.lpData = const_cast<void*>(data);
    // The send is synchronous, so the data need only live until it returns.
    return SendMessageW(window, WM_COPYDATA, wParam, reinterpret_cast<LPARAM>(&block)) != 0;
}

bool SendCopyDataPacket(const CopyDataPacket* packet, HWND window, WPARAM wParam)
{
    return SendCopyData(packet, sizeof(CopyDataPacket), window, wParam);
}

const CopyDataPacket* CopyDataPacketFrom(const COPYDATASTRUCT* block)
{
    if (!block || block->cbData != sizeof(CopyDataPacket) || !block->lpData)
        return nullptr;
    // Points into the block without copying, so it is valid only while the block's data is.
    return static_cast<const CopyDataPacket*>(block->lpData);
}
