/*
 * Starts the shell without hooks and returns its exit code.
 */
#include "main/run.hpp"

int main() { return zorvi::shell::run(); }
