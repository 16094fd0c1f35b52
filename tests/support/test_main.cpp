/*
 * Test executable entry point: runs every test through runAllTests and returns its status.
 */
#include "test_process.h"

int main(int argc, char** argv)
{
    return quelt_test::runAllTests(argc, argv);
}
