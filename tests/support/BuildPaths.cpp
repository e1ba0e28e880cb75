/*
 * Each function returns a macro that the build must define; without that definition this source
 * does not compile.
 */
#include "support/BuildPaths.h"

namespace kelvo::test::build {

const char* mcpPath() {
  return KELVO_BUILD_MCP_PATH;
}
const char* toolsDir() {
  return KELVO_BUILD_TOOLS_DIR;
}
const char* sourceDir() {
  return KELVO_BUILD_SOURCE_DIR;
}
const char* binaryDir() {
  return KELVO_BUILD_BINARY_DIR;
}
const char* cmakeCommand() {
  return KELVO_BUILD_CMAKE_COMMAND;
}

}  // namespace kelvo::test::build
