// deskward: the host program that plays Windows for the DESKWARD library on a
// machine directory, makes new machines and shows and edits their lock.
#include "host/commands.h"

int main(int argc, char** argv) { return host::RunCommandLine(argc, argv); }
