// A DLL that needs another one (ProbeDependency), loaded by the tests by its full path to see which
// folders the system searches for what it needs.
extern "C" __declspec(dllimport) int ProbeDependencyValue();
extern "C" __declspec(dllexport) int ProbeValue() { return ProbeDependencyValue(); }
