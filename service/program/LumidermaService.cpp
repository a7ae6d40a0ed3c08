// LumidermaService: the inference service program. It takes no options.
#include <cstdio>

#include "service/ServiceApp.h"

int main(int argc, char** argv) {
    const int result = runGuarded("static int XConsoleApp<App>::run(int, XConsoleArgvType *) [T_APP = App]",
                                  [&] { return XConsoleApp<App>::run(argc, argv); });
    std::printf("Program ended with exit code: %d\n", result);
    std::fflush(stdout);
    return result;
}
