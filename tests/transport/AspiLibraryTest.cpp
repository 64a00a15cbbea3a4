// The loader with real dlopen.
#include "transport/AspiLoader.h"

#include <gtest/gtest.h>

using namespace corvana;

TEST(AspiLibrary, SearchOrder) {
    EXPECT_EQ(AspiSearchOrder(""), (std::vector<std::string>{"./libwnaspi32.so", "libwnaspi32.so"}));
    EXPECT_EQ(AspiSearchOrder("/x/a.so"), (std::vector<std::string>{"/x/a.so", "./libwnaspi32.so", "libwnaspi32.so"}));
}

TEST(AspiLibrary, ALibraryMissingAnEntryPointIsNotKept) {
    AspiManager manager(RealLibraryLoader());
    EXPECT_EQ(manager.Load(ASPI_MISSING_ENTRY_PATH), AspiManager::LoadResult::MissingEntryPoint);
    EXPECT_FALSE(manager.Loaded());
    EXPECT_EQ(manager.SupportInfo(), 0xE800u);
    CommandRequest r{};
    EXPECT_EQ(manager.Send(&r), SS_INVALID_SRB);
}
