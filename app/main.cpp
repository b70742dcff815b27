#include "calibration/dialogue.hpp"
#include "calibration/model/grid_model.hpp"

int main(int, char** argv) { return calibration::RunDialogue(argv[0], calibration::GridSearch); }
