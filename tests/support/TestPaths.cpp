#include "support/TestPaths.h"

std::string TestSourceDir() { return MELVORA_SOURCE_DIR; }
std::string TestSharedFixtures() { return MELVORA_SHARED_FIXTURES; }
std::string TestBuildDir() { return MELVORA_BINARY_DIR; }
std::string TestDataDir() { return TestBuildDir() + "/data"; }
