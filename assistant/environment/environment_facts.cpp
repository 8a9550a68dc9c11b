/*
 * Derives the machine facts from the build's pointer size and names the system folder those facts
 * select.
 */
#include "assistant/environment/environment_facts.h"

EnvironmentFacts MachineFacts() {
  EnvironmentFacts facts;
  facts.is64BitSystem = sizeof(void*) == 8;
  facts.wow64Process = false;
  return facts;
}

std::string SystemFolderPath(const EnvironmentFacts& facts) {
  return std::string("C:\\") + "Windows\\" + (facts.wow64Process ? "SysWOW64" : "System32");
}
