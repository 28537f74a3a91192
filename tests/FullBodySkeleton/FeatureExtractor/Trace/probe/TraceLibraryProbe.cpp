// Loads the shipped shared library and asks it for its version, printing
// nothing itself: all on standard output is what loading the library says.

#include "Vela.h"

int main() { return velaGetVersion().major >= 0 ? 0 : 1; }
