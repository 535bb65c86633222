/*
 * Pins down how the path helpers treat wide-string paths, from plain text edits to lookups that
 * depend on the disk. Most tests walk a table, and several rows run one path through more than one
 * helper, so a row also shows where two helpers differ on the same input. Where the answer depends
 * on what exists, a TempHome supplies real folders and absolute paths; elsewhere the paths are
 * literals. Several outputs start as junk text, which shows that a helper overwrites them even
 * when it fails.
 */
#include "tests/support/TempHome.h"
#include "utility/FilePath.h"
#include "utility/TextConv.h"

#include <gtest/gtest.h>
#include <unistd.h>

TEST(FilePath, SeparatorEdits)
{
    struct Case
    {
        // The three results differ on purpose. Only the ensured form also converts a leading
        // double backslash, so a share path starts with "//" there but keeps "\\\\" in the forward
        // form. Trimming takes off one separator at most: "/a//" becomes "/a/", and "/" becomes
        // empty.
        std::wstring in, ensured, forward, trimmed;
    };
    const Case cases[] = {
        {L"C:/a", L"C:/a/", L"C:/a", L"C:/a"},
        {L"C:\\a\\", L"C:/a/", L"C:/a/", L"C:\\a"},
        {L"", L"", L"", L""},
        {L"\\\\host\\share\\x", L"//host/share/x/", L"\\\\host/share/x", L"\\\\host\\share\\x"},
        {L"/", L"/", L"/", L""},
        {L"/a//", L"/a//", L"/a//", L"/a/"},
    };
    for (const Case& c : cases)
    {
        std::wstring e = c.in;
        EnsureTrailingBackslash(e);
        EXPECT_EQ(e, c.ensured) << WideToUtf8(c.in);
        EXPECT_EQ(ToForwardSlashes(c.in), c.forward) << WideToUtf8(c.in);
        // RemoveTrailingSlash edits its argument and also returns the result, so both are checked
        // on a copy.
        std::wstring t = c.in;
        EXPECT_EQ(RemoveTrailingSlash(t), c.trimmed);
        EXPECT_EQ(t, c.trimmed);
    }
    // Only the end is touched here: the inner backslash stays, unlike with
    // EnsureTrailingBackslash.
    std::wstring a = L"x\\y";
    AppendSlashIfMissing(a);
    EXPECT_EQ(a, L"x\\y/");
}

TEST(FilePath, SamePathIsExactAfterNormalising)
{
    // Separators are unified and the trailing one is dropped before the comparison, so both sides
    // come down to /a/b.
    EXPECT_TRUE(IsSamePath(L"/a/b/", L"\\a\\b"));
    EXPECT_FALSE(IsSamePath(L"/a/B", L"/a/b")); // Linux names differ by case
    EXPECT_FALSE(IsSamePath(L"/", L"/"));       // nothing left to compare
    EXPECT_FALSE(IsSamePath(L"", L""));
}

TEST(FilePath, NameAndParts)
{
    struct Case
    {
        std::wstring path;
        std::wstring name, stem;
        // Shared by GetLastPathPart and GetPathHead, which accept and refuse the same rows. On
        // refusal the output must be empty, not the earlier junk.
        bool partOk;
        std::wstring last, head;
    };
    // A trailing separator stays in the file name ("b\\") but not in the last part ("b"). In the
    // mixed row the file name starts after the last separator of either kind, while the last part
    // starts after the forward slash and keeps "b\\c" whole. Mode 1 cuts only the last extension,
    // so VID1.tar.gz gives VID1.tar, and a dot in a folder name is no extension.
    const Case cases[] = {
        {L"C:\\a\\b\\", L"b\\", L"b\\", true, L"b", L"C:\\a\\"},
        {L"C:\\a/b\\c", L"c", L"c", true, L"b\\c", L"C:\\a/"},
        {L"/srv/v/VID1.tar.gz", L"VID1.tar.gz", L"VID1.tar", true, L"VID1.tar.gz", L"/srv/v/"},
        {L"/x.d/file", L"file", L"file", true, L"file", L"/x.d/"},
        {L"a", L"a", L"a", false, L"", L""},
        {L"ab", L"ab", L"ab", false, L"", L""},
        {L"/", L"", L"", false, L"", L""},
    };
    for (const Case& c : cases)
    {
        const std::string label = WideToUtf8(c.path);
        EXPECT_EQ(GetFileNameFromPath(c.path, 0), c.name) << label;
        EXPECT_EQ(GetFileNameFromPath(c.path, 1), c.stem) << label;
        std::wstring last = L"junk", head = L"junk";
        EXPECT_EQ(GetLastPathPart(c.path, last), c.partOk) << label;
        EXPECT_EQ(GetPathHead(c.path, head), c.partOk) << label;
        EXPECT_EQ(last, c.last) << label;
        EXPECT_EQ(head, c.head) << label;
    }
}

TEST(FilePath, ParentAndExtensionLookAtTheDisk)
{
    TempHome home;
    home.MakeDir("d.ext");
    home.WriteFile("d.ext/f.txt", "");
    const std::wstring root = home.WPath("");
    EXPECT_EQ(GetParentDir(root + L"d.ext/f.txt"), root + L"d.ext/");
    // The file need not exist for its parent to be found, and the backslash comes back as a
    // forward slash.
    EXPECT_EQ(GetParentDir(root + L"d.ext\\missing.txt"), root + L"d.ext/");
    EXPECT_EQ(GetParentDir(root + L"d.ext"), root + L"d.ext"); // a folder comes back as it is
    EXPECT_EQ(GetParentDir(L"/"), L"/");
    EXPECT_EQ(GetParentDir(L"f.txt"), L"");
    EXPECT_EQ(GetFileExtension(root + L"d.ext/f.txt"), L".txt");
    // The name has a dot, but it belongs to an existing folder, so no extension is reported.
    EXPECT_EQ(GetFileExtension(root + L"d.ext"), L"");
    EXPECT_EQ(GetFileExtension(L"/x.y/noext"), L"");
    EXPECT_EQ(GetFileExtension(L""), L"");
}

TEST(FilePath, FullPathAndModule)
{
    std::wstring full;
    EXPECT_FALSE(GetFullPath(nullptr, full));
    // The "." step vanishes, ".." cancels b, and the backslash counts as a separator, which leaves
    // /a/c/d.
    ASSERT_TRUE(GetFullPath(L"/a/./b/../c\\d", full));
    EXPECT_EQ(full, L"/a/c/d");
    char cwd[4096];
    ASSERT_TRUE(getcwd(cwd, sizeof cwd));
    ASSERT_TRUE(GetFullPathNormalized(L"rel/x", full));
    EXPECT_EQ(full, Utf8ToWide(cwd) + L"/rel/x");

    std::wstring exe, dir;
    ASSERT_TRUE(GetModuleFilePath(exe));
    ASSERT_TRUE(GetModuleDir(dir));
    // The module folder keeps its trailing slash, so adding the file name must rebuild the full
    // path exactly.
    EXPECT_EQ(dir + GetFileNameFromPath(exe, 0), exe);
    EXPECT_EQ(dir.back(), L'/');
}

TEST(FilePath, PathAppendNameModes)
{
    struct Case
    {
        std::wstring path;
        int mode;
        bool ok;
        // On failure the output carries the error text with the refused mode number instead of a
        // path.
        std::wstring want;
    };
    // Mode 1 inserts the text before the extension, mode 0 before the name, and mode 2 does both.
    // Trailing separators are dropped first, so "/a/noext//" gives "/a/noext_x".
    const Case cases[] = {
        {L"/a/b.txt", 1, true, L"/a/b_x.txt"},
        {L"/a/b.txt", 0, true, L"/a/_xb.txt"},
        {L"/a/b.txt", 2, true, L"/a/_xb_x.txt"},
        {L"\\a\\b.txt\\", 1, true, L"/a/b_x.txt"},
        {L"/a/noext//", 1, true, L"/a/noext_x"},
        {L"/a/b.txt", 3, false, L"PathAppendName->未知路径操作类型,3"},
        {L"/a/b.txt", -1, false, L"PathAppendName->未知路径操作类型,-1"},
    };
    for (const Case& c : cases)
    {
        std::wstring out = L"junk";
        EXPECT_EQ(PathAppendName(c.path, L"_x", c.mode, out), c.ok);
        EXPECT_EQ(out, c.want) << c.mode;
    }
}

TEST(FilePath, SplitPathAndChangeExtension)
{
    TempHome home;
    home.MakeDir("a/b.d");
    const std::wstring r = home.WPath(""); // ends with "/"
    const std::wstring rel = r.substr(1);  // the root's text without the leading "/"
    struct Case
    {
        std::wstring path;
        std::wstring dir, name, ext, last;
    };
    // Paths are resolved before they are split, so "a/./x/../noext" lies in a/. Only the last dot
    // starts the extension, and for .bashrc that leaves an empty name.
    const Case cases[] = {
        {r + L"a/b.d/f.txt", rel + L"a/b.d/", L"f", L".txt", L"b.d"},
        {r + L"a\\b.d\\f.tar.gz", rel + L"a/b.d/", L"f.tar", L".gz", L"b.d"},
        {r + L"a/b.d", rel + L"a/b.d/", L"", L"", L"b.d"}, // an existing folder has no file name
        {r + L"a/./x/../noext", rel + L"a/", L"noext", L"", L"a"},
        {L"/.bashrc", L"", L"", L".bashrc", L""},
    };
    for (const Case& c : cases)
    {
        std::wstring drive, dir, name, ext, last, folder;
        ASSERT_TRUE(SplitPath(c.path, drive, dir, name, ext, last, folder)) << WideToUtf8(c.path);
        EXPECT_EQ(drive, L"/");
        EXPECT_EQ(dir, c.dir) << WideToUtf8(c.path);
        EXPECT_EQ(name, c.name) << WideToUtf8(c.path);
        EXPECT_EQ(ext, c.ext) << WideToUtf8(c.path);
        EXPECT_EQ(last, c.last) << WideToUtf8(c.path);
        EXPECT_EQ(folder, drive + dir);
    }
    // Six non-empty values go in, so one empty joined string proves that the failed call cleared
    // each of them.
    std::wstring drive = L"x", dir = L"x", name = L"x", ext = L"x", last = L"x", folder = L"x";
    EXPECT_FALSE(SplitPath(L"", drive, dir, name, ext, last, folder));
    EXPECT_EQ(drive + dir + name + ext + last + folder, L"");
    EXPECT_FALSE(SplitPath(L"/" + std::wstring(300, L'x'), drive, dir, name, ext, last, folder));

    EXPECT_EQ(ChangeExtension(L"/v/VID1.mp4", L".gif"), L"/v/VID1.gif");
    EXPECT_EQ(ChangeExtension(L"/v/VID1", L".gif"), L"/v/VID1.gif");
    EXPECT_EQ(ChangeExtension(L"", L".gif"), L"");
}
