// vela-learned-index: builds the learned estimator's nearest-neighbour index
// beside a database, as the library's first start would, so that tests
// which copy the data directory load it instead of each building it again.
//   vela-learned-index PARAMETER_BASE DATABASE

#include <cstdio>
#include <string>

#include "LearnedData/LearnedDatabase.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: vela-learned-index PARAMETER_BASE DATABASE\n");
        return 2;
    }
    double seconds = 0;
    std::string error;
    if (!vela_learned::BuildIndex(argv[1], argv[2], seconds, error)) {
        std::fprintf(stderr, "vela-learned-index: %s\n", error.c_str());
        return 1;
    }
    std::fprintf(stderr, "vela-learned-index: index of %s built in %.1f s\n", argv[2], seconds);
    return 0;
}
