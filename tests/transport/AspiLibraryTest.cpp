// The loader with real dlopen.
#include "transport/AspiLoader.h"

#include <gtest/gtest.h>

using namespace corvana;

TEST(AspiLibrary, SearchOrderIsTheNamedLibraryThenTheProgramsOwnFolder) {
    // The test program lives in build/bin, the plugin in build/lib.
    const std::string own = std::string(CORVANA_BINARY_DIR) + "/lib/libwnaspi32.so";
    EXPECT_EQ(DefaultAspiLibrary(), own);
    // With an empty name the search order holds only the library next to the program; a named
    // library is tried first and the program's own still follows it.
    EXPECT_EQ(AspiSearchOrder(""), (std::vector<std::string>{own}));
    EXPECT_EQ(AspiSearchOrder("/x/a.so"), (std::vector<std::string>{"/x/a.so", own}));
}

TEST(AspiLibrary, AMissingNamedLibraryIsReportedByName) {
    AspiManager manager(RealLibraryLoader());
    EXPECT_EQ(manager.Load("/nonexistent/libmine.so"), AspiManager::LoadResult::ExplicitMissing);
    EXPECT_FALSE(manager.Loaded());
    EXPECT_NE(manager.LoadError().find("/nonexistent/libmine.so"), std::string::npos);
}

TEST(AspiLibrary, ALibraryMissingAnEntryPointIsNotKept) {
    AspiManager manager(RealLibraryLoader());
    EXPECT_EQ(manager.Load(ASPI_MISSING_ENTRY_PATH), AspiManager::LoadResult::MissingEntryPoint);
    EXPECT_FALSE(manager.Loaded());
    // After a failed load the manager reports 0xE800 as its support info and refuses every request
    // as an invalid SRB, so a half-loaded library is never called.
    EXPECT_EQ(manager.SupportInfo(), 0xE800u);
    CommandRequest r{};
    EXPECT_EQ(manager.Send(&r), SS_INVALID_SRB);
}
