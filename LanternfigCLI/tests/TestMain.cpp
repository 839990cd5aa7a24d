#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

// The list command leaves the probes that missed its deadline running on
// their own threads, and the program ends without exit handlers or static
// destructors so that they never meet a library being torn down (main.cpp).
// These tests run the command in this process, so it ends the same way.
int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    const int status = RUN_ALL_TESTS();
    std::fflush(nullptr);
    std::_Exit(status);
}
