// Recordings onto a disk that fills up and into a read-only folder, in a mount namespace of
// the test's own (root only; skipped elsewhere): the job ends with the disk's error, never
// with an empty text over a broken file, and nothing crashes, hangs or leaks.
#include "mirror/record/EnCoderManager.h"
#include "mirror/record/MediaCache.h"
#include "tests/support/CacheFeeder.h"
#include "tests/support/MediaPacket.h"
#include "tests/support/RecordedFile.h"
#include "tests/support/ResultWaiter.h"
#include "tests/support/ScratchDir.h"

#include <gtest/gtest.h>

#include <sched.h>
#include <sys/mount.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

extern "C"
{
#include <libavutil/error.h>
}

namespace
{
// A folder of the scratch area with a small file system mounted on it, seen by this process
// (and the threads it starts) only.
class PrivateMount
{
public:
    explicit PrivateMount(const std::filesystem::path& folder) : m_folder(folder)
    {
        std::filesystem::create_directories(folder);
        if (::unshare(CLONE_NEWNS) != 0)
        {
            m_why = std::string("unshare: ") + std::strerror(errno);
            return;
        }
        if (::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            m_why = std::string("private mounts: ") + std::strerror(errno);
    }
    ~PrivateMount()
    {
        if (m_mounted)
            ::umount2(m_folder.c_str(), MNT_DETACH);
    }
    bool Usable() const { return m_why.empty(); }
    const std::string& Why() const { return m_why; }

    bool MountTmpfs(int kib, bool readOnly)
    {
        const std::string size = "size=" + std::to_string(kib) + "k";
        m_mounted = ::mount("tmpfs", m_folder.c_str(), "tmpfs", readOnly ? MS_RDONLY : 0, size.c_str()) == 0;
        if (!m_mounted)
            m_why = std::string("mount: ") + std::strerror(errno);
        return m_mounted;
    }

private:
    std::filesystem::path m_folder;
    std::string m_why;
    bool m_mounted = false;
};

class RecordingFailureTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        TestMedia::QuietFFmpegLog();
        ASSERT_EQ(m_cache.Init(), 0);
    }
    ScratchDir m_dir;
    MediaCache m_cache;
};

TEST_F(RecordingFailureTest, AFullDiskEndsTheRecordingWithTheDisksError)
{
    const auto folder = m_dir.Path() / "disk";
    PrivateMount mount(folder);
    if (!mount.Usable())
        GTEST_SKIP() << mount.Why();
    ASSERT_TRUE(mount.MountTmpfs(256, false)) << mount.Why();
    {
        // Leave about 16 KiB free.
        std::ofstream filler(folder / "filler", std::ios::binary);
        const std::string block(1024, 'x');
        for (int i = 0; i < 240; ++i)
            filler << block;
    }

    vnsm_test::CacheFeeder feeder(m_cache, 320, 240, true, true);
    ASSERT_TRUE(feeder.WaitForPicture());
    vnsm_test::ResultWaiter result;
    EnCoderManager job(&m_cache);
    job.SetResultNotify(&result);
    EnCoderOption options;
    const std::string path = (folder / "VID.mp4").string();
    const int init = job.InitEnCoder(path, &options);
    if (init == 0)
    {
        ASSERT_EQ(job.StartWork(), 0);
        // Pictures of grain make tens of KB a second: the disk is full within a second or two.
        if (!result.Wait(std::chrono::seconds(20)))
        {
            job.StopWork();
            ASSERT_TRUE(result.Wait());
        }
        EXPECT_EQ(result.Calls(), 1);
    }
    else
        EXPECT_EQ(result.Calls(), 0);
    const MCErrorInfo error = job.GetLastError();
    const bool diskFull = error.code == AVERROR(ENOSPC) && error.text == "硬件(磁盘)存储空间不足";
    const bool checkFailed = error.code == 22 && error.text == "校验生成文件异常，文件损坏，请检测磁盘空间是否充足";
    EXPECT_TRUE(diskFull || checkFailed) << error.code << " " << error.text << " at " << error.where;
}

TEST_F(RecordingFailureTest, AReadOnlyFolderFailsAtSetUp)
{
    const auto folder = m_dir.Path() / "readonly";
    PrivateMount mount(folder);
    if (!mount.Usable())
        GTEST_SKIP() << mount.Why();
    ASSERT_TRUE(mount.MountTmpfs(64, true)) << mount.Why();

    vnsm_test::CacheFeeder feeder(m_cache, 160, 96);
    ASSERT_TRUE(feeder.WaitForPicture());
    const struct
    {
        const char* file;
        int codec;
    } outputs[] = {{"VID.mp4", 0}, {"VID.gif", 0}, {"PIC.png", 61}};
    for (const auto& output : outputs)
    {
        SCOPED_TRACE(output.file);
        vnsm_test::ResultWaiter result;
        EnCoderManager job(&m_cache);
        job.SetResultNotify(&result);
        EnCoderOption options;
        options.videoCodec = output.codec;
        EXPECT_EQ(job.InitEnCoder((folder / output.file).string(), &options), AVERROR(EROFS));
        EXPECT_EQ(job.GetLastError().text, "只读文件");
        EXPECT_EQ(job.StartWork(), 0);
        EXPECT_EQ(job.RunningWorkers(), 0);
        EXPECT_EQ(result.Calls(), 0) << "a job that never started does not report";
    }
}
} // namespace
