// The gallery shares the Kelm window tests' helpers (pumping, posted input, screenshots).
#include "../Kelm/KelmTestKit.cpp"
