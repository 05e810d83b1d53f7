// A stand-in for skoriv.exe in the package's test: writes the directory it was started in and
// its arguments, one to a line, into args.txt there, and ends with exit code 7.
#include <direct.h>

#include <cstdio>

int main(int argc, char** argv) {
    char here[4096];
    if (!_getcwd(here, sizeof here)) return 1;
    std::FILE* out = std::fopen("args.txt", "wb");
    if (!out) return 1;
    std::fprintf(out, "%s\n", here);
    for (int i = 1; i < argc; ++i)
        std::fprintf(out, "%s\n", argv[i]);
    std::fclose(out);
    return 7;
}
