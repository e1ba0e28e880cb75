// Where the build put what the tests drive. Every test file sees these names (the tests'
// precompiled header includes this one); the paths themselves are compiled into BuildPaths.cpp
// alone, so that the other test files' flags hold no absolute path and a compiler cache can
// share their objects between checkouts in different folders.
#pragma once

namespace kelvo::test::build {

const char* mcpPath();    // the kelvo-mcp executable
const char* toolsDir();   // the folder of the test tools (kelvo-fake-desktop, ...)
const char* sourceDir();  // the checkout
const char* binaryDir();  // the top build folder
const char* cmakeCommand();

}  // namespace kelvo::test::build

#define KELVO_MCP_PATH (::kelvo::test::build::mcpPath())
#define KELVO_TOOLS_DIR (::kelvo::test::build::toolsDir())
#define KELVO_SOURCE_DIR (::kelvo::test::build::sourceDir())
#define KELVO_BINARY_DIR (::kelvo::test::build::binaryDir())
#define KELVO_CMAKE_COMMAND (::kelvo::test::build::cmakeCommand())
