// vorlex-sim: runs the flash utility against a simulated PC.
#include <string>
#include <vector>

#include "sim_driver/sim_driver.h"

int main(int argc, char** argv) {
    std::vector<std::string> args(argv, argv + argc);
    return vorlex::sim::runSimulator(args);
}
