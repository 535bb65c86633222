/*
 * Runs the built HwEncProbe program as a child process and checks its exit code and its effect on
 * a settings file: 0 once an answer is stored, 1 when the file lies in a folder that does not
 * exist, 2 for no argument or two.
 */
#include "platform/win/PrivateProfile.h"
#include "tests/support/IniFileBytes.h"
#include "tests/support/PlatformRootFixture.h"
#include "tests/support/ScratchDir.h"
#include "utility/ProcessEx.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace
{
DWORD RunProbe(const std::vector<std::wstring>& args)
{
    CProcessEx probe;
    EXPECT_EQ(probe.Start(BuiltProgram("HwEncProbe"), args, true), 0);
    // None of the expected codes (0, 1, 2), so a code that was never filled in cannot pass for
    // one.
    DWORD code = 99;
    EXPECT_TRUE(probe.WaitTimeout(60000, &code));
    return code;
}
} // namespace

TEST(HwEncProbe, StoresItsAnswerAndKeepsTheRestOfTheFile)
{
    ScratchDir dir;
    const std::wstring file = dir.File("my settings.ini");
    const std::string before = vnsm_test::Utf16LeWithBom(L"[PUBLIC]\r\naudio=1\r\n");
    vnsm_test::WriteBytes((dir.Path() / "my settings.ini").string(), before);

    // The file name holds a space; the quotes keep it one argument.
    ASSERT_EQ(RunProbe({L"\"" + file + L"\""}), 0u);

    // Whatever this machine has, the answer is a plain 0 or 1 under [APP].
    wchar_t value[16] = {};
    GetPrivateProfileStringW(L"APP", L"HwEncoderFlag", L"", value, 16, file.c_str());
    const std::wstring answer = value;
    EXPECT_TRUE(answer == L"0" || answer == L"1") << answer.size();
    EXPECT_EQ(GetPrivateProfileIntW(L"PUBLIC", L"audio", 0, file.c_str()), 1u);
    const std::string after = vnsm_test::ReadBytes((dir.Path() / "my settings.ini").string());
    // Compared byte for byte: the new section follows the old one, still UTF-16 with its byte
    // order mark.
    EXPECT_EQ(after, vnsm_test::Utf16LeWithBom(L"[PUBLIC]\r\naudio=1\r\n[APP]\r\nHwEncoderFlag=" + answer +
                                               L"\r\n"));
}

TEST(HwEncProbe, RefusesBadArguments)
{
    ScratchDir dir;
    EXPECT_EQ(RunProbe({}), 2u);
    EXPECT_EQ(RunProbe({L"a", L"b"}), 2u);
    EXPECT_EQ(RunProbe({L"\"" + dir.File("no/such/folder/config.ini") + L"\""}), 1u);
}
