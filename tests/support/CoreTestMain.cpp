// The main of the core's test programs: the program's time limits stretched (TestSupport.h), so
// that only the tests of a limit meet one.
#include <gtest/gtest.h>

#include "TestSupport.h"

int main(int argc, char** argv) {
    talvian::test::stretchTimeLimits();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
