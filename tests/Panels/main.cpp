/*
 * Runs the panel tests through the shared window-test entry point.
 */
#include "QtTestMain.h"

int main(int argc, char** argv) {
    return talvian::test::runWindowTests(argc, argv);
}
