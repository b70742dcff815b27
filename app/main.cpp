#include "calibration/dialogue.hpp"
#include "calibration/grid_search.hpp"

int main(int, char** argv) { return calibration::RunDialogue(argv[0], calibration::GridSearch); }
