#pragma once
// Reads a whole file into memory at once and writes a buffer to a file, replacing or
// appending. The first successful read is kept: later reads return it whatever the path.
#include <cstdint>
#include <memory>
#include <string>

class CFileReadWriteBytes
{
public:
    CFileReadWriteBytes();
    virtual ~CFileReadWriteBytes();
    CFileReadWriteBytes(const CFileReadWriteBytes&) = delete;
    CFileReadWriteBytes& operator=(const CFileReadWriteBytes&) = delete;

    // Sets the size and the written count to 0; the data and the last path stay.
    virtual void Reset();

    // The file's bytes followed by one zero byte, or null when the file cannot be read
    // (missing, a folder, 2 GiB or more, a read error).
    const unsigned char* ReadAll(const std::wstring& path);
    std::int32_t GetSize() const { return m_size; }
    // Creates or truncates the file (append = true: appends) and writes every byte. No bytes
    // still creates the file. True when the file was opened and every byte written.
    bool Write(const std::wstring& path, const void* bytes, std::size_t length, bool append);
    bool Write(const std::wstring& path, const std::string& data, bool append);

    const std::wstring& GetLastPath() const { return m_lastPath; }
    std::uint32_t GetWritten() const { return m_written; }

private:
    std::wstring m_lastPath;
    std::unique_ptr<unsigned char[]> m_data;
    std::int32_t m_size = 0;
    std::uint32_t m_written = 0;
};
