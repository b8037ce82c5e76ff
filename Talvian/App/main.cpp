// The process entry: the application's whole way in and out is runApplication's.

#include "Application.h"

int main(int argc, char** argv) {
    return talvian::runApplication(argc, argv);
}
