/*
 * Runs the tool on the command line, with standard output and error as its streams.
 */
#include <iostream>

int RunVrecTool(int argc, char** argv, std::ostream& out, std::ostream& err);

int main(int argc, char** argv) { return RunVrecTool(argc, argv, std::cout, std::cerr); }
