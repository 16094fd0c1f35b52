// A DLL that the test never installs, so that a library needing it cannot load.
extern "C" __declspec(dllexport) int queltAbsentAnswer()
{
    return 42;
}
