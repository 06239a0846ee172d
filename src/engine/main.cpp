#include "engine/engine_main.h"

int main(int argc, char** argv) { return kavro::engine::engine_main(argc, argv); }
