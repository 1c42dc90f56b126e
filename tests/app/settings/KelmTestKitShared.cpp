// The settings dialog tests share the Kelm window tests' helpers (pumping, screenshots).
#include "../../Controls/Kelm/KelmTestKit.cpp"
