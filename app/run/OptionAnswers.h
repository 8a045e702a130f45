#pragma once
// What the command line asks that is answered without a window: help, version, the motor map
// as JSON, and what is wrong with the options.

#include "run/ViewerOptions.h"

// Carries out such an action and returns the exit status: 0; 1 when the motor map cannot be
// made or written; 2 for a usage error.
int AnswerWithoutWindow(const TParsedArguments& parsed);
