// deskward: the host program that plays Windows for the DESKWARD library.
#include <cstdio>

int main() {
    std::puts("deskward: not yet");
    return 0;
}
