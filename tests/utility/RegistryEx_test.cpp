/*
 * Checks CRegistryEx and the Reg calls beneath it against hives kept as files below a private
 * platform root. Tests create a key with the raw call first, because opening a path that does not
 * exist throws. An object then holds one open key and one current value name, and its reads and
 * writes use that name until SetValueName changes it. Missing values give defaults, while
 * mismatches and failed calls throw a text naming the error, the value or key, and the method.
 * Environment variables decide administrator rights and machine type.
 */
#include "utility/RegistryEx.h"

#include "platform/win/PlatformRoot.h"
#include "tests/support/IniFileBytes.h"
#include "tests/support/PlatformRootFixture.h"
#include "utility/ProcessEx.h"
#include "utility/TextConv.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <stdexcept>
#include <string>

namespace
{
// A private platform root; the process counts as an administrator unless a test says otherwise.
class RegistryExTest : public PlatformRootFixture
{
protected:
    void SetUp() override
    {
        PlatformRootFixture::SetUp();
        SetAdmin(true);
        // A fixed machine type keeps the choice of registry view independent of the computer
        // running the tests.
        setenv("VNSM_MACHINE_ARCH", "x86_64", 1);
    }
    void TearDown() override
    {
        // Environment variables belong to the whole process, so they are removed here to keep a
        // test's settings from reaching later ones.
        unsetenv("VNSM_REGISTRY_ADMIN");
        unsetenv("VNSM_MACHINE_ARCH");
        PlatformRootFixture::TearDown();
    }
    static void SetAdmin(bool admin) { setenv("VNSM_REGISTRY_ADMIN", admin ? "1" : "0", 1); }

    // Goes through the raw API because CRegistryEx opens keys but does not create them. A failed
    // ASSERT leaves only this helper, and the calling test carries on.
    static void CreateKey(HKEY root, const wchar_t* path, REGSAM view = 0)
    {
        HKEY key = nullptr;
        ASSERT_EQ(RegCreateKeyExW(root, path, 0, nullptr, 0, KEY_ALL_ACCESS | view, nullptr, &key, nullptr),
                  0);
        RegCloseKey(key);
    }

    // The message of the exception the call throws, or "" when it throws none.
    template <typename F> static std::string ThrownText(F&& call)
    {
        // An empty result means that nothing was thrown, so comparing with a full message checks
        // both the throw and its wording.
        try
        {
            call();
        }
        catch (const std::exception& e)
        {
            return e.what();
        }
        return "";
    }
};
} // namespace

TEST_F(RegistryExTest, ValuesOfEveryTypeRoundTrip)
{
    CreateKey(HKEY_CURRENT_USER, L"Software\\Vendor\\App");
    // The path is spelled in other letter case than the key just created, which shows that key
    // names ignore case too.
    CRegistryEx reg(HKEY_CURRENT_USER, L"software\\VENDOR\\app", L"Name", 0);
    reg.SetSz(L"中文 text \U0001F600");
    EXPECT_EQ(reg.GetSz(L"dflt"), L"中文 text \U0001F600");
    reg.SetValueName(L"NAME"); // value names compare without regard to case
    EXPECT_EQ(reg.GetSz(L"dflt"), L"中文 text \U0001F600");

    reg.SetValueName(L"Count");
    reg.SetDword(-7);
    EXPECT_EQ(reg.GetDword(0), -7);

    reg.SetValueName(L"Blob");
    const BYTE bytes[] = {0, 1, 2, 0xFF, 0x80};
    reg.SetBinary(bytes, 5);
    int size = 0;
    const BYTE* got = reg.GetBinary(&size);
    ASSERT_NE(got, nullptr);
    ASSERT_EQ(size, 5);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(got), 5),
              std::string(reinterpret_cast<const char*>(bytes), 5));
    // The object owns the buffer GetBinary returns, so got must not be used once the second read
    // below has run. Passing null for the size is allowed.
    const BYTE other[] = {9};
    reg.SetBinary(other, 1);
    const BYTE* second = reg.GetBinary(nullptr); // replaces the first buffer
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second[0], 9);

    reg.SetValueName(L"Expand");
    reg.SetSz(L"%HOME%\\bin", REG_EXPAND_SZ);
    // Text of type REG_EXPAND_SZ comes back as stored; %HOME% is not replaced.
    EXPECT_EQ(reg.GetSz(L""), L"%HOME%\\bin");

    reg.SetValueName(L"Multi");
    // The literal adds its own terminator after the written one, which gives the double zero that
    // ends a REG_MULTI_SZ list. The size passed on is in bytes, and GetSz stops at the first zero,
    // so only "first" comes back.
    const wchar_t multi[] = L"first\0second\0";
    reg.SetRegData(multi, sizeof multi, REG_MULTI_SZ);
    EXPECT_EQ(reg.GetSz(L""), L"first");

    // A second object sees what the first wrote: it is in the hive file, not in the process.
    CRegistryEx again(HKEY_CURRENT_USER, L"Software\\Vendor\\App", L"count", 0);
    EXPECT_EQ(again.GetDword(0), -7);
}

TEST_F(RegistryExTest, EmptyTextIsStoredWithSizeZero)
{
    CreateKey(HKEY_CURRENT_USER, L"Software\\Vendor");
    CRegistryEx reg(HKEY_CURRENT_USER, L"Software\\Vendor", L"Empty", 0);
    reg.SetSz(L"");
    // The size starts at 99 so that the zero below must have been written by the query. Not even a
    // terminator is counted for empty text.
    DWORD type = 0, size = 99;
    ASSERT_EQ(RegQueryValueExW(reg.GetHKey(), L"Empty", nullptr, &type, nullptr, &size), 0);
    EXPECT_EQ(type, REG_SZ);
    EXPECT_EQ(size, 0u);
    // An empty value that exists wins over the default; only a missing one gives "dflt".
    EXPECT_EQ(reg.GetSz(L"dflt"), L"");
}

TEST_F(RegistryExTest, MissingValuesAreOrdinaryResults)
{
    CreateKey(HKEY_CURRENT_USER, L"Software\\Vendor");
    CRegistryEx reg(HKEY_CURRENT_USER, L"Software\\Vendor", L"Absent", 0);
    EXPECT_EQ(reg.GetSz(L"dflt"), L"dflt");
    EXPECT_EQ(reg.GetDword(42), 42);
    // For a missing value GetBinary returns null and leaves the size as it was, so callers must
    // test the pointer before they trust the size.
    int size = -1;
    EXPECT_EQ(reg.GetBinary(&size), nullptr);
    EXPECT_EQ(size, -1);
    EXPECT_TRUE(reg.DelValue());
}

TEST_F(RegistryExTest, DwordReadsOfTextValuesGiveTheirNumber)
{
    CreateKey(HKEY_CURRENT_USER, L"Software\\Vendor");
    CRegistryEx reg(HKEY_CURRENT_USER, L"Software\\Vendor", L"v", 0);
    struct Case
    {
        const wchar_t* text;
        int want;
    };
    // Leading digits count and the rest is ignored, so 12ab reads as 12 and abc as 0. Empty text
    // gives the caller's default, here 77, just as a missing value would.
    const Case cases[] = {{L"5", 5}, {L"1234", 1234}, {L"-3", -3}, {L"", 77}, {L"abc", 0}, {L"12ab", 12}};
    for (const auto& c : cases)
    {
        reg.SetSz(c.text);
        EXPECT_EQ(reg.GetDword(77), c.want) << WideToUtf8(c.text);
        reg.SetSz(c.text, REG_EXPAND_SZ);
        EXPECT_EQ(reg.GetDword(77), c.want) << WideToUtf8(c.text);
    }
}

TEST_F(RegistryExTest, TypeAndSizeMismatchesThrow)
{
    CreateKey(HKEY_CURRENT_USER, L"Software\\Vendor");
    CRegistryEx reg(HKEY_CURRENT_USER, L"Software\\Vendor", L"v", 0);
    reg.SetDword(4);
    // The number in brackets is the stored type: 4 is REG_DWORD, and 11 further down is REG_QWORD.
    EXPECT_EQ(ThrownText([&] { reg.GetSz(L""); }), "Err:type not match(4),v,CRegistryEx::GetSz");
    EXPECT_EQ(ThrownText([&] { reg.GetBinary(nullptr); }), "Err:type not match(4),v,CRegistryEx::GetBinary");
    const unsigned long long qword = 1;
    reg.SetRegData(&qword, 8, REG_QWORD);
    // The message names GetSz although GetDword was called: a value that is neither a DWORD nor
    // binary is read as text, and that read rejects it.
    EXPECT_EQ(ThrownText([&] { reg.GetDword(0); }), "Err:type not match(11),v,CRegistryEx::GetSz");
    const BYTE two[] = {1, 2};
    reg.SetBinary(two, 2);
    // Binary data is not refused for its type; its length is compared with the four bytes of a
    // DWORD, hence 2 != 4.
    EXPECT_EQ(ThrownText([&] { reg.GetDword(0); }), "Err:2 != 4,v,CRegistryEx::GetDword");
    // The key stays open after a failed read.
    reg.SetDword(8);
    EXPECT_EQ(reg.GetDword(0), 8);
}

TEST_F(RegistryExTest, OpeningFailuresThrowAndCloseTheOldKey)
{
    EXPECT_EQ(ThrownText([] { CRegistryEx reg(HKEY_CURRENT_USER, L"Software\\Missing", L"v", 0); }),
              "Err:2,Software\\Missing,CRegistryEx::Key");
    CreateKey(HKEY_CURRENT_USER, L"Software\\Vendor");
    CRegistryEx reg(HKEY_CURRENT_USER, L"Software\\Vendor", L"v", 0);
    ASSERT_NE(reg.GetHKey(), nullptr);
    // Key gives up the old handle before it tries the new path. After a failure the object
    // therefore has no open key and does not go back to the earlier one.
    EXPECT_EQ(ThrownText([&] { reg.Key(L"Software\\Nope"); }), "Err:2,Software\\Nope,CRegistryEx::Key");
    EXPECT_EQ(reg.GetHKey(), nullptr);

    CRegistryEx none(HKEY_CURRENT_USER, L"", L"v", 0); // no path: nothing opened
    EXPECT_EQ(none.GetHKey(), nullptr);
    EXPECT_EQ(ThrownText([&] { none.GetSz(L""); }), "Err:hKey is null,v,CRegistryEx::GetSz");
    EXPECT_EQ(ThrownText([&] { none.GetDword(0); }), "Err:hKey is null,v,CRegistryEx::GetDword");
    EXPECT_EQ(ThrownText([&] { none.GetBinary(nullptr); }), "Err:hRegKey is null,v,CRegistryEx::GetBinary");
    // There is no null check with its own wording on this path; the write itself fails with code
    // 6, ERROR_INVALID_HANDLE.
    EXPECT_EQ(ThrownText([&] { none.SetDword(1); }), "Err:6,v,CRegistryEx::SetRegData");
    EXPECT_EQ(ThrownText([&] { none.DelSubHKey(L"x"); }), "Err:hKey ==NULL,CRegistryEx::DelSubHKey");
    EXPECT_EQ(ThrownText([&] { none.DelSubHKeyRecurse(L"x"); }),
              "Err:hKey ==NULL,CRegistryEx::DelSubHKeyRecurse");
    // DelValue reports failure through its result, even without an open key, where the other calls
    // throw.
    EXPECT_FALSE(none.DelValue());
}

TEST_F(RegistryExTest, MachineHiveIsReadOnlyForOrdinaryUsers)
{
    CreateKey(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Vendor");
    {
        // The inner scope closes the administrator's key before the rights change, so the next
        // object has to open the key again as an ordinary user.
        CRegistryEx admin(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Vendor", L"Version", 0);
        admin.SetSz(L"1.2");
    }
    SetAdmin(false);
    CRegistryEx user(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Vendor", L"Version", 0); // falls back to reading
    EXPECT_EQ(user.GetSz(L""), L"1.2");
    // Opening succeeded with read access, so the refusal, code 5 for access denied, shows up only
    // at the write.
    EXPECT_EQ(ThrownText([&] { user.SetSz(L"2.0"); }), "Err:5,Version,CRegistryEx::SetRegData");
    EXPECT_FALSE(user.DelValue());
    EXPECT_EQ(ThrownText([&] { user.DelSubHKey(L"Sub"); }), "Err:5,Sub,CRegistryEx::DelSubHKey");
    HKEY key = nullptr;
    EXPECT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Other", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                              &key, nullptr),
              static_cast<LSTATUS>(ERROR_ACCESS_DENIED));
    // The user's own hive stays writable.
    CreateKey(HKEY_CURRENT_USER, L"Software\\Vendor");
    CRegistryEx mine(HKEY_CURRENT_USER, L"Software\\Vendor", L"v", 0);
    mine.SetDword(3);
    EXPECT_EQ(mine.GetDword(0), 3);
}

TEST_F(RegistryExTest, ViewAccessFollowsThePath)
{
    struct Case
    {
        const char* machine;
        int redirect;
        const wchar_t* path;
        REGSAM want;
    };
    // A view flag is added only if redirection is on and the machine is 64-bit; otherwise the
    // access mask passes through unchanged. Then the path decides: one containing Wow6432Node, in
    // any letter case, gets the 32-bit view, and the others get the 64-bit view.
    const Case cases[] = {
        {"x86_64", 1, L"SOFTWARE\\Wow6432Node\\Vendor", KEY_READ | KEY_WOW64_32KEY},
        {"x86_64", 1, L"SOFTWARE\\Vendor", KEY_READ | KEY_WOW64_64KEY},
        {"aarch64", 1, L"software\\WOW6432NODE\\x", KEY_READ | KEY_WOW64_32KEY},
        {"x86_64", 0, L"SOFTWARE\\Wow6432Node\\Vendor", KEY_READ},
        {"i686", 1, L"SOFTWARE\\Wow6432Node\\Vendor", KEY_READ},
        {"i686", 1, L"SOFTWARE\\Vendor", KEY_READ},
    };
    for (const auto& c : cases)
    {
        setenv("VNSM_MACHINE_ARCH", c.machine, 1);
        CRegistryEx reg(HKEY_LOCAL_MACHINE, L"", L"", c.redirect);
        EXPECT_EQ(reg.GetViewAccess(KEY_READ, c.path), c.want) << c.machine << " " << WideToUtf8(c.path);
    }
}

TEST_F(RegistryExTest, ThirtyTwoBitViewLivesUnderWow6432Node)
{
    CreateKey(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Vendor", KEY_WOW64_32KEY);
    HKEY key = nullptr;
    ASSERT_EQ(
        RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Vendor", 0, KEY_ALL_ACCESS | KEY_WOW64_32KEY, &key), 0);
    const DWORD value = 32;
    ASSERT_EQ(RegSetValueExW(key, L"Bits", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), 4), 0);
    RegCloseKey(key);

    // The value was written through the 32-bit view of SOFTWARE\\Vendor. Spelling out Wow6432Node
    // with redirection on must lead to the same key and not to a second Wow6432Node below it.
    CRegistryEx wow(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Wow6432Node\\Vendor", L"Bits", 1);
    EXPECT_EQ(wow.GetDword(0), 32);
    // The 64-bit view has no such key.
    EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Vendor", 0, KEY_READ | KEY_WOW64_64KEY, &key),
              static_cast<LSTATUS>(ERROR_FILE_NOT_FOUND));
}

TEST_F(RegistryExTest, DeletingValuesAndKeys)
{
    CreateKey(HKEY_CURRENT_USER, L"Software\\Vendor\\Empty");
    CreateKey(HKEY_CURRENT_USER, L"Software\\Vendor\\Tree\\Leaf");
    CRegistryEx reg(HKEY_CURRENT_USER, L"Software\\Vendor", L"v", 0);
    reg.SetDword(1);
    EXPECT_TRUE(reg.DelValue());
    EXPECT_EQ(reg.GetDword(5), 5);
    EXPECT_TRUE(reg.DelValue()); // already gone
    // With an empty name DelValue refuses, in contrast to a named value that is already gone,
    // which counts as deleted.
    reg.SetValueName(L"");
    EXPECT_FALSE(reg.DelValue());

    // A missing subkey is an ordinary result and comes back as a code, while other failures throw.
    // Tree still has Leaf below it, so the plain delete stops with 1020, and only the recursive
    // one removes both.
    EXPECT_EQ(reg.DelSubHKey(L"Missing"), static_cast<int>(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(ThrownText([&] { reg.DelSubHKey(L"Tree"); }), "Err:1020,Tree,CRegistryEx::DelSubHKey");
    EXPECT_EQ(reg.DelSubHKey(L"empty"), 0);
    EXPECT_EQ(reg.DelSubHKeyRecurse(L"TREE"), 0);
    EXPECT_EQ(reg.DelSubHKeyRecurse(L"Tree"), static_cast<int>(ERROR_FILE_NOT_FOUND));
    HKEY key = nullptr;
    EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, L"Software\\Vendor\\Tree\\Leaf", 0, KEY_READ, &key),
              static_cast<LSTATUS>(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, L"Software\\Vendor\\Empty", 0, KEY_READ, &key),
              static_cast<LSTATUS>(ERROR_FILE_NOT_FOUND));
}

TEST_F(RegistryExTest, KeyDeletedWhileOpen)
{
    CreateKey(HKEY_CURRENT_USER, L"Software\\Vendor\\Gone");
    CRegistryEx reg(HKEY_CURRENT_USER, L"Software\\Vendor\\Gone", L"v", 0);
    // The key is removed by its path while reg still holds a handle. That handle does not turn
    // into a missing value with a default: reads and writes both fail with 1018,
    // ERROR_KEY_DELETED.
    ASSERT_EQ(SHDeleteKeyW(HKEY_CURRENT_USER, L"Software\\Vendor\\Gone"), 0);
    EXPECT_EQ(ThrownText([&] { reg.GetSz(L""); }), "Err:1018,v,CRegistryEx::GetSz");
    EXPECT_EQ(ThrownText([&] { reg.SetDword(1); }), "Err:1018,v,CRegistryEx::SetRegData");
}

TEST_F(RegistryExTest, HandlesChangeHands)
{
    CreateKey(HKEY_CURRENT_USER, L"Software\\A");
    CRegistryEx first(HKEY_CURRENT_USER, L"Software\\A", L"v", 0);
    first.SetDword(11);
    // Detach hands the open handle to the caller and leaves the object empty, so first will not
    // close it. Attach passes that duty to second.
    HKEY key = first.Detach();
    EXPECT_EQ(first.GetHKey(), nullptr);
    {
        CRegistryEx second(HKEY_CURRENT_USER, L"", L"v", 0);
        second.Attach(key);
        EXPECT_EQ(second.GetDword(0), 11);
    } // closes the key
    // A second close must fail, which proves that the destructor of second already closed the
    // handle it was given.
    EXPECT_EQ(RegCloseKey(key), static_cast<LSTATUS>(ERROR_INVALID_HANDLE));
    DWORD type = 0;
    EXPECT_EQ(RegQueryValueExW(key, L"v", nullptr, &type, nullptr, nullptr),
              static_cast<LSTATUS>(ERROR_INVALID_HANDLE));
}

TEST_F(RegistryExTest, DamagedHiveIsReportedAndKept)
{
    CreateKey(HKEY_CURRENT_USER, L"Software\\Vendor");
    // Opened while the hive is still intact, so that the loop can test a key already in use as
    // well as fresh opens.
    CRegistryEx open(HKEY_CURRENT_USER, L"Software\\Vendor", L"v", 0);
    const std::string file = PlatformRoot::Path("registry/HKEY_CURRENT_USER.json");
    // Nesting deeper than the JSON reader takes is damage too.
    for (const std::string& damaged : {std::string("{ not json"), R"({"keys": )" + std::string(5000, '[')})
    {
        SCOPED_TRACE(damaged.substr(0, 20));
        vnsm_test::WriteBytes(file, damaged);
        const auto badDb = static_cast<LSTATUS>(ERROR_BADDB);
        HKEY key = nullptr;
        EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, L"Software\\Vendor", 0, KEY_READ, &key), badDb);
        EXPECT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\New", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                                  &key, nullptr),
                  badDb);
        EXPECT_EQ(ThrownText([&] { open.SetDword(1); }), "Err:1009,v,CRegistryEx::SetRegData");
        EXPECT_EQ(ThrownText([&] { open.GetDword(0); }), "Err:1009,v,CRegistryEx::GetDword");
        // The failed create and write must leave the file byte for byte as it was, since replacing
        // it with a new hive would destroy whatever could still be recovered.
        EXPECT_EQ(vnsm_test::ReadBytes(file), damaged);
    }
}

TEST_F(RegistryExTest, TwoProcessesWritingAtOnceLoseNothing)
{
    CreateKey(HKEY_CURRENT_USER, L"Software\\Shared");
    constexpr int kCount = 40;
    // Both writers are started before either is waited for, so their writes to the same hive file
    // can overlap. Waiting for a before starting b would make the test pass without any locking.
    CProcessEx a, b;
    ASSERT_EQ(
        a.Start(BuiltProgram("reg_value_writer"), {L"Software\\Shared", L"a", std::to_wstring(kCount)}, true),
        0);
    ASSERT_EQ(
        b.Start(BuiltProgram("reg_value_writer"), {L"Software\\Shared", L"b", std::to_wstring(kCount)}, true),
        0);
    // Starting at 99 keeps an exit code that was never filled in from passing as success.
    DWORD codeA = 99, codeB = 99;
    ASSERT_TRUE(a.WaitTimeout(60000, &codeA));
    ASSERT_TRUE(b.WaitTimeout(60000, &codeB));
    EXPECT_EQ(codeA, 0u);
    EXPECT_EQ(codeB, 0u);
    CRegistryEx reg(HKEY_CURRENT_USER, L"Software\\Shared", L"", 0);
    for (int i = 0; i < kCount; ++i)
    {
        for (const wchar_t* prefix : {L"a", L"b"})
        {
            reg.SetValueName(prefix + std::to_wstring(i));
            // Each writer should have left values 0 to 39 under its own prefix, 80 in all. A value
            // overwritten by the other process's older copy of the hive would be missing and read
            // as -1, which no i equals.
            EXPECT_EQ(reg.GetDword(-1), i) << WideToUtf8(prefix) << i;
        }
    }
}
