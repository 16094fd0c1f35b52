/*
 * Entry point of a test executable: runs every test through runAllTests and returns its status.
 */
#include "TestProcess.h"

int main(int argc, char** argv)
{
    return quelt_test::runAllTests(argc, argv);
}
