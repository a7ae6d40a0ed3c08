// One filter run through the host stand-in, for scripts that drive the real editor: loads the filter
// named on the command line, runs it with its dialog on a small flat RGB layer and prints the
// filter's result ("result N"). The filter finds the editor through the program record of
// $XDG_DATA_HOME/Lumiderma/appinfo.xml, as it does on a user's machine.
//
//   host_filter_run Lumiderma.8bf
//
// Exits 0 when the run ended (whatever its result), 2 when the filter could not be loaded.

#include <cstdio>
#include <string>

#include "HostStandIn.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: host_filter_run filter.8bf\n");
        return 2;
    }
    pshost::HostStandIn host;
    std::string error;
    if (!host.loadFilter(argv[1], error)) {
        std::fprintf(stderr, "the filter was not loaded: %s\n", error.c_str());
        return 2;
    }
    pshost::Document& d = host.document;
    d.name = u"portrait.psd";
    d.width = 64;
    d.height = 48;
    d.layers.push_back(d.makeLayer("Background", {128, 96, 80}, false));
    pshost::FilterRun run;
    run.dialog = true;
    const int16_t result = host.runFilter(run);
    std::printf("result %d\n", int(result));
    return 0;
}
