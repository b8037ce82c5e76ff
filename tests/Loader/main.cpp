// The loader's tests run the built application as a child process: they need no event loop of
// their own, only the program's time limits stretched as in every test program.
#include <gtest/gtest.h>

#include "TestSupport.h"

int main(int argc, char** argv) {
    talvian::test::stretchTimeLimits();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
