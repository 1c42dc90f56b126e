// The tray tests share the Kelm window tests' helpers (pumping, posted input, screenshots).
#include "../Controls/Kelm/KelmTestKit.cpp"
