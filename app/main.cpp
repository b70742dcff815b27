#include "calibration/dialogue.hpp"

int main(int, char** argv) { return calibration::RunDialogue(argv[0]); }
