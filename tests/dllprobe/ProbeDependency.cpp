// A DLL that another test DLL needs: the tests place it where a search for it may or may not look.
extern "C" __declspec(dllexport) int ProbeDependencyValue() { return 42; }
