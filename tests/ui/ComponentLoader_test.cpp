/*
 * Checks how the loader fills its image-decoder slot and the caller's pointer, using small test
 * libraries. A table of cases covers a library that works, one that is missing, one without the
 * export and one that creates nothing; a further test calls twice and expects one library but two
 * objects.
 */
#include "ui/ComponentLoader.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace
{
struct LoadCase
{
    const char* name;
    const wchar_t* decoder;
    // Makes the test library create nothing, through an environment variable set for the one case.
    bool failCreate;
    bool created;
    // Kept apart from `created`: in CreatesNothing the library loads and stays in its slot
    // although no object comes out.
    bool slotFilled;
};

// GoogleTest finds this by the argument's type, so it must stay in the same namespace; failures
// then show the case name instead of raw bytes.
void PrintTo(const LoadCase& c, std::ostream* os)
{
    *os << c.name;
}

class ComponentLoaderTest : public ::testing::TestWithParam<LoadCase>
{
};

// The image-decoder slot takes its library name from the constructor, so test libraries stand
// in for the kit's component there.
TEST_P(ComponentLoaderTest, CreateFillsTheSlotOnlyForALibraryWithTheExport)
{
    const LoadCase& c = GetParam();
    if (c.failCreate)
        ::setenv("VNSM_TEST_COMPONENT_FAIL", "1", 1);
    CComponentLoader loader(c.decoder);
    // Deliberately not null: a failed call has to write null itself to pass.
    SOUI::IObjRef* obj = reinterpret_cast<SOUI::IObjRef*>(0x1);
    EXPECT_EQ(loader.CreateImgDecoder(&obj), c.created);
    EXPECT_EQ(obj != nullptr, c.created);
    EXPECT_EQ(loader.Module(CComponentLoader::kImgDecoder) != nullptr, c.slotFilled);
    if (obj)
        obj->Release();
    ::unsetenv("VNSM_TEST_COMPONENT_FAIL");
}

INSTANTIATE_TEST_SUITE_P(Cases, ComponentLoaderTest,
                         ::testing::Values(LoadCase{"Loads", L"vnsm_testcomponent", false, true, true},
                                           LoadCase{"Missing", L"no_such_component", false, false, false},
                                           LoadCase{"NoExport", L"vnsm_noexport", false, false, false},
                                           LoadCase{"CreatesNothing", L"vnsm_testcomponent", true, false,
                                                    true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ComponentLoader, SecondCallReusesTheLoadedLibrary)
{
    CComponentLoader loader(L"vnsm_testcomponent");
    SOUI::IObjRef* first = nullptr;
    SOUI::IObjRef* second = nullptr;
    ASSERT_TRUE(loader.CreateImgDecoder(&first));
    HMODULE module = loader.Module(CComponentLoader::kImgDecoder);
    ASSERT_TRUE(loader.CreateImgDecoder(&second));
    EXPECT_EQ(loader.Module(CComponentLoader::kImgDecoder), module);
    // Only the library is shared; each call makes a new object, released on its own.
    EXPECT_NE(first, second);
    first->Release();
    second->Release();
    // Other slots stay empty: their libraries are not there.
    SOUI::IObjRef* none = nullptr;
    EXPECT_FALSE(loader.CreateTranslator(&none));
    EXPECT_EQ(none, nullptr);
    EXPECT_EQ(loader.Module(CComponentLoader::kTranslator), nullptr);
}
} // namespace
