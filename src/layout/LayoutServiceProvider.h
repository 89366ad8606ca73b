#pragma once
// Registers layout's answers to the model's layout calls (ILayoutServices).
// Every program that links layout runs it at start-up.

void InstallLayoutServices();
