// LumidermaService: the inference service program. It takes no options.
#include <cstdio>
#include <cstdlib>

#include <malloc.h>

#include "service/ServiceApp.h"

int main(int argc, char** argv) {
    // One heap for every thread, set before any thread starts. Predictions run on whichever worker thread
    // the queue hands them to, and with a heap per thread each of them kept its own share of the models'
    // working memory: a service answering photo after photo grew from about 50 to 150 MiB. The runtime
    // allocates little often enough to feel the shared heap's lock.
    mallopt(M_ARENA_MAX, 1);
    const int result = runGuarded("static int XConsoleApp<App>::run(int, XConsoleArgvType *) [T_APP = App]",
                                  [&] { return XConsoleApp<App>::run(argc, argv); });
    std::printf("Program ended with exit code: %d\n", result);
    std::fflush(stdout);
    // Work left under way for clients that have gone still uses the App and the models, which the
    // destructors of static objects would take away from under it: the process ends at once instead.
    if (App::shared().leftWorkUnderWay())
        std::_Exit(result);
    return result;
}
