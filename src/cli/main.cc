/*
 * Hands the words after the program name to run_cli and returns its exit code.
 */
#include <iostream>
#include <string_view>
#include <vector>

#include "cli/cli.h"

int main(int argc, char** argv) {
  std::vector<std::string_view> args(argv + 1, argv + argc);
  return corvane::run_cli(args, std::cout, std::cerr);
}
