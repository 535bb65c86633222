// The update check: which boxes it shows and whether it starts the updater, over versions,
// the manual flag, "ForceUpdate" and the settings path; and the updater's exact command line.
#include "ui/online/BLLUpdateCheck.h"

#include "tests/ui/online/FakeProductService.h"

#include <gtest/gtest.h>

#include <unistd.h>
#include <vector>

namespace
{
// Replaces the protected hooks through which CheckUpdate shows boxes, asks for the program's paths
// and starts the updater. The decision logic of the base class runs unchanged, while the test sets
// the replies and reads back what was asked for, with no window and no second process.
class RecordingCheck : public CBLLUpdateCheck
{
public:
    // The button number that ShowBox returns. On an optional update 1 goes on to the updater and 2
    // declines; with "ForceUpdate" set to "1" the rows below show 2 and 8 going on as well.
    int answer = 1;
    // Follows the ShellExecute convention, in which a value above 32 means success. 42 therefore
    // counts as started, while the 2 set in AFailedStartShowsItsNumber counts as a failure.
    INT_PTR startResult = 42;
    // Kept in the order shown, so a failed start leaves the question at index 0 and the error at
    // index 1.
    std::vector<Box> boxes;
    std::vector<std::pair<std::wstring, std::wstring>> starts;

protected:
    int ShowBox(const Box& box) override
    {
        boxes.push_back(box);
        return answer;
    }
    bool ModuleFilePath(std::wstring& path) override
    {
        path = L"/opt/vn/VNScreenMirroring";
        return true;
    }
    bool ModuleDir(std::wstring& folder) override
    {
        // The trailing slash matters: the updater's name is put straight behind it, and the
        // expected file is "/opt/vn/QvUp".
        folder = L"/opt/vn/";
        return true;
    }
    INT_PTR StartUpdater(const std::wstring& file, const std::wstring& parameters) override
    {
        starts.emplace_back(file, parameters);
        return startResult;
    }
};
} // namespace

TEST(UpdateCheck, VersionsManualForceUpdateAndSettingsPath)
{
    // Built from the same path that ModuleFilePath reports. A service using this settings path
    // matches the default, and /inipath is then left out of the command line.
    const std::wstring defaultIni = CBLLUpdateCheck::DefaultIniPath(L"/opt/vn/VNScreenMirroring");
    const std::wstring pid = std::to_wstring(getpid());
    struct Row
    {
        const wchar_t* remote;
        bool manual;
        // Only the text "1" forces the update. The rows with "0", "abc" and an empty value get the
        // box that can be declined.
        const wchar_t* force;
        int answer;
        bool otherIni;
        std::vector<std::wstring> boxTexts;
        bool noButton; // the new-version box offers "取消"
        bool started;
    };
    const std::wstring upToDate = L"当前已是最新版！", newer = L"检测到新版本，是否关闭软件并更新？";
    // The local version is 2.4.2, as /verinfo shows below. "2.4.10" must count as newer because
    // the parts compare as numbers, 10 against 2; compared as text it would sort before "2.4.2".
    const Row rows[] = {
        {L"2.4.2", false, L"", 1, false, {}, false, false},
        {L"2.4.2", true, L"", 1, false, {upToDate}, false, false},
        {L"", true, L"1", 1, false, {L"无法获取最新版本信息,本次未能检查更新"}, false, false},
        {L"2.4.1", false, L"1", 1, false, {}, false, false},
        {L"2.4.10", false, L"", 1, false, {newer}, true, true},
        {L"2.4.10", false, L"0", 2, false, {newer}, true, false},
        {L"2.4.10", true, L"abc", 2, false, {newer}, true, false},
        {L"2.4.10", false, L"1", 2, false, {newer}, false, true},
        {L"2.4.10", false, L"1", 8, true, {newer}, false, true},
        {L"3.0", true, L"", 1, true, {newer}, true, true},
    };
    for (const Row& r : rows)
    {
        FakeProductService service;
        service.remoteVersion = r.remote;
        service.config[L"ForceUpdate"] = r.force;
        service.iniPath = r.otherIni ? L"/home/u/my config.ini" : defaultIni;
        // Declared after the service, so it is destroyed first and its pointer stays valid for as
        // long as the scope lives.
        ServiceScope scope(&service);
        RecordingCheck check;
        check.answer = r.answer;
        const bool started = check.CheckUpdate(nullptr, L"http://up.example/base", r.manual);
        const std::wstring label =
            std::wstring(r.remote) + L" manual=" + (r.manual ? L"1" : L"0") + L" force=" + r.force;
        EXPECT_EQ(started, r.started) << label;
        // An assertion that ends the test, because the loop below indexes check.boxes by the
        // expected count.
        ASSERT_EQ(check.boxes.size(), r.boxTexts.size()) << label;
        for (size_t i = 0; i < r.boxTexts.size(); ++i)
        {
            EXPECT_EQ(check.boxes[i].text, r.boxTexts[i]) << label;
            EXPECT_EQ(check.boxes[i].title, L"提示");
        }
        if (!r.boxTexts.empty() && r.boxTexts[0] == newer)
        {
            EXPECT_EQ(check.boxes[0].okText, L"更新");
            EXPECT_EQ(check.boxes[0].noText, r.noButton ? L"取消" : L"") << label;
            // closeFlag goes together with the cancel button: 1 when "取消" is offered, 0 when the
            // update is forced and there is nothing to decline with.
            EXPECT_EQ(check.boxes[0].closeFlag, r.noButton ? 1 : 0) << label;
        }
        if (r.started)
        {
            ASSERT_EQ(check.starts.size(), 1u);
            EXPECT_EQ(check.starts[0].first, L"/opt/vn/QvUp");
            const std::wstring ini = r.otherIni ? L"/inipath=\"/home/u/my config.ini\" " : L"";
            // The whole string is compared, so option order, quoting and single spaces all count.
            // With the default settings path, ini is empty and /oversea follows /appfile directly.
            EXPECT_EQ(check.starts[0].second,
                      L"/appfile=\"/opt/vn/VNScreenMirroring\" " + ini + L"/oversea=\"1\" /ppid=\"" + pid +
                          L"\" /urlbasemain=\"http://up.example/base\" /verinfo=\"2.4.2\"")
                << label;
        }
        else
            EXPECT_TRUE(check.starts.empty()) << label;
    }
}

TEST(UpdateCheck, AManualCheckWithoutTheRemoteVersionSaysItCouldNotBeMade)
{
    const std::wstring upToDate = L"当前已是最新版！", newer = L"检测到新版本，是否关闭软件并更新？",
                       noAddress = L"未配置更新地址,无法检查更新",
                       notFetched = L"无法获取最新版本信息,本次未能检查更新";
    // The rows hold pointers into the strings above, so those strings must be declared first and
    // stay unchanged while the rows are in use.
    const struct
    {
        const char* what;
        const wchar_t* address;
        const wchar_t* remote; // empty: the remote configuration gave no version
        bool manual;
        const wchar_t* box;    // null: none
        bool started;
    } rows[] = {
        {"no address, manual", L"", L"", true, noAddress.c_str(), false},
        {"no address, at start", L"", L"", false, nullptr, false},
        {"configuration failed, manual", L"http://up.example", L"", true, notFetched.c_str(), false},
        {"configuration failed, at start", L"http://up.example", L"", false, nullptr, false},
        {"remote older, manual", L"http://up.example", L"2.4.1", true, upToDate.c_str(), false},
        {"remote older, at start", L"http://up.example", L"2.4.1", false, nullptr, false},
        {"remote newer, manual", L"http://up.example", L"2.5.0", true, newer.c_str(), true},
        {"remote newer, at start", L"http://up.example", L"2.5.0", false, newer.c_str(), true},
    };
    for (const auto& r : rows)
    {
        SCOPED_TRACE(r.what);
        FakeProductService service;
        service.remoteVersion = r.remote;
        service.appServer = r.address;
        ServiceScope scope(&service);
        RecordingCheck check;
        EXPECT_EQ(check.CheckUpdate(nullptr, r.address, r.manual), r.started);
        if (!r.box)
        {
            EXPECT_TRUE(check.boxes.empty());
            continue;
        }
        ASSERT_EQ(check.boxes.size(), 1u);
        EXPECT_EQ(check.boxes[0].title, L"提示");
        EXPECT_EQ(check.boxes[0].text, r.box);
    }
}

TEST(UpdateCheck, AFailedStartShowsItsNumber)
{
    FakeProductService service;
    service.remoteVersion = L"2.5";
    ServiceScope scope(&service);
    RecordingCheck check;
    check.startResult = 2;
    // The address argument is empty, yet the newer version 2.5 still leads to the question and to
    // the attempt to start.
    EXPECT_FALSE(check.CheckUpdate(nullptr, L"", false));
    ASSERT_EQ(check.boxes.size(), 2u);
    EXPECT_EQ(check.boxes[1].text, L"Error:无法启动更新器,2");
}

TEST(UpdateCheck, HostileValuesStayOneOptionEach)
{
    // The two equal paths at the end stand for the settings path in use and the default one, which
    // is why no /inipath appears in the result.
    const std::wstring line = CBLLUpdateCheck::BuildCommandLine(L"http://b", L"2.4.2\" /appfile=\"x",
                                                                L"/a b/\"q\"\\", 7, L"/d", L"/d");
    EXPECT_EQ(line, L"/appfile=\"/a b/\\\"q\\\"\\\\\" /oversea=\"1\" /ppid=\"7\" /urlbasemain=\"http://b\" "
                    L"/verinfo=\"2.4.2\\\" /appfile=\\\"x\"");
}
